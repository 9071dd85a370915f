// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TARGET_MESSAGE_H
#define QUORVEL_TARGET_MESSAGE_H

// This file contains the fuzz target of the message road: parse, walk every
// node, decode every leaf, write with LF and CRLF line ends.
//
// Properties: every multipart node has exactly the children the multipart
// splitter reports for its body, and the tree below follows the parts; the
// index of a node leads back to it; the Content-Type read without making it
// is the one made; the collecting parse gives offsets
// inside the message, its walker every node and its JSON reads back; a Base64 or quoted-printable leaf decodes
// to no more bytes than its codec's bound for the body.

#include "fuzzcommon.h"

#include <quorvel/diagnostics.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>
#include <quorvel/json.h>
#include <quorvel/utils.h>
#include <quorvel/walker.h>

#include "codecs/varnel_p.h"
#include "support/collectingsplitter.h"

#include <QBuffer>
#include <QDateTime>
#include <QJsonDocument>

#include <cstring>
#include <utility>

namespace QuorvelFuzz
{

inline void readLeaf(Quorvel::Content *node, Sink &sink, Problems &problems)
{
    using namespace Quorvel;
    // The field contentTypeView() reads, made for no one, reads as the one
    // contentType() then gives (made for a part that stood for text/plain).
    const Headers::ContentType *view = node->contentTypeView();
    const QByteArray viewType = view ? view->mimeType() : QByteArray();
    const QByteArray viewCharset = view ? view->charset() : QByteArray();
    const int viewCategory = view ? int(view->category()) : -1;
    Headers::ContentType *type = node->contentType(true);
    if (view
        && (type->mimeType() != viewType || type->charset() != viewCharset || int(type->category()) != viewCategory)) {
        problems.append({ "message.type-view",
            QStringLiteral("contentTypeView() read %1; charset=%2 (category %3), contentType() %4; charset=%5 (%6)")
                .arg(QString::fromLatin1(viewType), QString::fromLatin1(viewCharset))
                .arg(viewCategory)
                .arg(QString::fromLatin1(type->mimeType()), QString::fromLatin1(type->charset()))
                .arg(int(type->category())) });
    }
    sink.add(type->mediaType());
    sink.add(type->charset());
    sink.add(type->name());
    sink.add(isAttachment(node));
    if (!node->contents().isEmpty() || node->bodyIsMessage()) {
        return;
    }
    // A body held decoded (the files found in a text body) has no encoded
    // size to bound.
    const Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(true);
    const Headers::contentEncoding encoding = cte->encoding();
    const char *codecName = cte->isDecoded()  ? nullptr
        : encoding == Headers::EncBase64          ? "base64"
        : encoding == Headers::EncQuotedPrintable ? "quoted-printable"
                                                  : nullptr;
    const qsizetype bodySize = node->body().size();
    const QByteArray decoded = node->decodedContent();
    sink.add(decoded);
    if (codecName) {
        const qsizetype bound = Varnel::Codec::codecForName(codecName)->maxDecodedSizeFor(bodySize, Varnel::LineEndLF);
        if (decoded.size() > bound) {
            problems.append({ "message.decoded-size",
                QStringLiteral("a %1 body of %2 bytes decoded to %3, more than the bound %4")
                    .arg(QLatin1String(codecName))
                    .arg(bodySize)
                    .arg(decoded.size())
                    .arg(bound) });
        }
    }
    if (type->isText()) {
        sink.add(node->decodedText(true, false));
    }
}

// Walks the tree beside the raw bodies the nodes were made from, splitting
// each multipart body again to see that the node has those parts.
inline void checkParts(Quorvel::Content *top, const QByteArray &topHead, const QByteArray &topBody, Problems &problems)
{
    using namespace Quorvel;
    struct Item
    {
        Content *node;
        QByteArray head;
        QByteArray body;
    };
    std::vector<Item> work { { top, topHead, topBody } };
    while (!work.empty()) {
        Item item = std::move(work.back());
        work.pop_back();
        const QList<Content *> children = item.node->contents();
        // A multipart node whose head holds its boundary as written; the
        // files found in a text body get a fresh boundary of their own, and
        // a boundary written with escapes or continuations is not checked.
        Headers::ContentType *type = item.node->contentType(false);
        if (children.isEmpty() || !type || !type->isMultipart()) {
            continue;
        }
        const QByteArray boundary = type->boundary();
        if (boundary.isEmpty() || !item.head.contains(boundary)) {
            continue;
        }
        // A part that is itself a multipart of this same boundary takes the
        // splitter's parts up to its closing delimiter: not compared.
        bool reused = false;
        for (Content *child : children) {
            const Headers::ContentType *inner = child->contentType(false);
            reused = reused || (inner && inner->isMultipart() && inner->boundary() == boundary);
        }
        if (reused) {
            continue;
        }
        CollectingSplitter splitter(item.body, boundary);
        if (!splitter.parse()) {
            problems.append({ "message.parts", QStringLiteral("a multipart node has parts the splitter does not find") });
            continue;
        }
        const QList<QByteArray> parts = splitter.parts();
        if (parts.size() != children.size()) {
            problems.append({ "message.parts",
                QStringLiteral("a multipart node has %1 children, its splitter %2 parts").arg(children.size()).arg(parts.size()) });
            continue;
        }
        for (qsizetype i = 0; i < parts.size(); ++i) {
            Content probe;
            probe.setContent(parts.at(i));
            work.push_back({ children.at(i), probe.head(), probe.body() });
        }
    }
}

// The collecting parse, the walker and the JSON form over the same message:
// offsets inside the message, as many nodes walked as the tree has, and
// JSON that reads back.
inline void runCollecting(const QByteArray &raw, Sink &sink, Problems &problems)
{
    using namespace Quorvel;
    Message message;
    message.setContent(raw);
    ParseOptions options;
    options.setCollectDiagnostics(true);
    options.setFallbackCharset("windows-1252");
    message.parse(options);
    qsizetype walked = 0;
    for (ContentWalker walker(&message); walker.next();) {
        ++walked;
        // The fields as they stand go with the headers read from them, one
        // by one: the JSON gives each header its raw field so.
        const QByteArray head = walker.current()->head();
        const QList<QByteArrayView> fields = HeaderParsing::splitFields(head);
        const QList<Headers::Base *> headers = walker.current()->headers();
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const char *name = i < headers.size() ? headers.at(i)->type() : nullptr;
            const qsizetype length = name ? qsizetype(std::strlen(name)) : 0;
            if (!name || fields.at(i).size() < length || qstrnicmp(fields.at(i).data(), length, name, length) != 0) {
                problems.append({ "message.fields",
                    QStringLiteral("raw field %1 is not the field of header %1").arg(i) });
                break;
            }
        }
        for (const Diagnostic &diagnostic : walker.current()->diagnostics()) {
            sink.add(qsizetype(diagnostic.code));
            if (diagnostic.offset < -1 || diagnostic.offset >= raw.size()) {
                problems.append({ "message.diagnostic-offset",
                    QStringLiteral("diagnostic offset %1 outside the message").arg(diagnostic.offset) });
            }
        }
    }
    if (walked != allNodes(&message, nullptr).size()) {
        problems.append({ "message.walker", QStringLiteral("the walker missed nodes") });
    }
    const QByteArray json = toJson(&message);
    QJsonParseError error;
    QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        problems.append({ "message.json", QStringLiteral("toJson wrote invalid JSON: ") + error.errorString() });
    }
    QByteArray streamed;
    QBuffer device(&streamed);
    device.open(QIODevice::WriteOnly);
    if (!writeJson(&message, &device) || streamed != json) {
        problems.append({ "message.json-stream", QStringLiteral("writeJson wrote other bytes than toJson") });
    }
    sink.add(json);
}

