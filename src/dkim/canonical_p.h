// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DKIM_CANONICAL_P_H
#define QUORVEL_DKIM_CANONICAL_P_H

// This file contains the raw view of a message that DKIM needs (its fields
// cut from the head as received, and its body) and the simple and relaxed
// canonical forms of fields and bodies (RFC 6376 section 3.4). Line ends may
// be CRLF or LF: the canonical forms always end lines with CRLF, so both
// give the same result.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <functional>

namespace Quorvel
{
namespace Dkim
{

/// One field of the head, pointing into the message.
struct RawField {
    QByteArrayView name; ///< the bytes before the colon, blanks after the name dropped; empty for a line without colon
    QByteArrayView text; ///< the whole field with its folding, without the line end that closes it
};

/// A message cut into fields and body.
struct RawMessage {
    QList<RawField> fields;
    QByteArrayView body; ///< everything after the empty line; empty when there is none
    bool crlf = false; ///< the first line ends with CRLF
    /// The indexes of the fields of each name (lower case), in field order,
    /// so that a long h= costs no pass over a long head per name; made only
    /// for a head of more than IndexedFields fields (a short one is searched).
    QHash<QByteArray, QList<int>> byName;
    static constexpr int IndexedFields = 48;

    /// How many fields are called name (any case).
    qsizetype countNamed(QByteArrayView name) const;
    /// Makes byName for a long head.
    void index();
};

/// Cuts message at its first empty line. A first line "From " (an mbox
/// separator) is no field; a line beginning with a blank continues the field
/// above it.
RawMessage splitMessage(QByteArrayView message);

/// Whether a and b are equal ignoring ASCII case. Inline: heads are
/// searched by name many times, and most names differ in length.
inline bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

/// Appends the canonical form of field (its text as in RawField) to out,
/// with CRLF at the end when withLineEnd.
void appendCanonicalField(QByteArray &out, QByteArrayView field, bool relaxed, bool withLineEnd = true);

/// Feeds the canonical form of body, in pieces, to sink. The whole canonical
/// length is returned; with limit >= 0 only its first limit bytes go to sink.
qint64 canonicalizeBody(QByteArrayView body, bool relaxed, qint64 limit,
    const std::function<void(const char *, size_t)> &sink);

} // namespace Dkim
} // namespace Quorvel

#endif
