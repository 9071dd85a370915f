// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_SHAREDBYTES_P_H
#define QUORVEL_SHAREDBYTES_P_H

// This file contains the interface of the shared pieces of one input buffer.

#include <QByteArray>

namespace Quorvel
{

// Parsing cuts one buffer into heads, bodies and parts. Copying each piece
// would copy a message once per level of nesting and hold it several times
// over; instead a piece shares the buffer of the whole (one more reference to
// it) and only points at its own bytes. Writing to a piece detaches it as for
// any shared QByteArray.

// The bytes [pos, pos + length) of source, equal to source.mid(pos, length).
// Bytes held as raw data (QByteArray::fromRawData) are copied as mid() does,
// as the caller's buffer need not outlive the piece; so is an empty piece.
QByteArray sharedSlice(const QByteArray &source, qsizetype pos, qsizetype length);
inline QByteArray sharedSlice(const QByteArray &source, qsizetype pos)
{
    return sharedSlice(source, pos, source.size() - pos);
}

// A shared piece is not followed by a NUL, which every QByteArray that Qt
// makes (except from raw data) promises its callers. Before a piece is handed
// out, this gives it a buffer of its own when it ends short of a NUL.
QByteArray &ensureTerminated(QByteArray &bytes);

} // namespace Quorvel

#endif
