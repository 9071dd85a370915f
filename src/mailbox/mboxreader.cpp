// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains MboxReader: an mbox split into messages, read as a
// stream in large reads or in place in memory, with the separators found
// sixteen bytes at a time.

#include <quorvel/mailboxes.h>

#include "util/sharedbytes_p.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Quorvel
{

namespace
{

// Large reads keep the cost of the device calls far below the cost of
// looking at the bytes; the buffer grows past this only for a message that
// is larger.
constexpr qsizetype ReadSize = 1 << 20;
constexpr qsizetype MinReadSize = 64 << 10;

constexpr char FromPrefix[] = "From ";
constexpr qsizetype FromSize = 5;

// A Content-Length is trusted only up to this many digits, so that the sum
// with an offset cannot overflow.
constexpr int MaxLengthDigits = 15;

bool startsWithFrom(const char *p)
{
    return std::memcmp(p, FromPrefix, FromSize) == 0;
}

// The first separator ("From " right after a LF) that begins in [from, to)
// of the size bytes at data, or -1. from is at least 1 (the byte before it is
// looked at); a separator must fit whole, so one that would begin in the last
// four bytes is none (a caller that can read more stops short of them).
qsizetype separatorIn(const char *data, qsizetype size, qsizetype from, qsizetype to)
{
    const qsizetype limit = std::min(to, size - (FromSize - 1));
    qsizetype lf = from - 1; // where the LF before the next candidate may be
#ifdef __SSE2__
    // Sixteen places at once for a LF followed by 'F': in Base64 and text an
    // 'F' (or a LF) comes every few dozen bytes, which would cost a memchr()
    // call each, but a line that begins with 'F' is rare.
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const __m128i effs = _mm_set1_epi8('F');
    for (; lf + 17 <= limit; lf += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + lf));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + lf + 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lineFeeds), _mm_cmpeq_epi8(next, effs))));
        for (; mask != 0; mask &= mask - 1) {
            const qsizetype p = lf + 1 + qsizetype(__builtin_ctz(mask));
            if (startsWithFrom(data + p)) {
                return p;
            }
        }
    }
#endif
    for (qsizetype pos = lf + 1; pos < limit;) {
        const void *hit = std::memchr(data + pos, 'F', size_t(limit - pos));
        if (!hit) {
            break;
        }
        const qsizetype f = static_cast<const char *>(hit) - data;
        if (data[f - 1] == '\n' && startsWithFrom(data + f)) {
            return f;
        }
        pos = f + 1;
    }
    return -1;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The value of a "Content-Length:" line [begin, end) (its line end may be
// included), or -1 when the line is no such field or its value no plain
// decimal number.
qint64 contentLengthOf(const char *begin, const char *end)
{
    static constexpr char Name[] = "content-length:";
    constexpr qsizetype NameSize = sizeof(Name) - 1;
    if (end - begin < NameSize) {
        return -1;
    }
    for (qsizetype i = 0; i < NameSize; ++i) {
        if (lowerAscii(begin[i]) != Name[i]) {
            return -1;
        }
    }
    const char *p = begin + NameSize;
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    qint64 value = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (++digits > MaxLengthDigits) {
            return -1;
        }
        value = value * 10 + (*p - '0');
        ++p;
    }
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
        ++p;
    }
    return digits > 0 && p == end ? value : -1;
}

// Whether the size bytes at p, the last of the stream when atEnd, are the
// end of the stream or a "From " line, after at most one line end: where an
// honest Content-Length ends.
bool separatorOrEnd(const char *p, qsizetype size, bool atEnd)
{
    for (qsizetype skip = 0; skip <= 2; ++skip) {
        if (skip == 1 && (size < 1 || p[0] != '\n')) {
            continue;
        }
        if (skip == 2 && (size < 2 || p[0] != '\r' || p[1] != '\n')) {
            continue;
        }
        if (size == skip) {
            return atEnd;
        }
        if (size - skip >= FromSize && startsWithFrom(p + skip)) {
            return true;
        }
    }
    return false;
}

