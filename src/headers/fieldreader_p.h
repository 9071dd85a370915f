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
bool locateFieldAt(QByteArrayView head, qsizetype pos, FieldSpan &span);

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

// The one cut of a head into its fields, as a parse, splitFields() and
// parseHeaderBlock() read them: after a UTF-8 byte order mark (which stays in
// the head) and an mbox separator line, field by field, up to the first line
// that is no field or the end.
class HeadFieldCursor
{
public:
    explicit HeadFieldCursor(QByteArrayView head)
        : m_markLength(HeaderParsing::byteOrderMarkLength(head))
        , m_fields(head.sliced(m_markLength))
    {
    }
    // The head after the byte order mark; the spans are offsets into it.
    QByteArrayView fields() const { return m_fields; }
    qsizetype markLength() const { return m_markLength; }
    // The next field; false once no field follows.
    bool next(FieldSpan &span)
    {
        if (m_pos >= m_fields.size() || !locateFieldAt(m_fields, m_pos, span)) {
            return false;
        }
        m_pos = span.end + 1;
        return true;
    }
    // Where the next field is looked for, in fields(): 0 before the first,
    // then just after the LF that ends the last one read.
    qsizetype position() const { return m_pos; }
    // Once next() gave false: where what follows the fields begins in the
    // whole head (a line that is no field, or the end), which the head keeps
    // as it came.
    qsizetype tailStart() const
    {
        if (m_pos == 0) {
            return m_markLength + mboxSeparatorLength(m_fields);
        }
        return m_markLength + qMin(m_pos, m_fields.size());
    }

private:
    qsizetype m_markLength = 0;
    QByteArrayView m_fields;
    qsizetype m_pos = 0;
};

// The header object of the field at span of head, its value read.
Headers::Base *readFieldAt(QByteArrayView head, const FieldSpan &span);

// Reads the field at pos of head. On success end is the index of the LF that
// ends the field (or the size of the head). Null when no colon follows pos.
Headers::Base *parseFieldAt(QByteArrayView head, qsizetype pos, qsizetype &end);

// The end of the field whose value begins at valueStart; may move valueStart
// on past a value that begins on the next line; sets folded.
qsizetype findFieldEnd(QByteArrayView head, qsizetype &valueStart, bool &folded);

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
