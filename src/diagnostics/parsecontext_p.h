// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_PARSECONTEXT_P_H
#define QUORVEL_PARSECONTEXT_P_H

// This file contains the record of a running parse that carries the parse
// options and the diagnostic sink from Content::parse() to the grammar.

#include <quorvel/diagnostics.h>

#include "util/logging_p.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace Quorvel
{

class ContentPrivate;

// How text whose charset label says little or lies is read: the charset
// options of ParseOptions.
struct CharsetReading
{
    bool relabel = true;
    CharsetDetector detector = nullptr;
    int minimumConfidence = 30;
    int minimumLength = 12;

    bool isDefault() const { return relabel && !detector; }
};

// The diagnostics of one node; a node holds one only when a collecting parse
// found something, so a node costs one null pointer otherwise.
struct ContentDiagnostics
{
    QList<Diagnostic> list;
};

// One parse in progress on this thread. Content::parse(const ParseOptions &)
// makes it and sets it for the running thread until it returns; every
// node's parse() below it points node at its own record. The grammar never
// sees it directly: it calls reportMalformed(), parseFallbackCharset()
// (codecs/charsetchoice_p.h) and parseCharsetReading().
struct ParseContext
{
    bool collect = false;
    bool headOnly = false; // the top node's head alone is read
    QByteArray fallbackCharset;
    CharsetReading charsetReading;
    qint64 maxParts = ParseOptions::DefaultMaxParts;

    // Where the bytes of the top-level node lie, to turn a pointer into the
    // input into an offset: nodes below share these buffers. When head and
    // body come from one buffer the body range is the same as the head's.
    const char *headBegin = nullptr;
    const char *headEnd = nullptr;
    const char *bodyBegin = nullptr;
    const char *bodyEnd = nullptr;
    qint64 bodyOffset = 0;
    // The offset of the field being read, for complaints about a copy of its
    // value (an unfolded field); -1 outside the head.
    qint64 fieldOffset = -1;

    ContentPrivate *node = nullptr;

    // A field tells of its 8-bit bytes once: the grammar meets them a byte
    // at a time, the head reader then once for the whole field, and the last
    // report of the field stands. Where the field's report is in which
    // node's list, and the offset it gave.
    ContentPrivate *eightBitNode = nullptr;
    qint64 eightBitField = -1;
    qsizetype eightBitEntry = -1;
    qint64 eightBitOffset = -1;

    // The offset of where, or -1 when it lies in no buffer of the input.
    qint64 offsetOf(const char *where) const;
};

// The record is read on every node and every unstructured field of every
// parse. Through the general TLS model of a shared library each read would be
// a call of __tls_get_addr; the initial-exec model makes it one load. One
// pointer fits easily in the static TLS room glibc keeps for libraries
// loaded later with dlopen().
#if defined(__GNUC__)
#define QUORVEL_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define QUORVEL_FAST_TLS
#endif

namespace Detail
{
// Null unless a parse with options runs on this thread.
inline thread_local ParseContext *currentParse QUORVEL_FAST_TLS = nullptr;
// The parts the message being split on this thread may still have; null
// outside the outermost multipart body being split, which sets it.
inline thread_local qint64 *partsLeft QUORVEL_FAST_TLS = nullptr;
// Records a diagnostic on the node being read; defined with the tree, whose
// nodes hold them (content/diagnosticsink.cpp).
void recordMalformed(DiagnosticCode code, const char *where, qint64 offset, QByteArrayView item);
} // namespace Detail

// The parts a message may have whose outermost multipart body (or text
// holding files) is bytes long, with maxParts as the parse options give it:
// the smaller of maxParts and one part per ParseOptions::BytesPerPart bytes,
// but no fewer than ParseOptions::PartBudgetFloor.
inline qint64 partBudget(qint64 maxParts, qint64 bytes)
{
    const qint64 bySize = bytes / ParseOptions::BytesPerPart;
    const qint64 allowed = bySize > ParseOptions::PartBudgetFloor ? bySize : ParseOptions::PartBudgetFloor;
    return maxParts < allowed ? maxParts : allowed;
}

// The running parse of this thread, or null.
inline ParseContext *currentParseContext()
{
    return Detail::currentParse;
}

// Tells the running parse, if it collects diagnostics, that the input at
// where (a pointer into the bytes being read; null when unknown) is
// malformed. Costs one thread-local load when nothing collects, and is only
// reached on malformed input: well-formed input pays nothing.
inline void reportMalformed(DiagnosticCode code, const char *where, QByteArrayView item = {})
{
    if (Q_UNLIKELY(Detail::currentParse != nullptr)) {
        Detail::recordMalformed(code, where, -1, item);
    }
}

// The same with the offset already known (-1 for none).
inline void reportMalformedAt(DiagnosticCode code, qint64 offset, QByteArrayView item = {})
{
    if (Q_UNLIKELY(Detail::currentParse != nullptr)) {
        Detail::recordMalformed(code, nullptr, offset, item);
    }
}

// Malformed input is told in one way, by these functions: the running parse
// records a diagnostic when it collects them (reportMalformed()), and the
// library's log, one consumer of the same reports, gets a line when its
// level is switched on. The log texts are fixed English texts; each site
// passes its own, after the code it reports.
namespace Detail
{
// Out of line, so that a site costs its callers two tests and no more.
template<typename... Texts> Q_NEVER_INLINE void logLine(QtMsgType type, const Texts &...texts)
{
    QMessageLogger logger(nullptr, 0, nullptr, QUORVEL_LOG().categoryName());
    QDebug line = type == QtWarningMsg ? logger.warning() : logger.debug();
    (line << ... << texts);
}
} // namespace Detail

// The common case, a problem met while reading field syntax: a debug line
// "Tokenizer Warning:" followed by texts (off unless the category's debug
// level is switched on).
template<typename... Texts>
inline void tokenizerWarning(DiagnosticCode code, const char *where, QByteArrayView item, const Texts &...texts)
{
    reportMalformed(code, where, item);
    if (Q_UNLIKELY(QUORVEL_LOG().isDebugEnabled())) {
        Detail::logLine(QtDebugMsg, "Tokenizer Warning:", texts...);
    }
}

// A value that cannot be read at all where the caller or the input gave
// one (an address, a msg-id): a warning with a fixed text of its own.
inline void invalidValueWarning(DiagnosticCode code, const char *where, QByteArrayView item, const char *text)
{
    reportMalformed(code, where, item);
    if (QUORVEL_LOG().isWarningEnabled()) {
        Detail::logLine(QtWarningMsg, text);
    }
}

// A fault of the library's own codecs rather than of the input (a codec
// whose bound on its output was too small): a "Tokenizer Warning:" line
// alone, no diagnostic.
template<typename... Texts> inline void codecFaultWarning(const Texts &...texts)
{
    if (Q_UNLIKELY(QUORVEL_LOG().isDebugEnabled())) {
        Detail::logLine(QtDebugMsg, "Tokenizer Warning:", texts...);
    }
}

// The charset reading of the running parse, else the defaults.
const CharsetReading &parseCharsetReading();

} // namespace Quorvel

#endif
