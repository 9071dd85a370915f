#ifndef QUORVEL_TYPES_H
#define QUORVEL_TYPES_H

// Address values: addr-specs, mailboxes and addresses (a mailbox or a group).

#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace Quorvel
{
namespace Types
{

// @@ types: address values

/// The parts of an addr-spec before and after the at sign, unquoted and
/// unescaped. The domain is kept as read: an ACE (xn--) name stays in ACE form.
struct QUORVEL_EXPORT AddrSpec {
    QString localName;
    QString domainName;

    /// The addr-spec in RFC 2822 form, the local part quoted where needed;
    /// null when both parts are empty.
    QString asString() const;
    /// As asString(), with an ACE domain shown in unicode.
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

    QString name() const;
    bool hasName() const;
    /// Stores the name without bidirectional embedding and override controls.
    void setName(const QString &name);
    /// Decodes RFC 2047 encoded words of name; other bytes are read in fallbackCharset.
    void setNameFrom7Bit(const QByteArray &name, const QByteArray &fallbackCharset = QByteArray());

    AddrSpec addrSpec() const;
    void setAddress(const AddrSpec &addr);
    /// Reads an angle address or a plain addr-spec; the name is left alone.
    /// Logs the warning "Mailbox: Invalid address" when neither can be read.
    void setAddress(const QByteArray &addr);
    bool hasAddress() const;
    /// The addr-spec as Latin-1 bytes; null when it is empty.
    QByteArray address() const;

    /// The mailbox as header bytes: the name (quoted or RFC 2047 encoded in
    /// charset) and the angle address.
    QByteArray as7BitString(const QByteArray &charset) const;
    /// The mailbox for display.
    QString prettyAddress(Quoting quoting = QuotingNone) const;

    /// Reads a mailbox from raw header bytes into this one.
    void from7BitString(const QByteArray &s);
    /// Reads a mailbox from unicode text into this one.
    void fromUnicodeString(const QString &s);

    /// The mailboxes of an address list, group members included; empty when
    /// the text is not an address list.
    static QList<Mailbox> listFrom7BitString(const QByteArray &s);
    static QList<Mailbox> listFromUnicodeString(const QString &s);
    /// The pretty forms of the mailboxes joined with ", ".
    static QString listToUnicodeString(const QList<Mailbox> &mailboxes);

private:
    QString nameText;
    AddrSpec spec;
};

/// A single mailbox (empty group name, one member) or a named group of mailboxes.
struct QUORVEL_EXPORT Address {
    QString groupName;
    QList<Mailbox> members;
};

} // namespace Types
} // namespace Quorvel

#endif
