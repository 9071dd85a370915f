// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tag-list reader shared by DKIM-Signature fields,
// ARC fields and key records, and small helpers for tag values.

#include "taglist_p.h"

#include <QSet>

#include <array>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Quorvel
{
namespace Dkim
{

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether c may stand in a value: VALCHAR of RFC 6376 (%x21-3A / %x3C-7E)
// or a blank of the folding. A table: b= and p= are long.
constexpr std::array<bool, 256> valueBytes = [] {
    std::array<bool, 256> t {};
    for (int u = 0x21; u <= 0x7e; ++u)
        t[size_t(u)] = u != ';';
    t[' '] = t['\t'] = t['\r'] = t['\n'] = true;
    return t;
}();

bool isValueByte(char c)
{
    return valueBytes[static_cast<unsigned char>(c)];
}

// Whether every byte of value (which holds no ';') may stand in a value:
// 0x20 to 0x7E, tab, CR or LF. Sixteen at a time where SSE2 is there.
bool allValueBytes(QByteArrayView value)
{
    const char *data = value.data();
    const qsizetype size = value.size();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi8(0x1f);
    const __m128i high = _mm_set1_epi8(0x7f);
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        // Signed: the bytes from 0x80 are below low.
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high));
        const __m128i folding = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
            _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        if (_mm_movemask_epi8(_mm_or_si128(printable, folding)) != 0xffff)
            return false;
    }
#endif
    for (; i < size; ++i) {
        if (!isValueByte(data[i]))
            return false;
    }
    return true;
}

// Tag names are a byte or two: compared here, not in a call to Qt's
// compareMemory, as each lookup compares a dozen.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The offset of the first c at or after from, or the size; memchr is never
// handed an empty range (whose pointer may be null).
qsizetype findByte(QByteArrayView v, qsizetype from, char c)
{
    if (from >= v.size())
        return v.size();
    const char *hit = static_cast<const char *>(memchr(v.data() + from, c, size_t(v.size() - from)));
    return hit ? hit - v.data() : v.size();
}

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

} // namespace

bool parseTagList(QByteArrayView text, QList<Tag> &tags)
{
    tags.clear();
    tags.reserve(16);
    QSet<QByteArray> names;
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype p = pos;
        while (p < size && isBlank(text[p]))
            ++p;
        if (p == size) {
            // Only blanks after the last ';' (or an empty list).
            return true;
        }
        if (!isAlpha(text[p]))
            return false;
        const qsizetype nameStart = p;
        while (p < size && (isAlpha(text[p]) || isDigit(text[p]) || text[p] == '_'))
            ++p;
        const QByteArrayView name = text.sliced(nameStart, p - nameStart);
        while (p < size && isBlank(text[p]))
            ++p;
        if (p == size || text[p] != '=')
            return false;
        ++p;
        const qsizetype afterEquals = p;
        const qsizetype end = findByte(text, p, ';');
        const QByteArrayView value = trimmed(text.sliced(p, end - p));
        if (!allValueBytes(value))
            return false;
        // A name given twice makes the list malformed; the set keeps a list
        // of many tags from costing a pass over the others per tag.
        if (tags.size() < 16) {
            for (const Tag &tag : std::as_const(tags)) {
                if (sameName(tag.name, name))
                    return false;
            }
        } else {
            if (names.isEmpty()) {
                for (const Tag &tag : std::as_const(tags))
                    names.insert(tag.name.toByteArray());
            }
            if (names.contains(name.toByteArray()))
                return false;
            names.insert(name.toByteArray());
        }
        tags.append(Tag { name, value, afterEquals, end });
        pos = end + 1;
    }
    return true;
}

const Tag *findTag(const QList<Tag> &tags, QByteArrayView name)
{
    for (const Tag &tag : tags) {
        if (sameName(tag.name, name))
            return &tag;
    }
    return nullptr;
}

QByteArray stripBlanks(QByteArrayView value)
{
    QByteArray out(value.size(), Qt::Uninitialized);
    char *to = out.data();
    for (char c : value) {
        if (!isBlank(c))
            *to++ = c;
    }
    out.truncate(to - out.constData());
    return out;
}

bool decodeBase64(QByteArrayView text, QByteArray &out)
{
    // Qt 6.4's decoder takes a branch per byte and is several times slower:
    // b= and p= are decoded for every signature.
    static const auto table = [] {
        std::array<signed char, 256> t {};
        t.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    qsizetype size = text.size();
    if (size >= 1 && text[size - 1] == '=')
        --size;
    if (size >= 1 && text[size - 1] == '=')
        --size;
    if (size % 4 == 1 || (size != text.size() && (text.size() % 4) != 0))
        return false;
    out.resize(size / 4 * 3 + (size % 4 ? size % 4 - 1 : 0));
    char *to = out.data();
    const unsigned char *from = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        const int a = table[from[i]], b = table[from[i + 1]], c = table[from[i + 2]], d = table[from[i + 3]];
        if ((a | b | c | d) < 0)
            return false;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        *to++ = char(v >> 16);
        *to++ = char(v >> 8);
        *to++ = char(v);
    }
    if (size - i >= 2) {
        const int a = table[from[i]], b = table[from[i + 1]];
        const int c = size - i == 3 ? table[from[i + 2]] : 0;
        if ((a | b | c) < 0)
            return false;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
        *to++ = char(v >> 16);
        if (size - i == 3)
            *to++ = char(v >> 8);
    }
    return true;
}

qint64 parseTagNumber(QByteArrayView value)
{
    if (value.isEmpty() || value.size() > 18)
        return -1;
    qint64 n = 0;
    for (char c : value) {
        if (!isDigit(c))
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

QList<QByteArrayView> splitTrimmed(QByteArrayView value, char sep)
{
    QList<QByteArrayView> pieces;
    pieces.reserve(16);
    qsizetype start = 0;
    const qsizetype size = value.size();
    while (true) {
        const qsizetype end = findByte(value, start, sep);
        pieces.append(trimmed(value.sliced(start, end - start)));
        if (end == size)
            break;
        start = end + 1;
    }
    return pieces;
}

} // namespace Dkim
} // namespace Quorvel
