// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_JSONWRITER_P_H
#define QUORVEL_JSONWRITER_P_H

// This file contains JsonWriter, which writes JSON text in the order it is
// given, indented or on one line.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace Quorvel
{

// QJsonObject sorts its keys; a document whose keys must come in a
// meaningful order is written with this instead. The caller pairs every
// begin with its end and gives a key before each value in an object.
class JsonWriter
{
public:
    explicit JsonWriter(bool indented);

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

    QByteArray take();

private:
    void beforeValue();
    void newline();
    void appendEscaped(QByteArrayView utf8);

    QByteArray m_out;
    bool m_indented;
    bool m_afterKey = false;
    // For each open object or array, whether it still holds nothing.
    std::vector<bool> m_empty;
};

} // namespace Quorvel

#endif
