// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the Base64 codec (RFC 2045 section 6.8) and the B
// encoding of RFC 2047, with a table-driven streaming decoder that skips
// characters outside the alphabet.

#include "codecs/codecs_p.h"

#include <array>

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
