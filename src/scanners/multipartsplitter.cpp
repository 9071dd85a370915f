// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains MultipartSplitter, which cuts a multipart body at its
// delimiter lines in time linear in the body, however the boundary and the
// lines that nearly match it look.

#include "scanners/multipartsplitter_p.h"

#include "diagnostics/parsecontext_p.h"
#include "util/sharedbytes_p.h"

#include <cstring>

namespace Quorvel
{

MultipartSplitter::MultipartSplitter(const QByteArray &body, const QByteArray &boundary)
    : m_source(body)
    , m_boundary(boundary)
{
}

bool MultipartSplitter::isClosingAt(qsizetype delimiter) const
{
    const qsizetype after = delimiter + m_delimiter.size();
    return m_source.size() - after >= 2 && m_source.at(after) == '-' && m_source.at(after + 1) == '-';
}

// RFC 2046 5.1.1: after "--" and the boundary a delimiter line holds only
// transport padding (blanks and tabs; a CR of a CRLF line end too), while
// after the closing "--" anything may follow and is ignored, as other
// readers do. A line that merely begins with the delimiter is body text: an
// inner boundary that extends the outer one ("=_b==_" inside "=_b==_.REL")
// or a body line "--b10" in a part of boundary "b1" must not cut the part.
// The padding is looked at once, as part of the one line being tested.
bool MultipartSplitter::endsDelimiterLine(qsizetype delimiter) const
{
    if (isClosingAt(delimiter)) {
        return true;
    }
    const char *const data = m_source.constData();
    const qsizetype size = m_source.size();
    qsizetype i = delimiter + m_delimiter.size();
    while (i < size && (data[i] == ' ' || data[i] == '\t')) {
        ++i;
    }
    if (i < size && data[i] == '\r') {
        ++i;
    }
    return i == size || data[i] == '\n';
}

// A delimiter counts only at the start of a line, where it must make up the
// whole line (see endsDelimiterLine). memchr runs to each candidate first
// byte ('-', never part of a Base64 body and seldom of text); one not at a
// line start costs nothing more, and one at a line start is compared byte by
// byte, then its padding, which stops at that line's LF at the latest (the
// delimiter holds none). So each line is looked at once and costs at most
// its own length: bodies full of lines that almost match stay linear,
// however long the boundary is.
qsizetype MultipartSplitter::findByLines(qsizetype from) const
{
    const char *const data = m_source.constData();
    const qsizetype size = m_source.size();
    const char *const delimiter = m_delimiter.constData();
    const qsizetype length = m_delimiter.size();
    if (length == 0) {
        return -1;
    }
    qsizetype pos = from;
    while (pos < size) {
        const void *hit = std::memchr(data + pos, delimiter[0], size_t(size - pos));
        if (!hit) {
            return -1;
        }
        const qsizetype at = static_cast<const char *>(hit) - data;
        if (at == 0 || data[at - 1] == '\n') {
            qsizetype matched = 1;
            while (matched < length && at + matched < size && data[at + matched] == delimiter[matched]) {
                ++matched;
            }
            if (matched == length && endsDelimiterLine(at)) {
                return at;
            }
        }
        pos = at + 1;
    }
    return -1;
}

// A boundary that holds an LF (RFC 2046 forbids it, but a percent-encoded
// RFC 2231 value can carry one) may match across lines. Knuth-Morris-Pratt
// keeps that linear too; a rejected hit resumes the search after itself.
qsizetype MultipartSplitter::findSubstring(qsizetype from)
{
    const qsizetype length = m_delimiter.size();
    const char *const pattern = m_delimiter.constData();
    if (m_failure.empty()) {
        m_failure.assign(size_t(length), 0);
        for (qsizetype i = 1, k = 0; i < length; ++i) {
            while (k > 0 && pattern[i] != pattern[k]) {
                k = m_failure[size_t(k - 1)];
            }
            if (pattern[i] == pattern[k]) {
                ++k;
            }
            m_failure[size_t(i)] = k;
        }
    }
    const char *const data = m_source.constData();
    const qsizetype size = m_source.size();
    qsizetype matched = 0;
    for (qsizetype i = from; i < size; ++i) {
        while (matched > 0 && data[i] != pattern[matched]) {
            matched = m_failure[size_t(matched - 1)];
        }
        if (data[i] == pattern[matched]) {
            ++matched;
        }
        if (matched == length) {
            const qsizetype hit = i + 1 - length;
            if ((hit == 0 || data[hit - 1] == '\n') && endsDelimiterLine(hit)) {
                return hit;
            }
            matched = 0; // the next search starts after this hit
        }
    }
    return -1;
}

qsizetype MultipartSplitter::findDelimiter(qsizetype from)
{
    return m_delimiter.contains('\n') ? findSubstring(from) : findByLines(from);
}

bool MultipartSplitter::start()
{
    m_preamble.clear();
    m_epilogue.clear();
    m_current = -1;
    m_delimiter = QByteArrayLiteral("--") + m_boundary;
    const qsizetype length = m_delimiter.size();

    const qsizetype first = findDelimiter(0);
    if (first < 0 || isClosingAt(first)) {
        return false;
    }
    if (first >= 2) {
        m_preamble = sharedSlice(m_source, 0, first - 1);
    }
    // A delimiter on the last line, without its LF, opens no part.
    if (m_source.indexOf('\n', first + length) < 0) {
        return false;
    }
    m_current = first;
    return true;
}

qsizetype MultipartSplitter::openPart()
{
    if (m_current < 0) {
        return -1;
    }
    // What follows the delimiter on its line is transport padding.
    const qsizetype lf = m_source.indexOf('\n', m_current + m_delimiter.size());
    if (lf < 0) {
        m_current = -1;
        return -1;
    }
    return lf + 1;
}

bool MultipartSplitter::nextPart(QByteArray &part)
{
    const qsizetype start = openPart();
    if (start < 0) {
        return false;
    }
    m_partStart = start;
    const qsizetype next = findDelimiter(start);
    if (next < 0) {
        // No closing delimiter: the last part runs to the end.
        reportMalformed(DiagnosticCode::UnclosedMultipart, m_source.constData() + m_current, m_boundary);
        part = sharedSlice(m_source, start);
        m_current = -1;
        return true;
    }
    endPartAt(start, next, part);
    return true;
}

void MultipartSplitter::endPartAt(qsizetype start, qsizetype next, QByteArray &part)
{
    // The LF before the delimiter belongs to it; two delimiter lines in a
    // row enclose an empty part.
    part = next > start ? sharedSlice(m_source, start, next - 1 - start) : QByteArray();
    if (isClosingAt(next)) {
        const qsizetype epilogueLf = m_source.indexOf('\n', next + m_delimiter.size() + 2);
        if (epilogueLf >= 0) {
            m_epilogue = sharedSlice(m_source, epilogueLf + 1);
        }
        m_current = -1;
        return;
    }
    m_current = next;
}

bool MultipartSplitter::extendPart(QByteArray &part)
{
    if (m_current < 0 || m_partStart < 0) {
        return false;
    }
    const qsizetype length = m_delimiter.size();
    qsizetype closing = m_current;
    while (closing >= 0 && !isClosingAt(closing)) {
        closing = findDelimiter(closing + length);
    }
    if (closing < 0) {
        // The inner multipart is never closed: it runs to the end, as the
        // last part of an unclosed multipart does.
        part = sharedSlice(m_source, m_partStart);
        m_current = -1;
        m_closingTaken = true;
        return true;
    }
    const qsizetype lf = m_source.indexOf('\n', closing + length + 2);
    const qsizetype next = lf < 0 ? -1 : findDelimiter(lf + 1);
    if (next < 0) {
        // That closing delimiter was the last: the outer one is missing.
        reportMalformed(DiagnosticCode::UnclosedMultipart, m_source.constData() + closing, m_boundary);
        part = sharedSlice(m_source, m_partStart);
        m_current = -1;
        m_closingTaken = true;
        return true;
    }
    endPartAt(m_partStart, next, part);
    return true;
}

bool MultipartSplitter::restAsOnePart(QByteArray &part)
{
    const qsizetype start = openPart();
    if (start < 0) {
        return false;
    }
    const qsizetype length = m_delimiter.size();
    // The delimiters in between are passed over: each is looked at once.
    qsizetype next = findDelimiter(start);
    if (next >= 0 && !isClosingAt(next)) {
        reportMalformed(DiagnosticCode::TooManyParts, m_source.constData() + m_current, m_boundary);
    }
    while (next >= 0 && !isClosingAt(next)) {
        next = findDelimiter(next + length);
    }
    if (next < 0) {
        reportMalformed(DiagnosticCode::UnclosedMultipart, m_source.constData() + start, m_boundary);
        part = sharedSlice(m_source, start);
        m_current = -1;
        return true;
    }
    endPartAt(start, next, part); // the closing delimiter: no part after it
    return true;
}

} // namespace Quorvel
