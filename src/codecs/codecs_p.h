// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CODECS_P_H
#define QUORVEL_CODECS_P_H

// The building blocks the named codecs and the free functions of varnel_p.h
// share. Every decode routine follows the same contract: it reads from in,
// writes at out, never writes at or past outEnd, and moves both cursors on.
// It gives false when the output ran out; in then stands on the first byte
// whose output did not fit.

#include "codecs/varnel_p.h"

#include <QtGlobal>

#include <limits>

namespace Varnel
{
namespace Detail
{

// The value of an ASCII hex digit of either case, or -1.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

inline char hexDigit(int value)
{
    return "0123456789ABCDEF"[value & 0xF];
}

// Size arithmetic on lengths taken from callers: saturates instead of
// overflowing, so a bound stays a bound even for absurd lengths.
inline qsizetype saturatingAdd(qsizetype a, qsizetype b)
{
    constexpr qsizetype max = std::numeric_limits<qsizetype>::max();
    return a > max - b ? max : a + b;
}

inline qsizetype saturatingMul(qsizetype a, qsizetype b)
{
    constexpr qsizetype max = std::numeric_limits<qsizetype>::max();
    return (b != 0 && a > max / b) ? max : a * b;
}

struct Base64DecodeState
{
    quint32 bits = 0;
    int bitCount = 0;
    bool ended = false; // padding seen: RFC 2045 says the data ends there
};

bool decodeBase64(const char *&in, const char *inEnd, char *&out, const char *outEnd, Base64DecodeState &state);
// Quoted-printable as RFC 2045 section 6.7 reads it.
bool decodeQuotedPrintable(const char *&in, const char *inEnd, char *&out, const char *outEnd);
// The Q encoding of RFC 2047 section 4.2: like quoted-printable, with "_" for
// a space and no line structure.
bool decodeQEncoding(const char *&in, const char *inEnd, char *&out, const char *outEnd);
// RFC 2231 "%XX" escapes; every other byte stands for itself.
bool decodePercentEncoding(const char *&in, const char *inEnd, char *&out, const char *outEnd);

// Runs one of the stateless routines above over a whole input.
QByteArray decodeWhole(
    QByteArrayView in, qsizetype bound, bool (*decode)(const char *&, const char *, char *&, const char *));

const Codec *base64Codec();
const Codec *bCodec();
const Codec *qCodec();
const Codec *quotedPrintableCodec();
const Codec *rfc2231Codec();

} // namespace Detail
} // namespace Varnel

#endif