// data with one '>' taken from each line that begins with '>'s followed by
// "From " (the mboxrd quoting); data itself when it has none.
QByteArray unquoteMboxrd(const QByteArray &data)
{
    const char *const begin = data.constData();
    const char *const end = begin + data.size();
    QByteArray result;
    const char *copied = begin;
    for (const char *p = begin; p < end;) {
        const void *hit = std::memchr(p, '>', size_t(end - p));
        if (!hit) {
            break;
        }
        const char *quote = static_cast<const char *>(hit);
        p = quote + 1;
        if (quote != begin && quote[-1] != '\n') {
            continue;
        }
        const char *q = quote;
        while (q < end && *q == '>') {
            ++q;
        }
        p = q;
        if (end - q < FromSize || !startsWithFrom(q)) {
            continue;
        }
        if (result.isNull()) {
            result.reserve(data.size() - 1);
        }
        result.append(copied, quote - copied);
        copied = quote + 1;
    }
    if (result.isNull()) {
        return data;
    }
    result.append(copied, end - copied);
    return result;
}

} // namespace

class MboxReaderPrivate
{
public:
    MboxReaderPrivate(QIODevice *device, MboxReader::Options options)
        : device(device)
        , options(options)
    {
    }

    // Finds the next message, leaving its bounds in the members below;
    // false at the end or on an error.
    bool findNext();
    // Finds where the first message begins: where reading began, which must
    // be a "From " line, or the first separator after the start offset.
    // False when there is none, or on an error.
    bool begin();
    // Reads one more block; false at the end of the stream or on an error.
    bool fill();
    // Makes sure the buffer holds the bytes up to file offset `until`, or
    // all there are; false only on a read error.
    bool fillTo(qint64 until);
    // The end of the message that begins at messageStart when it trusts
    // its Content-Length, or -1.
    qint64 contentLengthEnd(qint64 messageStart);
    // The offset of the first separator ("From " at a line start) at or
    // after from and before before (negative for no such bound); before, or
    // the end of the stream, when there is none; -1 on a read error.
    qint64 findSeparator(qint64 from, qint64 before = -1);
    void fail(const QString &text);
    MboxMessage take(bool shared);

    const char *at(qint64 offset) const { return buffer.constData() + (offset - base); }
    qint64 end() const { return base + buffer.size(); }

    std::unique_ptr<QFile> ownedFile;
    QIODevice *device; ///< null for an mbox in memory, which is all in buffer
    bool inMemory = false;
    MboxReader::Options options;
    QByteArray buffer;
    qint64 base = 0; ///< stream offset of buffer[0]
    qint64 position = 0; ///< stream offset of the next "From " line
    qint64 bytesRead = 0; ///< from the device; in memory, see MboxReader::bytesRead()
    qint64 firstSeparator = 0; ///< where the first message's From line begins
    qint64 startOffset = -1;
    qint64 endOffset = -1;
    qint64 maxMessageSize = -1;
    qint64 sizeAtStart = -1; ///< a file's size when reading began
    bool eof = false;
    bool started = false;
    bool done = false;
    QString error;

    // The message found last by findNext().
    qint64 fromLineOffset = 0;
    qint64 messageStart = 0;
    qint64 messageEnd = 0;
    qint64 fromLineEnd = 0; ///< end of the From line's text, before CR LF
    // The message being looked through is larger than maxMessageSize: the
    // buffer keeps only the bytes where a separator may begin, and its From
    // line is kept here.
    bool skipping = false;
    // The first separator of a range that begins inside the mbox is being
    // looked for: bytes before the search point are not kept either.
    bool seekingStart = false;
    qint64 skipKeepFrom = 0; ///< while skipping or seeking the start, the first byte still needed
    QByteArray skippedFromLine;

