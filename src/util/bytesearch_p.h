// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_BYTESEARCH_P_H
#define QUORVEL_BYTESEARCH_P_H

// This file contains findBytes(), a memchr-driven substring search used
// instead of Qt 6.4's slower QByteArrayView::indexOf, and
// equalsIgnoringAsciiCase(), the comparison of names.

#include <QByteArrayView>

#include <cstring>

namespace Quorvel
{

// The first position at or after from where needle occurs in haystack, or -1;
// the same answer as QByteArrayView::indexOf. The scanners look for short
// ASCII keywords in whole bodies, where Qt 6.4's general search is several
// times slower than letting memchr run to each candidate first byte.
inline qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0)
{
    const qsizetype size = haystack.size();
    const qsizetype n = needle.size();
    if (from < 0) {
        from = qMax<qsizetype>(from + size, 0);
    }
    if (n == 0) {
        return from <= size ? from : -1;
    }
    if (from > size - n) {
        return -1;
    }
    const char *const data = haystack.data();
    const char first = needle.front();
    const qsizetype last = size - n; // the last position a match can start at
    while (from <= last) {
        const void *hit = std::memchr(data + from, first, static_cast<size_t>(last - from + 1));
        if (!hit) {
            return -1;
        }
        const qsizetype at = static_cast<const char *>(hit) - data;
        if (std::memcmp(data + at + 1, needle.data() + 1, static_cast<size_t>(n - 1)) == 0) {
            return at;
        }
        from = at + 1;
    }
    return -1;
}

// Whether the n bytes at a and at b are the same but for the case of ASCII
// letters. Written out rather than qstrnicmp(), whose set-up costs more than
// the few bytes of a field, day or month name.
inline bool equalsIgnoringAsciiCase(const char *a, const char *b, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) {
            const unsigned char lx = x >= 'A' && x <= 'Z' ? x + ('a' - 'A') : x;
            const unsigned char ly = y >= 'A' && y <= 'Z' ? y + ('a' - 'A') : y;
            if (lx != ly) {
                return false;
            }
        }
    }
    return true;
}

} // namespace Quorvel

#endif
