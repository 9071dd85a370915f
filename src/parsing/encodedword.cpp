// RFC 2047 encoded words, with the RFC 2231 (section 5) language form
// =?charset*language?encoding?text?=, as met in phrases and quoted strings.

#include "parsing/scanner_p.h"
#include "diagnostics/parsecontext_p.h"

#include "codecs/varnel_p.h"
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

bool parseEncodedWord(const char *&scursor, const char *const send, QString &result, QByteArray &language,
    QByteArray &usedCS, const QByteArray &defaultCS, ScanState &state)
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

    // The codec library matches "B", "b", "Q" and "q" itself.
    const Varnel::Codec *codec = Varnel::Codec::codecForName(maybeEncoding);
    if (!codec) {
        QUORVEL_TOKENIZER_WARN << "unknown Encoding: \"" << maybeEncoding << "\"";
        reportMalformed(DiagnosticCode::UnknownEncodedWordEncoding, encodingStart, maybeEncoding);
        return false;
    }
    const std::unique_ptr<Varnel::StreamDecoder> decoder(codec->createDecoder(Varnel::LineEndLF));

    // An unknown charset never rejects the word: its bytes are read as
    // Latin-1 instead.
    const QByteArray &charsetName = maybeCharset.isEmpty() ? defaultCS : maybeCharset;
    QStringDecoder textDecoder(charsetName.constData());
    if (!textDecoder.isValid()) {
        reportMalformed(DiagnosticCode::UnknownCharset, charsetStart, charsetName);
        textDecoder = QStringDecoder(QStringDecoder::Latin1);
    }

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

    result = textDecoder.decode(QByteArrayView(buffer.constData(), out - buffer.constData()));
    language = maybeLanguage;
    usedCS = internCharset(charsetName);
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
