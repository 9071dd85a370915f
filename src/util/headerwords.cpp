// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the writing of text as header bytes: RFC 2047 encoded
// words where a charset or specials need them, quoting of words, the
// process-wide cache of charset names, and removal of bidi embedding
// controls.

#include "util/headerwords_p.h"

#include "codecs/varnel_p.h"

#include <quorvel/utils.h>

#include <QMutex>
#include <QStringEncoder>
#include <climits>
#include <cstring>

#include <algorithm>
#include <atomic>

namespace Quorvel
{

namespace
{

// The 14 characters that RFC 2822 treats as specials in a phrase, plus "="
// so that text which looks like the start of an encoded word gets encoded.
constexpr char kSpecials[] = "\"()<>@,.;:\\[]=";

// RFC 2047 2: an encoded word is at most 75 characters long.
constexpr qsizetype kMaxEncodedWord = 75;
// A word longer than this cannot be folded within the 998 bytes of RFC 5322
// 2.1.1; it is encoded, so that it is cut into encoded words that can.
constexpr qsizetype kLongestPlainWord = 900;

// Bytes that never go into a head as they stand: every control byte but tab
// (CR, LF and NUL would end the field or the line, or cut the value short
// for readers that stop at NUL; the others are not text), DEL, bytes of 128
// and more, and "=?", which a reader would take for the start of an encoded
// word and decode. Inside an encoded word they are kept and read back.
bool needsEncoding(const QByteArray &bytes, qsizetype i, bool addressMode)
{
    const auto u = static_cast<unsigned char>(bytes.at(i));
    if (u >= 0x7F || (u < 0x20 && u != '\t')) {
        return true;
    }
    if (u == '=' && i + 1 < bytes.size() && bytes.at(i + 1) == '?') {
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

// The cache of charset names is the process's only shared mutable state;
// trees may be built on several threads at once. Its names are kept for the
// life of the process and handed out as raw data: a copy of one counts no
// references, so threads parsing at once do not all write one shared count
// for every header they make. Names are only added, each published by the
// count after it is written, so a lookup reads without the lock. The cache
// holds a bounded number of names: mail may name any number of charsets,
// and each further one gets a copy of its own.
constexpr int kCachedCharsets = 64;

struct CharsetCache {
    QMutex mutex;
    QByteArray names[kCachedCharsets];
    std::atomic<int> count { 0 };
};

CharsetCache &charsetCache()
{
    static CharsetCache cache;
    return cache;
}

// Compared as C strings (up to a NUL), but never past the array's end: a
// name may be raw data or a slice with no NUL after it.
QByteArrayView charsetCString(const QByteArray &bytes)
{
    return QByteArrayView(bytes.constData(), qstrnlen(bytes.constData(), uint(qMin<qsizetype>(bytes.size(), UINT_MAX))));
}

// The cached name equal to wanted but for case, among the first count.
const QByteArray *findCachedCharset(const CharsetCache &cache, int count, QByteArrayView wanted)
{
    for (int i = 0; i < count; ++i) {
        const QByteArrayView have = charsetCString(cache.names[i]);
        if (have.size() == wanted.size() && qstrnicmp(have.data(), have.size(), wanted.data(), wanted.size()) == 0) {
            return &cache.names[i];
        }
    }
    return nullptr;
}

QByteArray sharedName(const QByteArray &cached)
{
    return QByteArray::fromRawData(cached.constData(), cached.size());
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

namespace
{

// Whether text, written as it stands, would read back differently or break
// the field: the one test behind every choice of an encoded form.
bool textNeedsEncoding(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x7F || (c < 0x20 && c != u'\t')) {
            return true;
        }
        if (c == u'=' && i + 1 < text.size() && text[i + 1] == u'?') {
            return true;
        }
    }
    return false;
}

// Where an encoded word may end within the bytes of a charset: never inside
// a character. UTF-8 is cut before a lead byte; a charset of one byte per
// character anywhere; for the others (multi-byte or stateful) no cut is
// known, and the caller falls back to UTF-8.
enum class Cuts { Utf8, AnyByte, None };

Cuts cutsFor(const QByteArray &name, QStringView text, const QByteArray &bytes)
{
    if (name.compare("utf-8", Qt::CaseInsensitive) == 0 || name.compare("utf8", Qt::CaseInsensitive) == 0) {
        return Cuts::Utf8;
    }
    if (bytes.size() == text.size()) {
        for (QChar c : text) {
            if (c.isSurrogate()) {
                return Cuts::None;
            }
        }
        return Cuts::AnyByte;
    }
    return Cuts::None;
}

qsizetype qLength(unsigned char u)
{
    const bool plain = u == ' ' || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
    return plain ? 1 : 3;
}

// The span written as encoded words of at most 75 characters each, joined by
// single spaces (white space between encoded words is not part of the text,
// RFC 2047 6.2), each holding whole characters. False when the span needs
// more than one word and the charset gives no safe cut.
bool appendEncodedWords(QByteArray &out, QByteArrayView span, const QByteArray &name, bool useQ, Cuts cuts)
{
    const qsizetype room = kMaxEncodedWord - name.size() - 7;
    if (room < 12) {
        return false;
    }
    const qsizetype size = span.size();
    qsizetype from = 0;
    bool first = true;
    while (from < size || first) {
        qsizetype to = from;
        qsizetype used = 0;
        while (to < size) {
            qsizetype next = to + 1;
            if (cuts == Cuts::Utf8) {
                while (next < size && (static_cast<unsigned char>(span[next]) & 0xC0) == 0x80) {
                    ++next;
                }
            }
            qsizetype cost = 0;
            if (useQ) {
                for (qsizetype k = to; k < next; ++k) {
                    cost += qLength(static_cast<unsigned char>(span[k]));
                }
                if (used + cost > room) {
                    break;
                }
            } else if ((next - from + 2) / 3 * 4 > room) {
                break;
            }
            used += cost;
            to = next;
        }
        if (to < size && cuts == Cuts::None) {
            return false;
        }
        if (to == from && to < size) {
            return false; // one character longer than a word: cannot happen for UTF-8
        }
        if (!first) {
            out += ' ';
        }
        first = false;
        out += "=?";
        out += name;
        const QByteArrayView piece = span.sliced(from, to - from);
        if (useQ) {
            out += "?Q?";
            appendQEncoded(out, piece);
        } else {
            out += "?B?";
            out += QByteArray::fromRawData(piece.data(), piece.size()).toBase64();
        }
        out += "?=";
        from = to;
    }
    return true;
}

} // namespace

namespace
{

// Whether text goes out as its own ASCII bytes whatever the charset does:
// printable ASCII and tabs, no "=?", no header special in address mode, no
// word longer than a plain word may be. Then no encoder is needed for an
// ASCII superset (nor for the others, which the encoder below would give up
// for UTF-8 all the same).
bool writesAsItsOwnAscii(QStringView text, bool addressMode)
{
    // Nor any stretch longer than a line can hold between two fold points
    // (a single space between two other characters): a run of blanks has
    // none, and goes out encoded.
    const qsizetype size = text.size();
    const auto isBlank = [&text](qsizetype at) { return text.at(at) == u' ' || text.at(at) == u'\t'; };
    qsizetype stretchStart = 0;
    char16_t previous = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x7F || (c < 0x20 && c != u'\t') || (c == u'?' && previous == u'=')
            || (addressMode && isHeaderSpecial(c))) {
            return false;
        }
        if (c == u' ' && i > 0 && i + 1 < size && !isBlank(i - 1) && !isBlank(i + 1)) {
            stretchStart = i + 1;
        } else if (i - stretchStart >= kLongestPlainWord) {
            return false;
        }
        previous = c;
    }
    return true;
}

} // namespace

QByteArray encodeHeaderWords(QStringView text, const QByteArray &charset, bool addressMode)
{
    // Most fields written are ASCII text in an ASCII superset (ISO-8859-1,
    // the charset every unstructured field read without words keeps): its
    // bytes are the text's own, with no encoder made for it.
    if (writesAsItsOwnAscii(text, addressMode)
        && (charset.isEmpty() || Varnel::CharsetDecoder(charset, QStringConverter::Flag::Stateless).readsAsciiAsLatin1())) {
        return text.toLatin1();
    }
    QByteArray name = charset;
    QStringEncoder encoder(charset.isNull() ? "" : charset.constData());
    if (!encoder.isValid()) {
        encoder = QStringEncoder(QStringConverter::System);
        name = systemCharsetName();
    }
    QByteArray bytes = encodeComplete(encoder, text);
    // UTF-7 writes non-ASCII text as ASCII ("+APY-"), UTF-16 and UTF-32 write
    // ASCII as other bytes: the test for what needs encoding looks at the
    // bytes, so they would go out raw and read back as other text. UTF-8
    // writes the same text safely.
    const auto asciiIncompatible = [](const QByteArray &charsetName) {
        return charsetName.startsWith("UTF-7") || charsetName.startsWith("UTF-16") || charsetName.startsWith("UTF-32")
            || charsetName.startsWith("UCS-");
    };
    // The name goes into the encoded word: it must be an RFC 2047 token.
    const auto isToken = [](const QByteArray &charsetName) {
        for (const char c : charsetName) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u >= 0x7F || std::strchr("()<>@,;:\"/[]?.=", c)) {
                if (c != '.') {
                    return false;
                }
            }
        }
        return !charsetName.isEmpty();
    };
    // Under an ISO-8859-1 label the bytes 0x80 to 0x9F read back as
    // windows-1252 (as browsers read them): C1 controls written so would
    // come back as other characters. UTF-8 keeps them.
    const auto writesC1AsLatin1 = [&text](const char *converter) {
        if (!converter || qstricmp(converter, "ISO-8859-1") != 0) {
            return false;
        }
        for (const QChar c : text) {
            if (c.unicode() >= 0x80 && c.unicode() <= 0x9f) {
                return true;
            }
        }
        return false;
    };
    const char *converterName = encoder.name();
    if (encoder.hasError() || !isToken(name) || asciiIncompatible(name.toUpper())
        || asciiIncompatible(QByteArray(converterName ? converterName : "").toUpper())
        || writesC1AsLatin1(converterName)) {
        name = QByteArrayLiteral("utf-8");
        QStringEncoder utf8(QStringConverter::Utf8);
        bytes = utf8.encode(text);
    }

    // Twice at most: the second time in UTF-8, which always has a cut.
    for (int attempt = 0;; ++attempt) {
        const bool useQ = name.contains("8859-");
        const qsizetype size = bytes.size();
        qsizetype spanStart = 0;
        qsizetype first = -1;
        qsizetype last = -1;
        qsizetype wordStart = 0;
        // Where the stretch since the last fold point starts: a line is
        // folded only before a single space between two other characters,
        // so a run of blanks (a value of blanks alone, blanks between two
        // words) has no fold point in it. A stretch too long for a line is
        // encoded, and its encoded words can be folded between them.
        qsizetype stretchStart = 0;
        const auto isBlankByte = [&bytes](qsizetype at) { return bytes.at(at) == ' ' || bytes.at(at) == '\t'; };
        for (qsizetype i = 0; i <= size; ++i) {
            if (i == size
                || (bytes.at(i) == ' ' && i > 0 && i + 1 < size && !isBlankByte(i - 1) && !isBlankByte(i + 1))) {
                if (i - stretchStart > kLongestPlainWord) {
                    if (first < 0 || stretchStart < spanStart) {
                        spanStart = stretchStart;
                    }
                    if (first < 0) {
                        first = stretchStart;
                    }
                    last = qMax(last, i - 1);
                }
                stretchStart = i + 1;
            }
            if (i == size || bytes.at(i) == ' ') {
                if (i - wordStart > kLongestPlainWord) {
                    if (first < 0) {
                        first = wordStart;
                        spanStart = wordStart;
                    }
                    last = i - 1;
                }
                wordStart = i + 1;
                continue;
            }
            if (needsEncoding(bytes, i, addressMode)) {
                if (first < 0) {
                    first = i;
                    spanStart = wordStart;
                }
                last = i;
            }
        }
        if (first < 0) {
            return bytes;
        }
        // The span ends at the blank after its last byte that needs it; a
        // span that ends in blanks takes them all.
        qsizetype spanEnd = last + 1 < size ? bytes.indexOf(' ', last + 1) : size;
        if (spanEnd < 0) {
            spanEnd = size;
        }
        if (addressMode) {
            // A phrase is read as words: blanks at its ends, runs of blanks
            // and tabs outside the encoded words would not come back. Then
            // the whole text goes into encoded words.
            const auto plain = [](QByteArrayView part) {
                return !part.contains('\t') && !part.contains("  ") && !part.startsWith(' ');
            };
            const QByteArrayView before(bytes.constData(), spanStart);
            const QByteArrayView after(bytes.constData() + spanEnd, size - spanEnd);
            if (!plain(before) || after.contains('\t') || after.contains("  ") || after.endsWith(' ')) {
                spanStart = 0;
                spanEnd = size;
            }
        }

        const QByteArrayView span(bytes.constData() + spanStart, spanEnd - spanStart);
        QByteArray out;
        out.reserve(size + name.size() + 8 + span.size() * 2);
        out.append(bytes.constData(), spanStart);
        if (!appendEncodedWords(out, span, name, useQ, cutsFor(name, text, bytes)) && attempt == 0) {
            // No safe place to cut the words in this charset: UTF-8 has one.
            name = QByteArrayLiteral("utf-8");
            QStringEncoder utf8(QStringConverter::Utf8);
            bytes = utf8.encode(text);
            continue;
        }
        out.append(bytes.constData() + spanEnd, size - spanEnd);
        return out;
    }
}