    // A Content-Length that ran past the end of the stream: if no separator
    // follows either, the last message was cut short.
    bool lengthPastEnd = false;
    qint64 lengthClaimed = 0;
    qint64 lengthBodyStart = 0;
    QString pendingError; ///< reported by the call after the message it concerns
};

void MboxReaderPrivate::fail(const QString &text)
{
    error = text;
    done = true;
}

bool MboxReaderPrivate::fill()
{
    if (eof) {
        return false;
    }
    // Bytes before the next From line are no longer needed. Messages handed
    // out may still share the buffer; then the rest moves to a new one, else
    // it moves to the front of this one.
    const qint64 keepFrom = std::min(skipping || seekingStart ? skipKeepFrom : position, end());
    const qsizetype dropped = qsizetype(keepFrom - base);
    const qsizetype kept = buffer.size() - dropped;
    qsizetype readSize = ReadSize;
    if (endOffset >= 0) {
        // Near its end offset the reader needs only the rest of one message:
        // read what is left before that offset, then pieces that grow with
        // what was read past it.
        const qint64 left = endOffset - end();
        readSize = qsizetype(std::clamp<qint64>(left > 0 ? left : -left, MinReadSize, ReadSize));
    }
    const qsizetype wanted = kept + readSize;
    if (!buffer.isDetached() || buffer.capacity() < wanted) {
        QByteArray fresh;
        // Geometric growth: a message read in many blocks is copied a
        // bounded number of times per byte.
        fresh.reserve(std::max(wanted, kept < ReadSize ? wanted : 2 * kept));
        fresh.append(buffer.constData() + dropped, kept);
        buffer = std::move(fresh);
    } else if (dropped > 0) {
        std::memmove(buffer.data(), buffer.constData() + dropped, size_t(kept));
        buffer.resize(kept);
    }
    base = keepFrom;
    for (;;) {
        buffer.resize(kept + readSize);
        const qint64 got = device->read(buffer.data() + kept, readSize);
        if (got < 0) {
            buffer.resize(kept);
            eof = true;
            fail(QStringLiteral("cannot read the mbox at byte %1: %2").arg(end()).arg(device->errorString()));
            return false;
        }
        buffer.resize(kept + qsizetype(got));
        if (got > 0) {
            bytesRead += got;
            return true;
        }
        // A socket or process may have nothing yet without being at its end.
        if (!device->isSequential() || !device->waitForReadyRead(-1)) {
            eof = true;
            // A file that ends before the size it had is being cut short
            // (a mail program compacting it): what is left is not the mbox.
            if (sizeAtStart >= 0 && end() < sizeAtStart) {
                fail(QStringLiteral("the file shrank while it was read (from %1 to %2 bytes)")
                         .arg(sizeAtStart)
                         .arg(end()));
            }
            return false;
        }
    }
}

bool MboxReaderPrivate::fillTo(qint64 until)
{
    while (end() < until && fill()) {
    }
    return !done;
}

qint64 MboxReaderPrivate::findSeparator(qint64 from, qint64 before)
{
    qint64 searched = from;
    for (;;) {
        // Until the stream ends, a "From " that may run on past the buffer
        // is looked at again once the rest of it is read.
        qint64 to = eof ? end() : end() - (FromSize - 1);
        if (before >= 0) {
            to = std::min(to, before);
        }
        if (searched < to) {
            // searched - 1 is in the buffer: the message's From line (or,
            // seeking the start, the byte before the offset) is kept.
            const qsizetype hit = separatorIn(buffer.constData(), buffer.size(), qsizetype(searched - base),
                qsizetype(to - base));
            if (hit >= 0) {
                return base + hit;
            }
            searched = to;
        }
        if (before >= 0 && searched >= before) {
            return before;
        }
        if (eof) {
            return end();
        }
        if (seekingStart) {
            skipKeepFrom = std::max<qint64>(searched - 1, base);
        } else if (maxMessageSize >= 0 && searched - messageStart > maxMessageSize) {
            // Too large to be given: read on to the next separator keeping
            // only the byte before the search point (a separator follows a
            // LF), so that memory stays bounded however long it runs.
            if (!skipping) {
                skipping = true;
                skippedFromLine = QByteArray(at(fromLineOffset), qsizetype(fromLineEnd - fromLineOffset));
            }
            skipKeepFrom = std::max<qint64>(searched - 1, base);
        }
        if (!fill()) {
            return done ? -1 : end();
        }
    }
}

