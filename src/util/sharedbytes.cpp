// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains sharedSlice() and ensureTerminated(), which let parsed
// pieces share the buffer of the whole input instead of copying it.

#include "util/sharedbytes_p.h"

namespace Quorvel
{

QByteArray sharedSlice(const QByteArray &source, qsizetype pos, qsizetype length)
{
    const qsizetype size = source.size();
    if (pos < 0 || length <= 0 || pos > size || length > size - pos) {
        return source.mid(pos, length);
    }
    if (pos == 0 && length == size) {
        return source;
    }
    QByteArray piece = source; // one more reference to the same buffer
    QByteArray::DataPointer &data = piece.data_ptr();
    if (!data.isMutable()) {
        return source.mid(pos, length); // raw data: not ours to keep
    }
    data.setBegin(data.data() + pos);
    data.size = length;
    return piece;
}

QByteArray &ensureTerminated(QByteArray &bytes)
{
    QByteArray::DataPointer &data = bytes.data_ptr();
    // Reading the byte after the piece stays inside the shared buffer: the
    // piece ends at or before the end of the whole, which Qt follows with
    // its NUL.
    if (data.isMutable() && data.size > 0 && data.data()[data.size] != '\0') {
        bytes = QByteArray(bytes.constData(), bytes.size());
    }
    return bytes;
}

} // namespace Quorvel
