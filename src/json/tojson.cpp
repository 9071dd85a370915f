// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains toJson(): the JSON form of a content tree, written in
// one pass over the tree in the key order docs/json-schema.md gives.

#include <quorvel/json.h>

#include "content/content_p.h"
#include "content/decodedcontent_p.h"

#include "json/jsonwriter_p.h"

#include <quorvel/content.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>
#include <quorvel/types.h>
#include <quorvel/utils.h>
#include <quorvel/walker.h>

#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QVarLengthArray>

#include <cstring>
#include <vector>

namespace Quorvel
{

// Turns a content tree into one JSON document, steered by a small set of options. toJson() writes
// the outer object and visits the nodes parent first, calling writeNodeKeys() for each one. That
// function gathers the node's header fields beside their raw text and hands addresses, identifiers
// and parameters to the helpers above it. Nested parts are closed by a loop with its own stack
// instead of by recursion. Keys are written as they are reached, so the order of the calls is the
// key order of the document.
class JsonOptionsPrivate : public QSharedData
{
public:
    bool includeText = false;
    bool indented = true;
    // Null, not merely empty, while no source has been set; toJson() tells the two apart.
    QString source;
    // -1 stands for no offset and is written as null.
    qint64 mailboxOffset = -1;
};

JsonOptions::JsonOptions()
    : d(new JsonOptionsPrivate)
{
}

JsonOptions::JsonOptions(const JsonOptions &other) = default;
JsonOptions &JsonOptions::operator=(const JsonOptions &other) = default;
JsonOptions::~JsonOptions() = default;

bool JsonOptions::includeText() const
{
    return d->includeText;
}

void JsonOptions::setIncludeText(bool include)
{
    d->includeText = include;
}

bool JsonOptions::indented() const
{
    return d->indented;
}

void JsonOptions::setIndented(bool indented)
{
    d->indented = indented;
}

QString JsonOptions::source() const
{
    return d->source;
}

void JsonOptions::setSource(const QString &source)
{
    d->source = source;
}

qint64 JsonOptions::mailboxOffset() const
{
    return d->mailboxOffset;
}

void JsonOptions::setMailboxOffset(qint64 offset)
{
    // Folds every negative offset into the one value that means none.
    d->mailboxOffset = offset < 0 ? -1 : offset;
}

namespace
{

// The text after the first colon, unaltered: "Subject: hi" gives " hi" with its space. The result
// is null when the field has no colon.
QByteArray fieldValue(QByteArrayView field)
{
    const qsizetype colon = field.indexOf(':');
    return colon < 0 ? QByteArray() : field.sliced(colon + 1).toByteArray();
}

// The parameters of a Content-Type or Content-Disposition value, decoded.
void writeParameters(JsonWriter &out, const QByteArray &value)
{
    out.beginObject();
    const qsizetype semicolon = value.indexOf(';');
    // What precedes the first semicolon is the main value and is skipped: for "text/plain;
    // charset=utf-8" parsing starts at " charset=utf-8". A value without a semicolon gives an
    // empty object.
    if (semicolon >= 0) {
        QMap<QString, QString> parameters;
        const char *cursor = value.constData() + semicolon + 1;
        HeaderParsing::parseParameterList(cursor, value.constData() + value.size(), parameters);
        // The map iterates by key, so parameters come out sorted by name, not in field order.
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
            const QByteArray name = it.key().toUtf8();
            out.key(name.constData());
            out.string(it.value());
        }
    }
    out.endObject();
}

// An empty list still writes its key, with an empty array, so the caller passes one for an absent
// field.
void writeMailboxes(JsonWriter &out, const char *key, const QList<Types::Mailbox> &mailboxes)
{
    out.key(key);
    out.beginArray();
    for (const Types::Mailbox &mailbox : mailboxes) {
        out.beginObject();
        out.key("name");
        out.stringOrNull(mailbox.name());
        // The addr-spec as text: address() is Latin-1 bytes, which came out
        // as base64 for an internationalised address (RFC 6532).
        out.key("address");
        out.string(mailbox.addrSpec().asString());
        out.endObject();
    }
    out.endArray();
}

// field may be null, which gives an empty array under the key.
void writeIdentifiers(JsonWriter &out, const char *key, const Headers::Generics::Ident *field)
{
    out.key(key);
    out.beginArray();
    if (field) {
        // identifiers() are Latin-1 bytes, read back as text.
        for (const QByteArray &id : field->identifiers()) {
            out.string(QString::fromLatin1(id));
        }
    }
    out.endArray();
}

// The summary fields of a message node: structured, decoded.
void writeEnvelope(JsonWriter &out, Message *message)
{
    // Each lookup in this function may give null for an absent field. That becomes an empty array
    // for the address and identifier lists, and null for subject, date and messageId.
    const Headers::From *from = message->from(false);
    writeMailboxes(out, "from", from ? from->mailboxes() : QList<Types::Mailbox>());
    const Headers::Sender *sender = message->sender(false);
    writeMailboxes(out, "sender", sender ? sender->mailboxes() : QList<Types::Mailbox>());
    const Headers::ReplyTo *replyTo = message->replyTo(false);
    writeMailboxes(out, "replyTo", replyTo ? replyTo->mailboxes() : QList<Types::Mailbox>());
    const Headers::To *to = message->to(false);
    writeMailboxes(out, "to", to ? to->mailboxes() : QList<Types::Mailbox>());
    const Headers::Cc *cc = message->cc(false);
    writeMailboxes(out, "cc", cc ? cc->mailboxes() : QList<Types::Mailbox>());
    const Headers::Bcc *bcc = message->bcc(false);
    writeMailboxes(out, "bcc", bcc ? bcc->mailboxes() : QList<Types::Mailbox>());

    const Headers::Subject *subject = message->subject(false);
    out.key("subject");
    // An absent subject is null, while a present one is written as a string even when it is empty.
    if (subject) {
        out.string(subject->asUnicodeString());
    } else {
        out.null();
    }
    const Headers::Date *date = message->date(false);
    // An absent field and one without a valid time both give an invalid QDateTime, so a single
    // check covers them.
    const QDateTime when = date ? date->dateTime() : QDateTime();
    out.key("date");
    if (when.isValid()) {
        out.string(when.toString(Qt::ISODate));
    } else {
        out.null();
    }
    const Headers::MessageID *id = message->messageID(false);
    const QByteArray identifier = id ? id->identifier() : QByteArray();
    out.key("messageId");
    if (identifier.isEmpty()) {
        out.null();
    } else {
        out.string(QString::fromLatin1(identifier));
    }
    writeIdentifiers(out, "inReplyTo", message->inReplyTo(false));
    writeIdentifiers(out, "references", message->references(false));
}

// Returns a null string both for an absent field and for a disposition other than these two;
// stringOrNull() then writes null.
QString dispositionName(const Headers::ContentDisposition *disposition)
{
    if (disposition) {
        switch (disposition->disposition()) {
        case Headers::DispositionInline:
            return QStringLiteral("inline");
        case Headers::DispositionAttachment:
            return QStringLiteral("attachment");
        default:
            break;
        }
    }
    return QString();
}

// The file name of the Content-Disposition wins. The name of the Content-Type is used when that
// field is absent or its file name is empty.
QString fileNameOf(Content *node)
{
    if (const Headers::ContentDisposition *disposition = node->contentDisposition(false)) {
        const QString name = disposition->filename();
        if (!name.isEmpty()) {
            return name;
        }
    }
    if (const Headers::ContentType *type = node->contentTypeView()) {
        return type->name();
    }
    return QString();
}

// Every key of one node except "parts"; the caller writes those after it.
void writeNodeKeys(JsonWriter &out, Content *node, const QString &address, const JsonOptions &options)
{
    out.key("address");
    out.string(address);

    // The head and the body as they are held, read in place: head() and
    // body() would give each part that shares its message's buffer a copy
    // of its own, kept on the node, to end it with a NUL.
    ContentPrivate *d = privateOf(node);
    const QByteArray head = d->headBytes;
    const QList<QByteArrayView> raw = HeaderParsing::splitFields(head);
    // The fields as headers() lists them, the Content-Type a parsed part
    // without one stands for last, read rather than made: a message of a
    // million tiny parts would otherwise gain a field for each.
    QVarLengthArray<const Headers::Base *, 16> headers;
    for (qsizetype i = 0; i < d->fields().size(); ++i) {
        headers.append(d->headerAt(i));
    }
    if (d->plainTypePending) {
        headers.append(node->contentTypeView());
    }
    QByteArray contentTypeValue;
    QByteArray dispositionValue;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const Headers::Base *header = headers.at(i);
        const QByteArray value = i < raw.size() ? fieldValue(raw.at(i)) : header->as7BitString(false);
        if (header->is("Content-Type") && contentTypeValue.isNull()) {
            contentTypeValue = value.isNull() ? QByteArray("") : value;
        } else if (header->is("Content-Disposition") && dispositionValue.isNull()) {
            dispositionValue = value.isNull() ? QByteArray("") : value;
        }
    }