qint64 MboxReaderPrivate::contentLengthEnd(qint64 messageStart)
{
    // Walk the head line by line up to its empty line; heads are small, so
    // this costs little next to the search through the body.
    qint64 lineStart = messageStart;
    qint64 length = -1;
    for (;;) {
        if (!fillTo(lineStart + 2)) {
            return -1;
        }
        if (lineStart >= end()) {
            return -1;
        }
        const char *line = at(lineStart);
        if (*line == '\n') {
            lineStart += 1;
            break;
        }
        if (*line == '\r' && lineStart + 1 < end() && line[1] == '\n') {
            lineStart += 2;
            break;
        }
        qint64 lineEnd = -1;
        for (qint64 from = lineStart;;) {
            const void *hit = std::memchr(at(from), '\n', size_t(end() - from));
            if (hit) {
                lineEnd = from + (static_cast<const char *>(hit) - at(from)) + 1;
                break;
            }
            from = end();
            if (!fill()) {
                break;
            }
        }
        if (lineEnd < 0) {
            return -1; // the stream ends inside the head (or cannot be read)
        }
        line = at(lineStart);
        if (lineEnd - lineStart >= FromSize && startsWithFrom(line)) {
            return -1; // a separator before the empty line: no body to measure
        }
        const qint64 value = contentLengthOf(line, at(lineEnd));
        if (value >= 0) {
            length = value;
        }
        lineStart = lineEnd;
    }
    if (length < 0) {
        return -1;
    }
    if (maxMessageSize >= 0 && lineStart + length - messageStart > maxMessageSize) {
        // Not read up to where it claims to end: a message that large is
        // looked through for its separator instead, in bounded memory.
        return -1;
    }
    const qint64 bodyEnd = lineStart + length;
    constexpr qsizetype ProbeSize = 2 + FromSize;
    if (bodyEnd + ProbeSize > end() && !eof && !device->isSequential()) {
        // Look at the bytes where the length ends before reading up to
        // there: a lying length of many gigabytes must not make the reader
        // hold the rest of the file.
        const qint64 resume = device->pos();
        const qint64 target = bodyEnd;
        if (target > device->size()) {
            lengthPastEnd = true;
            lengthClaimed = length;
            lengthBodyStart = lineStart;
            return -1;
        }
        QByteArray probe;
        if (device->seek(target)) {
            probe = device->read(ProbeSize);
        }
        if (!device->seek(resume)) {
            fail(QStringLiteral("cannot read the mbox at byte %1: %2").arg(end()).arg(device->errorString()));
            return -1;
        }
        if (!separatorOrEnd(probe.constData(), probe.size(), probe.size() < ProbeSize)) {
            return -1;
        }
    }
    if (!fillTo(bodyEnd + ProbeSize)) {
        return -1;
    }
    if (bodyEnd > end()) {
        lengthPastEnd = true;
        lengthClaimed = length;
        lengthBodyStart = lineStart;
        return -1;
    }
    return separatorOrEnd(at(bodyEnd), qsizetype(end() - bodyEnd), eof) ? bodyEnd : -1;
}

