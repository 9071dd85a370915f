// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the reading of a head into fields: finding where a field
// ends (folded lines included), unfolding its value, and making the header
// object of its name. It is apart from the header classes because it deals
// in whole heads, not in one value.

#include "headers/fieldreader_p.h"
#include "util/bytefinder_p.h"
#include "parsing/headbody_p.h"

#include <quorvel/headerparsing.h>

#include <climits>
#include <cstring>

namespace Quorvel
{

namespace
{


// "=20" or "=09" at pos: a quoted-printable blank some gateways leave at the
// start of a continuation line.
bool isEncodedBlank(const char *p, qsizetype available)
{
    return available >= 3 && p[0] == '=' && ((p[1] == '2' && p[2] == '0') || (p[1] == '0' && p[2] == '9'));
}

} // namespace

qsizetype findFieldEnd(QByteArrayView head, qsizetype &valueStart, bool &folded, ByteFinder *lineEnds)
{
    folded = false;
    const qsizetype size = head.size();
    if (valueStart < 0) {
        return -1;
    }
    if (valueStart >= size) {
        return size;
    }
    const char *data = head.data();

    if (data[valueStart] == '\n') {
        // The value begins on the next line; this first break is no fold.
        if (valueStart + 1 >= size - 1) {
            return valueStart;
        }
        if (data[valueStart + 1] != ' ' && data[valueStart + 1] != '\t') {
            return valueStart;
        }
        valueStart += 2;
        if (data[valueStart] == '\n') {
            // A continuation line of blanks alone (obsolete folding, RFC 5322
            // 4.2) is still part of the field: the field goes on when the
            // next line is folded too.
            folded = true;
            if (valueStart + 1 >= size || (data[valueStart + 1] != ' ' && data[valueStart + 1] != '\t')) {
                return valueStart;
            }
        }
    }

    qsizetype from = data[valueStart] == '\n' ? valueStart : valueStart + 1;
    for (;;) {
        if (from >= size) {
            return size;
        }
        const char *const hit = lineEnds ? lineEnds->next(data + from)
                                         : static_cast<const char *>(std::memchr(data + from, '\n', size_t(size - from)));
        if (!hit) {
            return size;
        }
        const qsizetype lf = hit - data;
        if (lf == size - 1) {
            return size - 1;
        }
        const char next = data[lf + 1];
        if (next == ' ' || next == '\t' || isEncodedBlank(data + lf + 1, size - lf - 1)) {
            folded = true;
            from = lf + 1;
            continue;
        }
        return lf;
    }
}

bool isFoldBlank(char c)
{
    switch (static_cast<unsigned char>(c)) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
        return true;
    default:
        return false;
    }
}

QByteArray unfoldFieldValue(const char *data, size_t length)
{
    QByteArray result;
    if (length == 0) {
        return result;
    }
    result.reserve(static_cast<qsizetype>(length));
    const char *const begin = data;
    const char *const end = data + length;
    const char *pieceStart = begin;

    for (;;) {
        // A NUL ends the search for the next fold as it would in a C string.
        const char *lf = pieceStart;
        while (lf < end && *lf != '\n' && *lf != '\0') {
            ++lf;
        }
        if (lf >= end || *lf != '\n') {
            break;
        }
        const char *pieceEnd = lf;
        while (pieceEnd > begin && pieceEnd > pieceStart && isFoldBlank(pieceEnd[-1])) {
            --pieceEnd;
        }
        const char *next = lf;
        for (;;) {
            while (next < end && isFoldBlank(*next)) {
                ++next;
            }
            if (next > begin && next[-1] == '\n' && end - next > 3 && isEncodedBlank(next, end - next)) {
                next += 3;
                continue;
            }
            break;
        }
        result.append(pieceStart, pieceEnd - pieceStart);
        if (pieceEnd > pieceStart && next < end) {
            result += ' ';
        }
        pieceStart = next;
    }
    result.append(pieceStart, end - pieceStart);
    return result;
}

qsizetype mboxSeparatorLength(QByteArrayView fields)
{
    if (!HeaderParsing::startsWithMboxSeparator(fields)) {
        return 0;
    }
    const void *lf = std::memchr(fields.data(), '\n', static_cast<size_t>(fields.size()));
    return lf ? static_cast<const char *>(lf) - fields.data() + 1 : fields.size();
}

