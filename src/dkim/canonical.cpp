// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the cutting of a received message into fields and body,
// and the simple and relaxed canonical forms of RFC 6376 section 3.4.

#include "canonical_p.h"

#include <QtEndian>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace Quorvel
{
namespace Dkim
{

namespace
{

bool isWsp(char c)
{
    return c == ' ' || c == '\t';
}

// Writes n bytes of a body line at o in the relaxed form, o moved past
// them: each blank after a blank dropped, each other blank made a space.
// blankBefore says whether the byte before them was a blank, and then
// whether their last one is. Sixteen bytes at a time where SSE2 is there:
// those with no tab and no two blanks in a row are copied whole.
void relaxLine(const char *in, qsizetype n, char *&o, bool &blankBefore)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i tabs = _mm_cmpeq_epi8(v, tab);
        const unsigned blanks = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, space), tabs)));
        if (!_mm_movemask_epi8(tabs) && !(blanks & ((blanks << 1) | (blankBefore ? 1u : 0u)))) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
            o += 16;
            blankBefore = (blanks >> 15) != 0;
            continue;
        }
        for (qsizetype k = i; k < i + 16; ++k) {
            const bool blank = isWsp(in[k]);
            if (!blank || !blankBefore)
                *o++ = blank ? ' ' : in[k];
            blankBefore = blank;
        }
    }
#endif
    for (; i < n; ++i) {
        const bool blank = isWsp(in[i]);
        if (!blank || !blankBefore)
            *o++ = blank ? ' ' : in[i];
        blankBefore = blank;
    }
}

// The high bit of each byte of word that is zero, and no other bit.
std::uint64_t zeroBytes(std::uint64_t word)
{
    constexpr std::uint64_t lows = 0x7f7f7f7f7f7f7f7fULL;
    return ~(((word & lows) + lows) | word | lows);
}

// Whether the n > 0 bytes at data are changed by the relaxed forms: a tab,
// two blanks in a row, or a blank at the end. Text lines, with single
// spaces between words, and base64 lines are not, and are copied whole.
bool needsRelaxing(const char *data, qsizetype n)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    if (isWsp(data[n - 1]))
        return true;
    std::uint64_t before = 0; // the spaces of the word before, at its top byte
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t word = qFromLittleEndian<quint64>(data + i);
        const std::uint64_t spaces = zeroBytes(word ^ (ones * ' '));
        if (zeroBytes(word ^ (ones * '\t')) || (spaces & ((spaces << 8) | before)))
            return true;
        before = spaces >> 56;
    }
    bool blank = before != 0;
    for (; i < n; ++i) {
        if (data[i] == '\t' || (data[i] == ' ' && blank))
            return true;
        blank = data[i] == ' ';
    }
    return false;
}

// The first byte at or after from (a line's start) that may make a line of
// body differ from its canonical forms, or the size: a tab, a blank before
// a blank or a line end, a LF without CR, a blank that ends the body. The
// lines before it are their own forms (most lines of most mail are), and
// are hashed where they stand. lineStart receives the start of the line
// that holds the change. Sixteen bytes at a time where SSE2 is there
// (every x86-64), the rest one by one.
qsizetype firstChange(QByteArrayView body, qsizetype from, qsizetype &lineStart)
{
    lineStart = from;
    const char *data = body.data();
    const qsizetype size = body.size();
    qsizetype i = from;
    char previous = from > 0 ? data[from - 1] : 0;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // Bit 0: the byte before the block is a blank, a CR.
    unsigned spaceBefore = previous == ' ' ? 1 : 0;
    unsigned crBefore = previous == '\r' ? 1 : 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const unsigned spaces = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
        const unsigned crs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const unsigned changes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab)))
            | ((spaces | crs | lfs) & ((spaces << 1) | spaceBefore)) | (lfs & ~((crs << 1) | crBefore));
        if (changes) {
            const unsigned at = qCountTrailingZeroBits(changes);
            const unsigned lfsBefore = lfs & ((1u << at) - 1);
            if (lfsBefore)
                lineStart = i + 32 - qCountLeadingZeroBits(lfsBefore);
            return i + at;
        }
        if (lfs)
            lineStart = i + 32 - qCountLeadingZeroBits(lfs);
        spaceBefore = spaces >> 15;
        crBefore = crs >> 15;
    }
    if (i > from)
        previous = data[i - 1];
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '\t' || (previous == ' ' && (c == ' ' || c == '\r' || c == '\n')) || (c == '\n' && previous != '\r'))
            return i;
        if (c == '\n')
            lineStart = i + 1;
        previous = c;
    }
    return previous == ' ' ? size - 1 : size;
}