bool MboxReaderPrivate::begin()
{
    if (startOffset <= position) {
        if (!fillTo(position + FromSize)) {
            return false;
        }
        if (position >= end()) {
            done = true;
            return false; // an empty mbox holds no message
        }
        if (end() - position < FromSize || !startsWithFrom(at(position))) {
            fail(QStringLiteral("not an mbox: it does not begin with a \"From \" line"));
            return false;
        }
        firstSeparator = position;
        return true;
    }
    // A range that begins inside the mbox: its first message is the first
    // "From " line that begins at or after the start offset, which needs
    // the byte before the offset. A file is read from there on; a stream is
    // read through to there.
    if (device && !device->isSequential()) {
        if (startOffset - 1 >= device->size()) {
            done = true;
            return false;
        }
        if (!device->seek(startOffset - 1)) {
            fail(QStringLiteral("cannot read the mbox at byte %1: %2").arg(startOffset - 1).arg(device->errorString()));
            return false;
        }
        base = position = startOffset - 1;
    }
    seekingStart = true;
    skipKeepFrom = startOffset - 1;
    if (!fillTo(startOffset)) {
        return false;
    }
    // The search ends at the end offset: a range that lies inside one large
    // message costs its own bytes only.
    const qint64 separator = startOffset <= end() ? findSeparator(startOffset, endOffset) : end();
    seekingStart = false;
    if (separator < 0) {
        return false;
    }
    if (separator >= end() || (endOffset >= 0 && separator >= endOffset)) {
        done = true;
        return false;
    }
    position = firstSeparator = separator;
    return true;
}

bool MboxReaderPrivate::findNext()
{
    if (done) {
        return false;
    }
    if (!pendingError.isEmpty()) {
        fail(pendingError);
        return false;
    }
    if (!started) {
        started = true;
        if (!begin()) {
            return false;
        }
    }
    if (endOffset >= 0 && position >= endOffset) {
        done = true;
        return false;
    }
    if (position >= end() && !fillTo(position + 1)) {
        return false;
    }
    if (position >= end()) {
        done = true;
        return false;
    }
    // The From line.
    qint64 lineEnd = -1;
    for (qint64 from = position;;) {
        if (const void *hit = std::memchr(at(from), '\n', size_t(end() - from))) {
            lineEnd = from + (static_cast<const char *>(hit) - at(from));
            break;
        }
        from = end();
        if (!fill()) {
            if (!done) {
                fail(QStringLiteral("the mbox ends inside the \"From \" line at byte %1").arg(position));
            }
            return false;
        }
    }
    skipping = false;
    skippedFromLine.clear();
    fromLineOffset = position;
    fromLineEnd = lineEnd > position && at(lineEnd)[-1] == '\r' ? lineEnd - 1 : lineEnd;
    messageStart = lineEnd + 1;

    lengthPastEnd = false;
    if (options & MboxReader::TrustContentLength) {
        const qint64 bodyEnd = contentLengthEnd(messageStart);
        if (done) {
            return false;
        }
        if (bodyEnd >= 0) {
            messageEnd = bodyEnd;
            position = bodyEnd;
            // Step over the line end before the next From line, if any.
            if (position < end() && at(position)[0] == '\n') {
                position += 1;
            } else if (end() - position >= 2 && std::memcmp(at(position), "\r\n", 2) == 0) {
                position += 2;
            }
            return true;
        }
    }

    const qint64 separator = findSeparator(messageStart);
    if (separator < 0) {
        return false;
    }
    messageEnd = separator;
    position = separator;
    if (lengthPastEnd && separator >= end() && eof) {
        pendingError = QStringLiteral("the mbox is cut short: the message at byte %1 has a Content-Length of %2 "
                                      "bytes, but only %3 follow its head")
                           .arg(fromLineOffset)
                           .arg(lengthClaimed)
                           .arg(end() - lengthBodyStart);
    }
    return true;
}

