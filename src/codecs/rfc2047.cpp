// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the Q encoding of RFC 2047 and the decoding of encoded
// words into text, with the charset fall-back for words that name a charset
// Qt does not know.

#include "codecs/charsetchoice_p.h"
#include "codecs/codecs_p.h"
#include "diagnostics/parsecontext_p.h"
#include "util/bytesearch_p.h"

#include <QStringDecoder>

#include <algorithm>
#include <iterator>
#include <memory>

namespace Varnel
{
namespace Detail
{
namespace
{

class QDecoder : public StreamDecoder
{
public:
    bool decodeChunk(const char *&in, const char *inEnd, char *&out, const char *outEnd) override
    {
        return decodeQEncoding(in, inEnd, out, outEnd);
    }
};

class QCodec : public Codec
{
public:
    qsizetype encodedSizeBound(qsizetype length, LineEndMode) const override
    {
        return saturatingMul(qMax<qsizetype>(length, 0), 3);
    }
    qsizetype maxDecodedSizeFor(qsizetype length, LineEndMode) const override { return qMax<qsizetype>(length, 0); }
    StreamDecoder *createDecoder(LineEndMode) const override { return new QDecoder; }
    const char *codecName() const override { return "q"; }
};

} // namespace

bool decodeQEncoding(const char *&in, const char *inEnd, char *&out, const char *outEnd)
{
    while (in != inEnd) {
        if (out == outEnd) {
            return false;
        }
        const char c = *in;
        if (c == '_') {
            *out++ = ' ';
            ++in;
            continue;
        }
        if (c == '=' && inEnd - in >= 3) {
            const int high = hexValue(in[1]);
            const int low = hexValue(in[2]);
            if (high >= 0 && low >= 0) {
                *out++ = static_cast<char>(high * 16 + low);
                in += 3;
                continue;
            }
        }
        *out++ = c;
        ++in;
    }
    return true;
}

const Codec *qCodec()
{
    static const QCodec codec;
    return &codec;
}

} // namespace Detail

namespace
{

bool isLinearWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Neither white space nor a control character may stand inside an encoded
// word (RFC 2047 section 2); unstructured text lets the linear white space
// stand in one all the same (a B text folded in the middle, a charset with
// blanks as the peers read it). Any other control character ends the word.
bool endsUnstructuredWord(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u <= 0x20 || u == 0x7F) && !isLinearWhiteSpace(c);
}

bool isWordEncodingLetter(char c)
{
    return c == 'b' || c == 'B' || c == 'q' || c == 'Q';
}

// The '?' of the first "?=" at or after from, or end when there is none (a
// '?' as the last byte cannot start one). Every other '?' is tolerated in
// the text whatever the encoding.
const char *findStructuredCloser(
    const char *from, const char *const end, WordCloserCache *cache, void (*strayQuestionMark)(const char *))
{
    if (cache && cache->end == end && cache->from && cache->from <= from && from <= cache->closer) {
        return cache->closer;
    }
    const char *p = from;
    for (; p != end; ++p) {
        if (*p != '?') {
            continue;
        }
        if (end - p < 2) {
            p = end;
            break;
        }
        if (p[1] == '=') {
            break;
        }
        if (strayQuestionMark) {
            strayQuestionMark(p);
        }
    }
    if (cache) {
        cache->end = end;
        cache->from = from;
        cache->closer = p;
    }
    return p;
}

// The '?' of the first "?=" at or after from, or null with at set to where
// the word ended: a control character, or end.
const char *findUnstructuredCloser(const char *p, const char *const end, const char *&at)
{
    while (true) {
        while (p != end && *p != '?') {
            if (endsUnstructuredWord(*p)) {
                at = p;
                return nullptr;
            }
            ++p;
        }
        if (end - p < 2) {
            at = end;
            return nullptr;
        }
        if (p[1] == '=') {
            return p;
        }
        ++p;
    }
}

} // namespace

