// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the unique tokens for message identifiers and multipart
// boundaries, and the conversion of line ends between CRLF and LF.

#include "util/bytefinder_p.h"
#include "util/uniquetoken_p.h"

#include <quorvel/utils.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstring>
#include <ctime>

namespace Quorvel
{

QByteArray uniqueToken()
{
    // No lower-case w, for the sake of tokens written by older versions.
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr int alphabetSize = int(sizeof(alphabet)) - 1;

    // The random parts come from the system-seeded generator: an unseeded
    // rand() repeats its sequence in every process, so two programs started
    // in the same second would make the same tokens.
    QRandomGenerator *random = QRandomGenerator::global();
    const qint32 seconds = qint32(quint32(std::time(nullptr)));
    const qint32 divisor = qint32(random->bounded(1000)) + 1;
    const quint32 pid = quint32(quint64(QCoreApplication::applicationPid()));
    const quint32 number = pid + quint32(seconds / divisor);

    QByteArray token = QByteArray::number(number);
    token.reserve(token.size() + 11);
    token.append('.');
    for (int i = 0; i < 10; ++i) {
        token.append(alphabet[random->bounded(alphabetSize)]);
    }
    return token;
}

QByteArray multiPartBoundary()
{
    return QByteArrayLiteral("nextPart") + uniqueToken();
}

namespace
{

// The first CR at or after from that an LF follows, or null. The finder runs
// to each CR, so LF-only text costs one pass at memory speed (Qt 6.4's search
// for the two bytes runs at a tenth of that).
const char *findCRLF(ByteFinder &crs, const char *from, const char *end)
{
    while (from < end) {
        const char *const cr = crs.next(from);
        if (!cr || cr + 1 >= end) {
            return nullptr;
        }
        if (cr[1] == '\n') {
            return cr;
        }
        from = cr + 1;
    }
    return nullptr;
}

} // namespace

QByteArray CRLFtoLF(const QByteArray &data)
{
    const char *from = data.constData();
    const char *const end = from + data.size();
    ByteFinder crs(from, data.size(), '\r');
    const char *pair = findCRLF(crs, from, end);
    if (!pair) {
        return data;
    }
    // Each line goes over in one memcpy; the result is written once, into a
    // buffer of the largest size it can have.
    QByteArray result(data.size() - 1, Qt::Uninitialized);
    char *out = result.data();
    while (pair) {
        const size_t run = size_t(pair - from);
        std::memcpy(out, from, run);
        out += run;
        *out++ = '\n';
        from = pair + 2;
        pair = findCRLF(crs, from, end);
    }
    std::memcpy(out, from, size_t(end - from));
    out += end - from;
    result.truncate(out - result.constData());
    return result;
}

QByteArray CRLFtoLF(const char *data)
{
    return CRLFtoLF(QByteArray(data));
}

QByteArray LFtoCRLF(const QByteArray &data)
{
    const char *const begin = data.constData();
    const char *const end = begin + data.size();
    const auto *first = static_cast<const char *>(std::memchr(begin, '\n', size_t(data.size())));
    if (!first || (first > begin && first[-1] == '\r')) {
        return data;
    }
    // Two passes at memory speed: count the LFs to size the result exactly,
    // then copy each line with one memcpy.
    qsizetype count = 0;
    for (const char *lf = first; lf; ++count) {
        lf = static_cast<const char *>(std::memchr(lf + 1, '\n', size_t(end - lf - 1)));
    }
    QByteArray result(data.size() + count, Qt::Uninitialized);
    char *out = result.data();
    const char *from = begin;
    for (const char *lf = first; lf;) {
        const size_t run = size_t(lf - from);
        std::memcpy(out, from, run);
        out += run;
        *out++ = '\r';
        *out++ = '\n';
        from = lf + 1;
        lf = static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
    }
    std::memcpy(out, from, size_t(end - from));
    return result;
}

} // namespace Quorvel
