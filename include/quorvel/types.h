// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TYPES_H
#define QUORVEL_TYPES_H

// Address values: addr-specs, mailboxes and addresses (a mailbox or a group).

#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace Quorvel
{
/// Address values: plain copyable data, shared implicitly.
namespace Types
{

/// The parts of an addr-spec before and after the at sign, unquoted and
/// unescaped. The domain is kept as read: an ACE (xn--) name stays in ACE form.
struct QUORVEL_EXPORT AddrSpec
{
    QString localName; ///< the part before the at sign; for a Content-ID without one, all of it
    QString domainName; ///< the part after the at sign, without brackets for a domain literal

    /// The addr-spec in RFC 2822 form, the local part quoted where needed;
    /// null when both parts are empty.
    /// No at sign is written when the domain is empty.
    QString asString() const;
    /// As asString(), with an ACE domain shown in unicode.
    /// A domain that is not valid punycode is shown as stored.
    QString asPrettyString() const;
    /// True when both parts are empty.
    bool isEmpty() const;
};

/// A display name and an addr-spec.
class QUORVEL_EXPORT Mailbox
{
public:
    /// How prettyAddress() writes the display name.
    enum Quoting {
        QuotingNone = 0, ///< as stored
        QuotingAsNeeded = 1, ///< quoted when it holds a special
        QuotingForced = 2, ///< always quoted
    };

    /// The display name, decoded; empty when there is none.
    QString name() const;
    /// Whether the display name is not empty.
    bool hasName() const;
    /// Stores the name without bidirectional embedding and override controls.
    void setName(const QString &name);
    /// Decodes RFC 2047 encoded words of name; other 8-bit bytes are read as
    /// UTF-8 when they are valid UTF-8, else in fallbackCharset (Latin-1 when
    /// that is empty or unknown).
    void setNameFrom7Bit(const QByteArray &name, const QByteArray &fallbackCharset = QByteArray());

    /// A copy of the addr-spec; empty when there is none.
    AddrSpec addrSpec() const;
    /// Stores a copy of addr, unchecked.
    void setAddress(const AddrSpec &addr);
    /// Reads an angle address or a plain addr-spec; the name is left alone.
    /// Logs the warning "Mailbox: Invalid address" when neither can be read.
    /// The old address then stays; text after the address is ignored.
    void setAddress(const QByteArray &addr);
    /// Whether the addr-spec is not empty.
    bool hasAddress() const;
    /// The addr-spec as Latin-1 bytes; null when it is empty.
    QByteArray address() const;

    /// The mailbox as header bytes: the name (quoted or RFC 2047 encoded in
    /// charset) and the angle address.
    /// Only the address without a name, only the name without an address;
    /// UTF-8 when charset is empty, unknown or cannot hold the name.
    QByteArray as7BitString(const QByteArray &charset) const;
    /// The mailbox for display.
    /// "name <address>", the name quoted as quoting says; the address alone
    /// without a name, and the name alone without an address.
    QString prettyAddress(Quoting quoting = QuotingNone) const;

    /// Reads a mailbox from raw header bytes into this one.
    /// Text that is no mailbox leaves this one unchanged, or, after an addr-spec
    /// with an unclosed comment, with only the address replaced.
    void from7BitString(const QByteArray &s);
    /// Reads a mailbox from unicode text into this one.
    /// Non-ASCII runs are taken as UTF-8 encoded words; see from7BitString().
    void fromUnicodeString(const QString &s);

    /// The mailboxes of an address list, group members included; empty when
    /// the text is not an address list.
    static QList<Mailbox> listFrom7BitString(const QByteArray &s);
    /// As listFrom7BitString(), for unicode text.
    static QList<Mailbox> listFromUnicodeString(const QString &s);
    /// The pretty forms of the mailboxes joined with ", ".
    static QString listToUnicodeString(const QList<Mailbox> &mailboxes);

private:
    QString nameText;
    AddrSpec spec;
};

/// A single mailbox (empty group name, one member) or a named group of mailboxes.
struct QUORVEL_EXPORT Address
{
    QString groupName; ///< the display name of a group; empty for a single mailbox
    QList<Mailbox> members; ///< the mailboxes, in field order; a group may have none
};

} // namespace Types
} // namespace Quorvel

#endif
