// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_NEWSHEADERS_H
#define QUORVEL_NEWSHEADERS_H

// This file contains the news fields of RFC 1036 and the fields that news
// readers use: Control, Mail-Copies-To, Newsgroups, Followup-To and Lines.

#include <quorvel/quorvel_export.h>
#include <quorvel/headerbase.h>
#include <quorvel/addressheaders.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace Quorvel
{
namespace Headers
{

class ControlPrivate;

/// The control command of a news control message (RFC 1036).
class QUORVEL_EXPORT Control : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Control")
public:
    /// An empty field.
    Control();
    ~Control() override;

    /// The control type, then a space and the argument when there is one;
    /// empty (no field name either) when there is no control type.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops control type and argument.
    void clear() override;
    /// True when there is no control type.
    bool isEmpty() const override;

    /// The command word as read ("cancel", "newgroup" and so on); empty when none.
    QByteArray controlType() const;
    /// The rest of the value after the command word and its blanks, byte for
    /// byte; empty when there is none.
    QByteArray parameter() const;
    /// Whether the control type is "cancel", ignoring case.
    bool isCancel() const;
    /// Makes the field "cancel" with messageId as argument, unchecked.
    void setCancel(const QByteArray &messageId);

protected:
    /// Takes the first word (up to a space, tab or line-end byte) as the control
    /// type and the rest as the argument. Fails, leaving the field empty, only
    /// for a value of nothing but blanks and comments.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Control)
};

class MailCopiesToPrivate;

/// Whether answers are to be copied to the author: addresses, "poster"
/// (always) or "nobody" (never).
class QUORVEL_EXPORT MailCopiesTo : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Mail-Copies-To")
public:
    /// An empty field: no addresses, neither flag.
    MailCopiesTo();
    ~MailCopiesTo() override;

    /// The addresses when there are any, else "poster" or "nobody" for the flags.
    /// Without the addresses or a flag, gives the field name alone when asked for it.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// As as7BitString(false), the addresses in their pretty forms; null when empty.
    QString asUnicodeString() const override;
    /// Drops the addresses and both flags.
    void clear() override;
    /// True without addresses and without either flag.
    bool isEmpty() const override;

    /// True when the header holds addresses or says "poster".
    bool alwaysCopy() const;
    /// Drops the addresses and says "poster".
    void setAlwaysCopy();
    /// True when the header says "nobody" (or "never").
    bool neverCopy() const;
    /// Drops the addresses and says "nobody".
    void setNeverCopy();

protected:
    /// A value of exactly "nobody" or "never" sets the never flag, exactly
    /// "poster" or "always" the always flag (any case, no blanks around);
    /// anything else is read as an address list. The old value is dropped
    /// first, so a value that cannot be read leaves the field empty.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(MailCopiesTo)
};

class NewsgroupsPrivate;

/// The newsgroups of an article (RFC 1036).
class QUORVEL_EXPORT Newsgroups : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Newsgroups")
public:
    /// A field without groups.
    Newsgroups();
    ~Newsgroups() override;

    /// The group names joined by "," without blanks; empty (no field name
    /// either) when there are none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Reads text as UTF-8; the header's charset becomes UTF-8, whatever charset says.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// as7BitString(false) read as UTF-8.
    QString asUnicodeString() const override;
    /// Drops every group.
    void clear() override;
    /// True when there is no group.
    bool isEmpty() const override;

    /// The group names in field order, as read (a shared copy).
    QList<QByteArray> groups() const;
    /// Replaces the groups with groups, unchecked.
    void setGroups(const QList<QByteArray> &groups);
    /// More than one group.
    bool isCrossposted() const;

protected:
    /// Reads the names between commas, blanks and comments; two commas in a
    /// row give an empty name. Never fails.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Newsgroups)
};

/// The groups that answers go to; "poster" has no special meaning here.
class QUORVEL_EXPORT FollowUpTo : public Newsgroups
{
    QUORVEL_HEADER_TYPE("Followup-To")
public:
    /// An empty field.
    FollowUpTo();
    ~FollowUpTo() override;
};

class LinesPrivate;

/// The number of body lines of a news article.
class QUORVEL_EXPORT Lines : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Lines")
public:
    /// An empty field (count -1).
    Lines();
    ~Lines() override;

    /// The count in decimal; empty (no field name either) for -1.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// The count in decimal; null for -1.
    QString asUnicodeString() const override;
    /// Sets the count to -1.
    void clear() override;
    /// True when the count is -1.
    bool isEmpty() const override;

    /// The count; -1 when the field is empty.
    int numberOfLines() const;
    /// -1 empties the header; other numbers are stored as given.
    void setNumberOfLines(int lines);

protected:
    /// Reads a decimal number after blanks and comments; what follows it is
    /// ignored. No digits, or a number beyond the int range, empties the field.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Lines)
};

} // namespace Headers
} // namespace Quorvel

#endif