bool locateFieldAt(QByteArrayView head, qsizetype pos, FieldSpan &span, ByteFinder *lineEnds)
{
    const qsizetype size = head.size();
    if (pos < 0 || pos >= size) {
        return false;
    }
    const char *data = head.data();
    // An mbox separator left at the top of a head ("From user date", or
    // ">From " quoted) is the envelope of the message, no field of it.
    if (pos == 0 && HeaderParsing::startsWithMboxSeparator(head)) {
        pos = mboxSeparatorLength(head);
        if (pos >= size) {
            return false;
        }
    }
    // A line without a colon is no field, and does not make the start of
    // the next field's name: "x\nTo: a@b" would lose To. The head ends there,
    // as the head/body split ends it. A name is short: it is read byte by
    // byte up to the colon.
    qsizetype colon = pos;
    while (colon < size && data[colon] != ':' && data[colon] != '\n') {
        ++colon;
    }
    if (colon == size || data[colon] != ':') {
        return false;
    }
    qsizetype nameLength = colon - pos;
    // Blanks before the colon are obsolete syntax (RFC 5322 4.5.8), not part
    // of the name.
    while (nameLength > 0 && (data[pos + nameLength - 1] == ' ' || data[pos + nameLength - 1] == '\t')) {
        --nameLength;
    }

    qsizetype valueStart = colon + 1;
    if (valueStart < size && data[valueStart] == ' ' && valueStart + 1 < size) {
        ++valueStart;
    }
    span.start = pos;
    span.nameLength = nameLength;
    span.end = findFieldEnd(head, valueStart, span.folded, lineEnds);
    span.valueStart = valueStart;
    return true;
}

Headers::Base *readFieldAt(QByteArrayView head, const FieldSpan &span)
{
    const char *data = head.data();
    Headers::Base *header = nullptr;
    if (span.nameLength > 0) {
        header = Headers::createHeader(data + span.start, span.nameLength);
    }
    if (!header) {
        header = new Headers::Generic(
            data + span.start, static_cast<int>(qMin<qsizetype>(span.nameLength, INT_MAX - 1)));
    }

    const qsizetype valueStart = span.valueStart;
    const qsizetype valueLength = span.end > valueStart ? span.end - valueStart : 0;
    if (span.folded) {
        header->from7BitString(unfoldFieldValue(data + valueStart, static_cast<size_t>(valueLength)));
    } else {
        header->from7BitString(data + qMin(valueStart, head.size()), static_cast<size_t>(valueLength));
    }
    return header;
}

Headers::Base *parseFieldAt(QByteArrayView head, qsizetype pos, qsizetype &end)
{
    FieldSpan span;
    if (!locateFieldAt(head, pos, span)) {
        return nullptr;
    }
    end = span.end;
    return readFieldAt(head, span);
}

QList<Headers::Base *> parseHeaderBlock(const QByteArray &head)
{
    QList<Headers::Base *> result;
    const QByteArrayView fields = QByteArrayView(head).sliced(HeaderParsing::byteOrderMarkLength(head));
    FieldSpan span;
    for (qsizetype pos = 0; pos < fields.size() && locateFieldAt(fields, pos, span); pos = span.end + 1) {
        result.append(readFieldAt(fields, span));
    }
    return result;
}

QByteArray extractFieldValue(const QByteArray &head, const QByteArray &name)
{
    if (head.isEmpty() || name.isEmpty()) {
        return {};
    }
    const qsizetype size = head.size();
    const qsizetype n = name.size();
    qsizetype fieldStart = -1;
    if (size > n && qstrnicmp(head.constData(), name.constData(), n) == 0 && head.at(n) == ':') {
        fieldStart = 0;
    } else {
        // Look for LF + name + ":" ignoring case, one line start at a time.
        qsizetype from = 0;
        while (from < size) {
            const qsizetype lf = head.indexOf('\n', from);
            if (lf < 0 || lf + 1 + n >= size) {
                break;
            }
            if (qstrnicmp(head.constData() + lf + 1, name.constData(), n) == 0 && head.at(lf + 1 + n) == ':') {
                fieldStart = lf + 1;
                break;
            }
            from = lf + 1;
        }
    }
    if (fieldStart < 0) {
        return {};
    }

    qsizetype valueStart = fieldStart + n + 1;
    if (valueStart < size && head.at(valueStart) == ' ') {
        ++valueStart;
    }
    bool folded = false;
    const qsizetype end = findFieldEnd(head, valueStart, folded);
    if (folded) {
        if (valueStart >= end) {
            return {};
        }
        return unfoldFieldValue(head.constData() + valueStart, static_cast<size_t>(end - valueStart));
    }
    if (end <= valueStart) {
        return {};
    }
    return head.mid(valueStart, end - valueStart);
}

namespace HeaderParsing
{

std::unique_ptr<Headers::Base> parseNextHeader(QByteArrayView &head)
{
    qsizetype end = 0;
    std::unique_ptr<Headers::Base> header(parseFieldAt(head, 0, end));
    if (header && end + 1 < head.size()) {
        head = head.sliced(end + 1);
    } else {
        head = QByteArrayView();
    }
    return header;
}

QList<QByteArrayView> splitFields(QByteArrayView head)
{
    QList<QByteArrayView> fields;
    head = head.sliced(byteOrderMarkLength(head));
    FieldSpan span;
    for (qsizetype pos = 0; pos < head.size() && locateFieldAt(head, pos, span); pos = span.end + 1) {
        fields.append(head.sliced(span.start, span.end - span.start));
    }
    return fields;
}

} // namespace HeaderParsing

} // namespace Quorvel
