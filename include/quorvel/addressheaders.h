// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_ADDRESSHEADERS_H
#define QUORVEL_ADDRESSHEADERS_H

// This file contains the address families (Generics::Address, MailboxList,
// SingleMailbox, AddressList) and the fields of RFC 2822 section 3.6.2 and
// 3.6.3 built on them: From, Sender, To, Cc, Bcc, Reply-To, Return-Path.

#include <quorvel/quorvel_export.h>
#include <quorvel/headerbase.h>
#include <quorvel/types.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Quorvel
{
namespace Headers
{

namespace Generics
{

class AddressPrivate;

/// The root of the address families; adds nothing of its own.
class QUORVEL_EXPORT Address : public Structured
{
public:
    /// An empty address header.
    Address();
    ~Address() override;

protected:
    /// For subclasses: takes ownership of dd.
    explicit Address(AddressPrivate *dd);

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Address)
};

class MailboxListPrivate;

/// A list of mailboxes (RFC 2822 mailbox-list). Groups met while reading are
/// flattened into their members.
class QUORVEL_EXPORT MailboxList : public Address
{
public:
    /// An empty list.
    MailboxList();
    ~MailboxList() override;

    /// The mailboxes joined by ", ", each as Types::Mailbox::as7BitString() in
    /// the header's charset; empty (no field name either) when there are none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Reads text as an address field whose non-ASCII runs are RFC 2047
    /// encoded in charset; the specials stay plain for the grammar to read.
    /// Text that is no address list keeps the old mailboxes.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// The pretty forms of the mailboxes joined by ", ".
    QString asUnicodeString() const override;
    /// Drops every mailbox.
    void clear() override;
    /// True when there is no mailbox.
    bool isEmpty() const override;

    /// Appends a copy of mailbox, unchecked.
    void addAddress(const Types::Mailbox &mailbox);
    /// Appends a mailbox made of an angle address or addr-spec and a display
    /// name; nothing is appended (and the warning "stringToMailbox: Invalid
    /// address" is logged) when the address cannot be read.
    void addAddress(const QByteArray &address, const QString &displayName = QString());
    /// The addr-spec of each mailbox as Latin-1 bytes; null for one without.
    QList<QByteArray> addresses() const;
    /// The display name of each mailbox, or its address when it has none.
    QStringList displayNames() const;
    /// displayNames() joined by ", "; empty for an empty list.
    QString displayString() const;
    /// A copy of the mailboxes in field order.
    QList<Types::Mailbox> mailboxes() const;

protected:
    /// For subclasses: takes ownership of dd.
    explicit MailboxList(MailboxListPrivate *dd);
    /// Reads an address list; the members of a group join the list (with a
    /// debug message per group). A value that cannot be read keeps the old
    /// mailboxes.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(MailboxList)
};

/// A mailbox list meant to hold one mailbox; more are kept, with a debug message.
class QUORVEL_EXPORT SingleMailbox : public MailboxList
{
public:
    /// An empty field.
    SingleMailbox();
    ~SingleMailbox() override;

protected:
    /// As MailboxList::parse(), with a debug message when more than one
    /// mailbox was read.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;
};

class AddressListPrivate;

/// A list of addresses (RFC 2822 address-list): single mailboxes and groups.
class QUORVEL_EXPORT AddressList : public Address
{
public:
    /// An empty list.
    AddressList();
    ~AddressList() override;

    /// The mailboxes of every address; group names and delimiters are not written.
    /// Joined by ", " in the header's charset; empty (no field name either)
    /// when there is no address, and "Name: " alone for empty groups only.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// As MailboxList::fromUnicodeString(); groups are kept as groups.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// The pretty forms of all mailboxes joined by ", "; group names are left out.
    QString asUnicodeString() const override;
    /// Drops every address.
    void clear() override;
    /// False as soon as there is an address, also an empty group.
    bool isEmpty() const override;

    /// Appends mailbox as an address of its own (no group).
    void addAddress(const Types::Mailbox &mailbox);
    /// As MailboxList::addAddress(): nothing is appended, and the warning
    /// "stringToMailbox: Invalid address" is logged, when the address cannot
    /// be read.
    void addAddress(const QByteArray &address, const QString &displayName = QString());
    /// The addr-spec of every mailbox, group members included, as Latin-1 bytes.
    QList<QByteArray> addresses() const;
    /// The display name, or else the address, of every mailbox, group members
    /// included.
    QStringList displayNames() const;
    /// displayNames() joined by ", ".
    QString displayString() const;
    /// The mailboxes of all addresses in order, group members included.
    QList<Types::Mailbox> mailboxes() const;

protected:
    /// For subclasses: takes ownership of dd.
    explicit AddressList(AddressListPrivate *dd);
    /// Reads an address list, groups kept as groups. A value that cannot be
    /// read keeps the old addresses.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(AddressList)
};

} // namespace Generics

class ReturnPathPrivate;

/// The Return-Path field: one angle address, possibly empty ("<>").
class QUORVEL_EXPORT ReturnPath : public Generics::Address
{
    QUORVEL_HEADER_TYPE("Return-Path")
public:
    /// An empty field.
    ReturnPath();
    ~ReturnPath() override;

    /// The angle address alone; empty for the empty path.
    /// A display name read from a sloppy field is kept but not written. The
    /// empty path "<>" counts as empty, so it gives nothing (no field name
    /// either) and is left out when the head is assembled.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops the address and the display name.
    void clear() override;
    /// True when there is neither an address nor a display name.
    bool isEmpty() const override;

protected:
    /// Reads a mailbox (a display name gives a debug message) or the empty path
    /// "<>"; anything after it is ignored with a debug message. A value that is
    /// neither keeps the old one.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(ReturnPath)
};

/// The From field: the authors, one or more mailboxes.
class QUORVEL_EXPORT From : public Generics::MailboxList
{
    QUORVEL_HEADER_TYPE("From")
public:
    /// An empty field.
    From();
    ~From() override;
};

/// The Sender field: the one mailbox that sent the message.
class QUORVEL_EXPORT Sender : public Generics::SingleMailbox
{
    QUORVEL_HEADER_TYPE("Sender")
public:
    /// An empty field.
    Sender();
    ~Sender() override;
};

/// The To field: the primary recipients.
class QUORVEL_EXPORT To : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("To")
public:
    /// An empty field.
    To();
    ~To() override;
};

/// The Cc field: the recipients of copies.
class QUORVEL_EXPORT Cc : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Cc")
public:
    /// An empty field.
    Cc();
    ~Cc() override;
};

/// The Bcc field: the recipients of blind copies.
class QUORVEL_EXPORT Bcc : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Bcc")
public:
    /// An empty field.
    Bcc();
    ~Bcc() override;
};

/// The Reply-To field: where answers are to go.
class QUORVEL_EXPORT ReplyTo : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Reply-To")
public:
    /// An empty field.
    ReplyTo();
    ~ReplyTo() override;
};

} // namespace Headers
} // namespace Quorvel

#endif
