// SPDX-License-Identifier: LGPL-2.1-or-later

// Parameter lists after a media or disposition type: RFC 2045 values,
// RFC 2231 extended and continued values, and encoded words in quoted
// values (a misuse of RFC 2047 common enough to be read).

#include "parsing/scanner_p.h"

#include "codecs/charsetchoice_p.h"
#include "codecs/varnel_p.h"
#include "diagnostics/parsecontext_p.h"
#include "util/bytesearch_p.h"

#include <QList>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Quorvel
{
namespace HeaderParsing
{

namespace
{

// A parameter value as read, before joining and decoding.
struct RawValue
{
    enum Kind { Empty, Token, Quoted };
    Kind kind = Empty;
    QString text; // Quoted: already unquoted, unfolded, encoded words decoded
    QByteArrayView token; // Token: a view into the input
    QByteArray quotedBytes; // Quoted RFC 2231 value: the bytes inside the quotes, unescaped

    QString asText() const
    {
        switch (kind) {
        case Token:
            // RFC 6532: a token may carry raw UTF-8 (filename=ci\xC3\xABle.txt).
            return decodeRawText(token);
        case Quoted:
            return text;
        case Empty:
            break;
        }
        return QString();
    }
    QByteArrayView bytes() const
    {
        return kind == Token ? token : kind == Quoted ? QByteArrayView(quotedBytes) : QByteArrayView();
    }
};

// The bytes of a quoted string body, for an RFC 2231 value: quoted pairs
// lose their backslash, line ends of folding go.
QByteArray unescapedQuoted(QByteArrayView body)
{
    QByteArray bytes;
    bytes.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\\' && i + 1 < body.size()) {
            bytes += body[++i];
        } else if (c != '\r' && c != '\n') {
            bytes += c;
        }
    }
    return bytes;
}

// Whether an extended name (its final '*' removed) is a continuation
// segment numbered above 0, whose value has no charset part.
bool isLaterSegment(QStringView name)
{
    const qsizetype star = name.lastIndexOf(QLatin1Char('*'));
    if (star < 0 || star + 1 == name.size()) {
        return false;
    }
    const QStringView digits = name.sliced(star + 1);
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return digits != QLatin1String("0");
}

// RFC 2231 segment decoding. The character decoder is made by each initial
// segment and serves the later ones with its state, so that a character whose
// bytes are split between segments is decoded whole. A value without a
// charset, or in one Qt does not know (an empty one, filename*=''a%20b.pdf,
// is common), is still percent-decoded, and its bytes are read as text in
// no charset: "%20" is no part of a file name.
class Rfc2231Decoder
{
public:
    QString decodeInitial(QByteArrayView value, QByteArray &charset)
    {
        const qsizetype firstQuote = value.indexOf('\'');
        if (firstQuote < 0) {
            tokenizerWarning(DiagnosticCode::MalformedParameter, value.data(), {},
                "No charset in extended-initial-value.Assuming \"iso-8859-1\".");
            m_textDecoder = QStringDecoder();
            return decodeText(value);
        }
        const QByteArray name = value.first(firstQuote).toByteArray();
        charset = name;
        qsizetype textStart = firstQuote + 1;
        const qsizetype secondQuote = value.indexOf('\'', textStart);
        if (secondQuote < 0) {
            tokenizerWarning(DiagnosticCode::MalformedParameter, value.data(), {},
                "No language in extended-initial-value.Trying to recover.");
        } else {
            textStart = secondQuote + 1; // the language is not kept
        }
        m_textDecoder = Varnel::decoderForCharset(name);
        if (!m_textDecoder.isValid()) {
            tokenizerWarning(DiagnosticCode::UnknownCharset, value.data(), name, "unknown Charset: \"", name, "\"");
        }
        return decodeText(value.sliced(textStart));
    }

    QString decodeContinuation(QByteArrayView value) { return decodeText(value); }

private:
    QString decodeText(QByteArrayView encoded)
    {
        if (!m_codec) {
            m_codec = Varnel::Codec::codecForName("x-quorvel-rfc2231");
            if (!m_codec) {
                return QString::fromLatin1(encoded);
            }
        }
        const std::unique_ptr<Varnel::StreamDecoder> decoder(m_codec->createDecoder(Varnel::LineEndLF));
        const qsizetype maxLength
            = std::max<qsizetype>(0, m_codec->maxDecodedSizeFor(encoded.size(), Varnel::LineEndLF));
        QByteArray buffer(maxLength, Qt::Uninitialized);
        const char *in = encoded.data();
        char *out = buffer.data();
        if (!decoder->decodeChunk(in, encoded.data() + encoded.size(), out, buffer.constData() + maxLength)) {
            const char *name = m_codec->codecName();
            codecFaultWarning(
                name ? name : "", "codec lies about its maxDecodedSizeFor()", Qt::endl, "result may be truncated");
        }
        const QByteArrayView bytes(buffer.constData(), out - buffer.constData());
        const CharsetReading &reading = parseCharsetReading();
        if (!m_textDecoder.isValid() && !reading.relabel && Varnel::hasEightBit(bytes)) {
            return Varnel::UnlabelledText(parseFallbackCharset()).decodeInFallback(bytes);
        }
        if (!m_textDecoder.isValid() || (Varnel::isUsAsciiDecoder(m_textDecoder) && Varnel::hasEightBit(bytes))) {
            return decodeRawText(bytes);
        }
        // ISO-8859-1 with C1 bytes is windows-1252; a single-byte charset
        // carries no state between segments, so the decoder can change.
        if (const QByteArray other = relabelledCharset(m_textDecoder.name(), m_textDecoder, bytes, reading, encoded.data());
            !other.isNull()) {
            m_textDecoder = Varnel::decoderForCharset(other);
        }
        return m_textDecoder.decode(bytes);
    }

    QStringDecoder m_textDecoder;
    const Varnel::Codec *m_codec = nullptr;
};

// The section number of a continuation segment: the raw name is the base
// name, '*', decimal digits and an optional final '*'. A number is only ever
// compared, never used to size anything; one that does not fit is no number.
bool sectionNumber(QStringView suffix, qint64 &number)
{
    if (suffix.endsWith(QLatin1Char('*'))) {
        suffix.chop(1);
    }
    if (suffix.isEmpty()) {
        return false;
    }
    qint64 value = 0;
    for (const QChar c : suffix) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        const int digit = c.unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    number = value;
    return true;
}

// Whether the bytes from p begin another parameter: a token and '=', as
// where the semicolon between two parameters was forgotten (a=b c=d).
bool beginsParameter(const char *p, const char *const send)
{
    const char *q = p;
    std::pair<const char *, int> name;
    if (!parseToken(q, send, name, {})) {
        return false;
    }
    while (q != send && (*q == ' ' || *q == '\t')) {
        ++q;
    }
    return q != send && *q == '=';
}

// The value from valueStart to the next ';' (or the end), trimmed, when the
// token read up to tokenEnd (valueStart when none could be read) is cut
// short by a special or blank that does not end the value; a null view when
// the token is the whole value. What a comment, a quote, the end, a ';' or
// another parameter follows is the token alone.
QByteArrayView unquotedValue(const char *valueStart, const char *tokenEnd, const char *const send)
{
    const char *p = tokenEnd;
    if (p != valueStart) {
        while (p != send && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
            ++p;
        }
        // A stray quote after the token (charset=utf-8") is no part of it.
        if (p == send || *p == ';' || *p == '(' || *p == '"' || (p != tokenEnd && beginsParameter(p, send))) {
            return QByteArrayView();
        }
    } else if (p == send || *p == ';' || *p == '"' || *p == '(') {
        return QByteArrayView();
    }
    const void *semicolon = std::memchr(p, ';', size_t(send - p));
    const char *end = semicolon ? static_cast<const char *>(semicolon) : send;
    while (end != valueStart
        && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) {
        --end;
    }
    return QByteArrayView(valueStart, end - valueStart);
}

// Whether a value is one RFC 2047 encoded word and nothing else.
bool isLoneEncodedWord(QByteArrayView value)
{
    return value.size() >= 8 && value.startsWith("=?") && value.endsWith("?=");
}

// Phase 1: the raw entries, keyed by lower-case name with any RFC 2231
// suffix still on. Something that is not a parameter (a name that is no
// token, a name without '=') fails the reading, or, with dropMalformed, is
// skipped like a parameter whose value cannot be read, and complete becomes
// false.
bool readRawEntries(const char *&scursor, const char *const send, QMap<QString, RawValue> &raw, bool isCRLF,
    bool dropMalformed, bool &complete)
{
    ScanState state;
    while (true) {
        // Empty entries and runs of semicolons are allowed anywhere.
        while (true) {
            if (scursor == send) {
                return true;
            }
            eatCFWS(scursor, send, isCRLF, state);
            if (scursor == send) {
                return true;
            }
            if (*scursor != ';') {
                break;
            }
            ++scursor;
        }

        std::pair<const char *, int> nameView;
        const char *const entryStart = scursor;
        const bool named = parseToken(scursor, send, nameView, {});
        if (named) {
            eatCFWS(scursor, send, isCRLF, state);
        }
        if (!named || scursor == send || *scursor != '=') {
            if (!dropMalformed) {
                return false;
            }
            reportMalformed(DiagnosticCode::MalformedParameter, entryStart);
            complete = false;
            if (!skipPastSemicolon(scursor, send)) {
                return true;
            }
            continue;
        }
        // The token takes 8-bit bytes only as UTF-8 sequences (RFC 6532).
        QString name = QString::fromUtf8(nameView.first, nameView.second);
        ++scursor;
        eatCFWS(scursor, send, isCRLF, state);

        RawValue value;
        bool good = true;
        if (scursor == send) {
            if (name.endsWith(QLatin1Char('*'))) {
                tokenizerWarning(DiagnosticCode::MalformedParameter, scursor, name.toUtf8(),
                    "attribute ends with \"*\", but value is empty!Chopping away \"*\".");
                name.chop(1);
            }
        } else if (*scursor == '"') {
            const char *const openQuote = scursor;
            ++scursor;
            if (parseGenericQuotedString(scursor, send, value.text, isCRLF, '"', '"', state)) {
                value.kind = RawValue::Quoted;
                if (name.endsWith(QLatin1Char('*'))) {
                    // RFC 2231 does not allow a quoted extended value, but
                    // mailers write filename*="iso-8859-1''..." and
                    // boundary*="us-ascii''..."; such a value is decoded as
                    // if unquoted. One without the charset part of an
                    // initial segment is read as a plain quoted string.
                    value.quotedBytes = unescapedQuoted(QByteArrayView(openQuote + 1, scursor - 1));
                    if (!value.quotedBytes.contains('\'')
                        && !isLaterSegment(QStringView(name).first(name.size() - 1))) {
                        tokenizerWarning(DiagnosticCode::MalformedParameter, openQuote, name.toUtf8(),
                            "attribute ends with \"*\", but value is a quoted-string!Chopping away \"*\".");
                        name.chop(1);
                        value.quotedBytes.clear();
                    }
                }
            } else if (const QByteArrayView rest(openQuote + 1, send - (openQuote + 1));
                       !name.endsWith(QLatin1Char('*')) && !rest.contains(';') && !rest.contains('"')) {
                // A quote never closed (charset="utf-8 at the end of the
                // field): with no ';' after it, the rest of the field is
                // the value, as other readers take it. One that a ';'
                // follows is dropped, as that ';' may end the value or
                // belong to it.
                value.kind = RawValue::Quoted;
                value.text = decodeRawText(unescapedQuoted(rest).trimmed());
                scursor = send;
            } else {
                scursor = openQuote;
                good = false;
            }
        } else {
            // Values such as text/plain are accepted without quotes, and so
            // are raw 8-bit bytes, read as UnlabelledText (RFC 6532 allows
            // UTF-8 there; other 8-bit text is read in the fallback charset).
            std::pair<const char *, int> tokenView;
            const char *const valueStart = scursor;
            if (parseToken(scursor, send, tokenView, ParseTokenFlags(TokenAcceptSlash) | TokenAccept8Bit)) {
                value.kind = RawValue::Token;
                value.token = QByteArrayView(tokenView.first, tokenView.second);
            }
            // Old Outlook and spam write values with specials or blanks
            // unquoted (boundary=----=_NextPart_000_0093_01C5, filename=a
            // b.txt, filename==?utf-8?B?...?=); the token would cut them
            // short, or not begin at all. Such a value runs to the next ';'.
            if (const QByteArrayView wide = unquotedValue(valueStart, scursor, send); !wide.isNull()) {
                reportMalformed(DiagnosticCode::MalformedParameter, valueStart, name.toUtf8());
                value.kind = RawValue::Token;
                value.token = wide;
                scursor = wide.data() + wide.size();
            } else if (value.kind != RawValue::Token) {
                good = false;
            }
        }

        if (!good) {
            if (!skipPastSemicolon(scursor, send)) {
                return true;
            }
            continue;
        }

        raw.insert(name.toLower(), value);
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return true;
        }
        if (*scursor == ';') {
            ++scursor;
        }
        // Anything else is read by the next pass: a missing semicolon
        // between parameters is tolerated.
    }
}