bool needsEncodedForm(QStringView text)
{
    return textNeedsEncoding(text);
}

QByteArray withoutControls(const QByteArray &raw)
{
    const auto isControl = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    };
    if (std::none_of(raw.cbegin(), raw.cend(), isControl)) {
        return raw;
    }
    QByteArray out = raw;
    for (char &c : out) {
        if (isControl(c)) {
            c = ' ';
        }
    }
    return out;
}

QByteArray writtenFieldName(const QByteArray &name)
{
    // A field name is printable ASCII without blanks or colons (RFC 5322
    // 3.6.8); a line whose name holds anything else is no field line to the
    // reader, and would end the head there.
    const auto isBad = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u >= 0x7F || c == ':';
    };
    // The field reader takes a line that begins with "=20" or "=09" (a
    // quoted-printable blank left by a gateway) for a continuation too.
    const bool encodedBlank = name.startsWith("=20") || name.startsWith("=09");
    if (name.isEmpty()) {
        return QByteArrayLiteral("_"); // a line that begins with its colon is no field line
    }
    if (!encodedBlank && std::none_of(name.cbegin(), name.cend(), isBad)) {
        return name;
    }
    QByteArray out = name;
    if (encodedBlank) {
        out[0] = '_';
    }
    for (char &c : out) {
        if (isBad(c)) {
            c = '_';
        }
    }
    return out;
}

