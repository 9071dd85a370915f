// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_FIELDREADER_P_H
#define QUORVEL_FIELDREADER_P_H

// This file contains the internal interface of the field reader and of the
// registry lookup on a name inside a head.

#include <quorvel/headers.h>

#include "parsing/headbody_p.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace Quorvel
{
namespace Headers
{

// The registry lookup on a name that may lie inside a head; null for a name
// without a class of its own.
Base *createHeader(const char *name, qsizetype length);

// The field name of every registered class, in registry order, so that tests
// and fuzz targets walk the one list instead of keeping their own.
QList<QByteArrayView> registeredFieldNames();

} // namespace Headers

class ByteFinder;

// Where a field of a head lies: its name from start (nameLength bytes, blanks
// before the colon left out), its value from valueStart to end, the index of
// the LF that ends the field (or the size of the head).
struct FieldSpan {
    qsizetype start = 0;
    qsizetype nameLength = 0;
    qsizetype valueStart = 0;
    qsizetype end = 0;
    bool folded = false;
};

// Finds the field at pos of head, past an mbox separator line at its top;
// false when no colon follows pos on the line, as at the end of the head.
// With lineEnds, a finder of the LFs of head, the line ends are found with
// it: a reader of a whole head shares one over its fields.
bool locateFieldAt(QByteArrayView head, qsizetype pos, FieldSpan &span, ByteFinder *lineEnds = nullptr);

// The length of the mbox separator line fields begin with, its LF
// included (all of fields when it has no LF); 0 when there is none.
qsizetype mboxSeparatorLength(QByteArrayView fields);

// Where the fields of head begin: after a UTF-8 byte order mark and an mbox
// separator line at its top (the whole head when that line is all of it).
inline qsizetype headFieldsBegin(QByteArrayView head)
{
    const qsizetype mark = HeaderParsing::byteOrderMarkLength(head);
    return mark + mboxSeparatorLength(head.sliced(mark));
}

// The cut of a head into its fields, as a parse, splitFields() and
// parseHeaderBlock() make it: the fields stand after a UTF-8 byte order mark
// (which stays in the head; fields below is the head without it) and an mbox
// separator line (locateFieldAt() passes over it), one after another up to
// the first line that is no field or the end:
//     for (qsizetype pos = 0; pos < fields.size() && locateFieldAt(fields, pos, span);
//          pos = span.end + 1)
// The loop is each caller's own: as a function, even an inline one, it cost
// the parse of a head of 10,000 fields 2 to 4 % of its time. Once it ends,
// this is where what follows the fields begins in fields (a line that is no
// field, or the end), which the head keeps as it came.
inline qsizetype headTailStart(QByteArrayView fields, qsizetype pos)
{
    return pos == 0 ? mboxSeparatorLength(fields) : qMin(pos, fields.size());
}

// The header object of the field at span of head, its value read.
Headers::Base *readFieldAt(QByteArrayView head, const FieldSpan &span);

// Reads the field at pos of head. On success end is the index of the LF that
// ends the field (or the size of the head). Null when no colon follows pos.
Headers::Base *parseFieldAt(QByteArrayView head, qsizetype pos, qsizetype &end);

// The end of the field whose value begins at valueStart; may move valueStart
// on past a value that begins on the next line; sets folded.
qsizetype findFieldEnd(QByteArrayView head, qsizetype &valueStart, bool &folded, ByteFinder *lineEnds = nullptr);

// The value with every fold and the blanks around it turned into one space.
QByteArray unfoldFieldValue(const char *data, size_t length);

// The blanks unfolding takes off both sides of a fold: the ASCII white
// space (tab, LF, VT, FF, CR, space). Not the bytes 0x85 and 0xA0, which
// are white space in Latin-1 but end many UTF-8 characters ('à' is C3 A0):
// taken off, they would cut a character of raw UTF-8 text in two.
bool isFoldBlank(char c);

// One new header object per field of head, in order; the caller owns them.
QList<Headers::Base *> parseHeaderBlock(const QByteArray &head);

// The raw, unfolded value of the first field called name; empty when none.
QByteArray extractFieldValue(const QByteArray &head, const QByteArray &name);

} // namespace Quorvel

#endif