inline Problems runMessageInput(const std::uint8_t *data, std::size_t size)
{
    using namespace Quorvel;
    Problems problems;
    Sink sink;
    const ExactCopy copy(data, size);

    Message message;
    message.setContent(copy.bytes());
    const QByteArray topHead = message.head();
    const QByteArray topBody = message.body();
    message.parse();
    checkParts(&message, topHead, topBody, problems);

    if (auto *subject = message.header<Headers::Subject>()) {
        sink.add(subject->asUnicodeString());
    }
    if (auto *from = message.header<Headers::From>()) {
        for (const Types::Mailbox &m : from->mailboxes()) {
            sink.add(m.prettyAddress());
        }
    }
    if (auto *date = message.header<Headers::Date>()) {
        sink.add(date->dateTime().isValid());
    }

    std::vector<QSharedPointer<Message>> inner;
    const QList<Content *> nodes = allNodes(&message, &inner);
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        Content *node = nodes.at(i);
        for (const Headers::Base *h : node->headers()) {
            sink.add(h->as7BitString(true));
            sink.add(h->asUnicodeString());
        }
        readLeaf(node, sink, problems);
        // Finding a node from its index searches the tree: only the first
        // nodes, to keep this harness linear.
        if (i < 16 && node->topLevel() == &message && message.content(node->index()) != node) {
            problems.append({ "message.index", QStringLiteral("the index of node %1 does not lead back to it").arg(i) });
        }
    }
    sink.add(message.textContent() != nullptr);
    sink.add(qsizetype(message.attachments().size()));
    sink.add(isSigned(&message));
    sink.add(isEncrypted(&message));
    sink.add(message.encodedContent(true));

    runCollecting(copy.bytes(), sink, problems);

    if (sink.total == std::size_t(-1)) {
        problems.append({ "message.sink", QStringLiteral("unreachable") });
    }
    return problems;
}

} // namespace QuorvelFuzz

#endif
