// SPDX-License-Identifier: LGPL-2.1-or-later

// yEnc files inside plain-text bodies (yEnc 1.3): "=ybegin" header line, an
// optional "=ypart" line, data bytes shifted by 42 with "=" escapes, and an
// "=yend" line repeating the size.

#include "scanners/yencscanner_p.h"

#include "diagnostics/parsecontext_p.h"
#include "scanners/mediatypeguess_p.h"
#include "util/bytesearch_p.h"

#include <limits>

namespace Quorvel
{

// Extracts yEnc files from a text body and reads the numeric keywords of their header and end
// lines. scan() loops over the body: it finds a header, checks its keywords through
// yencKeywordValue(), decodes the data into a buffer of the announced size, then compares that
// size with the end line. A block is stored only when all of this agrees; the first one that fails
// ends the loop, and it stays in the text with everything after it. The accessors therefore have
// results to give only after scan() has run.
bool yencKeywordValue(QByteArrayView text, QByteArrayView keyword, qint64 &value)
{
    const qsizetype size = text.size();
    qsizetype at = -1;
    for (qsizetype from = 0; from < size;) {
        const qsizetype hit = text.indexOf(keyword, from);
        if (hit < 0) {
            return false;
        }
        // Requiring "=" right after the keyword skips the line markers: "part" does not match in
        // "=ypart begin=1", nor "begin" in "=ybegin line=128".
        if (hit + keyword.size() < size && text.at(hit + keyword.size()) == '=') {
            at = hit;
            break;
        }
        from = hit + 1;
    }
    if (at < 0) {
        return false;
    }
    qsizetype end = -1;
    for (qsizetype i = at; i < size; ++i) {
        const char c = text.at(i);
        if (c == ' ' || c == '\r' || c == '\t' || c == '\n') {
            end = i;
            break;
        }
    }
    if (end < 0) {
        return false;
    }
    // Walks back from the terminator to the nearest "=", so "size=500 " gives start at the 5 and a
    // length of 3.
    qsizetype start = end;
    while (text.at(start - 1) != '=') {
        --start; // stops at the "=" after the keyword at the latest
    }
    if (start == end || text.at(start) < '0' || text.at(start) > '9') {
        return false;
    }
    value = text.sliced(start, end - start).toLongLong();
    return true;
}

bool yencKeywordValue(QByteArrayView text, QByteArrayView keyword, int &value)
{
    qint64 wide = 0;
    if (!yencKeywordValue(text, keyword, wide)) {
        return false;
    }
    // The value began with a digit, so it cannot be negative and only the upper bound needs a
    // test: 3000000000 becomes 0, and the call still succeeds.
    value = wide <= std::numeric_limits<int>::max() ? int(wide) : 0;
    return true;
}

YencScanner::YencScanner(const QByteArray &source)
    : m_source(source)
{
}

bool YencScanner::scan()
{
    const qsizetype size = m_source.size();
    const char *data = m_source.constData();
    // End of the last block taken. It moves only once a block is accepted, so any break leaves the
    // text from here on for the final append.
    qsizetype pos = 0;
    bool taken = false;

    for (;;) {
        const qsizetype begin = findBytes(m_source, "=ybegin ", pos);
        if (begin < 0 || (begin > 0 && data[begin - 1] != '\n')) {
            break;
        }
        qsizetype lf = m_source.indexOf('\n', begin);
        if (lf < 0) {
            break;
        }
        qsizetype start = lf + 1;
        bool isPiece = false;
        if (QByteArrayView(data + start, size - start).startsWith("=ypart")) {
            lf = m_source.indexOf('\n', start);
            if (lf < 0) {
                break;
            }
            start = lf + 1;
            isPiece = true;
        }

        // Covers the "=ybegin" line and, when present, the "=ypart" line, so one view serves the
        // keyword lookups for both.
        const QByteArrayView head(data + begin, start - begin);
        const qsizetype nameAt = head.indexOf("name=");
        if (nameAt < 0) {
            break;
        }
        const qsizetype nameStart = nameAt + 5;
        qsizetype nameEnd = head.indexOf('\r', nameStart);
        if (nameEnd < 0) {
            nameEnd = head.indexOf('\n', nameStart);
        }
        if (nameEnd < 0) {
            break;
        }
        const QByteArray fileName = head.sliced(nameStart, nameEnd - nameStart).toByteArray();

        int lineLength = 0;
        qint64 declaredSize = 0;
        if (!yencKeywordValue(head, "line", lineLength) || !yencKeywordValue(head, "size", declaredSize)) {
            break;
        }
        qint64 expected = declaredSize;
        int pieceNumber = -1;
        int pieceTotal = -1;
        if (isPiece) {
            int part = 0;
            qint64 first = 0;
            qint64 last = 0;
            if (!yencKeywordValue(head, "part", part) || !yencKeywordValue(head, "begin", first)
                || !yencKeywordValue(head, "end", last)) {
                break;
            }
            int total = 0;
            if (!yencKeywordValue(head, "total", total)) {
                if (part == std::numeric_limits<int>::max()) {
                    break;
                }
                // Without a total the count is set one above this piece's number, so part=3 gives
                // 4 and the piece is not taken for the last.
                total = part + 1;
            }
            // Both are at least 0, so only the + 1 can overflow; a span that
            // large is rejected below as larger than the body.
            const qint64 span = last - first + (last - first < std::numeric_limits<qint64>::max() ? 1 : 0);
            // The offsets are inclusive: begin=1 end=5000 spans 5000 bytes. With size=5000 the
            // piece is the whole file; with size=20000 only 5000 bytes are expected here.
            if (span == declaredSize) {
                total = 1;
            } else {
                expected = span;
            }
            pieceNumber = part;
            pieceTotal = total;
        }

        // Every decoded byte takes at least one byte of data, so a header
        // claiming more than the rest of the body holds is lying; it must not
        // make us allocate what it claims.
        if (expected < 0 || expected > size - start) {
            // A reversed range ends here too: begin=10 end=5 gives a span of -4.
            reportMalformed(DiagnosticCode::YencSizeMismatch, data + begin, fileName);
            break;
        }

        // Left uninitialized because each write is preceded by a check against expected, and the
        // block is dropped unless exactly that many bytes were written.
        QByteArray decoded(qsizetype(expected), Qt::Uninitialized);
        char *out = decoded.data();
        qsizetype written = 0;
        bool lineStart = true;
        qint64 lineCount = 0;
        qsizetype endLine = -1;
        bool broken = false;
        for (qsizetype i = start; i < size;) {
            const char c = data[i];
            if (c == '\n') {
                lineStart = true;
                lineCount = 0;
                ++i;
            } else if (c == '\r') {
                // lineCount counts decoded bytes, an escape pair as one. Only the last line may be
                // short: with line=128 and 300 bytes the lines hold 128, 128 and 44, and the third
                // passes because written has reached 300.
                if (lineCount != lineLength && written != expected) {
                    broken = true;
                    break;
                }
                ++i;
            } else if (c == '=') {
                if (i + 1 >= size) {
                    broken = true;
                    break;
                }
                // "=y" marks a keyword line only at the start of a line; elsewhere it is an
                // ordinary escape, decoding to 121 - 106 = 15.
                if (data[i + 1] == 'y' && lineStart) {
                    endLine = i;
                    break;
                }
                if (written == expected) {
                    broken = true;
                    break;
                }
                // 106 is the usual shift of 42 plus 64 for the escape: "=}" gives 125 - 106 = 19,
                // a byte which unescaped would have been written as "=" itself.
                out[written++] = char(uchar(data[i + 1]) - 106);
                ++lineCount;
                lineStart = false;
                i += 2;
            } else {
                if (written == expected) {
                    broken = true;
                    break;
                }
                // The subtraction wraps modulo 256, so an encoded byte of 41 decodes to 255.
                out[written++] = char(uchar(c) - 42);
                ++lineCount;
                lineStart = false;
                ++i;
            }
        }
        if (broken || endLine < 0 || written != expected) {
            reportMalformed(DiagnosticCode::YencSizeMismatch, data + begin, fileName);
            break;
        }
        // The end line may be the last line of the body without an LF: a
        // MIME part always ends so, its last LF belonging to the delimiter
        // that follows. Its keywords are then read from a copy ended by one.
        const qsizetype endLf = m_source.indexOf('\n', endLine);
        // Declared out here because endLineText may point into it and is read after the branch.
        QByteArray lastLine;
        QByteArrayView endLineText;
        if (endLf >= 0) {
            endLineText = QByteArrayView(data + endLine, endLf + 1 - endLine);
        } else {
            lastLine = QByteArray(data + endLine, size - endLine) + '\n';
            endLineText = lastLine;
        }
        qint64 endSize = 0;
        // For a piece, the end line must give the size of the piece, not that of the whole file.
        if (!yencKeywordValue(endLineText, "size", endSize) || endSize != expected) {
            reportMalformed(DiagnosticCode::YencSizeMismatch, data + begin, fileName);
            break;
        }

        if (isPiece) {
            m_pieceNumber = pieceNumber;
            m_pieceTotal = pieceTotal;
        }
        // The three lists grow together, so one index refers to the same file in each.
        m_fileNames.append(fileName);
        m_mediaTypes.append(guessMediaType(fileName));
        m_blocks.append(decoded);
        if (begin > 0) {
            m_text.append(data + pos, begin - pos);
        }
        taken = true;
        if (endLf < 0) {
            pos = size;
            break;
        }
        pos = endLf + 1;
    }

    if (m_text.isEmpty()) {
        m_text = m_source.mid(pos); // shares the whole body when nothing was taken
    } else {
        m_text.append(data + pos, size - pos);
    }
    return taken;
}

} // namespace Quorvel
