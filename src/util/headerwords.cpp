#include "util/headerwords_p.h"

#include <quorvel/utils.h>

#include <QList>
#include <QMutex>
#include <QStringEncoder>
#include <climits>

#include <algorithm>

namespace Quorvel
{

namespace
{

// The 14 characters that RFC 2822 treats as specials in a phrase, plus "="
// so that text which looks like the start of an encoded word gets encoded.
constexpr char kSpecials[] = "\"()<>@,.;:\\[]=";

bool needsEncoding(char c, bool addressMode)
{
    const auto u = static_cast<unsigned char>(c);
    // CR and LF too: a line end written as it stands would end the field,
    // and text set by a program ("x\nBcc: ...") could add fields of its own.
    // Inside an encoded word they are kept and read back.
    if (u >= 0x80 || u == 0x1B || u == '\n' || u == '\r') {
        return true;
    }
    return addressMode && isHeaderSpecial(u);
}

constexpr char kHex[] = "0123456789ABCDEF";

void appendQEncoded(QByteArray &out, QByteArrayView span)
{
    out.reserve(out.size() + span.size() * 3);
    for (char c : span) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '_';
        } else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            out += c;
        } else {
            out += '=';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
}

// The cache is the process's only shared mutable state; trees may be built
// on several threads at once, so it is guarded.
QList<QByteArray> &charsetCache()
{
    static QList<QByteArray> cache;
    return cache;
}

QMutex &charsetCacheMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

bool isHeaderSpecial(char16_t c)
{
    if (c == 0 || c > 0x7E) {
        return false;
    }
    for (const char *s = kSpecials; *s; ++s) {
        if (c == static_cast<char16_t>(*s)) {
            return true;
        }
    }
    return false;
}

QByteArray systemCharsetName()
{
    // Qt 6 reads and writes the system 8-bit encoding on Unix as UTF-8, but
    // its converter calls itself "Locale", which no mail reader understands.
    return QByteArrayLiteral("UTF-8");
}

QByteArray encodeComplete(QStringEncoder &encoder, QStringView text)
{
    const char *name = encoder.name();
    const QByteArrayView n(name ? name : "");
    const bool stateful = n.contains("2022") || n.compare("UTF-7", Qt::CaseInsensitive) == 0;
    if (!stateful || text.isEmpty()) {
        return encoder.encode(text);
    }
    // Every stateful charset here writes LF as the one byte 0x0A, after
    // shifting back to ASCII; so a LF appended and dropped again flushes it.
    QString withEnd;
    withEnd.reserve(text.size() + 1);
    withEnd.append(text);
    withEnd.append(QLatin1Char('\n'));
    QByteArray bytes = encoder.encode(withEnd);
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
    }
    return bytes;
}

QByteArray encodeHeaderWords(QStringView text, const QByteArray &charset, bool addressMode)
{
    QByteArray name = charset;
    QStringEncoder encoder(charset.isNull() ? "" : charset.constData());
    if (!encoder.isValid()) {
        encoder = QStringEncoder(QStringConverter::System);
        name = systemCharsetName();
    }
    QByteArray bytes = encodeComplete(encoder, text);
    if (encoder.hasError()) {
        name = QByteArrayLiteral("utf-8");
        QStringEncoder utf8(QStringConverter::Utf8);
        bytes = utf8.encode(text);
    }

    const bool useQ = name.contains("8859-");

    const qsizetype size = bytes.size();
    qsizetype spanStart = 0;
    qsizetype first = -1;
    for (qsizetype i = 0; i < size; ++i) {
        if (needsEncoding(bytes[i], addressMode)) {
            first = i;
            break;
        }
        if (bytes[i] == ' ') {
            spanStart = i + 1;
        }
    }
    if (first < 0) {
        return bytes;
    }

    qsizetype lastNeeding = first;
    for (qsizetype i = first + 1; i < size; ++i) {
        if (needsEncoding(bytes[i], addressMode)) {
            lastNeeding = i;
        }
    }
    qsizetype spanEnd = bytes.indexOf(' ', lastNeeding);
    if (spanEnd < 0) {
        spanEnd = size;
    }

    const QByteArrayView span(bytes.constData() + spanStart, spanEnd - spanStart);
    QByteArray out;
    out.reserve(size + name.size() + 8 + span.size() * 2);
    out.append(bytes.constData(), spanStart);
    out += "=?";
    out += name;
    if (useQ) {
        out += "?Q?";
        appendQEncoded(out, span);
    } else {
        out += "?B?";
        out += QByteArray::fromRawData(span.data(), span.size()).toBase64();
    }
    out += "?=";
    out.append(bytes.constData() + spanEnd, size - spanEnd);
    return out;
}

QByteArray encodeHeaderPhrase(QStringView text, const QByteArray &charset)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype runStart = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0 || isHeaderSpecial(c)) {
            if (i > runStart) {
                out += encodeHeaderWords(text.mid(runStart, i - runStart), charset, false);
            }
            out += static_cast<char>(c);
            runStart = i + 1;
        }
    }
    if (size > runStart) {
        out += encodeHeaderWords(text.mid(runStart), charset, false);
    }
    return out;
}

QByteArray internCharset(const QByteArray &name)
{
    QMutexLocker locker(&charsetCacheMutex());
    QList<QByteArray> &cache = charsetCache();
    // Compared as C strings (up to a NUL), but never past the array's end:
    // a name may be raw data or a slice with no NUL after it.
    const auto cString = [](const QByteArray &bytes) {
        return QByteArrayView(
            bytes.constData(), qstrnlen(bytes.constData(), uint(qMin<qsizetype>(bytes.size(), UINT_MAX))));
    };
    const QByteArrayView wanted = cString(name);
    for (const QByteArray &entry : std::as_const(cache)) {
        const QByteArrayView have = cString(entry);
        if (have.size() == wanted.size() && qstrnicmp(have.data(), have.size(), wanted.data(), wanted.size()) == 0) {
            return entry;
        }
    }
    QByteArray upper = name.toUpper();
    if (upper.isNull()) {
        upper = QByteArray("");
    }
    cache.append(upper);
    return upper;
}

bool isUsAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7F) {
            return false;
        }
    }
    return true;
}

void quoteIfNeeded(QByteArray &word, bool forceQuotes)
{
    bool special = false;
    QByteArray out;
    out.reserve(word.size() + 2);
    for (char c : std::as_const(word)) {
        if (isHeaderSpecial(static_cast<unsigned char>(c))) {
            special = true;
        }
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    if (special || forceQuotes) {
        out.prepend('"');
        out.append('"');
    }
    word = out;
}

void quoteIfNeeded(QString &word, bool forceQuotes)
{
    bool special = false;
    QString out;
    out.reserve(word.size() + 2);
    for (QChar c : std::as_const(word)) {
        if (isHeaderSpecial(c.unicode())) {
            special = true;
        }
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    if (special || forceQuotes) {
        out.prepend(QLatin1Char('"'));
        out.append(QLatin1Char('"'));
    }
    word = out;
}

QString stripEmbeddingControls(const QString &text)
{
    const auto isEmbeddingControl = [](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x202A || u == 0x202B || u == 0x202D || u == 0x202E;
    };
    // Nearly every text has none of them: then it is handed back shared.
    if (!text.isEmpty() && std::none_of(text.cbegin(), text.cend(), isEmbeddingControl)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x202A || u == 0x202B || u == 0x202D || u == 0x202E) {
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace Quorvel
