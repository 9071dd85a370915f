// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the sink of reportMalformed(): it records each
// diagnostic on the node that the running parse is reading. It lives with
// the tree because the nodes hold the diagnostics; the readers below the
// tree only call reportMalformed().

#include "content/content_p.h"
#include "diagnostics/parsecontext_p.h"

namespace Quorvel
{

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

} // namespace Quorvel
