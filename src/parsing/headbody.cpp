// This file contains the split of a raw entity into head and body.
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "parsing/headbody_p.h"

#include <quorvel/headerparsing.h>

#include "util/sharedbytes_p.h"

#include <cstring>

namespace Quorvel
{
namespace HeaderParsing
{

namespace
{

// A line that can stand in a head: a field line (RFC 5322 2.2: a name of
// printable US-ASCII other than colon, then the colon; blanks before the
// colon are the obsolete syntax of 4.5.8) or a continuation line (begins
// with a blank). A line that begins with two hyphens is a delimiter or text
// even when a colon follows, as boundaries may hold one.
bool isHeadLine(const char *line, qsizetype length)
{
    if (length == 0) {
        return false;
    }
    if (line[0] == ' ' || line[0] == '\t') {
        return true;
    }
    if (length >= 2 && line[0] == '-' && line[1] == '-') {
        return false;
    }
    qsizetype i = 0;
    while (i < length && line[i] != ':' && static_cast<unsigned char>(line[i]) > 32
        && static_cast<unsigned char>(line[i]) < 127) {
        ++i;
    }
    if (i == 0) {
        return false;
    }
    while (i < length && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    return i < length && line[i] == ':';
}

} // namespace

qsizetype byteOrderMarkLength(QByteArrayView head)
{
    return head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

bool splitHeadAndBody(const QByteArray &content, QByteArray &head, QByteArray &body)
{
    head.clear();
    body.clear();

    // No head at all: the entity starts with its empty line.
    if (!content.isEmpty() && content.at(0) == '\n') {
        body = sharedSlice(content, 1);
        return true;
    }

    // Line by line, each looked at once: the head ends at the first empty
    // line, or, where a mailer forgot that line (part headers followed at
    // once by Base64), at the first line that is neither a field nor a
    // continuation. A first line "From " is an mbox separator left in place
    // and belongs to the head; so does ">From ", the same line quoted by an
    // mbox writer, which forwarded messages carry.
    const char *const data = content.constData();
    const qsizetype size = content.size();
    for (qsizetype start = 0; start < size;) {
        const void *hit = std::memchr(data + start, '\n', static_cast<size_t>(size - start));
        const qsizetype end = hit ? static_cast<const char *>(hit) - data : size;
        if (end == start) {
            // The empty line. Further empty lines after it belong to the
            // body, which then starts with the LF that ends the separator
            // line, so that it keeps them as written.
            head = sharedSlice(content, 0, start);
            const qsizetype bodyStart = start + 1 < size && data[start + 1] == '\n' ? start : start + 1;
            body = sharedSlice(content, bodyStart);
            return true;
        }
        const bool mboxSeparator = start == 0
            && ((end - start >= 5 && std::memcmp(data, "From ", 5) == 0)
                || (end - start >= 6 && std::memcmp(data, ">From ", 6) == 0));
        // A UTF-8 byte order mark that an editor or a Windows tool put
        // before the first field stays in the head, to be written back as
        // read; the fields are read after it (headWithoutByteOrderMark()).
        const qsizetype skip = start == 0 ? byteOrderMarkLength(content) : 0;
        if (!mboxSeparator && !isHeadLine(data + start + skip, end - start - skip)) {
            head = sharedSlice(content, 0, start);
            body = sharedSlice(content, start);
            return false;
        }
        start = end + 1;
    }
    // All head, or nothing at all: no empty line either way.
    head = content;
    return false;
}

void extractHeaderAndBody(const QByteArray &content, QByteArray &head, QByteArray &body)
{
    splitHeadAndBody(content, head, body);
}

} // namespace HeaderParsing
} // namespace Quorvel
