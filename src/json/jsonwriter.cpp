// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains JsonWriter, the ordered JSON text writer.

#include "json/jsonwriter_p.h"

#include <QIODevice>

#include <algorithm>

namespace Quorvel
{

// Builds JSON text in one byte buffer, working out commas and line breaks from a stack of open
// objects and arrays. Keys and values first pass through beforeValue(), which hands on a full
// buffer and separates the element from its predecessor; strings then go through the escaper. With
// a device, flush() empties the buffer as it fills, and a short write sets a failure flag that is
// never reset. Without one, the text grows until take() moves it out.
JsonWriter::JsonWriter(bool indented, QIODevice *device)
    : m_device(device)
    , m_indented(indented)
{
}

bool JsonWriter::flush()
{
    if (m_device && !m_failed && !m_out.isEmpty()) {
        m_failed = m_device->write(m_out) != m_out.size();
    }
    // Emptied after a failed write too, so a caller that keeps writing does not pile up text.
    if (m_device) {
        m_out.clear(); // keeps its capacity for the next block
    }
    return !m_failed;
}

void JsonWriter::newline()
{
    if (m_indented) {
        m_out += '\n';
        m_out.append(qsizetype(4 * m_empty.size()), ' ');
    }
}

void JsonWriter::beforeValue()
{
    flushIfFull();
    // The value after a key belongs to the key's element, so it gets no comma or line break. In
    // {"a":1,"b":2} the key a clears the empty mark, 1 only consumes m_afterKey, and the key b
    // adds the comma.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_empty.empty()) {
        if (!m_empty.back()) {
            m_out += ',';
        }
        m_empty.back() = false;
        newline();
    }
}

void JsonWriter::beginObject()
{
    beforeValue();
    m_out += '{';
    m_empty.push_back(true);
}

void JsonWriter::endObject()
{
    const bool empty = m_empty.back();
    // Popped before newline(), which indents by stack depth, so the brace lines up with the line
    // that opened the object.
    m_empty.pop_back();
    if (!empty) {
        newline();
    }
    m_out += '}';
}

void JsonWriter::beginArray()
{
    beforeValue();
    m_out += '[';
    m_empty.push_back(true);
}

void JsonWriter::endArray()
{
    const bool empty = m_empty.back();
    m_empty.pop_back();
    if (!empty) {
        newline();
    }
    m_out += ']';
}

void JsonWriter::key(const char *name)
{
    beforeValue();
    appendEscaped(QByteArrayView(name));
    m_out += m_indented ? ": " : ":";
    m_afterKey = true;
}

void JsonWriter::appendEscaped(QByteArrayView utf8)
{
    m_out += '"';
    // Onto a device a slice at a time: an escape never spans two slices.
    const qsizetype slice = m_device ? FlushSize : utf8.size();
    for (qsizetype from = 0; from < utf8.size(); from += slice) {
        appendEscapedRun(utf8.sliced(from, std::min(slice, utf8.size() - from)));
        flushIfFull();
    }
    m_out += '"';
}

void JsonWriter::appendEscapedRun(QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    m_out.reserve(m_out.size() + utf8.size() + 1);
    const char *run = utf8.data();
    const char *const end = utf8.data() + utf8.size();
    for (const char *p = run; p != end; ++p) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and get escaped as
        // control characters.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        m_out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        default: {
            const char escape[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15] };
            m_out.append(escape, sizeof escape);
            break;
        }
        }
    }
    m_out.append(run, end - run);
}

void JsonWriter::string(const QString &text)
{
    beforeValue();
    if (!m_device || text.size() <= FlushSize) {
        appendEscaped(text.toUtf8());
        return;
    }
    // A long text (the decoded text of a large part) is encoded a slice at
    // a time rather than copied whole; a slice never ends between the two
    // halves of a surrogate pair, so the bytes are those of toUtf8().
    m_out += '"';
    for (qsizetype from = 0; from < text.size();) {
        qsizetype length = std::min(FlushSize, text.size() - from);
        if (from + length < text.size() && text.at(from + length - 1).isHighSurrogate()) {
            --length;
        }
        appendEscapedRun(QStringView(text).sliced(from, length).toUtf8());
        flushIfFull();
        from += length;
    }
    m_out += '"';
}

void JsonWriter::bytes(const QByteArray &bytes)
{
    if (bytes.isValidUtf8()) {
        beforeValue();
        appendEscaped(bytes);
        return;
    }
    // beginObject() calls beforeValue() itself; calling it ahead of the branch as well would
    // separate this value twice.
    beginObject();
    key("base64");
    beforeValue();
    appendEscaped(bytes.toBase64());
    endObject();
}

void JsonWriter::stringOrNull(const QString &text)
{
    if (text.isEmpty()) {
        null();
    } else {
        string(text);
    }
}

void JsonWriter::number(qint64 value)
{
    beforeValue();
    m_out += QByteArray::number(value);
}

void JsonWriter::null()
{
    beforeValue();
    m_out += "null";
}

QByteArray JsonWriter::take()
{
    // writeJson() calls flush() after this for the result of the earlier writes.
    return std::move(m_out);
}

} // namespace Quorvel