// The offset of the LF at or after from, or the size.
qsizetype nextLf(QByteArrayView v, qsizetype from)
{
    if (from >= v.size())
        return v.size();
    const char *hit = static_cast<const char *>(memchr(v.data() + from, '\n', size_t(v.size() - from)));
    return hit ? hit - v.data() : v.size();
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Collects small pieces so that the sink (a hash) is called with large ones.
class BodySink
{
public:
    BodySink(qint64 limit, const std::function<void(const char *, size_t)> &sink)
        : m_limit(limit)
        , m_sink(sink)
    {
    }
    void write(const char *data, qsizetype size)
    {
        m_total += size;
        if (m_limit >= 0) {
            const qint64 room = m_limit - m_passed;
            if (room <= 0)
                return;
            if (size > room)
                size = qsizetype(room);
        }
        m_passed += size;
        if (m_used + size > Chunk)
            flush();
        if (size >= Chunk) {
            m_sink(data, size_t(size));
        } else {
            std::memcpy(m_buffer + m_used, data, size_t(size));
            m_used += size;
        }
    }
    /// Room for n bytes (at most Chunk) at the end of the buffer, to be
    /// written there and then committed.
    char *room(qsizetype n)
    {
        if (m_used + n > Chunk)
            flush();
        return m_buffer + m_used;
    }
    /// Takes the n bytes written at room(), as write() would.
    void commit(qsizetype n)
    {
        m_total += n;
        if (m_limit >= 0) {
            const qint64 left = m_limit - m_passed;
            n = left <= 0 ? 0 : qsizetype(qMin<qint64>(left, n));
        }
        m_passed += n;
        m_used += n;
    }
    /// Hands size bytes that stay where they are straight to the sink,
    /// after what the buffer holds.
    void pass(const char *data, qsizetype size)
    {
        flush();
        m_total += size;
        if (m_limit >= 0)
            size = qsizetype(qBound<qint64>(0, m_limit - m_passed, size));
        m_passed += size;
        if (size > 0)
            m_sink(data, size_t(size));
    }
    void flush()
    {
        if (m_used > 0)
            m_sink(m_buffer, size_t(m_used));
        m_used = 0;
    }
    qint64 total() const
    {
        return m_total;
    }

private:
    static constexpr qsizetype Chunk = 16384;
    char m_buffer[Chunk];
    qsizetype m_used = 0;
    qint64 m_limit;
    qint64 m_passed = 0;
    qint64 m_total = 0;
    const std::function<void(const char *, size_t)> &m_sink;
};

} // namespace

qsizetype RawMessage::countNamed(QByteArrayView name) const
{
    if (fields.size() > IndexedFields)
        return byName.value(name.toByteArray().toLower()).size();
    qsizetype count = 0;
    for (const RawField &field : fields)
        count += equalsIgnoringCase(field.name, name) ? 1 : 0;
    return count;
}

RawMessage splitMessage(QByteArrayView message)
{
    RawMessage raw;
    raw.fields.reserve(32);
    const qsizetype size = message.size();
    qsizetype pos = 0;
    const qsizetype firstLf = nextLf(message, 0);
    raw.crlf = firstLf < size && firstLf > 0 && message[firstLf - 1] == '\r';
    if (message.startsWith("From "))
        pos = firstLf < size ? firstLf + 1 : size;
    qsizetype fieldStart = -1;
    qsizetype fieldEnd = -1;
    auto closeField = [&]() {
        if (fieldStart < 0)
            return;
        const QByteArrayView text = message.sliced(fieldStart, fieldEnd - fieldStart);
        const char *colon = static_cast<const char *>(text.isEmpty() ? nullptr : memchr(text.data(), ':', size_t(text.size())));
        QByteArrayView name;
        if (colon) {
            qsizetype n = colon - text.data();
            while (n > 0 && isWsp(text[n - 1]))
                --n;
            name = text.first(n);
        }
        raw.fields.append(RawField { name, text });
        fieldStart = -1;
    };
    while (pos < size) {
        const qsizetype lf = nextLf(message, pos);
        qsizetype lineEnd = lf;
        if (lineEnd > pos && lf < size && message[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd == pos) {
            // The empty line: the body follows it.
            closeField();
            raw.body = lf < size ? message.sliced(lf + 1) : QByteArrayView();
            raw.index();
            return raw;
        }
        if (isWsp(message[pos]) && fieldStart >= 0) {
            fieldEnd = lineEnd;
        } else {
            closeField();
            fieldStart = pos;
            fieldEnd = lineEnd;
        }
        pos = lf < size ? lf + 1 : size;
    }
    closeField();
    raw.index();
    return raw;
}

void RawMessage::index()
{
    if (fields.size() <= IndexedFields)
        return;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (!fields[i].name.isEmpty())
            byName[fields[i].name.toByteArray().toLower()].append(int(i));
    }
}