    const Headers::ContentType *type = node->contentTypeView();
    const QByteArray mimeType = type ? type->mimeType() : QByteArray();
    out.key("mimeType");
    out.bytes(mimeType.isEmpty() ? QByteArray("text/plain") : mimeType);
    out.key("parameters");
    writeParameters(out, contentTypeValue);

    if (auto *message = dynamic_cast<Message *>(node)) {
        writeEnvelope(out, message);
    }

    out.key("headers");
    out.beginArray();
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const Headers::Base *header = headers.at(i);
        out.beginObject();
        out.key("name");
        out.bytes(QByteArray(header->type()));
        out.key("raw");
        if (i < raw.size()) {
            out.bytes(raw.at(i).toByteArray());
        } else {
            out.null();
        }
        out.key("decoded");
        out.string(i < raw.size() ? Headers::readableValue(header, raw.at(i)) : header->asUnicodeString());
        out.endObject();
    }
    out.endArray();

    const Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(false);
    out.key("transferEncoding");
    out.stringOrNull(cte ? nameForEncoding(cte->encoding()) : QString());
    out.key("disposition");
    out.stringOrNull(dispositionName(node->contentDisposition(false)));
    if (!dispositionValue.isNull()) {
        out.key("dispositionParameters");
        writeParameters(out, dispositionValue);
    }
    out.key("fileName");
    out.stringOrNull(fileNameOf(node));
    const Headers::ContentID *cid = node->contentID(false);
    const QByteArray contentId = cid ? cid->identifier() : QByteArray();
    out.key("contentId");
    if (contentId.isEmpty()) {
        out.null();
    } else {
        out.bytes(contentId);
    }

    out.key("bodySize");
    out.number(d->bodyBytes.size());
    if (node->contents().isEmpty()) {
        out.key("decodedSize");
        out.number(node->decodedSize());
        if (options.includeText() && contentTypeForReading(node)->isText()) {
            // A view that leaves the node as it is, so that writing JSON
            // twice gives the same document.
            out.key("text");
            out.string(node->decodedTextView());
        }
    }

    out.key("warnings");
    out.beginArray();
    for (const Diagnostic &diagnostic : node->diagnostics()) {
        out.beginObject();
        out.key("code");
        out.string(QString::fromLatin1(diagnosticCodeName(diagnostic.code)));
        out.key("offset");
        if (diagnostic.offset < 0) {
            out.null();
        } else {
            out.number(diagnostic.offset);
        }
        out.key("item");
        out.bytes(diagnostic.item);
        out.endObject();
    }
    out.endArray();
}

