// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADBODY_P_H
#define QUORVEL_HEADBODY_P_H

// This file contains the head/body split that also says whether an empty
// line stood between them.

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>

namespace Quorvel
{
namespace HeaderParsing
{

// extractHeaderAndBody, giving false when no empty line ended the head: the
// head ran straight into its body, or the entity is all head or empty. The
// caller remembers it, so that writing back adds no empty line that was not
// there.
bool splitHeadAndBody(const QByteArray &content, QByteArray &head, QByteArray &body);

// The length of the UTF-8 byte order mark a head begins with (3), or 0. The
// split keeps it in the head; its fields are read after it.
qsizetype byteOrderMarkLength(QByteArrayView head);

// Whether head (after any byte order mark) begins with an mbox separator
// line left in place, "From " or the same line quoted by an mbox writer,
// ">From ", which forwarded messages carry: the envelope of the message,
// kept in its head but no field of it.
inline bool startsWithMboxSeparator(QByteArrayView head)
{
    const char *const p = head.data();
    return (head.size() >= 5 && std::memcmp(p, "From ", 5) == 0)
        || (head.size() >= 6 && std::memcmp(p, ">From ", 6) == 0);
}

} // namespace HeaderParsing
} // namespace Quorvel

#endif
