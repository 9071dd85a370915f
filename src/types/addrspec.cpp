// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains AddrSpec, the local part and domain of an address
// (RFC 2822 section 3.4.1), written with quotes only where the local part
// needs them.

#include <quorvel/types.h>

#include <QUrl>

#include <algorithm>

namespace Quorvel
{
namespace Types
{

namespace
{

// RFC 2822 atext, restricted to ASCII.
bool isAText(QChar ch)
{
    const char16_t c = ch.unicode();
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
        return true;
    }
    switch (c) {
    case u'!':
    case u'#':
    case u'$':
    case u'%':
    case u'&':
    case u'\'':
    case u'*':
    case u'+':
    case u'-':
    case u'/':
    case u'=':
    case u'?':
    case u'^':
    case u'_':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
    case u'~':
        return true;
    default:
        return false;
    }
}

// Control characters have no written form in an address (RFC 5322 3.4.1
// allows no encoded words there); written raw, a CR or LF set through the API
// would end the field and let the address add fields of its own. They are
// left out.
bool isControl(QChar ch)
{
    return ch.unicode() < 0x20 || ch.unicode() == 0x7F;
}

// Whether the domain reads back as it stands: a dot-atom, perhaps ended by
// one dot. Anything else (what was read from a domain literal such as
// "[...]" or "[IPv6:::1]") is written as a domain literal again.
bool isDotAtomDomain(const QString &domain)
{
    QStringView atom(domain);
    if (atom.endsWith(u'.')) {
        atom.chop(1);
    }
    if (atom.isEmpty() || atom.startsWith(u'.') || atom.endsWith(u'.') || atom.contains(QLatin1String(".."))) {
        return false;
    }
    for (const QChar ch : atom) {
        // Text above ASCII is an internationalised name (RFC 6532 3.2).
        if (ch != u'.' && !isAText(ch) && ch.unicode() < 0x80) {
            return false;
        }
    }
    return true;
}

QString addrSpecText(const AddrSpec &spec, bool prettyDomain)
{
    if (spec.localName.isEmpty() && spec.domainName.isEmpty()) {
        return QString();
    }

    QString local;
    local.reserve(spec.localName.size() + 2);
    bool needsQuotes = false;
    for (const QChar ch : spec.localName) {
        if (isControl(ch)) {
            continue;
        }
        // Text above ASCII is atext of an internationalised address (RFC
        // 6532 3.2), in the local part as in the domain.
        if (ch == u'.' || isAText(ch) || ch.unicode() >= 0x80) {
            local += ch;
            continue;
        }
        needsQuotes = true;
        if (ch == u'\\' || ch == u'"') {
            local += u'\\';
        }
        local += ch;
    }

    // Without a domain the local part is read back only as a dot-atom, or
    // a quoted string: one that begins with a dot or holds two in a row
    // (read from ""., say) goes out quoted. With a domain such a part is
    // read leniently, as real mail writes it (a.@example.jp), and stays so.
    if (!needsQuotes && spec.domainName.isEmpty() && (local.startsWith(u'.') || local.contains(QLatin1String("..")))) {
        needsQuotes = true;
    }

    // Readers decode encoded words inside quoted strings, and this one does
    // so in a quoted local part too: "=?" goes out as "=\?", which reads
    // back as the same two characters and starts no word.
    if (needsQuotes && !prettyDomain && local.contains(QLatin1String("=?"))) {
        local.replace(QLatin1String("=?"), QLatin1String("=\\?"));
    }

    QString result;
    result.reserve(local.size() + spec.domainName.size() + 3);
    if (needsQuotes) {
        result += u'"';
        result += local;
        result += u'"';
    } else {
        result += local;
    }

    QString domain = spec.domainName;
    if (prettyDomain && domain.contains(QLatin1String("xn--"))) {
        const QString unicode = QUrl::fromAce(domain.toLatin1());
        // fromAce gives an empty string for a label that is not valid
        // punycode; showing the stored form then beats showing no domain.
        if (!unicode.isEmpty()) {
            domain = unicode;
        }
    }
    if (!prettyDomain && !domain.isEmpty() && !isDotAtomDomain(domain)) {
        // Controls are never written, and whether the rest needs brackets
        // is judged on what is written: a domain that is a dot-atom but for
        // them goes out bare, as it reads back.
        QString kept;
        kept.reserve(domain.size());
        for (const QChar ch : std::as_const(domain)) {
            if (!isControl(ch)) {
                kept += ch;
            }
        }
        if (kept.isEmpty() || isDotAtomDomain(kept)) {
            domain = kept;
        } else {
            QString literal;
            literal.reserve(kept.size() + 2);
            literal += u'[';
            for (const QChar ch : std::as_const(kept)) {
                if (ch == u'\\' || ch == u'[' || ch == u']') {
                    literal += u'\\';
                }
                literal += ch;
            }
            literal += u']';
            domain = literal;
        }
    }
    if (!domain.isEmpty()) {
        result += u'@';
        result += domain;
    }
    return result;
}

} // namespace

QString AddrSpec::asString() const
{
    // Nearly every address is a dot-atom at a dot-atom domain, written as it
    // stands: one allocation.
    if (!localName.isEmpty() && !domainName.isEmpty() && !localName.startsWith(u'.')
        && std::all_of(localName.cbegin(), localName.cend(),
            [](QChar ch) { return ch == u'.' || isAText(ch) || ch.unicode() >= 0x80; })
        && isDotAtomDomain(domainName)) {
        QString text(localName.size() + 1 + domainName.size(), Qt::Uninitialized);
        QChar *out = text.data();
        std::copy(localName.cbegin(), localName.cend(), out);
        out[localName.size()] = u'@';
        std::copy(domainName.cbegin(), domainName.cend(), out + localName.size() + 1);
        return text;
    }
    return addrSpecText(*this, false);
}

QString AddrSpec::asPrettyString() const
{
    return addrSpecText(*this, true);
}

bool AddrSpec::isEmpty() const
{
    return localName.isEmpty() && domainName.isEmpty();
}

} // namespace Types
} // namespace Quorvel
