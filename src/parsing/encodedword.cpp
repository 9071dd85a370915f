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
    tokenizerWarning(DiagnosticCode::UnterminatedEncodedWord, nullptr, {}, "Premature end of EncodedWord");
}

void warnStrayQuestionMark(const char *where)
{
    tokenizerWarning(DiagnosticCode::MalformedEncodedWord, where, {}, "Stray '?' in q-encoded word, ignoring this.");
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
    Varnel::EncodedWordScan word;
    Varnel::scanEncodedWord(scursor, send, Varnel::WordRules::Structured, word, &state, warnStrayQuestionMark);
    scursor = word.at;
    if (word.stop != Varnel::EncodedWordScan::Whole) {
        warnPrematureEnd();
        return false;
    }

    const Varnel::Codec *codec = Varnel::encodedWordCodec(word.encoding);
    if (!codec) {
        tokenizerWarning(DiagnosticCode::UnknownEncodedWordEncoding, word.encoding.data(), word.encoding,
            "unknown Encoding: \"", word.encoding, "\"");
        return false;
    }
    bool complete = true;
    bytes = Varnel::decodeWordText(codec, word.encodedText, complete);
    if (!complete) {
        const char *name = codec->codecName();
        codecFaultWarning(name ? name : "", "codec lies about its maxDecodedSizeFor(", word.encodedText.size(),
            ")\nresult may be truncated");
    }

    charsetName = word.charset.isEmpty() ? defaultCS : word.charset.toByteArray();
    // An unknown charset never rejects the word (decodeWordBytes() reads it
    // as unlabelled text); a collecting parse is told of it.
    if (const ParseContext *context = currentParseContext(); context && context->collect
        && !Varnel::CharsetDecoder(charsetName, QStringConverter::Flag::Default).isValid()) {
        reportMalformed(DiagnosticCode::UnknownCharset, word.charset.data(), charsetName);
    }
    language = word.language.toByteArray();
    usedCS = internCharset(charsetName);
    return true;
}

QString decodeWordBytes(QByteArrayView bytes, const QByteArray &charsetName)
{
    QString text;
    switch (Varnel::decodeWordRun(bytes, charsetName, bytes.data(), text)) {
    case Varnel::WordRunReading::Decoded:
        return text;
    case Varnel::WordRunReading::UsAsciiEightBit:
        return decodeRawText(bytes);
    case Varnel::WordRunReading::UnknownCharset:
        break;
    }
    // An unknown charset never rejects the word, nor do 8-bit bytes under
    // US-ASCII: they are read as text in no charset, as the unstructured
    // decoder reads them; valid UTF-8 under an unknown label is UTF-8,
    // unless labels are taken as they stand.
    if (Varnel::hasEightBit(bytes)) {
        if (!parseCharsetReading().relabel) {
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
