// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_JSONWRITER_P_H
#define QUORVEL_JSONWRITER_P_H

// This file contains JsonWriter, which writes JSON text in the order it is
// given, indented or on one line, into memory or onto a device as it goes.

// This file contains JsonWriter, which writes JSON text in the order it is
// given, indented or on one line.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

#include <vector>

namespace Quorvel
{

// QJsonObject sorts its keys; a document whose keys must come in a
// meaningful order is written with this instead. The caller pairs every
// begin with its end and gives a key before each value in an object.
// Given a device, it hands the text on in blocks of about FlushSize bytes as
// it is written, so that a document of any size costs one block of memory;
// a long string is escaped and handed on a slice at a time.
class JsonWriter
{
public:
    static constexpr qsizetype FlushSize = 64 << 10;

    explicit JsonWriter(bool indented, QIODevice *device = nullptr);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(const char *name);

    void string(const QString &text);
    // A string when bytes are UTF-8, which then come back exactly; else
    // {"base64": "..."} holding them.
    void bytes(const QByteArray &bytes);
    // A string, or null for an empty text.
    void stringOrNull(const QString &text);
    void number(qint64 value);
    void null();

    // The text held (all of it without a device).
    QByteArray take();
    // Hands what is held on to the device; false once a write to it failed,
    // after which nothing more is written.
    bool flush();

private:
    void beforeValue();
    void newline();
    void flushIfFull()
    {
        if (m_device && m_out.size() >= FlushSize) {
            flush();
        }
    }
    void appendEscaped(QByteArrayView utf8);
    void appendEscapedRun(QByteArrayView utf8);

    QByteArray m_out;
    QIODevice *m_device;
    bool m_failed = false;
    bool m_indented;
    bool m_afterKey = false;
    // For each open object or array, whether it still holds nothing.
    std::vector<bool> m_empty;
};

} // namespace Quorvel

#endif
