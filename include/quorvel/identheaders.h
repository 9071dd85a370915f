// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_IDENTHEADERS_H
#define QUORVEL_IDENTHEADERS_H

// This file contains the identifier families (Generics::Ident, SingleIdent)
// and the fields that hold msg-ids: Message-ID, Supersedes, Content-ID,
// In-Reply-To and References.

#include <quorvel/quorvel_export.h>
#include <quorvel/headerbase.h>
#include <quorvel/addressheaders.h>

#include <QByteArray>
#include <QList>

namespace Quorvel
{
namespace Headers
{

namespace Generics
{

class IdentPrivate;

/// A list of message identifiers (RFC 2822 msg-id), each held as an addr-spec.
class QUORVEL_EXPORT Ident : public Address
{
public:
    /// A field without identifiers.
    Ident();
    ~Ident() override;

    /// The identifiers between angle brackets, separated by one space.
    /// Empty (no field name either) when there are none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops every identifier.
    void clear() override;
    /// True when there is no identifier.
    bool isEmpty() const override;

    /// Copies charset, identifiers and cached text of other (not null).
    void fromIdent(const Ident *other);
    /// The identifiers without angle brackets, in field order, as Latin-1 bytes.
    QList<QByteArray> identifiers() const;
    /// Appends id, with or without its angle brackets. Logs the warning
    /// "Unable to parse address spec!" when it cannot be read.
    void appendIdentifier(const QByteArray &id);

protected:
    /// For subclasses: takes ownership of dd.
    explicit Ident(IdentPrivate *dd);
    /// Reads msg-ids in angle brackets, separated by blanks, comments or
    /// commas, replacing the old ones. On a bad one it fails and keeps only
    /// the identifiers read before it.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Ident)
};

class SingleIdentPrivate;

/// An identifier field meant to hold one msg-id; more are kept, with a debug message.
class QUORVEL_EXPORT SingleIdent : public Ident
{
public:
    /// A field without an identifier.
    SingleIdent();
    ~SingleIdent() override;

    /// The first identifier without angle brackets; null when there is none.
    QByteArray identifier() const;
    /// Replaces the identifiers with id (brackets optional). An id that cannot
    /// be read leaves the field empty and logs "Unable to parse address spec!".
    void setIdentifier(const QByteArray &id);

protected:
    /// For subclasses: takes ownership of dd.
    explicit SingleIdent(SingleIdentPrivate *dd);
    /// As Ident::parse(), with a debug message when more than one identifier
    /// was read; all of them are kept.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(SingleIdent)
};

} // namespace Generics

/// The Message-ID field: the unique identifier of a message.
class QUORVEL_EXPORT MessageID : public Generics::SingleIdent
{
    QUORVEL_HEADER_TYPE("Message-ID")
public:
    /// An empty field.
    MessageID();
    ~MessageID() override;

    /// Sets a new unique identifier in the domain fqdn (not checked).
    /// An fqdn that does not make a valid msg-id leaves the field empty and
    /// logs "Unable to parse address spec!".
    void generate(const QByteArray &fqdn);
};

/// The Supersedes field: the identifier of the article this one replaces.
class QUORVEL_EXPORT Supersedes : public Generics::SingleIdent
{
    QUORVEL_HEADER_TYPE("Supersedes")
public:
    /// An empty field.
    Supersedes();
    ~Supersedes() override;
};

class ContentIDPrivate;

/// The Content-ID field; besides msg-ids it accepts "<" dot-atom ">" without
/// an at sign, as some mailers write.
class QUORVEL_EXPORT ContentID : public Generics::SingleIdent
{
    QUORVEL_HEADER_TYPE("Content-ID")
public:
    /// An empty field.
    ContentID();
    ~ContentID() override;

protected:
    /// For subclasses: takes ownership of dd.
    explicit ContentID(ContentIDPrivate *dd);
    /// Reads the value as msg-ids; when that fails, reads it again from the
    /// start as "<" dot-atom ">" identifiers (held as a local part without
    /// domain). When both fail, the identifiers read before the bad one stay.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(ContentID)
};

/// The In-Reply-To field: the identifiers of the messages answered.
class QUORVEL_EXPORT InReplyTo : public Generics::Ident
{
    QUORVEL_HEADER_TYPE("In-Reply-To")
public:
    /// An empty field.
    InReplyTo();
    ~InReplyTo() override;
};

/// The References field: the identifiers of the thread, oldest first, separated
/// by blanks.
class QUORVEL_EXPORT References : public Generics::Ident
{
    QUORVEL_HEADER_TYPE("References")
public:
    /// An empty field.
    References();
    ~References() override;
};

} // namespace Headers
} // namespace Quorvel

#endif