// The document of node, onto out.
void writeDocument(JsonWriter &out, Content *node, const JsonOptions &options)
{
    out.beginObject();
    out.key("schema");
    out.number(JsonSchemaVersion);
    out.key("message");

    // The nodes still open: each has written its keys and "parts": [ and
    // waits for its parts. A node at depth n has exactly n open ancestors.
    std::vector<bool> open;
    for (ContentWalker walker(node); walker.next();) {
        while (open.size() > size_t(walker.depth())) {
            out.endArray();
            out.endObject();
            open.pop_back();
        }
        Content *current = walker.current();
        out.beginObject();
        writeNodeKeys(out, current, walker.address(), options);
        if (current->contents().isEmpty()) {
            out.endObject();
        } else {
            out.key("parts");
            out.beginArray();
            open.push_back(true);
        }
    }
    while (!open.empty()) {
        out.endArray();
        out.endObject();
        open.pop_back();
    }

    out.key("source");
    if (options.source().isNull()) {
        out.null();
    } else {
        out.string(options.source());
    }
    out.key("mailboxOffset");
    if (options.mailboxOffset() < 0) {
        out.null();
    } else {
        out.number(options.mailboxOffset());
    }
    out.endObject();
}

} // namespace

QByteArray toJson(Content *node, const JsonOptions &options)
{
    if (!node) {
        return QByteArray();
    }
    JsonWriter out(options.indented());
    writeDocument(out, node, options);
    QByteArray result = out.take();
    result += '\n';
    return result;
}

bool writeJson(Content *node, QIODevice *device, const JsonOptions &options)
{
    if (!node || !device) {
        return false;
    }
    JsonWriter out(options.indented(), device);
    writeDocument(out, node, options);
    // The line end is held with the last block rather than written alone.
    QByteArray last = out.take();
    last += '\n';
    return out.flush() && device->write(last) == last.size();
}

} // namespace Quorvel
