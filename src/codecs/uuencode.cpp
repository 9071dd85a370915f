// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains uudecode: the data lines between "begin" and "end",
// six bits per character, "`" read as a space.

#include "codecs/codecs_p.h"

#include <cstring>

namespace Varnel
{
namespace
{

// Six bits per character, offset by 0x20; "`" stands for zero as a space
// does, since mailers strip trailing spaces.
inline quint32 sixBits(char c)
{
    return quint32(static_cast<unsigned char>(c) - 0x20) & 0x3F;
}

bool startsWith(QByteArrayView line, const char *prefix)
{
    const qsizetype length = qsizetype(std::strlen(prefix));
    return line.size() >= length && std::memcmp(line.data(), prefix, size_t(length)) == 0;
}

bool isEndLine(QByteArrayView line)
{
    return line.trimmed() == QByteArrayView("end");
}

// Decodes one data line into out from used on, growing out when the line's
// count asks for more room than is left.
void decodeLine(QByteArrayView line, QByteArray &out, qsizetype &used)
{
    const int count = int(sixBits(line.front()));
    if (out.size() - used < count) {
        out.resize(qMax(out.size() * 2, used + count));
    }
    char *o = out.data() + used;
    const char *p = line.data() + 1;
    const char *const end = line.data() + line.size();
    // A short line, usually one whose trailing spaces a mailer removed, is
    // read as if the missing characters were those spaces: zero bits.
    auto next = [&]() -> quint32 { return p < end ? sixBits(*p++) : 0; };
    for (int written = 0; written < count;) {
        quint32 group = 0;
        for (int i = 0; i < 4; ++i) {
            group = (group << 6) | next();
        }
        for (int shift = 16; shift >= 0 && written < count; shift -= 8, ++written) {
            *o++ = static_cast<char>((group >> shift) & 0xFF);
        }
    }
    used += count;
}

} // namespace

void uudecode(QByteArrayView in, QByteArray &result)
{
    // in may view result's own bytes, so result is replaced only at the end.
    QByteArray out(in.size() / 4 * 3 + 3, Qt::Uninitialized);
    qsizetype used = 0;
    qsizetype start = 0;
    while (start < in.size()) {
        qsizetype lineEnd = in.indexOf('\n', start);
        if (lineEnd < 0) {
            lineEnd = in.size();
        }
        QByteArrayView line = in.sliced(start, lineEnd - start);
        start = lineEnd + 1;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty() || startsWith(line, "begin ")) {
            continue;
        }
        if (isEndLine(line)) {
            break;
        }
        const unsigned char lengthChar = static_cast<unsigned char>(line.front());
        // The count character lies in " " .. "`"; anything else is not a
        // data line (a signature, a stray text line) and is skipped.
        if (lengthChar < 0x20 || lengthChar > 0x60) {
            continue;
        }
        decodeLine(line, out, used);
    }
    out.truncate(used);
    result = std::move(out);
}

QByteArray uudecode(QByteArrayView in)
{
    QByteArray out;
    uudecode(in, out);
    return out;
}

} // namespace Varnel
