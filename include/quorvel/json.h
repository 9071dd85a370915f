// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_JSON_H
#define QUORVEL_JSON_H

// This file contains toJson() and writeJson(), the JSON form of a content
// tree, and their options. The keys are described in docs/json-schema.md.

// This file contains toJson(), the JSON form of a content tree, and its
// options. The keys are described in docs/json-schema.md.

#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QSharedDataPointer>
#include <QString>

class QIODevice;

namespace Quorvel
{

class Content;
class JsonOptionsPrivate;

/// The version of the JSON form, written as its "schema" key. It grows when
/// a key changes meaning or goes; new keys may be added within a version.
inline constexpr int JsonSchemaVersion = 1;

/// What toJson() writes. Implicitly shared.
class QUORVEL_EXPORT JsonOptions
{
public:
    /// Indented, without decoded text, without source and mailbox offset.
    JsonOptions();
    JsonOptions(const JsonOptions &other);
    JsonOptions &operator=(const JsonOptions &other);
    ~JsonOptions();

    /// Whether each text leaf carries its decoded text ("text"). Off by
    /// default: decoding costs time and memory in proportion to the text,
    /// and leaves the body of each text node held decoded.
    bool includeText() const;
    /// See includeText().
    void setIncludeText(bool include);

    /// Whether the document is indented (four spaces a level, as
    /// QJsonDocument::Indented) or on one line (for JSON Lines). Indented by
    /// default.
    bool indented() const;
    /// See indented().
    void setIndented(bool indented);

    /// Where the message came from (a file name, a mailbox and so on),
    /// written as "source"; null (the default) writes null.
    QString source() const;
    /// See source().
    void setSource(const QString &source);

    /// The byte offset of the message in its mailbox, written as
    /// "mailboxOffset"; -1 (the default) writes null.
    qint64 mailboxOffset() const;
    /// See mailboxOffset().
    void setMailboxOffset(qint64 offset);

private:
    QSharedDataPointer<JsonOptionsPrivate> d;
};

/// The JSON document (UTF-8) of node and every node below it:
/// {"schema", "message", "source", "mailboxOffset"}, the node in "message".
/// Keys come in a fixed order, not sorted; docs/json-schema.md describes each.
/// Bytes that are not UTF-8 are kept losslessly as {"base64": "..."}.
/// The tree is walked without recursion and written once, so the cost is
/// linear in the tree. Like the accessors it uses, it may add missing
/// Content-Type and Content-Transfer-Encoding headers to the nodes. An empty
/// result for null.
QUORVEL_EXPORT QByteArray toJson(Content *node, const JsonOptions &options = JsonOptions());

/// The same document as toJson(), written onto device (open for writing) as
/// the tree is walked, in blocks of some tens of KiB: the memory it takes
/// does not grow with the document, whose bytes are exactly those of
/// toJson(). The decoded text of a large part is encoded and written a slice
/// at a time. False for null, or when the device did not take a write
/// (nothing more is written after it); what was written before stays.
QUORVEL_EXPORT bool writeJson(Content *node, QIODevice *device, const JsonOptions &options = JsonOptions());

} // namespace Quorvel

#endif