// Both phases; complete as readRawEntries() leaves it.
bool readParameterList(const char *&scursor, const char *const send, QMap<QString, QString> &result,
    QByteArray &charset, bool isCRLF, bool dropMalformed, bool &complete, QuotedNames *quotedNames = nullptr)
{
    QMap<QString, RawValue> raw;
    if (!readRawEntries(scursor, send, raw, isCRLF, dropMalformed, complete)) {
        return false;
    }

    // Phase 2: join the segments and decode. The segments of a continued
    // parameter are taken in the order of their section numbers (RFC 2231
    // section 3), not in the string order of their names, in which *10 would
    // come between *1 and *2; and only names of the form base*N or base*N*
    // are segments, so a parameter "titles" is not swallowed by "title*0".
    Rfc2231Decoder rfc2231;
    QSet<QString> consumed;
    struct Segment
    {
        qint64 number;
        QMap<QString, RawValue>::const_iterator entry;
    };
    QList<Segment> segments;

    for (auto it = raw.cbegin(); it != raw.cend(); ++it) {
        if (!consumed.isEmpty() && consumed.contains(it.key())) {
            continue;
        }
        QString name = it.key();
        const RawValue &value = it.value();

        bool encoded = false;
        if (name.endsWith(QLatin1Char('*'))) {
            name.chop(1);
            encoded = true;
        }
        const bool continued = name.endsWith(QLatin1String("*0"));
        if (continued) {
            name.chop(2);
        }

        // Encoded words in a quoted value were decoded while it was read;
        // decoding its text again would turn a word whose decoded text looks
        // like another word into that word's text.
        QString decoded;
        if (encoded) {
            decoded = rfc2231.decodeInitial(value.bytes(), charset);
        } else if (!continued && value.kind == RawValue::Token && isLoneEncodedWord(value.token)
                   && (name == QLatin1String("filename") || name == QLatin1String("name"))) {
            // filename==?utf-8?B?...?=: a file name as an encoded word, not
            // even quoted. Other parameters (a boundary) keep their bytes.
            decoded = Varnel::decodeRFC2047String(value.token, &charset, QByteArray());
        } else {
            decoded = value.asText();
        }

        if (continued) {
            const QString prefix = name + QLatin1Char('*');
            segments.clear();
            for (auto seg = raw.lowerBound(prefix); seg != raw.cend() && seg.key().startsWith(prefix); ++seg) {
                qint64 number = 0;
                if (seg == it || !sectionNumber(QStringView(seg.key()).sliced(prefix.size()), number)) {
                    continue;
                }
                segments.append(Segment { number, seg });
            }
            std::stable_sort(segments.begin(), segments.end(),
                [](const Segment &a, const Segment &b) { return a.number < b.number; });
            // No segment decodes to more characters than it has bytes: one
            // allocation for the whole value, where growing it by appends
            // would hold up to twice a long value while it moves.
            qsizetype bound = decoded.size();
            for (const Segment &seg : std::as_const(segments)) {
                const RawValue &raw = seg.entry.value();
                bound += raw.kind == RawValue::Token ? raw.token.size() : raw.text.size();
            }
            decoded.reserve(bound);
            for (const Segment &seg : std::as_const(segments)) {
                consumed.insert(seg.entry.key());
                if (seg.entry.key().endsWith(QLatin1Char('*'))) {
                    decoded += rfc2231.decodeContinuation(seg.entry.value().bytes());
                } else {
                    decoded += seg.entry.value().asText();
                }
            }
        }
        if (quotedNames && !encoded && value.kind == RawValue::Quoted) {
            quotedNames->append(name);
        }
        result.insert(name, decoded);
    }
    return true;
}

} // namespace

