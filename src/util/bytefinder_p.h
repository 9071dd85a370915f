// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_BYTEFINDER_P_H
#define QUORVEL_BYTEFINDER_P_H

// This file contains ByteFinder, which finds one byte again and again in a
// buffer, as the line-by-line readers of heads and bodies look for each LF.

#include <QtGlobal>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quorvel
{

// A memchr() call per line costs more than the line on the short lines of
// heads and text: its set-up outweighs the few bytes it reads. ByteFinder
// finds every occurrence of its byte in a 64-byte block at once and hands
// them out one by one, so that the search for the next one is a few
// instructions while it lies in the same block; every byte is still read
// once. Past the last whole block it falls back on memchr().
class ByteFinder
{
public:
    ByteFinder(const char *data, qsizetype size, char byte)
        : m_end(data + size)
        , m_byte(byte)
    {
    }

    // The first occurrence at or after from (within the buffer), or null.
    const char *next(const char *from)
    {
#if defined(__SSE2__)
        while (true) {
            if (m_blockStart && from >= m_blockStart && from - m_blockStart < 64) {
                const unsigned shift = unsigned(from - m_blockStart);
                const std::uint64_t mask = m_mask >> shift;
                if (mask) {
                    return from + __builtin_ctzll(mask);
                }
                from = m_blockStart + 64;
            }
            if (m_end - from < 64) {
                break;
            }
            loadBlock(from);
        }
#endif
        if (from >= m_end) {
            return nullptr;
        }
        return static_cast<const char *>(std::memchr(from, m_byte, size_t(m_end - from)));
    }

private:
#if defined(__SSE2__)
    void loadBlock(const char *at)
    {
        const __m128i wanted = _mm_set1_epi8(m_byte);
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * i));
            mask |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)))) << (16 * i);
        }
        m_blockStart = at;
        m_mask = mask;
    }

    const char *m_blockStart = nullptr;
    std::uint64_t m_mask = 0;
#endif
    const char *m_end;
    char m_byte;
};

} // namespace Quorvel

#endif
