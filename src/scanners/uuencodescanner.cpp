// SPDX-License-Identifier: LGPL-2.1-or-later

// Uuencoded files inside plain-text bodies. The body is scanned as bytes: a
// Latin-1 copy of a large body would double its memory for nothing, since
// every pattern looked for is ASCII.

#include "scanners/uuencodescanner_p.h"
#include "util/bytefinder_p.h"

#include "scanners/binaryconversion_p.h"
#include "util/bytesearch_p.h"
#include "util/sharedbytes_p.h"

#include <QByteArrayView>

#include <cstring>

namespace Quorvel
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether every line of [from, to) is a uuencoded line: a length character,
// then the characters of that many bytes (four for every three; encoders
// may add up to two more, padding or a check character), all of them
// printable ASCII up to the grave accent; and at least one line carries a
// byte. Used for files too small for a full "M" line, where nothing else
// tells uuencoded data from text.
bool allUuencodedLines(const char *data, qsizetype from, qsizetype to)
{
    bool carriesData = false;
    for (qsizetype i = from; i < to;) {
        const void *hit = std::memchr(data + i, '\n', static_cast<size_t>(to - i));
        qsizetype lineEnd = hit ? static_cast<const char *>(hit) - data : to;
        const qsizetype next = lineEnd + 1;
        if (lineEnd > i && data[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        if (lineEnd == i) {
            return false;
        }
        for (qsizetype k = i; k < lineEnd; ++k) {
            if (data[k] < ' ' || data[k] > '`') {
                return false;
            }
        }
        const int bytes = (data[i] - ' ') & 63;
        const qsizetype expected = (bytes + 2) / 3 * 4;
        const qsizetype written = lineEnd - i - 1;
        if (written < expected || written > expected + 2) {
            return false;
        }
        carriesData = carriesData || bytes > 0;
        i = next;
    }
    return carriesData;
}

} // namespace

UuencodeScanner::UuencodeScanner(const QByteArray &source, const QByteArray &subject)
    : m_source(source)
    , m_subject(subject)
{
}

// The first "begin " followed by three digits at or after from, or -1.
qsizetype UuencodeScanner::findBeginPattern(qsizetype from) const
{
    const qsizetype size = m_source.size();
    const char *data = m_source.constData();
    while (from < size) {
        const qsizetype at = findBytes(m_source, "begin ", from);
        if (at < 0 || at + 9 > size) {
            return -1;
        }
        if (isDigit(data[at + 6]) && isDigit(data[at + 7]) && isDigit(data[at + 8])) {
            return at;
        }
        from = at + 1;
    }
    return -1;
}

bool UuencodeScanner::mayFindFiles(const QByteArray &source, bool &yencLine)
{
    yencLine = true;
    const qsizetype size = source.size();
    const char *const data = source.constData();
    bool yenc = false;
    const auto yencLineAt = [&](qsizetype p) { return size - p >= 8 && std::memcmp(data + p, "=ybegin ", 8) == 0; };
    // Whether a begin line can open a block at p, a line start. scan() goes
    // by the first "begin NNN" anywhere, but one at a line start is needed
    // for a block with a begin line.
    const auto beginLineAt = [&](qsizetype p) {
        return size - p >= 9 && std::memcmp(data + p, "begin ", 6) == 0 && isDigit(data[p + 6])
            && isDigit(data[p + 7]) && isDigit(data[p + 8]);
    };
    if (beginLineAt(0)) {
        return true;
    }
    yenc = yencLineAt(0);
    // A block without a begin line runs from the start of the body to the
    // first "\nend" and is counted as scan() counts it: the lines after
    // each LF before that end, at most 10 of them not starting with "M",
    // more than 14 that do.
    bool pieceOpen = true; // the piece is still being counted
    qsizetype lines = 0;
    qsizetype mLines = 0;
    ByteFinder lineEnds(data, size, '\n');
    for (qsizetype i = 0; i < size;) {
        const char *const hit = lineEnds.next(data + i);
        if (!hit) {
            break;
        }
        const qsizetype lf = hit - data;
        i = lf + 1;
        if (pieceOpen) {
            if (size - lf >= 4 && std::memcmp(data + lf + 1, "end", 3) == 0) {
                if (lf > 0 && mLines > 14 && lines - mLines <= 10) {
                    return true;
                }
                pieceOpen = false;
            } else {
                ++lines;
                if (i < size && data[i] == 'M') {
                    ++mLines;
                } else if (lines - mLines > 10) {
                    pieceOpen = false;
                }
            }
        }
        if (beginLineAt(i)) {
            return true;
        }
        yenc = yenc || yencLineAt(i);
    }
    if (pieceOpen && size > 0 && mLines > 14 && lines - mLines <= 10) {
        return true;
    }
    yencLine = yenc;
    return false;
}

// The first "digits/digits" of the subject gives piece number and total.
bool UuencodeScanner::readPieceFromSubject()
{
    const qsizetype size = m_subject.size();
    const char *data = m_subject.constData();
    qsizetype i = 0;
    while (i < size) {
        if (!isDigit(data[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < size && isDigit(data[j])) {
            ++j;
        }
        // A match cannot start inside this run of digits unless it starts at
        // its first digit, so go on after the run.
        if (j + 1 < size && data[j] == '/' && isDigit(data[j + 1])) {
            qsizetype k = j + 1;
            while (k < size && isDigit(data[k])) {
                ++k;
            }
            m_pieceNumber = QByteArrayView(data + i, j - i).toInt();
            m_pieceTotal = QByteArrayView(data + j + 1, k - j - 1).toInt();
            return true;
        }
        i = j;
    }
    return false;
}

bool UuencodeScanner::scan()
{
    const qsizetype size = m_source.size();
    const char *data = m_source.constData();
    qsizetype pos = 0; // where unscanned text begins
    bool firstPass = true;
    bool taken = false;

    for (;;) {
        qsizetype begin = pos;
        qsizetype start = pos;
        bool hasBegin = false;
        const qsizetype match = findBeginPattern(pos);
        // Only the first match counts; one that is not at a line start means
        // this block has no begin line.
        if (match >= 0 && (match == 0 || data[match - 1] == '\n')) {
            const qsizetype lf = m_source.indexOf('\n', match);
            if (lf < 0) {
                break;
            }
            begin = match;
            start = lf + 1;
            hasBegin = true;
        }

        qsizetype end = findBytes(m_source, "\nend", start > 0 ? start - 1 : 0);
        const bool hasEnd = end >= 0;
        if (!hasEnd) {
            end = size;
        }
        if (!firstPass && !(hasBegin && hasEnd)) {
            break;
        }
        if (start >= end) {
            break;
        }

        // Almost every full line of uuencoded data begins with "M" (a length
        // of 45 bytes); plain text seldom does. After a begin line the first
        // data line counts too, or a file of one full line and a short one
        // (45 to 89 bytes) would be missed; without one the first line is
        // whatever text came before and is not counted.
        qsizetype lines = 0;
        qsizetype mLines = 0;
        if (hasBegin && start < end) {
            ++lines;
            if (data[start] == 'M') {
                ++mLines;
            }
        }
        for (qsizetype i = start; i < end;) {
            const void *hit = std::memchr(data + i, '\n', static_cast<size_t>(end - i));
            if (!hit) {
                break;
            }
            i = static_cast<const char *>(hit) - data + 1;
            ++lines;
            if (i < end && data[i] == 'M') {
                ++mLines;
            } else if (lines - mLines > 10) {
                break; // the count only grows: the block is refused below
            }
        }
        const bool isPiece = !hasBegin || !hasEnd;
        // A file under 45 bytes has no "M" line; between its begin and end
        // lines it must then be uuencoded data through and through.
        const bool small = mLines == 0 && !isPiece && lines <= 3 && allUuencodedLines(data, start, end);
        if ((mLines == 0 && !small) || lines - mLines > 10 || (isPiece && mLines <= 14)) {
            break;
        }
        if (isPiece && !m_subject.isNull() && !readPieceFromSubject()) {
            break;
        }

        if (begin > 0) {
            m_text.append(data + pos, begin - pos);
        }
        // "begin", a blank, three mode digits and a blank come before the name.
        QByteArray fileName;
        if (hasBegin && begin + 10 < start - 1) {
            fileName = m_source.mid(begin + 10, start - 1 - (begin + 10));
        }
        m_fileNames.append(fileName);
        m_blocks.append(sharedSlice(m_source, start, hasEnd ? end - start + 1 : size - start));
        m_mediaTypes.append(guessMediaType(fileName));
        taken = true;
        firstPass = false;

        const qsizetype next = hasEnd ? m_source.indexOf('\n', end + 1) : -1;
        if (next < 0) {
            pos = size;
            break;
        }
        pos = next + 1;
    }

    if (m_text.isEmpty()) {
        m_text = sharedSlice(m_source, pos); // shares the whole body when nothing was taken
    } else {
        m_text.append(data + pos, size - pos);
    }
    return taken;
}

} // namespace Quorvel
