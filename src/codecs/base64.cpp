// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the Base64 codec (RFC 2045 section 6.8) and the B
// encoding of RFC 2047, with a table-driven streaming decoder that skips
// characters outside the alphabet.

#include "codecs/codecs_p.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_BASE64_SSSE3 1
#endif

namespace Varnel
{
namespace Detail
{
namespace
{

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr qsizetype lineLength = 76;

constexpr std::array<qint8, 256> makeDecodeTable()
{
    std::array<qint8, 256> table {};
    for (auto &entry : table) {
        entry = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
    }
    return table;
}

constexpr std::array<qint8, 256> decodeTable = makeDecodeTable();

#ifdef QUORVEL_BASE64_SSSE3
// Sixteen characters of the alphabet into twelve bytes, with SSSE3: false,
// with nothing written, when any of them is no alphabet character (a line
// break, padding, garbage), which the caller then reads one group at a time.
// out must have room for sixteen bytes.
__attribute__((target("ssse3"))) bool decodeBlockSsse3(const char *in, char *out)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    // Each range of the alphabet with the number added to its characters:
    // 'A'..'Z' give 0..25, 'a'..'z' 26..51, '0'..'9' 52..61, '+' 62, '/' 63.
    // Bytes above 127 compare as negative and fall in no range.
    const auto inRange = [&](char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(chars, _mm_set1_epi8(char(low - 1))),
            _mm_cmplt_epi8(chars, _mm_set1_epi8(char(high + 1))));
    };
    const __m128i upper = inRange('A', 'Z');
    const __m128i lower = inRange('a', 'z');
    const __m128i digit = inRange('0', '9');
    const __m128i plus = _mm_cmpeq_epi8(chars, _mm_set1_epi8('+'));
    const __m128i slash = _mm_cmpeq_epi8(chars, _mm_set1_epi8('/'));
    const __m128i valid = _mm_or_si128(_mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, plus)), slash);
    if (_mm_movemask_epi8(valid) != 0xFFFF) {
        return false;
    }
    __m128i shift = _mm_and_si128(upper, _mm_set1_epi8(char(-65)));
    shift = _mm_or_si128(shift, _mm_and_si128(lower, _mm_set1_epi8(char(-71))));
    shift = _mm_or_si128(shift, _mm_and_si128(digit, _mm_set1_epi8(4)));
    shift = _mm_or_si128(shift, _mm_and_si128(plus, _mm_set1_epi8(19)));
    shift = _mm_or_si128(shift, _mm_and_si128(slash, _mm_set1_epi8(16)));
    const __m128i values = _mm_add_epi8(chars, shift);
    // a, b, c, d of each group: (a << 6 | b) and (c << 6 | d) in 16 bits,
    // then the 24 bits of the group in 32, its three bytes taken high first.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(
        groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, char(-1), char(-1), char(-1), char(-1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    return true;
}

bool haveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

// Four characters per started group of three bytes.
qsizetype encodedLength(qsizetype length)
{
    return saturatingMul(length / 3 + (length % 3 != 0 ? 1 : 0), 4);
}

class Base64Decoder : public StreamDecoder
{
public:
    bool decodeChunk(const char *&in, const char *inEnd, char *&out, const char *outEnd) override
    {
        return decodeBase64(in, inEnd, out, outEnd, m_state);
    }

private:
    Base64DecodeState m_state;
};

class Base64Codec : public Codec
{
public:
    qsizetype encodedSizeBound(qsizetype length, LineEndMode mode) const override
    {
        const qsizetype chars = encodedLength(qMax<qsizetype>(length, 0));
        const qsizetype lines = chars / lineLength + 1;
        return saturatingAdd(chars, saturatingMul(lines, mode == LineEndCRLF ? 2 : 1));
    }
    // Each alphabet character carries six bits; everything else is skipped.
    // Bits carried over from an earlier chunk of the same decoder can add up
    // to two bytes more than this.
    qsizetype maxDecodedSizeFor(qsizetype length, LineEndMode) const override
    {
        length = qMax<qsizetype>(length, 0);
        return length / 4 * 3 + (length % 4) * 3 / 4;
    }
    StreamDecoder *createDecoder(LineEndMode) const override { return new Base64Decoder; }
    const char *codecName() const override { return "base64"; }
};

// The B encoding of RFC 2047 is Base64 without line structure.
class BCodec : public Base64Codec
{
public:
    qsizetype encodedSizeBound(qsizetype length, LineEndMode) const override
    {
        return encodedLength(qMax<qsizetype>(length, 0));
    }
    const char *codecName() const override { return "b"; }
};

} // namespace

