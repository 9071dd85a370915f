// Parametrized headers: a map of lower-case parameter names to values, read
// with the parameter-list grammar and written as quoted strings or, for text
// that is not US-ASCII, in the extended form of RFC 2231.

#include "headers/parametrized_p.h"

#include "util/headerwords_p.h"

#include <quorvel/headerparsing.h>
#include <quorvel/utils.h>

#include <QStringEncoder>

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
    if (d->parameterHash.isEmpty()) {
        return {};
    }

    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    bool first = true;
    for (auto it = d->parameterHash.cbegin(), end = d->parameterHash.cend(); it != end; ++it) {
        if (!first) {
            result += "; ";
        }
        first = false;
        if (isUsAscii(it.value()) && !hasLineBreak(it.value())) {
            QByteArray value = it.value().toLatin1();
            quoteIfNeeded(value, true);
            result += it.key().toLatin1();
            result += '=';
            result += value;
        } else {
            result += it.key().toLatin1();
            result += "*=";
            result += encodeRFC2231Value(it.value(), d->encCS);
        }
    }
    return result;
}

void Parametrized::clear()
{
    Q_D(Parametrized);
    d->parameterHash.clear();
}

bool Parametrized::isEmpty() const
{
    Q_D(const Parametrized);
    return d->parameterHash.isEmpty();
}

QString Parametrized::parameter(const QString &key) const
{
    Q_D(const Parametrized);
    return d->parameterHash.value(key.toLower());
}

bool Parametrized::hasParameter(const QString &key) const
{
    Q_D(const Parametrized);
    return d->parameterHash.contains(key.toLower());
}

void Parametrized::setParameter(const QString &key, const QString &value)
{
    Q_D(Parametrized);
    d->parameterHash.insert(key.toLower(), value);
}

bool Parametrized::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Parametrized);
    d->parameterHash.clear();
    QByteArray charset;
    if (!HeaderParsing::parseParameterListWithCharset(cursor, end, d->parameterHash, charset, crlf)) {
        return false;
    }
    // Kept as spelled in the value (not interned): it is the charset the
    // extended values were written in, and the one used to write them back.
    d->encCS = charset;
    return true;
}

} // namespace Generics
} // namespace Headers
} // namespace Quorvel
