// This file contains the diagnostic code names, the parse options and the
// sink that records diagnostics on the node being parsed.
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "diagnostics/parsecontext_p.h"

#include "content/content_p.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace Quorvel
{

const char *diagnosticCodeName(DiagnosticCode code)
{
    switch (code) {
    case DiagnosticCode::UnclosedMultipart:
        return "unclosed-multipart";
    case DiagnosticCode::MissingBoundary:
        return "missing-boundary";
    case DiagnosticCode::NoMultipartParts:
        return "no-multipart-parts";
    case DiagnosticCode::DepthLimitReached:
        return "depth-limit-reached";
    case DiagnosticCode::MalformedHeaderLine:
        return "malformed-header-line";
    case DiagnosticCode::EightBitHeader:
        return "8bit-header";
    case DiagnosticCode::UnterminatedQuotedString:
        return "unterminated-quoted-string";
    case DiagnosticCode::UnterminatedEncodedWord:
        return "unterminated-encoded-word";
    case DiagnosticCode::UnknownEncodedWordEncoding:
        return "unknown-encoded-word-encoding";
    case DiagnosticCode::UnknownCharset:
        return "unknown-charset";
    case DiagnosticCode::InvalidAddress:
        return "invalid-address";
    case DiagnosticCode::InvalidMessageId:
        return "invalid-message-id";
    case DiagnosticCode::StrayLineBreak:
        return "stray-line-break";
    case DiagnosticCode::UnknownTimeZone:
        return "unknown-time-zone";
    case DiagnosticCode::MalformedParameter:
        return "malformed-parameter";
    case DiagnosticCode::BadBase64:
        return "bad-base64";
    case DiagnosticCode::YencSizeMismatch:
        return "yenc-size-mismatch";
    case DiagnosticCode::TooManyDiagnostics:
        return "too-many-diagnostics";
    case DiagnosticCode::MalformedField:
        return "malformed-field";
    case DiagnosticCode::ByteOrderMark:
        return "byte-order-mark";
    case DiagnosticCode::ReusedBoundary:
        return "reused-boundary";
    case DiagnosticCode::NonStandardDate:
        return "nonstandard-date";
    case DiagnosticCode::CharsetRelabelled:
        return "charset-relabelled";
    case DiagnosticCode::CharsetGuessed:
        return "charset-guessed";
    case DiagnosticCode::TooManyParts:
        return "too-many-parts";
    case DiagnosticCode::MalformedEncodedWord:
        return "malformed-encoded-word";
    }
    return "unknown";
}

class ParseOptionsPrivate : public QSharedData
{
public:
    bool collect = false;
    bool headOnly = false;
    QByteArray fallbackCharset;
    CharsetReading charsetReading;
    qint64 maxParts = ParseOptions::DefaultMaxParts;
};

ParseOptions::ParseOptions()
    : d(new ParseOptionsPrivate)
{
}

ParseOptions::ParseOptions(const ParseOptions &other) = default;
ParseOptions &ParseOptions::operator=(const ParseOptions &other) = default;
ParseOptions::~ParseOptions() = default;

bool ParseOptions::collectDiagnostics() const
{
    return d->collect;
}

void ParseOptions::setCollectDiagnostics(bool collect)
{
    d->collect = collect;
}

QByteArray ParseOptions::fallbackCharset() const
{
    return d->fallbackCharset.isEmpty() ? Content::defaultCharset() : d->fallbackCharset;
}

void ParseOptions::setFallbackCharset(const QByteArray &charset)
{
    d->fallbackCharset = charset;
}

bool ParseOptions::headOnly() const
{
    return d->headOnly;
}

void ParseOptions::setHeadOnly(bool headOnly)
{
    d->headOnly = headOnly;
}

bool ParseOptions::relabelCharsets() const
{
    return d->charsetReading.relabel;
}

void ParseOptions::setRelabelCharsets(bool relabel)
{
    d->charsetReading.relabel = relabel;
}

CharsetDetector ParseOptions::charsetDetector() const
{
    return d->charsetReading.detector;
}

void ParseOptions::setCharsetDetector(CharsetDetector detector)
{
    d->charsetReading.detector = detector;
}

int ParseOptions::minimumDetectionConfidence() const
{
    return d->charsetReading.minimumConfidence;
}

void ParseOptions::setMinimumDetectionConfidence(int confidence)
{
    d->charsetReading.minimumConfidence = qBound(0, confidence, 100);
}

int ParseOptions::minimumDetectionLength() const
{
    return d->charsetReading.minimumLength;
}

void ParseOptions::setMinimumDetectionLength(int length)
{
    d->charsetReading.minimumLength = qMax(0, length);
}

qint64 ParseOptions::maxParts() const
{
    return d->maxParts;
}

void ParseOptions::setMaxParts(qint64 parts)
{
    d->maxParts = std::max<qint64>(parts, 1);
}

qint64 ParseContext::offsetOf(const char *where) const
{
    if (!where) {
        return -1;
    }
    // Comparing pointers into different buffers with < is unspecified in
    // C++; std::less gives the total order the check needs.
    const std::less<const char *> before;
    if (headBegin && !before(where, headBegin) && before(where, headEnd)) {
        return where - headBegin;
    }
    if (bodyBegin && !before(where, bodyBegin) && before(where, bodyEnd)) {
        return bodyOffset + (where - bodyBegin);
    }
    return -1;
}

namespace Detail
{

void recordMalformed(DiagnosticCode code, const char *where, qint64 offset, QByteArrayView item)
{
    ParseContext *context = currentParse;
    if (!context->collect || !context->node) {
        return;
    }
    if (offset < 0) {
        offset = context->offsetOf(where);
    }
    if (offset < 0) {
        offset = context->fieldOffset;
    }
    ContentPrivate *node = context->node;
    QList<Diagnostic> &list = node->addDiagnostics().list;
    if (code == DiagnosticCode::EightBitHeader && context->fieldOffset >= 0) {
        if (context->eightBitNode == node && context->eightBitField == context->fieldOffset) {
            const qsizetype earlier = context->eightBitEntry;
            if (earlier >= 0 && earlier < list.size() && list.at(earlier).code == code
                && list.at(earlier).offset == context->eightBitOffset) {
                list.removeAt(earlier);
            }
        }
        context->eightBitNode = node;
        context->eightBitField = context->fieldOffset;
        context->eightBitEntry = list.size();
        context->eightBitOffset = offset;
    }
    if (list.size() > Diagnostic::MaxPerNode) {
        return;
    }
    Diagnostic entry;
    if (list.size() == Diagnostic::MaxPerNode) {
        entry.code = DiagnosticCode::TooManyDiagnostics;
    } else {
        entry.code = code;
        entry.offset = offset;
        entry.item = item.first(qMin<qsizetype>(item.size(), Diagnostic::MaxItemLength)).toByteArray();
    }
    list.append(entry);
}

} // namespace Detail

const CharsetReading &parseCharsetReading()
{
    static const CharsetReading defaults;
    const ParseContext *context = currentParseContext();
    return context ? context->charsetReading : defaults;
}

QByteArray parseFallbackCharset()
{
    const ParseContext *context = currentParseContext();
    return context && !context->fallbackCharset.isEmpty() ? context->fallbackCharset : Content::defaultCharset();
}

} // namespace Quorvel
