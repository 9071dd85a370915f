// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the quoted-printable codec of RFC 2045 section 6.7: a
// streaming decoder that keeps malformed escapes as they are, and the
// encoder that writes lines of at most 76 characters.

#include "codecs/codecs_p.h"

#include <cstring>

namespace Varnel
{
namespace Detail
{
namespace
{

constexpr qsizetype maxLineLength = 76; // RFC 2045 section 6.7, rule 5

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The length of the line break at p (LF or CR LF), or 0.
qsizetype lineBreakAt(const char *p, const char *end)
{
    if (p == end) {
        return 0;
    }
    if (*p == '\n') {
        return 1;
    }
    return (*p == '\r' && end - p >= 2 && p[1] == '\n') ? 2 : 0;
}

class QuotedPrintableDecoder : public StreamDecoder
{
public:
    // Each chunk is read as a whole: an escape cut between two calls is not
    // joined again.
    bool decodeChunk(const char *&in, const char *inEnd, char *&out, const char *outEnd) override
    {
        return decodeQuotedPrintable(in, inEnd, out, outEnd);
    }
};

class QuotedPrintableCodec : public Codec
{
public:
    // Every byte may become "=XX"; a soft break ends each line of at least
    // 73 characters.
    qsizetype encodedSizeBound(qsizetype length, LineEndMode mode) const override
    {
        const qsizetype chars = saturatingMul(qMax<qsizetype>(length, 0), 3);
        const qsizetype breaks = chars / (maxLineLength - 3) + 1;
        return saturatingAdd(chars, saturatingMul(breaks, mode == LineEndCRLF ? 3 : 2));
    }
    qsizetype maxDecodedSizeFor(qsizetype length, LineEndMode) const override { return qMax<qsizetype>(length, 0); }
    StreamDecoder *createDecoder(LineEndMode) const override { return new QuotedPrintableDecoder; }
    const char *codecName() const override { return "quoted-printable"; }
};

} // namespace

bool decodeQuotedPrintable(const char *&in, const char *inEnd, char *&out, const char *outEnd)
{
    while (in != inEnd) {
        const char c = *in;
        if (c == '=') {
            if (inEnd - in >= 3) {
                const int high = hexValue(in[1]);
                const int low = hexValue(in[2]);
                if (high >= 0 && low >= 0) {
                    if (out == outEnd) {
                        return false;
                    }
                    *out++ = static_cast<char>(high * 16 + low);
                    in += 3;
                    continue;
                }
            }
            // A soft line break: "=", blanks added in transport, line end.
            const char *p = in + 1;
            while (p != inEnd && isBlank(*p)) {
                ++p;
            }
            if (p == inEnd) {
                in = inEnd;
                continue;
            }
            if (const qsizetype lineBreak = lineBreakAt(p, inEnd)) {
                in = p + lineBreak;
                continue;
            }
            // Anything else is a malformed escape, kept as it stands.
            if (out == outEnd) {
                return false;
            }
            *out++ = '=';
            ++in;
            continue;
        }
        if (isBlank(c)) {
            // Rule 3: white space at the end of a line was added in transport.
            const char *p = in;
            while (p != inEnd && isBlank(*p)) {
                ++p;
            }
            if (p == inEnd || lineBreakAt(p, inEnd) != 0) {
                in = p;
                continue;
            }
            while (in != p) {
                if (out == outEnd) {
                    return false;
                }
                *out++ = *in++;
            }
            continue;
        }
        // A run of bytes without escapes, the bulk of any text, goes over at
        // once; blanks inside a line belong to it, blanks that end a line
        // (rule 3) end it and are dropped above.
        const char *runEnd = in + 1;
        while (runEnd != inEnd && *runEnd != '=') {
            if (isBlank(*runEnd)) {
                const char *afterBlanks = runEnd + 1;
                while (afterBlanks != inEnd && isBlank(*afterBlanks)) {
                    ++afterBlanks;
                }
                if (afterBlanks == inEnd || lineBreakAt(afterBlanks, inEnd) != 0) {
                    break;
                }
                runEnd = afterBlanks;
                continue;
            }
            ++runEnd;
        }
        const qsizetype room = outEnd - out;
        if (room <= 0) {
            return false;
        }
        const qsizetype run = qMin<qsizetype>(runEnd - in, room);
        std::memcpy(out, in, size_t(run));
        out += run;
        in += run;
    }
    return true;
}

const Codec *quotedPrintableCodec()
{
    static const QuotedPrintableCodec codec;
    return &codec;
}

} // namespace Detail

QByteArray quotedPrintableEncode(QByteArrayView in, bool useCRLF)
{
    using Detail::lineBreakAt;
    const char *p = in.data();
    const char *const end = p + in.size();
    const QByteArrayView lineEnd = useCRLF ? QByteArrayView("\r\n") : QByteArrayView("\n");

    QByteArray result;
    result.reserve(in.size() + in.size() / 8 + 8);
    qsizetype column = 0;
    while (p != end) {
        // LF and CR LF are both line breaks of the text; a lone CR is data.
        if (const qsizetype lineBreak = lineBreakAt(p, end)) {
            result.append(lineEnd);
            column = 0;
            p += lineBreak;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool lastOnLine = (end - p == 1) || lineBreakAt(p + 1, end) != 0;
        const bool literal = ((c >= 33 && c <= 126) && c != '=') || ((c == ' ' || c == '\t') && !lastOnLine);
        const qsizetype width = literal ? 1 : 3;
        // A soft break needs one column for its "="; the last character of
        // a line may use the 76th.
        const qsizetype limit = lastOnLine ? Detail::maxLineLength : Detail::maxLineLength - 1;
        if (column + width > limit) {
            result.append('=');
            result.append(lineEnd);
            column = 0;
        }
        if (literal) {
            result.append(static_cast<char>(c));
        } else {
            result.append('=');
            result.append(Detail::hexDigit(c >> 4));
            result.append(Detail::hexDigit(c));
        }
        column += width;
        ++p;
    }
    return result;
}

QByteArray quotedPrintableDecode(QByteArrayView in)
{
    return Detail::decodeWhole(in, in.size(), Detail::decodeQuotedPrintable);
}

} // namespace Varnel