MboxMessage MboxReaderPrivate::take(bool shared)
{
    MboxMessage message;
    message.fromLineOffset = fromLineOffset;
    message.offset = messageStart;
    message.length = messageEnd - messageStart;
    if (skipping) {
        message.fromLine = skippedFromLine;
        skipping = false;
        return message; // too large: no data
    }
    const qsizetype fromLineSize = qsizetype(fromLineEnd - fromLineOffset);
    // In memory, a batch's From lines point into it as its data does.
    message.fromLine = shared && inMemory ? QByteArray::fromRawData(at(fromLineOffset), fromLineSize)
                                          : QByteArray(at(fromLineOffset), fromLineSize);
    if (maxMessageSize >= 0 && message.length > maxMessageSize) {
        return message;
    }
    if (shared && inMemory) {
        message.data = QByteArray::fromRawData(at(messageStart), qsizetype(message.length));
    } else if (shared) {
        message.data = sharedSlice(buffer, qsizetype(messageStart - base), qsizetype(message.length));
    } else {
        message.data = QByteArray(at(messageStart), qsizetype(message.length));
    }
    if (options & MboxReader::Mboxrd) {
        message.data = unquoteMboxrd(message.data);
    }
    return message;
}

MboxReader::MboxReader(QIODevice *device, Options options)
    : d_ptr(std::make_unique<MboxReaderPrivate>(device, options))
{
    if (!device || !device->isReadable()) {
        d_ptr->fail(QStringLiteral("cannot read the mbox: the device is not open for reading"));
    } else if (!device->isSequential()) {
        // Offsets are the device's own positions.
        d_ptr->base = d_ptr->position = device->pos();
        d_ptr->sizeAtStart = device->size();
    }
}

MboxReader::MboxReader(const QString &path, Options options)
    : d_ptr(std::make_unique<MboxReaderPrivate>(nullptr, options))
{
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: the reader's own large reads go straight to the file.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        d_ptr->fail(QStringLiteral("cannot open '%1': %2").arg(path, file->errorString()));
    }
    d_ptr->device = file.get();
    d_ptr->sizeAtStart = file->isOpen() ? file->size() : -1;
    d_ptr->ownedFile = std::move(file);
}

MboxReader::MboxReader(const uchar *data, qint64 size, Options options)
    : d_ptr(std::make_unique<MboxReaderPrivate>(nullptr, options))
{
    d_ptr->inMemory = true;
    d_ptr->eof = true; // everything there is is in the buffer
    if ((!data && size != 0) || size < 0 || quint64(size) > quint64(std::numeric_limits<qsizetype>::max())) {
        d_ptr->fail(QStringLiteral("cannot read the mbox: a null pointer or a negative size was given"));
        return;
    }
    d_ptr->buffer = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

MboxReader::~MboxReader() = default;

bool MboxReader::readNext(MboxMessage &message)
{
    if (!d_ptr->findNext()) {
        return false;
    }
    message = d_ptr->take(false);
    return true;
}

bool MboxReader::readBatch(QList<MboxMessage> &messages, qsizetype maxBytes)
{
    messages.clear();
    qsizetype total = 0;
    while (total < maxBytes || messages.isEmpty()) {
        if (!d_ptr->findNext()) {
            break;
        }
        messages.append(d_ptr->take(true));
        total += messages.constLast().data.size();
    }
    return !messages.isEmpty();
}

void MboxReader::setMaxMessageSize(qint64 bytes)
{
    d_ptr->maxMessageSize = bytes;
}

qint64 MboxReader::maxMessageSize() const
{
    return d_ptr->maxMessageSize;
}

void MboxReader::setEndOffset(qint64 offset)
{
    d_ptr->endOffset = offset;
}

void MboxReader::setStartOffset(qint64 offset)
{
    d_ptr->startOffset = offset;
}

bool MboxReader::atEnd() const
{
    return d_ptr->done;
}

bool MboxReader::hasError() const
{
    return !d_ptr->error.isEmpty();
}

QString MboxReader::errorString() const
{
    return d_ptr->error;
}

qint64 MboxReader::bytesRead() const
{
    if (d_ptr->inMemory) {
        return d_ptr->position - d_ptr->firstSeparator;
    }
    return d_ptr->bytesRead;
}

} // namespace Quorvel