namespace
{

// Whether bytes hold a stretch longer than kLongestPlainWord with no point a
// line can be folded at (a single space between two other characters).
bool hasUnfoldableStretch(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    const auto isBlankByte = [&bytes](qsizetype at) { return bytes.at(at) == ' ' || bytes.at(at) == '\t'; };
    qsizetype stretchStart = 0;
    for (qsizetype i = 1; i + 1 < size; ++i) {
        if (bytes.at(i) == ' ' && !isBlankByte(i - 1) && !isBlankByte(i + 1)) {
            if (i - stretchStart > kLongestPlainWord) {
                return true;
            }
            stretchStart = i + 1;
        }
    }
    return size - stretchStart > kLongestPlainWord;
}

} // namespace

QByteArray encodeDisplayName(const QString &name, const QByteArray &charset)
{
    QByteArray bytes = name.toLatin1();
    // A name too long to fold as it stands goes into encoded words, which
    // fold between them.
    if (textNeedsEncoding(name) || hasUnfoldableStretch(bytes)) {
        return encodeHeaderWords(name, charset, true);
    }
    // Blanks at the ends, runs of blanks and tabs survive only in quotes:
    // the address grammar reads an unquoted phrase as single-spaced words.
    // An empty phrase is an empty quoted string; written as nothing, it
    // would not be read back at all.
    const bool blanks = bytes.isEmpty() || bytes.startsWith(' ') || bytes.endsWith(' ') || bytes.contains("  ")
        || bytes.contains('\t');
    quoteIfNeeded(bytes, blanks);
    return bytes;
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
    CharsetCache &cache = charsetCache();
    const QByteArrayView wanted = charsetCString(name);
    if (const QByteArray *found = findCachedCharset(cache, cache.count.load(std::memory_order_acquire), wanted)) {
        return sharedName(*found);
    }
    QByteArray upper = name.toUpper();
    if (upper.isNull()) {
        upper = QByteArray("");
    }
    QMutexLocker locker(&cache.mutex);
    const int count = cache.count.load(std::memory_order_relaxed);
    if (const QByteArray *found = findCachedCharset(cache, count, wanted)) {
        return sharedName(*found);
    }
    if (count == kCachedCharsets) {
        return upper;
    }
    cache.names[count] = upper;
    cache.count.store(count + 1, std::memory_order_release);
    return sharedName(cache.names[count]);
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