void appendCanonicalField(QByteArray &out, QByteArrayView field, bool relaxed, bool withLineEnd)
{
    const qsizetype size = field.size();
    if (!relaxed) {
        // As received, with every bare LF of the folding made CRLF.
        qsizetype pos = 0;
        while (pos < size) {
            const qsizetype lf = nextLf(field, pos);
            if (lf == size) {
                out.append(field.data() + pos, size - pos);
                break;
            }
            qsizetype end = lf;
            if (end > pos && field[end - 1] == '\r')
                --end;
            out.append(field.data() + pos, end - pos);
            out.append("\r\n", 2);
            pos = lf + 1;
        }
    } else {
        const char *colon = size ? static_cast<const char *>(memchr(field.data(), ':', size_t(size))) : nullptr;
        const qsizetype colonAt = colon ? colon - field.data() : size;
        qsizetype nameEnd = colonAt;
        while (nameEnd > 0 && (isWsp(field[nameEnd - 1]) || field[nameEnd - 1] == '\r' || field[nameEnd - 1] == '\n'))
            --nameEnd;
        // Written in place: the form is never longer than the field and its colon.
        const qsizetype old = out.size();
        out.resize(old + size + 1);
        char *o = out.data() + old;
        for (qsizetype i = 0; i < nameEnd; ++i)
            *o++ = lower(field[i]);
        if (colon) {
            *o++ = ':';
            // The value unfolded, runs of blanks made one space, blanks at
            // both ends dropped; one line of the folding at a time, each
            // copied whole when it has nothing to change.
            bool pendingSpace = false;
            bool any = false;
            qsizetype pos = colonAt + 1;
            while (pos < size) {
                const qsizetype lf = nextLf(field, pos);
                qsizetype end = lf;
                if (lf < size && end > pos && field[end - 1] == '\r')
                    --end;
                qsizetype i = pos;
                while (i < end && isWsp(field[i]))
                    ++i;
                pendingSpace = pendingSpace || i > pos;
                if (i < end && !needsRelaxing(field.data() + i, end - i)) {
                    if (pendingSpace && any)
                        *o++ = ' ';
                    std::memcpy(o, field.data() + i, size_t(end - i));
                    o += end - i;
                    pendingSpace = false;
                    any = true;
                } else {
                    for (; i < end; ++i) {
                        const char c = field[i];
                        if (isWsp(c)) {
                            pendingSpace = true;
                            continue;
                        }
                        if (pendingSpace && any)
                            *o++ = ' ';
                        pendingSpace = false;
                        any = true;
                        *o++ = c;
                    }
                }
                pos = lf < size ? lf + 1 : size;
            }
        }
        out.truncate(o - out.constData());
    }
    if (withLineEnd)
        out.append("\r\n", 2);
}

qint64 canonicalizeBody(QByteArrayView body, bool relaxed, qint64 limit,
    const std::function<void(const char *, size_t)> &sink)
{
    BodySink out(limit, sink);
    const qsizetype size = body.size();
    qsizetype pos = 0;
    qint64 pendingEmpty = 0;
    // Empty lines count only when a line with text follows them; a body
    // whose last line has no line end adds nothing for it.
    auto startLine = [&]() {
        for (; pendingEmpty > 0; --pendingEmpty)
            out.write("\r\n", 2);
    };
    while (pos < size) {
        // The whole lines before the next change go as they stand, but for
        // their empty lines at the end, which wait for a line with text.
        qsizetype lineStart = pos;
        const qsizetype change = firstChange(body, pos, lineStart);
        const qsizetype stretch = change < size ? lineStart : size;
        if (stretch > pos) {
            qsizetype end = stretch;
            qint64 empty = 0;
            while (end - pos >= 2 && body[end - 1] == '\n' && (end - 2 == pos || body[end - 3] == '\n')) {
                end -= 2;
                ++empty;
            }
            if (end > pos) {
                startLine();
                out.pass(body.data() + pos, end - pos);
                if (body[end - 1] != '\n')
                    out.write("\r\n", 2); // the last line, which has no line end
            }
            pendingEmpty += empty;
            pos = stretch;
            if (pos == size)
                break;
        }
        // The line with the change, byte by byte.
        const qsizetype lf = nextLf(body, pos);
        qsizetype end = lf;
        if (lf < size && end > pos && body[end - 1] == '\r')
            --end;
        const char *data = body.data() + pos;
        const qsizetype length = end - pos;
        bool written = false;
        if (!relaxed) {
            if (length > 0) {
                startLine();
                out.write(data, length);
                written = true;
            }
        } else {
            // Runs of blanks become one space, those at the end none.
            qsizetype i = 0;
            while (i < length && isWsp(data[i]))
                ++i;
            qsizetype e = length;
            while (e > i && isWsp(data[e - 1]))
                --e;
            if (e > i) {
                startLine();
                written = true;
                if (i > 0)
                    out.write(" ", 1);
                // From data[i], which is no blank, to e, which ends with none.
                // Straight into the sink's buffer, in pieces that fit.
                constexpr qsizetype Piece = 8192;
                bool blankBefore = false;
                for (qsizetype from = i; from < e; from += Piece) {
                    const qsizetype n = qMin(Piece, e - from);
                    char *const start = out.room(n);
                    char *o = start;
                    relaxLine(data + from, n, o, blankBefore);
                    out.commit(o - start);
                }
            }
        }
        if (written)
            out.write("\r\n", 2);
        else if (lf < size)
            ++pendingEmpty;
        pos = lf < size ? lf + 1 : size;
    }
    if (!relaxed && out.total() == 0)
        out.write("\r\n", 2);
    out.flush();
    return out.total();
}

} // namespace Dkim
} // namespace Quorvel
