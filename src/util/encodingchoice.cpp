// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the choice of transfer encodings for data, made from
// one pass of byte statistics, and the names of the encodings.

#include <quorvel/utils.h>

namespace Quorvel
{
namespace
{

// Filled by one pass over the data. Every byte lands in exactly one of the
// first six counts besides crlfCount. The counts are 64-bit so that data of
// 4 GiB and more is not misjudged through a wrapped count.
struct ByteStatistics
{
    quint64 nulCount = 0;
    quint64 controlCount = 0;
    quint64 crCount = 0;
    quint64 lfCount = 0;
    quint64 crlfCount = 0;
    quint64 printableCount = 0;
    quint64 eightBitCount = 0;
    quint64 length = 0;
    quint64 longestLine = 0;
};

ByteStatistics collectStatistics(const QByteArray &data)
{
    ByteStatistics stats;
    quint64 lineLength = 0; // bytes since the last LF
    bool afterCR = false;
    for (const char ch : data) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            ++stats.lfCount;
            if (afterCR) {
                ++stats.crlfCount;
            }
            // Neither the LF nor a CR right before it is part of the line.
            stats.longestLine = qMax(stats.longestLine, lineLength - (afterCR ? 1 : 0));
            lineLength = 0;
        } else {
            ++lineLength;
            if (c == 0) {
                ++stats.nulCount;
            } else if (c == '\r') {
                ++stats.crCount;
            } else if (c >= 0x80) {
                ++stats.eightBitCount;
            } else if ((c >= 0x20 && c <= 0x7E) || c == '\t') {
                ++stats.printableCount;
            } else {
                ++stats.controlCount;
            }
        }
        afterCR = c == '\r';
    }
    stats.longestLine = qMax(stats.longestLine, lineLength);
    stats.length = quint64(data.size());
    return stats;
}

// The share of count in the data, in single precision: the thresholds below
// were chosen against that arithmetic.
bool shareAbove(quint64 count, quint64 length, double threshold)
{
    return length > 0 && double(float(count) / float(length)) > threshold;
}

} // namespace

QList<Headers::contentEncoding> encodingsForData(const QByteArray &data)
{
    using namespace Headers;
    const ByteStatistics stats = collectStatistics(data);
    if (stats.nulCount > 0) {
        return { EncBase64 };
    }

    // RFC 5322 lines are at most 998 characters; 988 leaves room for the
    // transport. Line ends must be all LF, or all CR LF with no lone CR.
    const bool consistentLineEnds
        = stats.crCount == stats.crlfCount && (stats.crlfCount == 0 || stats.lfCount == stats.crlfCount);
    const bool lineEncodable
        = stats.longestLine <= 988 && consistentLineEnds && !shareAbove(stats.controlCount, stats.length, 0.2);

    QList<contentEncoding> result;
    if (stats.eightBitCount > 0) {
        if (!lineEncodable) {
            return { EncBase64 };
        }
        result << Enc8Bit;
    } else if (lineEncodable) {
        result << Enc7Bit << Enc8Bit;
    }
    if (shareAbove(stats.printableCount, stats.length, 5.0 / 6.0)) {
        result << EncQuotedPrintable << EncBase64;
    } else {
        result << EncBase64 << EncQuotedPrintable;
    }
    return result;
}

QString nameForEncoding(Headers::contentEncoding encoding)
{
    switch (encoding) {
    case Headers::Enc7Bit:
        return QStringLiteral("7bit");
    case Headers::Enc8Bit:
        return QStringLiteral("8bit");
    case Headers::EncQuotedPrintable:
        return QStringLiteral("quoted-printable");
    case Headers::EncBase64:
        return QStringLiteral("base64");
    case Headers::EncUuencode:
        return QStringLiteral("uuencode");
    case Headers::EncBinary:
        return QStringLiteral("binary");
    }
    return QStringLiteral("unknown");
}

} // namespace Quorvel
