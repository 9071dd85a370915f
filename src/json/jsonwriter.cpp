// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains JsonWriter, the ordered JSON text writer.

#include "json/jsonwriter_p.h"

namespace Quorvel
{

JsonWriter::JsonWriter(bool indented)
    : m_indented(indented)
{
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
    static const char hex[] = "0123456789abcdef";
    m_out.reserve(m_out.size() + utf8.size() + 2);
    m_out += '"';
    const char *run = utf8.data();
    const char *const end = utf8.data() + utf8.size();
    for (const char *p = run; p != end; ++p) {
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
    m_out += '"';
}

void JsonWriter::string(const QString &text)
{
    beforeValue();
    appendEscaped(text.toUtf8());
}

void JsonWriter::bytes(const QByteArray &bytes)
{
    if (bytes.isValidUtf8()) {
        beforeValue();
        appendEscaped(bytes);
        return;
    }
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
    return std::move(m_out);
}

} // namespace Quorvel