bool skipPastSemicolon(const char *&scursor, const char *const send)
{
    const void *semicolon = std::memchr(scursor, ';', size_t(send - scursor));
    if (!semicolon) {
        scursor = send;
        return false;
    }
    scursor = static_cast<const char *>(semicolon) + 1;
    return true;
}

namespace
{
constexpr qsizetype kMostPlainParameters = 16;
} // namespace

bool readPlainParameterList(const char *&scursor, const char *const send, PlainParameters &out)
{
    const char *p = scursor;
    out.clear();
    while (true) {
        skipBlanks(p, send);
        if (p == send) {
            break;
        }
        if (*p == ';') {
            ++p;
            continue;
        }
        const char *const nameStart = p;
        while (p != send && isTokenChar(*p) && *p != '*') {
            ++p;
        }
        if (p == nameStart) {
            return false;
        }
        PlainParameter parameter;
        parameter.name = QByteArrayView(nameStart, p - nameStart);
        skipBlanks(p, send);
        if (p == send || *p != '=') {
            return false;
        }
        ++p;
        skipBlanks(p, send);
        if (p == send) {
            return false;
        }
        if (*p == '"') {
            const char *const textStart = ++p;
            while (p != send && *p != '"') {
                const unsigned char c = static_cast<unsigned char>(*p);
                if (c < 0x20 || c > 0x7E || c == '\\' || (c == '=' && p + 1 != send && p[1] == '?')) {
                    return false;
                }
                ++p;
            }
            if (p == send) {
                return false;
            }
            parameter.value = QByteArrayView(textStart, p - textStart);
            parameter.quoted = true;
            ++p;
        } else {
            const char *const valueStart = p;
            while (p != send && (isTokenChar(*p) || *p == '/')) {
                ++p;
            }
            if (p == valueStart) {
                return false;
            }
            parameter.value = QByteArrayView(valueStart, p - valueStart);
        }
        skipBlanks(p, send);
        if (p != send) {
            if (*p != ';') {
                return false;
            }
            ++p;
        }
        // Each name is checked against those before it: that is for the
        // few parameters a field carries. A longer list goes to the full
        // reader, whose map keeps the check linear in the list.
        if (out.size() == kMostPlainParameters) {
            return false;
        }
        for (const PlainParameter &other : std::as_const(out)) {
            if (other.name.size() == parameter.name.size()
                && equalsIgnoringAsciiCase(other.name.data(), parameter.name.data(), parameter.name.size())) {
                return false;
            }
        }
        out.append(parameter);
    }
    scursor = p;
    return true;
}

bool parseParameterListWithCharset(
    const char *&scursor, const char *const send, QMap<QString, QString> &result, QByteArray &charset, bool isCRLF)
{
    bool complete = true;
    return readParameterList(scursor, send, result, charset, isCRLF, false, complete);
}

bool readParameterListDroppingMalformed(const char *&scursor, const char *const send, QMap<QString, QString> &result,
    QByteArray &charset, bool isCRLF, QuotedNames *quotedNames)
{
    bool complete = true;
    readParameterList(scursor, send, result, charset, isCRLF, true, complete, quotedNames);
    return complete;
}

bool parseParameterList(const char *&scursor, const char *const send, QMap<QString, QString> &result, bool isCRLF)
{
    QByteArray charset;
    return parseParameterListWithCharset(scursor, send, result, charset, isCRLF);
}

} // namespace HeaderParsing
} // namespace Quorvel
