// Parametrized headers: a map of lower-case parameter names to values, read
// with the parameter-list grammar and written as quoted strings or, for text
// that is not US-ASCII, in the extended form of RFC 2231.

#include "headers/parametrized_p.h"

#include "util/headerwords_p.h"

#include <quorvel/headerparsing.h>
#include <quorvel/utils.h>

#include <QStringEncoder>

#include <algorithm>
#include <type_traits>

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

namespace
{

// Bytes that RFC 2231 does not allow unencoded in an extended value: the
// tspecials, space, the escape byte that starts ISO-2022 sequences, and '%'
// itself. Bytes at or above 128 are handled by the caller.
bool needsPercentEncoding(unsigned char byte)
{
    // Other control bytes are not attribute-chars either; written raw, a CR
    // or LF would end the header line inside the value and let a parameter
    // inject fields of its own.
    if (byte < 32 || byte >= 127) {
        return true;
    }
    static const char specials[] = "()<>@,;:\"/[]?.= %";
    for (const char *s = specials; *s; ++s) {
        if (byte == static_cast<unsigned char>(*s)) {
            return true;
        }
    }
    return false;
}

// The extended value of RFC 2231 section 4: charset, empty language and the
// percent-encoded bytes.
QByteArray encodeRFC2231Value(const QString &value, const QByteArray &charset)
{
    if (value.isEmpty()) {
        return {};
    }

    QByteArray bytes;
    QByteArray name = charset;
    if (charset == "us-ascii") {
        bytes = value.toLatin1();
    } else {
        QStringEncoder encoder(charset.isNull() ? "" : charset.constData());
        if (encoder.isValid()) {
            bytes = encodeComplete(encoder, value);
        } else {
            // No charset, or one Qt does not know: the bytes are the local
            // 8-bit encoding's, so that is the charset the value must name;
            // "''" or the unknown name would leave a reader guessing.
            bytes = value.toLocal8Bit();
            name = systemCharsetName();
        }
    }

    bool plain = true;
    for (const char c : std::as_const(bytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 127) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return bytes;
    }

    static const char hexDigits[] = "0123456789ABCDEF";
    QByteArray result = name;
    result += "''";
    result.reserve(result.size() + 3 * bytes.size());
    for (const char c : std::as_const(bytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (needsPercentEncoding(byte)) {
            result += '%';
            result += hexDigits[byte >> 4];
            result += hexDigits[byte & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

// A quoted string may not hold a bare CR or LF (RFC 2822 qtext); such values
// go out in the extended form, where they are percent-encoded.
bool hasLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

} // namespace

namespace
{

// The parameter names and values most headers carry. QStringLiteral data
// is static: a copy of one of these costs no allocation.
constexpr int kCommonCharsets = 6; // the first entries after "charset"
const QString (&commonParameterTexts())[19]
{
    static const QString common[] = {
        QStringLiteral("charset"),
        QStringLiteral("us-ascii"),
        QStringLiteral("utf-8"),
        QStringLiteral("iso-8859-1"),
        QStringLiteral("US-ASCII"),
        QStringLiteral("UTF-8"),
        QStringLiteral("ISO-8859-1"),
        QStringLiteral("boundary"),
        QStringLiteral("name"),
        QStringLiteral("filename"),
        QStringLiteral("format"),
        QStringLiteral("flowed"),
        QStringLiteral("delsp"),
        QStringLiteral("type"),
        QStringLiteral("protocol"),
        QStringLiteral("micalg"),
        QStringLiteral("size"),
        QStringLiteral("reply-type"),
        QStringLiteral("method"),
    };
    return common;
}

constexpr qsizetype kLongestCommonText = 10;

template<typename Text> int commonIndex(const Text &text)
{
    if (text.size() <= kLongestCommonText) {
        const QString(&common)[19] = commonParameterTexts();
        for (int i = 0; i < 19; ++i) {
            if (common[i].size() != text.size()) {
                continue;
            }
            if constexpr (std::is_same_v<Text, QString>) {
                if (common[i].constData() == text.constData()) {
                    return i; // a shared copy already
                }
            }
            if (common[i] == text) {
                return i;
            }
        }
    }
    return -1;
}

// A parameter list holding only charset=<one of the common charsets>, which
// is what most parts carry (and what a part without a Content-Type gets), by
// the indexes of name and value in the common texts; empty for any other.
// The lists are made once and shared, read-only: a header given one holds a
// reference instead of an allocation of its own, and detaches when changed.
QList<ParametrizedPrivate::Parameter> sharedCharsetList(int nameIndex, int valueIndex)
{
    if (nameIndex != 0 || valueIndex < 1 || valueIndex > kCommonCharsets) {
        return {};
    }
    const QString(&common)[19] = commonParameterTexts();
    static const QList<ParametrizedPrivate::Parameter> lists[kCommonCharsets] = {
        { { common[0], common[1] } },
        { { common[0], common[2] } },
        { { common[0], common[3] } },
        { { common[0], common[4] } },
        { { common[0], common[5] } },
        { { common[0], common[6] } },
    };
    return lists[valueIndex - 1];
}

QString commonOr(int index, const QString &text)
{
    return index < 0 ? text : commonParameterTexts()[index];
}

} // namespace

QString sharedParameterText(const QString &text)
{
    return commonOr(commonIndex(text), text);
}

const QString &charsetParameterName()
{
    return commonParameterTexts()[0];
}

QString sharedParameterText(QLatin1String text)
{
    const int index = commonIndex(text);
    return index < 0 ? QString(text) : commonParameterTexts()[index];
}

const ParametrizedPrivate::Parameter *ParametrizedPrivate::find(const QString &lowerName) const
{
    const auto it = std::lower_bound(parameters.cbegin(), parameters.cend(), lowerName,
        [](const Parameter &entry, const QString &name) { return entry.first < name; });
    return it != parameters.cend() && it->first == lowerName ? &*it : nullptr;
}

void ParametrizedPrivate::insert(const QString &lowerName, const QString &value)
{
    const int nameIndex = commonIndex(lowerName);
    const int valueIndex = commonIndex(value);
    if (parameters.isEmpty()) {
        parameters = sharedCharsetList(nameIndex, valueIndex);
        if (!parameters.isEmpty()) {
            return;
        }
    }
    const auto it = std::lower_bound(parameters.begin(), parameters.end(), lowerName,
        [](const Parameter &entry, const QString &name) { return entry.first < name; });
    if (it != parameters.end() && it->first == lowerName) {
        it->second = commonOr(valueIndex, value);
        return;
    }
    Parameter entry { commonOr(nameIndex, lowerName), commonOr(valueIndex, value) };
    if (it == parameters.end()) {
        if (parameters.capacity() == 0) {
            parameters.reserve(1); // exactly one: the usual header has a single parameter
        }
        parameters.append(std::move(entry));
    } else {
        parameters.insert(it - parameters.begin(), std::move(entry));
    }
}

void ParametrizedPrivate::assign(const QMap<QString, QString> &map)
{
    if (map.size() == 1) {
        parameters = sharedCharsetList(commonIndex(map.firstKey()), commonIndex(map.first()));
        if (!parameters.isEmpty()) {
            return;
        }
    }
    parameters.clear();
    parameters.reserve(map.size());
    for (auto it = map.cbegin(), end = map.cend(); it != end; ++it) {
        parameters.append({ sharedParameterText(it.key()), sharedParameterText(it.value()) });
    }
}

Parametrized::Parametrized()
    : Structured(new ParametrizedPrivate)
{
}

Parametrized::Parametrized(ParametrizedPrivate *dd)
    : Structured(dd)
{
}

Parametrized::~Parametrized() = default;

QByteArray Parametrized::as7BitString(bool withFieldName) const
{
    Q_D(const Parametrized);
    if (d->parameters.isEmpty()) {
        return {};
    }

    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    bool first = true;
    for (const ParametrizedPrivate::Parameter &parameter : d->parameters) {
        if (!first) {
            result += "; ";
        }
        first = false;
        if (isUsAscii(parameter.second) && !hasLineBreak(parameter.second)) {
            QByteArray value = parameter.second.toLatin1();
            quoteIfNeeded(value, true);
            result += parameter.first.toLatin1();
            result += '=';
            result += value;
        } else {
            result += parameter.first.toLatin1();
            result += "*=";
            result += encodeRFC2231Value(parameter.second, d->encCS);
        }
    }
    return result;
}

void Parametrized::clear()
{
    Q_D(Parametrized);
    d->parameters.clear();
}

bool Parametrized::isEmpty() const
{
    Q_D(const Parametrized);
    return d->parameters.isEmpty();
}

QString Parametrized::parameter(const QString &key) const
{
    Q_D(const Parametrized);
    const ParametrizedPrivate::Parameter *entry = d->find(key.toLower());
    return entry ? entry->second : QString();
}

bool Parametrized::hasParameter(const QString &key) const
{
    Q_D(const Parametrized);
    return d->find(key.toLower()) != nullptr;
}

void Parametrized::setParameter(const QString &key, const QString &value)
{
    Q_D(Parametrized);
    d->insert(key.toLower(), value);
}

bool Parametrized::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Parametrized);
    d->parameters.clear();
    QMap<QString, QString> parameters;
    QByteArray charset;
    if (!HeaderParsing::parseParameterListWithCharset(cursor, end, parameters, charset, crlf)) {
        return false;
    }
    d->assign(parameters);
    // Kept as spelled in the value (not interned): it is the charset the
    // extended values were written in, and the one used to write them back.
    d->encCS = charset;
    return true;
}

} // namespace Generics
} // namespace Headers
} // namespace Quorvel
