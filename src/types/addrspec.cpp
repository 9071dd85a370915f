#include <quorvel/types.h>

#include <QUrl>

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

QString addrSpecText(const AddrSpec &spec, bool prettyDomain)
{
    if (spec.localName.isEmpty() && spec.domainName.isEmpty()) {
        return QString();
    }

    QString local;
    local.reserve(spec.localName.size() + 2);
    bool needsQuotes = false;
    for (const QChar ch : spec.localName) {
        if (ch == u'.' || isAText(ch)) {
            local += ch;
            continue;
        }
        needsQuotes = true;
        if (ch == u'\\' || ch == u'"') {
            local += u'\\';
        }
        local += ch;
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
    if (!domain.isEmpty()) {
        result += u'@';
        result += domain;
    }
    return result;
}

} // namespace

QString AddrSpec::asString() const
{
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
