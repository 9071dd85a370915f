// SPDX-License-Identifier: LGPL-2.1-or-later

// RFC 2047 encoded words, with the RFC 2231 (section 5) language form
// =?charset*language?encoding?text?=, as met in phrases and quoted strings.

#include "parsing/scanner_p.h"

#include "codecs/charsetchoice_p.h"

#include "codecs/varnel_p.h"
#include "diagnostics/parsecontext_p.h"
#include "util/headerwords_p.h"

#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace Quorvel
{
namespace HeaderParsing
{

namespace
{

void warnPrematureEnd()
{
    QUORVEL_TOKENIZER_WARN << "Premature end of EncodedWord";
    reportMalformed(DiagnosticCode::UnterminatedEncodedWord, nullptr);
}

// The '?' of the first "?=" at or after from, or send when there is none
// (a '?' as the last byte cannot start one). Every other '?' is tolerated in
// the text whatever the encoding.
const char *findCloser(const char *from, const char *const send, ScanState &state)
{
    if (state.end == send && state.from && state.from <= from && from <= state.closer) {
        return state.closer;
    }
    const char *p = from;
    for (; p != send; ++p) {
        if (*p != '?') {
            continue;
        }
        if (send - p < 2) {
            p = send;
            break;
        }
        if (p[1] == '=') {
            break;
        }
        QUORVEL_TOKENIZER_WARN << "Stray '?' in q-encoded word, ignoring this.";
    }
    state.end = send;
    state.from = from;
    state.closer = p;
    return p;
}

} // namespace

bool readEncodedWord(const char *&scursor, const char *const send, QByteArray &bytes, QByteArray &charsetName,
    QByteArray &language, QByteArray &usedCS, const QByteArray &defaultCS, ScanState &state)
{
    if (scursor == send) {
        return false;
    }
    if (*scursor++ != '?') {
        return false;
    }

    // Charset part, up to the next '?'; a '*' starts the RFC 2231 language.
    const char *const charsetStart = scursor;
    const char *languageStart = nullptr;
    for (; scursor != send && *scursor != '?'; ++scursor) {
        if (*scursor == '*' && !languageStart) {
            languageStart = scursor + 1;
        }
    }
    if (scursor == send) {
        warnPrematureEnd();
        return false;
    }
    const char *const charsetEnd = languageStart ? languageStart - 1 : scursor;
    const QByteArray maybeCharset(charsetStart, charsetEnd - charsetStart);
    const QByteArray maybeLanguage = languageStart ? QByteArray(languageStart, scursor - languageStart) : QByteArray();

    // Encoding part.
    ++scursor;
    const char *const encodingStart = scursor;
    while (scursor != send && *scursor != '?') {
        ++scursor;
    }
    if (scursor == send) {
        warnPrematureEnd();
        return false;
    }
    const QByteArray maybeEncoding(encodingStart, scursor - encodingStart);

    // Encoded text, up to "?=". Blanks do not end it.
    ++scursor;
    const char *const textStart = scursor;
    const char *const textEnd = findCloser(textStart, send, state);
    if (textEnd == send) {
        scursor = send;
        warnPrematureEnd();
        return false;
    }
    scursor = textEnd + 2;

    // RFC 2047 knows only B and Q; the codec library would also answer to
    // "base64" and others, which unstructured text does not decode either, so
    // a word reads the same in a Subject and in a display name. The codec
    // library matches "B", "b", "Q" and "q" itself.
    const bool rfc2047Encoding = maybeEncoding.size() == 1
        && (maybeEncoding[0] == 'B' || maybeEncoding[0] == 'b' || maybeEncoding[0] == 'Q' || maybeEncoding[0] == 'q');
    const Varnel::Codec *codec = rfc2047Encoding ? Varnel::Codec::codecForName(maybeEncoding) : nullptr;
    if (!codec) {
        QUORVEL_TOKENIZER_WARN << "unknown Encoding: \"" << maybeEncoding << "\"";
        reportMalformed(DiagnosticCode::UnknownEncodedWordEncoding, encodingStart, maybeEncoding);
        return false;
    }
    const std::unique_ptr<Varnel::StreamDecoder> decoder(codec->createDecoder(Varnel::LineEndLF));

    const qsizetype length = textEnd - textStart;
    const qsizetype maxLength = std::max<qsizetype>(0, codec->maxDecodedSizeFor(length, Varnel::LineEndLF));
    QByteArray buffer(maxLength, Qt::Uninitialized);
    const char *in = textStart;
    char *out = buffer.data();
    if (!decoder->decodeChunk(in, textEnd, out, buffer.constData() + maxLength)) {
        const char *name = codec->codecName();
        QUORVEL_TOKENIZER_WARN << (name ? name : "") << "codec lies about its maxDecodedSizeFor(" << length
                               << ")\nresult may be truncated";
    }
    buffer.truncate(out - buffer.constData());

    bytes = buffer;
    charsetName = maybeCharset.isEmpty() ? defaultCS : maybeCharset;
    // An unknown charset never rejects the word (decodeWordBytes() reads it
    // as unlabelled text); a collecting parse is told of it.
    if (const ParseContext *context = currentParseContext(); context && context->collect
        && !Varnel::CharsetDecoder(charsetName, QStringConverter::Flag::Default).isValid()) {
        reportMalformed(DiagnosticCode::UnknownCharset, charsetStart, charsetName);
    }
    language = maybeLanguage;
    usedCS = internCharset(charsetName);
    return true;
}

QString decodeWordBytes(QByteArrayView bytes, const QByteArray &charsetName)
{
    // Stateless: a character cut off at the end of the run becomes U+FFFD
    // instead of staying behind in the decoder, unseen.
    Varnel::CharsetDecoder textDecoder(charsetName, QStringConverter::Flag::Stateless);
    const CharsetReading &reading = parseCharsetReading();
    if (textDecoder.isValid() && !(textDecoder.isUsAscii() && Varnel::hasEightBit(bytes))) {
        if (const QByteArray other = relabelledCharset(charsetName, textDecoder.get(), bytes, reading, bytes.data());
            !other.isNull()) {
            return Varnel::decoderForCharset(other, QStringConverter::Flag::Stateless).decode(bytes);
        }
        return textDecoder.get().decode(bytes);
    }
    // An unknown charset never rejects the word, nor do 8-bit bytes under
    // US-ASCII: they are read as text in no charset, as the unstructured
    // decoder reads them; valid UTF-8 under an unknown label is UTF-8,
    // unless labels are taken as they stand.
    if (!textDecoder.isValid() && Varnel::hasEightBit(bytes)) {
        if (!reading.relabel) {
            return Varnel::UnlabelledText(parseFallbackCharset()).decodeInFallback(bytes);
        }
        if (bytes.isValidUtf8()) {
            reportReadAsUtf8(charsetName, bytes.data());
        }
    }
    return decodeRawText(bytes);
}

bool sameWordCharset(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool parseEncodedWord(const char *&scursor, const char *const send, QString &result, QByteArray &language,
    QByteArray &usedCS, const QByteArray &defaultCS, ScanState &state)
{
    QByteArray bytes;
    QByteArray charsetName;
    if (!readEncodedWord(scursor, send, bytes, charsetName, language, usedCS, defaultCS, state)) {
        return false;
    }
    result = decodeWordBytes(bytes, charsetName);
    return true;
}

bool parseEncodedWord(const char *&scursor, const char *const send, QString &result, QByteArray &language,
    QByteArray &usedCS, const QByteArray &defaultCS)
{
    ScanState state;
    return parseEncodedWord(scursor, send, result, language, usedCS, defaultCS, state);
}

} // namespace HeaderParsing
} // namespace Quorvel