bool decodeBase64(const char *&in, const char *inEnd, char *&out, const char *outEnd, Base64DecodeState &state)
{
    if (state.ended) {
        in = inEnd;
        return true;
    }
    while (in != inEnd) {
        // Whole groups of four alphabet characters, the bulk of any body,
        // go three bytes at a time. Only at a group boundary, so that it
        // gives exactly what the character loop below would.
        if (state.bitCount == 0) {
#ifdef QUORVEL_BASE64_SSSE3
            if (haveSsse3()) {
                while (inEnd - in >= 16 && outEnd - out >= 16 && decodeBlockSsse3(in, out)) {
                    in += 16;
                    out += 12;
                }
            }
#endif
            const auto *u = reinterpret_cast<const unsigned char *>(in);
            while (inEnd - in >= 4 && outEnd - out >= 3) {
                const int a = decodeTable[u[0]];
                const int b = decodeTable[u[1]];
                const int c = decodeTable[u[2]];
                const int d = decodeTable[u[3]];
                if ((a | b | c | d) < 0) {
                    break; // a line break, padding or garbage: one by one
                }
                const quint32 group = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
                out[0] = static_cast<char>((group >> 16) & 0xFF);
                out[1] = static_cast<char>((group >> 8) & 0xFF);
                out[2] = static_cast<char>(group & 0xFF);
                out += 3;
                in += 4;
                u += 4;
            }
            if (in == inEnd) {
                break;
            }
        }
        const unsigned char c = static_cast<unsigned char>(*in);
        if (c == '=') {
            state.ended = true;
            in = inEnd;
            return true;
        }
        const int value = decodeTable[c];
        if (value < 0) {
            ++in; // line breaks and any other garbage, RFC 2045 section 6.8
            continue;
        }
        if (state.bitCount >= 2) {
            if (out == outEnd) {
                return false;
            }
            state.bits = (state.bits << 6) | quint32(value);
            state.bitCount -= 2;
            *out++ = static_cast<char>((state.bits >> state.bitCount) & 0xFF);
            state.bits &= (1u << state.bitCount) - 1;
        } else {
            state.bits = (state.bits << 6) | quint32(value);
            state.bitCount += 6;
        }
        ++in;
    }
    return true;
}

const Codec *base64Codec()
{
    static const Base64Codec codec;
    return &codec;
}

const Codec *bCodec()
{
    static const BCodec codec;
    return &codec;
}

} // namespace Detail

void base64Encode(QByteArrayView in, QByteArray &out, bool withLineBreaks)
{
    const qsizetype size = in.size();
    const auto *data = reinterpret_cast<const unsigned char *>(in.data());
    const qsizetype chars = Detail::encodedLength(size);
    // An LF goes before every character that would be the 77th of its line,
    // so a full last line has none after it.
    const qsizetype breaks = withLineBreaks && chars > 0 ? (chars - 1) / Detail::lineLength : 0;
    QByteArray result(Detail::saturatingAdd(chars, breaks), Qt::Uninitialized);
    char *cursor = result.data();
    qsizetype column = 0;
    auto put = [&](char c) {
        if (withLineBreaks && column == Detail::lineLength) {
            *cursor++ = '\n';
            column = 0;
        }
        *cursor++ = c;
        ++column;
    };
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        const quint32 group = (quint32(data[i]) << 16) | (quint32(data[i + 1]) << 8) | data[i + 2];
        if (!withLineBreaks || column + 4 <= Detail::lineLength) {
            // The whole group fits on the line (always, as 76 is a multiple of 4).
            cursor[0] = Detail::alphabet[(group >> 18) & 0x3F];
            cursor[1] = Detail::alphabet[(group >> 12) & 0x3F];
            cursor[2] = Detail::alphabet[(group >> 6) & 0x3F];
            cursor[3] = Detail::alphabet[group & 0x3F];
            cursor += 4;
            column += 4;
            continue;
        }
        put(Detail::alphabet[(group >> 18) & 0x3F]);
        put(Detail::alphabet[(group >> 12) & 0x3F]);
        put(Detail::alphabet[(group >> 6) & 0x3F]);
        put(Detail::alphabet[group & 0x3F]);
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const quint32 group = (quint32(data[i]) << 16) | (two ? quint32(data[i + 1]) << 8 : 0);
        put(Detail::alphabet[(group >> 18) & 0x3F]);
        put(Detail::alphabet[(group >> 12) & 0x3F]);
        put(two ? Detail::alphabet[(group >> 6) & 0x3F] : '=');
        put('=');
    }
    Q_ASSERT(cursor == result.constData() + result.size());
    // in may view out's own bytes, so out is replaced only now.
    out = std::move(result);
}

QByteArray base64Decode(QByteArrayView in)
{
    QByteArray result(Detail::base64Codec()->maxDecodedSizeFor(in.size(), LineEndLF), Qt::Uninitialized);
    Detail::Base64DecodeState state;
    const char *cursor = in.data();
    char *out = result.data();
    Detail::decodeBase64(cursor, in.data() + in.size(), out, result.constData() + result.size(), state);
    result.truncate(out - result.constData());
    return result;
}

} // namespace Varnel