void scanEncodedWord(const char *const from, const char *const end, WordRules rules, EncodedWordScan &word,
    WordCloserCache *cache, void (*strayQuestionMark)(const char *))
{
    const bool unstructured = rules == WordRules::Unstructured;

    // Charset part, up to the next '?'; a '*' starts the RFC 2231 language.
    const char *p = from;
    const char *languageStart = nullptr;
    for (; p != end && *p != '?'; ++p) {
        if (unstructured && endsUnstructuredWord(*p)) {
            word.at = p;
            return;
        }
        if (*p == '*' && !languageStart) {
            languageStart = p + 1;
        }
    }
    if (p == end) {
        word.at = end;
        return;
    }
    word.charsetEnd = p;
    word.charset = QByteArrayView(from, languageStart ? languageStart - 1 : p);
    if (languageStart) {
        word.language = QByteArrayView(languageStart, p);
    }
    ++p;

    // Encoding part.
    if (unstructured) {
        if (word.charset.isEmpty() || end - p < 2 || p[1] != '?' || !isWordEncodingLetter(p[0])) {
            word.stop = EncodedWordScan::Rejected;
            word.at = word.charsetEnd;
            return;
        }
        word.encoding = QByteArrayView(p, 1);
        p += 2;
    } else {
        const char *const encodingStart = p;
        while (p != end && *p != '?') {
            ++p;
        }
        if (p == end) {
            word.stop = EncodedWordScan::InEncoding;
            word.at = end;
            return;
        }
        word.encoding = QByteArrayView(encodingStart, p);
        ++p;
    }

    // Encoded text, up to "?=". Blanks do not end it.
    const char *const textStart = p;
    const char *closer = nullptr;
    if (unstructured) {
        closer = findUnstructuredCloser(textStart, end, word.at);
    } else {
        closer = findStructuredCloser(textStart, end, cache, strayQuestionMark);
        if (closer == end) {
            closer = nullptr;
            word.at = end;
        }
    }
    if (!closer) {
        word.stop = EncodedWordScan::InText;
        return;
    }
    word.encodedText = QByteArrayView(textStart, closer);
    word.at = closer + 2;
    word.stop = EncodedWordScan::Whole;
}

const Codec *encodedWordCodec(QByteArrayView encoding)
{
    // The codec library matches "B", "b", "Q" and "q" itself.
    return encoding.size() == 1 && isWordEncodingLetter(encoding[0]) ? Codec::codecForName(encoding) : nullptr;
}

