// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the percent decoding of RFC 2231 extended parameter
// values, as a codec beside the others.

#include "codecs/codecs_p.h"

namespace Varnel
{
namespace Detail
{
namespace
{

class PercentDecoder : public StreamDecoder
{
public:
    // Each chunk is read as a whole; callers hand over one segment at a time.
    bool decodeChunk(const char *&in, const char *inEnd, char *&out, const char *outEnd) override
    {
        return decodePercentEncoding(in, inEnd, out, outEnd);
    }
};

class Rfc2231Codec : public Codec
{
public:
    qsizetype encodedSizeBound(qsizetype length, LineEndMode) const override
    {
        return saturatingMul(qMax<qsizetype>(length, 0), 3);
    }
    qsizetype maxDecodedSizeFor(qsizetype length, LineEndMode) const override { return qMax<qsizetype>(length, 0); }
    StreamDecoder *createDecoder(LineEndMode) const override { return new PercentDecoder; }
    const char *codecName() const override { return "x-quorvel-rfc2231"; }
};

} // namespace

bool decodePercentEncoding(const char *&in, const char *inEnd, char *&out, const char *outEnd)
{
    while (in != inEnd) {
        if (out == outEnd) {
            return false;
        }
        if (*in == '%' && inEnd - in >= 3) {
            const int high = hexValue(in[1]);
            const int low = hexValue(in[2]);
            if (high >= 0 && low >= 0) {
                *out++ = static_cast<char>(high * 16 + low);
                in += 3;
                continue;
            }
        }
        // A "%" without two hex digits is not an escape; it stays.
        *out++ = *in++;
    }
    return true;
}

const Codec *rfc2231Codec()
{
    static const Rfc2231Codec codec;
    return &codec;
}

} // namespace Detail
} // namespace Varnel
