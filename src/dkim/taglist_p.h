// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DKIM_TAGLIST_P_H
#define QUORVEL_DKIM_TAGLIST_P_H

// This file contains the reader of DKIM tag lists (RFC 6376 section 3.2), the
// syntax of DKIM-Signature, ARC and key record values, and the blank
// stripping that base64 tag values need.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace Quorvel
{
namespace Dkim
{

/// One tag of a tag list. Offsets are into the text that was read.
struct Tag {
    QByteArrayView name;
    QByteArrayView value; ///< without the blanks around it
    qsizetype afterEquals = 0; ///< the offset right after '='
    qsizetype end = 0; ///< the offset of the ';' that ends the tag, or the size
};

/// Reads text as a tag list into tags. False when it is malformed: a tag
/// name that is not ALPHA *(ALPHA / DIGIT / "_"), a missing '=', a byte that
/// no tag value may hold, an empty tag between two ';', or a name given
/// twice. One ';' at the end, and blanks after it, are allowed.
bool parseTagList(QByteArrayView text, QList<Tag> &tags);

/// The tag called name, or null.
const Tag *findTag(const QList<Tag> &tags, QByteArrayView name);

/// value without any space, tab, CR or LF (base64 values may be folded).
QByteArray stripBlanks(QByteArrayView value);

/// Decodes base64 (RFC 4648, blanks not allowed: strip them first), with or
/// without the final '=' padding. False on any other byte, on '=' before
/// the end, or on a length no encoder writes.
bool decodeBase64(QByteArrayView text, QByteArray &out);

/// A decimal number of at most 18 digits (so it fits in qint64); -1 when
/// value is anything else.
qint64 parseTagNumber(QByteArrayView value);

/// Splits value at sep, trimming blanks around each piece.
QList<QByteArrayView> splitTrimmed(QByteArrayView value, char sep);

} // namespace Dkim
} // namespace Quorvel

#endif