QByteArray decodeWordText(const Codec *codec, QByteArrayView encodedText, bool &complete)
{
    const qsizetype bound = std::max<qsizetype>(0, codec->maxDecodedSizeFor(encodedText.size(), LineEndLF));
    QByteArray bytes(bound, Qt::Uninitialized);
    const char *in = encodedText.data();
    const char *const inEnd = in + encodedText.size();
    char *out = bytes.data();
    // The Q and B encodings, those of every word, are decoded without a
    // decoder object of their own.
    if (codec == Detail::qCodec()) {
        complete = Detail::decodeQEncoding(in, inEnd, out, bytes.constData() + bytes.size());
    } else if (codec == Detail::bCodec()) {
        Detail::Base64DecodeState state;
        complete = Detail::decodeBase64(in, inEnd, out, bytes.constData() + bytes.size(), state);
    } else {
        const std::unique_ptr<StreamDecoder> decoder(codec->createDecoder(LineEndLF));
        complete = decoder->decodeChunk(in, inEnd, out, bytes.constData() + bytes.size());
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

namespace
{

// A charset name as written, shared with a literal when it is spelt as most
// mailers spell it: no copy for the charset of every decoded field.
QByteArray sharedCharsetSpelling(QByteArrayView charset)
{
    static const QByteArray common[] = { QByteArrayLiteral("UTF-8"), QByteArrayLiteral("utf-8"),
        QByteArrayLiteral("ISO-8859-1"), QByteArrayLiteral("iso-8859-1"), QByteArrayLiteral("us-ascii"),
        QByteArrayLiteral("US-ASCII"), QByteArrayLiteral("windows-1252"), QByteArrayLiteral("ISO-8859-15"),
        QByteArrayLiteral("iso-8859-15") };
    for (const QByteArray &name : common) {
        if (name == charset) {
            return name;
        }
    }
    return charset.toByteArray();
}

} // namespace

WordRunReading decodeWordRun(QByteArrayView bytes, QByteArrayView charset, const char *where, QString &text)
{
    // Stateless: a character cut off at the end of the run becomes U+FFFD
    // instead of staying behind in the decoder, unseen.
    CharsetDecoder decoder(charset, QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        return WordRunReading::UnknownCharset;
    }
    if (decoder.isUsAscii() && hasEightBit(bytes)) {
        return WordRunReading::UsAsciiEightBit;
    }
    if (const QByteArray other
        = Quorvel::relabelledCharset(charset, decoder.get(), bytes, Quorvel::parseCharsetReading(), where);
        !other.isNull()) {
        text = decoderForCharset(other, QStringConverter::Flag::Stateless).decode(bytes);
    } else {
        text = decoder.get().decode(bytes);
    }
    return WordRunReading::Decoded;
}

QStringDecoder decoderForCharset(QByteArrayView charset, QStringConverter::Flags flags)
{
    // Qt 6.4 takes its converters from ICU, which reads two labels otherwise
    // than the mailers that write them. ICU's "cp949" is IBM's code page 949,
    // while Outlook writes Windows' Unified Hangul Code under that name (its
    // added syllables came out as U+001A). ICU's GB2312 is the bare EUC-CN
    // set, while mail labelled GB2312 (or an alias of it) comes from GBK
    // encoders and holds GBK characters, which came out as C1 controls and
    // U+001A; and ICU's GB_2312-80 ("chinese", "iso-ir-58") reads the set
    // without the EUC form that mail under those labels has, all U+FFFD.
    // Both supersets read the narrower charset's bytes unchanged.
    if (charset.compare("cp949", Qt::CaseInsensitive) == 0) {
        return QStringDecoder("windows-949", flags);
    }
    QStringDecoder decoder(charset.toByteArray().constData(), flags);
    if (const char *name = decoder.name(); name && (qstrcmp(name, "GB2312") == 0 || qstrcmp(name, "GB_2312-80") == 0)) {
        return QStringDecoder("GBK", flags);
    }
    return decoder;
}

bool isUsAsciiDecoder(const QStringDecoder &decoder)
{
    const char *name = decoder.name();
    return name && qstricmp(name, "US-ASCII") == 0;
}

void appendWordBytes(QByteArray &run, QByteArrayView charset, QByteArrayView bytes)
{
    const auto charsetStartsWith = [charset](QByteArrayView prefix) {
        return charset.size() >= prefix.size()
            && charset.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
    };
    // An ISO-2022-JP word ends back in ASCII and the next one opens with an
    // escape of its own (RFC 1468). Qt's decoder, ICU's, reads two escape
    // sequences in a row as an error and put U+FFFD between the words; the
    // return to ASCII is dropped when an escape follows it at once.
    if (bytes.startsWith('\x1b') && (run.endsWith("\x1b(B") || run.endsWith("\x1b(J"))
        && charsetStartsWith("iso-2022-jp")) {
        run.chop(3);
    }
    // A UTF-16 or UTF-32 word may open with a byte order mark of its own;
    // joined, every mark after the first read as U+FEFF inside the text. One
    // that repeats the mark the run opened with goes.
    const qsizetype markSize = charsetStartsWith("utf-16") ? 2 : charsetStartsWith("utf-32") ? 4 : 0;
    if (markSize > 0 && run.size() >= markSize && bytes.size() >= markSize
        && bytes.first(markSize) == QByteArrayView(run).first(markSize)) {
        static constexpr QByteArrayView kMarks[] = { QByteArrayView("\xff\xfe", 2), QByteArrayView("\xfe\xff", 2),
            QByteArrayView("\xff\xfe\0\0", 4), QByteArrayView("\0\0\xfe\xff", 4) };
        if (std::find(std::begin(kMarks), std::end(kMarks), bytes.first(markSize)) != std::end(kMarks)) {
            bytes = bytes.sliced(markSize);
        }
    }
    run += bytes;
}

UnlabelledText::UnlabelledText(const QByteArray &fallbackCharset)
    : m_decoder(fallbackCharset, QStringConverter::Flag::Stateless)
    , m_latin1(m_decoder.isValid() && Quorvel::isLatin1Decoder(m_decoder.get()))
{
}

QString UnlabelledText::decode(QByteArrayView bytes)
{
    // Only 8-bit bytes can tell UTF-8 from another charset; pure ASCII goes
    // to the fallback, which may be a 7-bit charset such as ISO-2022-JP.
    if (!hasEightBit(bytes)) {
        // The fallback of almost every reader, ISO-8859-1, and every other
        // ASCII superset read such bytes as Latin-1 does, without a converter;
        // and there is no C1 byte to read otherwise.
        return m_decoder.readsAsciiAsLatin1() || !m_decoder.isValid() ? QString::fromLatin1(bytes)
                                                                       : decodeAsFallback(bytes);
    }
    if (bytes.isValidUtf8()) {
        m_readUtf8 = true;
        return QString::fromUtf8(bytes);
    }
    // A detector, when the parse has one, reads the whole in its guess.
    const Quorvel::CharsetReading &reading = Quorvel::parseCharsetReading();
    if (Q_UNLIKELY(reading.detector != nullptr)) {
        if (const QByteArray guess = Quorvel::guessedCharset(bytes, reading, bytes.data()); !guess.isNull()) {
            const QByteArray charset = Quorvel::unlabelledCharset(bytes, guess, Quorvel::CharsetReading { reading.relabel },
                bytes.data(), guess);
            QStringDecoder decoder = decoderForCharset(charset, QStringConverter::Flag::Stateless);
            return QString(decoder.decode(bytes));
        }
    }

    // Text in two charsets, as when one mailer put a UTF-8 word beside
    // another's Latin-1 ("caf\xC3\xA9 \xE9t\xE9"): a word between blanks
    // that holds 8-bit bytes and is valid UTF-8 is read as UTF-8, and the
    // text between such words as one run in the fallback. Read whole in the
    // fallback, the UTF-8 words became mojibake.
    QString result;
    qsizetype otherStart = 0;
    qsizetype i = 0;
    const qsizetype size = bytes.size();
    while (i < size) {
        while (i < size && isLinearWhiteSpace(bytes[i])) {
            ++i;
        }
        const qsizetype wordStart = i;
        bool word8Bit = false;
        for (; i < size && !isLinearWhiteSpace(bytes[i]); ++i) {
            word8Bit = word8Bit || static_cast<unsigned char>(bytes[i]) >= 0x80;
        }
        const QByteArrayView word = bytes.sliced(wordStart, i - wordStart);
        if (word8Bit && word.isValidUtf8()) {
            result += decodeInFallback(bytes.sliced(otherStart, wordStart - otherStart));
            result += QString::fromUtf8(word);
            otherStart = i;
        }
    }
    result += decodeInFallback(bytes.sliced(otherStart));
    return result;
}

QString UnlabelledText::decodeInFallback(QByteArrayView bytes)
{
    // ISO-8859-1 with C1 bytes is windows-1252, as browsers read it.
    if (m_latin1 && Quorvel::parseCharsetReading().relabel && Quorvel::hasC1Bytes(bytes)) {
        const Quorvel::CharsetReading plain { true };
        const QByteArray charset = Quorvel::unlabelledCharset(bytes, m_decoder.get().name(), plain, bytes.data());
        return QString(decoderForCharset(charset, QStringConverter::Flag::Stateless).decode(bytes));
    }
    return decodeAsFallback(bytes);
}

QString UnlabelledText::decodeAsFallback(QByteArrayView bytes)
{
    if (m_decoder.isValid()) {
        return QString(m_decoder.get().decode(bytes));
    }
    return QString::fromLatin1(bytes);
}

QString decodeUnlabelledText(QByteArrayView bytes, const QByteArray &fallbackCharset)
{
    UnlabelledText decoder(fallbackCharset);
    return decoder.decode(bytes);
}

QString decodeRFC2047String(
    QByteArrayView text, QByteArray *usedCharset, const QByteArray &fallbackCharset, CharsetOption option)
{
    UnlabelledText fallback(fallbackCharset);
    const bool forceFallback = option == ForceDefaultCharset && fallback.hasFallback();
    // The charset of text read without words: UTF-8 where raw text was
    // read so instead of a fallback that Qt knows.
    const auto storeUnlabelledCharset = [&]() {
        if (fallback.readUtf8() && fallback.hasFallback() && !forceFallback
            && fallbackCharset.compare("UTF-8", Qt::CaseInsensitive) != 0) {
            *usedCharset = QByteArrayLiteral("UTF-8");
        } else {
            *usedCharset = fallbackCharset;
        }
    };
    if (Quorvel::findBytes(text, "=?") < 0) {
        // No encoded word can start: the value of most fields, read at once
        // into its result.
        QString plain = fallback.decode(text);
        if (usedCharset) {
            storeUnlabelledCharset();
        }
        return plain;
    }
    QString result;
    result.reserve(text.size());

    // Adjacent words in the same charset are joined before character
    // decoding: many mailers split a multi-byte character between two words.
    QByteArray pendingBytes;
    QByteArrayView pendingCharset;
    bool pending = false;
    QByteArrayView lastCharset;
    bool sawWord = false;

    auto flush = [&]() {
        if (!pending) {
            return;
        }
        pending = false;
        if (!forceFallback) {
            QString decoded;
            switch (decodeWordRun(pendingBytes, pendingCharset, pendingCharset.data(), decoded)) {
            case WordRunReading::Decoded:
                result += decoded;
                return;
            case WordRunReading::UsAsciiEightBit:
                result += fallback.decode(pendingBytes);
                return;
            case WordRunReading::UnknownCharset:
                break;
            }
        }
        // A charset Qt does not know still decodes, as text in no charset;
        // the fallback named by the caller wins over UTF-8 when forced, and
        // when labels are taken as they stand.
        const bool asLabelled = !Quorvel::parseCharsetReading().relabel;
        if (!forceFallback) {
            Quorvel::reportMalformed(Quorvel::DiagnosticCode::UnknownCharset, pendingCharset.data(), pendingCharset);
            if (!asLabelled && hasEightBit(pendingBytes) && pendingBytes.isValidUtf8()) {
                Quorvel::reportReadAsUtf8(pendingCharset, pendingCharset.data());
            }
        }
        result += forceFallback || asLabelled ? fallback.decodeInFallback(pendingBytes) : fallback.decode(pendingBytes);
    };

    qsizetype emitted = 0; // text before this is in the result or pending
    qsizetype scan = 0;
    while (scan < text.size()) {
        const qsizetype start = Quorvel::findBytes(text, "=?", scan);
        if (start < 0) {
            break;
        }
        EncodedWordScan word;
        scanEncodedWord(text.data() + start + 2, text.data() + text.size(), WordRules::Unstructured, word);
        if (word.stop != EncodedWordScan::Whole) {
            // Past "=?charset?" the text meant to be a word.
            if (word.stop != EncodedWordScan::InCharset) {
                Quorvel::reportMalformed(Quorvel::DiagnosticCode::UnterminatedEncodedWord, text.data() + start);
            }
            // The next word may begin where this one ended at the earliest;
            // past its charset, "=?" may start at the byte before the '?'
            // that ends it. Once no "?=" is left after a text start, that
            // is the end: no later word can close either. Linear time.
            const char *const resume = word.stop == EncodedWordScan::Rejected ? word.charsetEnd - 1 : word.at;
            scan = qMax(resume - text.data(), start + 1);
            continue;
        }
        const QByteArrayView gap = text.sliced(emitted, start - emitted);
        bool adjacent = pending;
        for (qsizetype i = 0; adjacent && i < gap.size(); ++i) {
            adjacent = isLinearWhiteSpace(gap[i]);
        }
        // RFC 2047 section 6.2: white space between adjacent encoded words
        // is not displayed.
        if (!adjacent || pendingCharset.compare(word.charset, Qt::CaseInsensitive) != 0) {
            flush();
        }
        if (!adjacent) {
            result += fallback.decode(gap);
        }
        if (!pending) {
            pending = true;
            pendingCharset = word.charset;
            pendingBytes.clear();
        }
        bool complete = true; // a codec of the library is never short of room
        appendWordBytes(
            pendingBytes, pendingCharset, decodeWordText(encodedWordCodec(word.encoding), word.encodedText, complete));
        lastCharset = word.charset;
        sawWord = true;
        emitted = scan = word.at - text.data();
    }
    flush();
    result += fallback.decode(text.sliced(emitted));

    if (usedCharset) {
        if (sawWord && !forceFallback) {
            if (*usedCharset != lastCharset) {
                *usedCharset = sharedCharsetSpelling(lastCharset);
            }
        } else {
            storeUnlabelledCharset();
        }
    }
    return result;
}

} // namespace Varnel
