// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains Mailbox, a display name and an addr-spec, read from and
// written as 7-bit header text with RFC 2047 encoded names.

#include <quorvel/headerparsing.h>
#include <quorvel/types.h>
#include <quorvel/utils.h>

#include "codecs/varnel_p.h"
#include "diagnostics/parsecontext_p.h"
#include "util/headerwords_p.h"

#include <QStringList>

namespace Quorvel
{
namespace Types
{

QString Mailbox::name() const
{
    return nameText;
}

bool Mailbox::hasName() const
{
    return !nameText.isEmpty();
}

void Mailbox::setName(const QString &name)
{
    nameText = stripEmbeddingControls(name);
}

void Mailbox::setNameFrom7Bit(const QByteArray &name, const QByteArray &fallbackCharset)
{
    QByteArray usedCharset;
    setName(Varnel::decodeRFC2047String(name, &usedCharset, fallbackCharset, Varnel::NoOption));
}

AddrSpec Mailbox::addrSpec() const
{
    return spec;
}

void Mailbox::setAddress(const AddrSpec &addr)
{
    spec.localName = addr.localName;
    spec.domainName = addr.domainName;
}

void Mailbox::setAddress(const QByteArray &addr)
{
    const char *cursor = addr.constData();
    const char *const end = cursor + addr.size();
    if (!HeaderParsing::parseAngleAddr(cursor, end, spec)) {
        if (!HeaderParsing::parseAddrSpec(cursor, end, spec)) {
            invalidValueWarning(DiagnosticCode::InvalidAddress, nullptr, addr, "Mailbox: Invalid address");
        }
    }
}

bool Mailbox::hasAddress() const
{
    return !spec.isEmpty();
}

QByteArray Mailbox::address() const
{
    const QString text = spec.asString();
    if (text.isEmpty()) {
        return QByteArray();
    }
    return text.toLatin1();
}

namespace
{

// The addr-spec as it goes into a header: text above ASCII as UTF-8 (RFC
// 6532), which reads back as the same text, where address()'s Latin-1 bytes
// would not; an empty local part as an empty quoted string: "@domain" alone
// is no address, and the field would not be read back. An unquoted local
// part holding "=?" (both atext) is quoted, "=?" written "=\?" as in other
// quoted local parts: bare, it would start an encoded word that a later
// "?=" of the field ends (that of the next mailbox's encoded name, say).
QByteArray writtenAddress(const AddrSpec &spec)
{
    QByteArray address = spec.asString().toUtf8();
    if (address.startsWith('@')) {
        return "\"\"" + address;
    }
    if (!address.startsWith('"')) {
        const qsizetype at = address.indexOf('@');
        const qsizetype localEnd = at < 0 ? address.size() : at;
        QByteArray local = address.left(localEnd);
        if (local.contains("=?")) {
            local.replace("=?", "=\\?");
            address = '"' + local + '"' + address.mid(localEnd);
        }
    }
    return address;
}

} // namespace

QByteArray Mailbox::as7BitString(const QByteArray &charset) const
{
    if (!hasName()) {
        return writtenAddress(spec);
    }
    QByteArray result = encodeDisplayName(nameText, charset);
    if (hasAddress()) {
        result += " <";
        result += writtenAddress(spec);
        result += '>';
    }
    return result;
}

QString Mailbox::prettyAddress(Quoting quoting) const
{
    // The text of the addr-spec itself rather than address() read back: the
    // same for every Latin-1 character, and an RFC 6532 address outside
    // Latin-1 is shown rather than turned into "?".
    if (!hasName()) {
        return spec.asString();
    }
    QString result = nameText;
    if (quoting == QuotingAsNeeded) {
        quoteIfNeeded(result, false);
    } else if (quoting == QuotingForced) {
        quoteIfNeeded(result, true);
    }
    if (hasAddress()) {
        result += QLatin1String(" <");
        result += spec.asString();
        result += u'>';
    }
    return result;
}

void Mailbox::from7BitString(const QByteArray &s)
{
    const char *cursor = s.constData();
    HeaderParsing::parseMailbox(cursor, cursor + s.size(), *this);
}

void Mailbox::fromUnicodeString(const QString &s)
{
    from7BitString(encodeHeaderPhrase(s, QByteArrayLiteral("utf-8")));
}

QList<Mailbox> Mailbox::listFrom7BitString(const QByteArray &s)
{
    QList<Mailbox> result;
    QList<Address> addresses;
    const char *cursor = s.constData();
    if (HeaderParsing::parseAddressList(cursor, cursor + s.size(), addresses)) {
        for (const Address &address : std::as_const(addresses)) {
            result += address.members;
        }
    }
    return result;
}

QList<Mailbox> Mailbox::listFromUnicodeString(const QString &s)
{
    return listFrom7BitString(encodeHeaderPhrase(s, QByteArrayLiteral("utf-8")));
}

QString Mailbox::listToUnicodeString(const QList<Mailbox> &mailboxes)
{
    QStringList pretty;
    pretty.reserve(mailboxes.size());
    for (const Mailbox &mailbox : mailboxes) {
        pretty.append(mailbox.prettyAddress(QuotingNone));
    }
    return pretty.join(QLatin1String(", "));
}

} // namespace Types
} // namespace Quorvel
