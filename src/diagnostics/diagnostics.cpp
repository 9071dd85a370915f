// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the diagnostic code names and what the running parse
// tells the readers below the tree: where a pointer lies in the input, and
// how text whose charset label says little is read.

#include "diagnostics/parsecontext_p.h"

#include <functional>

namespace Quorvel
{

// Gives each listed diagnostic code a fixed text name and answers two questions for code that
// reads below the tree: which input offset a pointer stands for, and which charset options apply.
// The offset is worked out from the buffer ranges stored in a ParseContext, while the charset
// options come from the context current on the calling thread. Nothing here changes a context. A
// code the switch does not list is named "unknown".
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

// Both ranges are half-open, so a pointer equal to headEnd or bodyEnd does not belong to that
// range. The head is tried first, and its answer stands when both ranges describe the same buffer.
qint64 ParseContext::offsetOf(const char *where) const
{
    if (!where) {
        return -1;
    }
    // Comparing pointers into different buffers with < is unspecified in
    // C++; std::less gives the total order the check needs.
    const std::less<const char *> before;
    // A null headBegin means no range was set, so it is tested before the pointers are compared. A
    // pointer 12 bytes past headBegin gives 12.
    if (headBegin && !before(where, headBegin) && before(where, headEnd)) {
        return where - headBegin;
    }
    if (bodyBegin && !before(where, bodyBegin) && before(where, bodyEnd)) {
        // The body may lie in a buffer of its own, so its place in the input is added: with
        // bodyOffset 200, a pointer 5 bytes into the body gives 205.
        return bodyOffset + (where - bodyBegin);
    }
    return -1;
}

const CharsetReading &parseCharsetReading()
{
    // Static because a reference is returned: the defaults must outlive the call. The other
    // reference points into the running context and must not be kept after that parse ends.
    static const CharsetReading defaults;
    const ParseContext *context = currentParseContext();
    return context ? context->charsetReading : defaults;
}

} // namespace Quorvel
