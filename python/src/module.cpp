// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the Python module `quorvel._quorvel`: the Message and
// Part classes over a parsed tree, parse(), and the registration of the
// mailbox readers (mailboxes.cpp). It uses the library's public API only; the
// pure-Python package around it (quorvel/__init__.py, quorvel/dask.py) adds
// the Dask helpers.
//
// Threads: parsing, decoding and writing release the GIL, so several Python
// threads parse at once. What Python asks of a message first (Subject, the
// addresses, Date, Message-ID, the walk with each node's media type) is read
// while the GIL is still released, so that little work is left to do under
// it. A parsed message may be used from several threads: every call that
// touches its tree holds the message's mutex.

#include "module.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>
#include <quorvel/headers.h>
#include <quorvel/json.h>

#include <datetime.h>

namespace py = pybind11;

namespace QuorvelPython
{

// ---- conversions -----------------------------------------------------------

py::str toPy(const QByteArray &utf8)
{
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(utf8.constData(), utf8.size(), "surrogateescape"));
}

py::str toPy(const QString &text)
{
    return toPy(text.toUtf8());
}

namespace
{

py::bytes toPyBytes(const QByteArray &bytes)
{
    return py::bytes(bytes.constData(), size_t(bytes.size()));
}

py::object toPyDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid()) {
        return py::none();
    }
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
    }
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    py::object delta = py::reinterpret_steal<py::object>(PyDelta_FromDSU(0, dateTime.offsetFromUtc(), 0));
    py::object zone = py::reinterpret_steal<py::object>(PyTimeZone_FromOffset(delta.ptr()));
    return py::reinterpret_steal<py::object>(PyDateTimeAPI->DateTime_FromDateAndTime(date.year(), date.month(), date.day(),
        time.hour(), time.minute(), time.second(), time.msec() * 1000, zone.ptr(), PyDateTimeAPI->DateTimeType));
}

py::list toPyMailboxes(const QList<MailboxText> &mailboxes)
{
    py::list result(mailboxes.size());
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        result[size_t(i)] = py::make_tuple(toPy(mailboxes.at(i).name), toPy(mailboxes.at(i).address));
    }
    return result;
}

// ---- the node wrapper ------------------------------------------------------

using Lock = std::lock_guard<std::mutex>;

Part partOf(const std::shared_ptr<Document> &document, const WalkEntry &entry)
{
    return Part { document, entry.node, entry.encapsulated, entry.mimeType };
}

bool isTop(const Part &part)
{
    return part.node == part.document->message.get();
}

bool isMessageNode(const Part &part)
{
    return dynamic_cast<Quorvel::Message *>(part.node) != nullptr;
}

// The summary of a message node: made at parse time for the top one.
Summary summaryOf(const Part &part)
{
    if (isTop(part)) {
        return part.document->summary;
    }
    Lock lock(part.document->mutex);
    return summarize(part.node);
}

py::object subjectOf(const Part &part)
{
    if (isTop(part)) {
        const Summary &summary = part.document->summary;
        return summary.hasSubject ? py::object(toPy(summary.subject)) : py::none();
    }
    const Summary summary = summaryOf(part);
    return summary.hasSubject ? py::object(toPy(summary.subject)) : py::none();
}

py::object messageIdOf(const Part &part)
{
    const QByteArray id = isTop(part) ? part.document->summary.messageId : summaryOf(part).messageId;
    return id.isEmpty() ? py::none() : py::object(toPy(id));
}

py::str contentTypeOf(const Part &part)
{
    if (!part.mimeType.isNull()) {
        return toPy(part.mimeType);
    }
    Lock lock(part.document->mutex);
    return toPy(part.node->contentType(true)->mimeType());
}

py::object filenameOf(const Part &part)
{
    QString name;
    {
        Lock lock(part.document->mutex);
        if (auto *disposition = part.node->contentDisposition(false)) {
            name = disposition->filename();
        }
        if (name.isEmpty()) {
            if (auto *type = part.node->contentType(false)) {
                name = type->name();
            }
        }
    }
    return name.isEmpty() ? py::none() : py::object(toPy(name));
}

py::list headersOf(const Part &part)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    {
        Lock lock(part.document->mutex);
        const QList<Quorvel::Headers::Base *> headers = part.node->headers();
        for (Quorvel::Headers::Base *header : headers) {
            fields.append({ QByteArray(header->type()), header->asUnicodeString().toUtf8() });
        }
    }
    py::list result;
    for (const auto &field : fields) {
        result.append(py::make_tuple(toPy(field.first), toPy(field.second)));
    }
    return result;
}

QList<WalkEntry> walkOfPart(const Part &part)
{
    if (isTop(part)) {
        return part.document->walk;
    }
    Lock lock(part.document->mutex);
    return walkFrom(part.node, part.encapsulated);
}

py::list wrapAll(const std::shared_ptr<Document> &document, const QList<WalkEntry> &entries)
{
    py::list result(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        result[size_t(i)] = wrap(partOf(document, entries.at(i)));
    }
    return result;
}

py::list partsOf(const Part &part)
{
    QList<WalkEntry> children;
    {
        Lock lock(part.document->mutex);
        if (part.node->bodyIsMessage()) {
            if (QSharedPointer<Quorvel::Message> inner = part.node->bodyAsMessage()) {
                children.append(WalkEntry { inner.data(), inner, inner->contentType(true)->mimeType() });
            }
        } else {
            for (Quorvel::Content *node : part.node->contents()) {
                children.append(WalkEntry { node, part.encapsulated, node->contentType(true)->mimeType() });
            }
        }
    }
    return wrapAll(part.document, children);
}

py::list attachmentsOf(const Part &part)
{
    QList<WalkEntry> entries;
    {
        Lock lock(part.document->mutex);
        const QList<Quorvel::Content *> nodes = part.node->attachments();
        // The encapsulated message a node belongs to comes from the walk.
        const QList<WalkEntry> walk = isTop(part) ? part.document->walk : walkFrom(part.node, part.encapsulated);
        for (Quorvel::Content *node : nodes) {
            WalkEntry entry { node, part.encapsulated, node->contentType(true)->mimeType() };
            for (const WalkEntry &walked : walk) {
                if (walked.node == node) {
                    entry.encapsulated = walked.encapsulated;
                    break;
                }
            }
            entries.append(entry);
        }
    }
    return wrapAll(part.document, entries);
}

py::object textOf(const Part &part)
{
    QByteArray text;
    bool found = false;
    {
        WithoutGil release;
        Lock lock(part.document->mutex);
        Quorvel::Content *node = nullptr;
        if (auto *message = dynamic_cast<Quorvel::Message *>(part.node)) {
            Quorvel::Content *main = message->mainBodyPart("text/plain");
            if (main && main->contentType(true)->isText()) {
                node = main;
            }
        }
        if (!node) {
            node = part.node->textContent();
        }
        if (node) {
            text = node->decodedText().toUtf8();
            found = true;
        }
    }
    return found ? py::object(toPy(text)) : py::none();
}

py::bytes decodedOf(const Part &part)
{
    QByteArray bytes;
    {
        WithoutGil release;
        Lock lock(part.document->mutex);
        bytes = part.node->decodedContent();
    }
    return toPyBytes(bytes);
}

py::bytes asBytesOf(const Part &part, bool crlf)
{
    QByteArray bytes;
    {
        WithoutGil release;
        Lock lock(part.document->mutex);
        bytes = part.node->encodedContent(crlf);
    }
    return toPyBytes(bytes);
}

py::list warningsOf(const Part &part)
{
    QList<Quorvel::Diagnostic> diagnostics;
    {
        WithoutGil release;
        Lock lock(part.document->mutex);
        diagnostics = collectedNode(*part.document, part.node)->diagnostics();
    }
    py::list result;
    for (const Quorvel::Diagnostic &diagnostic : diagnostics) {
        result.append(py::make_tuple(py::str(Quorvel::diagnosticCodeName(diagnostic.code)),
                                     diagnostic.offset < 0 ? py::object(py::none()) : py::object(py::int_(diagnostic.offset)),
                                     py::bytes(diagnostic.item.constData(), size_t(diagnostic.item.size()))));
    }
    return result;
}

QByteArray jsonOf(const Part &part, bool includeText, bool indented, const py::object &source, const py::object &offset)
{
    Quorvel::JsonOptions options;
    options.setIncludeText(includeText);
    options.setIndented(indented);
    if (!source.is_none()) {
        options.setSource(QString::fromUtf8(py::str(source).cast<std::string>().c_str()));
    } else if (!part.document->path.isEmpty() && isTop(part)) {
        options.setSource(part.document->path);
    }
    if (!offset.is_none()) {
        options.setMailboxOffset(offset.cast<qint64>());
    } else if (isTop(part) && part.document->offset >= 0) {
        options.setMailboxOffset(part.document->offset);
    }
    QByteArray json;
    {
        WithoutGil release;
        Lock lock(part.document->mutex);
        // The JSON form holds the node's warnings.
        json = Quorvel::toJson(collectedNode(*part.document, part.node), options);
    }
    return json;
}

py::str reprOf(const Part &part)
{
    QByteArray text = isMessageNode(part) ? "<quorvel.Message " : "<quorvel.Part ";
    text += py::str(contentTypeOf(part)).cast<std::string>().c_str();
    if (isMessageNode(part)) {
        const Summary summary = summaryOf(part);
        if (summary.hasSubject) {
            text += " subject=" + QString::fromUtf8(summary.subject).left(40).toUtf8();
        }
    }
    return toPy(text + '>');
}

py::object mailboxOffsetOf(const MessagePart &message)
{
    if (!isTop(message) || message.document->offset < 0) {
        return py::none();
    }
    return py::int_(message.document->offset);
}

// ---- parsing ---------------------------------------------------------------

MessagePart parseBytes(const py::object &data, bool warnings, const std::string &fallbackCharset)
{
    ParseSettings settings;
    settings.collectWarnings = warnings;
    settings.fallbackCharset = QByteArray::fromStdString(fallbackCharset);
    std::shared_ptr<Document> document;
    if (PyBytes_Check(data.ptr())) {
        // A bytes object cannot change and lives as long as this call holds
        // it, so it is copied with the GIL released too: the less a thread
        // does under the GIL, the less the others wait for it.
        char *buffer = nullptr;
        Py_ssize_t length = 0;
        PyBytes_AsStringAndSize(data.ptr(), &buffer, &length);
        WithoutGil release;
        document = parseDocument(QByteArray(buffer, qsizetype(length)), settings);
    } else {
        const QByteArray bytes = bytesArgument(data, "parse");
        WithoutGil release;
        document = parseDocument(bytes, settings);
    }
    return topOf(document);
}

} // namespace

MessagePart topOf(const std::shared_ptr<Document> &document)
{
    return MessagePart { partOf(document, document->walk.first()) };
}

py::object wrap(const Part &part)
{
    if (isMessageNode(part)) {
        return py::cast(MessagePart { part });
    }
    return py::cast(part);
}

} // namespace QuorvelPython

using namespace QuorvelPython;

PYBIND11_MODULE(_quorvel, m)
{
    m.doc() = "Fast MIME message parsing with the Quorvel library.";

    py::class_<Part>(m, "Part", "A node of a parsed message: a multipart, a leaf, or a message.")
        .def_property_readonly("subject", &subjectOf, "The Subject, RFC 2047 words decoded; None when absent.")
        .def_property_readonly(
            "from_", [](const Part &p) { return toPyMailboxes(summaryOf(p).from); },
            "The From addresses as a list of (name, address).")
        .def_property_readonly(
            "to", [](const Part &p) { return toPyMailboxes(summaryOf(p).to); },
            "The To addresses as a list of (name, address), groups flattened.")
        .def_property_readonly(
            "cc", [](const Part &p) { return toPyMailboxes(summaryOf(p).cc); },
            "The Cc addresses as a list of (name, address), groups flattened.")
        .def_property_readonly(
            "date", [](const Part &p) { return toPyDateTime(summaryOf(p).date); },
            "The Date as a datetime with its zone; None when absent or unreadable.")
        .def_property_readonly("message_id", &messageIdOf, "The Message-ID without angle brackets; None when absent.")
        .def_property_readonly("content_type", &contentTypeOf,
                               "The media type, lower case (\"text/plain\" when the part declares none).")
        .def_property_readonly("filename", &filenameOf,
                               "The decoded file name (Content-Disposition filename, else Content-Type name), "
                               "or None.")
        .def_property_readonly("headers", &headersOf, "Every header field as (name, decoded value), in order.")
        .def_property_readonly("parts", &partsOf,
                               "The children: the parts of a multipart, the message inside a message/rfc822 part.")
        .def_property_readonly("warnings", &warningsOf,
                               "What the parse found malformed in this node, as (code, offset, item): code a name "
                               "such as \"unclosed-multipart\", offset the byte offset in the message or None, "
                               "item the bytes concerned.")
        .def(
            "walk", [](const Part &p) { return wrapAll(p.document, walkOfPart(p)); },
            "Every node from this one down, depth first, encapsulated messages included.")
        .def("attachments", &attachmentsOf, "The parts that are attachments.")
        .def("text", &textOf, "The main text, decoded to str without its final line break; None when there is no text part.")
        .def("decoded", &decodedOf, "The body with its transfer encoding undone, as bytes.")
        .def("as_bytes", &asBytesOf, py::arg("crlf") = false,
             "The node written back as bytes (LF line ends, or CRLF with crlf=True).")
        .def(
            "to_json",
            [](const Part &p, bool includeText, bool indent, const py::object &source, const py::object &offset) {
                return toPy(jsonOf(p, includeText, indent, source, offset));
            },
            py::arg("include_text") = false, py::arg("indent") = false, py::arg("source") = py::none(),
            py::arg("mailbox_offset") = py::none(),
            "The node in the library's JSON form (docs/json-schema.md), as str.")
        .def(
            "to_dict",
            [](const Part &p, bool includeText, const py::object &source, const py::object &offset) {
                const QByteArray json = jsonOf(p, includeText, false, source, offset);
                return py::module_::import("json").attr("loads")(toPy(json));
            },
            py::arg("include_text") = false, py::arg("source") = py::none(), py::arg("mailbox_offset") = py::none(),
            "The node in the library's JSON form as a dict (json.loads of to_json()).")
        .def("__repr__", &reprOf);

    py::class_<MessagePart, Part>(m, "Message", "A parsed message: the top node, or one inside a message/rfc822 part.")
        .def_property_readonly("offset", &mailboxOffsetOf,
                               "The byte offset of the message in its mbox (after its \"From \" line); None.")
        .def_property_readonly(
            "from_line",
            [](const MessagePart &p) {
                return isTop(p) && !p.document->fromLine.isNull() ? py::object(toPy(p.document->fromLine))
                                                                  : py::none();
            },
            "The mbox \"From \" line of the message, without its line end; None.")
        .def_property_readonly(
            "path",
            [](const MessagePart &p) {
                return isTop(p) && !p.document->path.isEmpty() ? py::object(toPy(p.document->path)) : py::none();
            },
            "The file of a maildir message; None.")
        .def_property_readonly(
            "flags", [](const MessagePart &p) { return toPy(isTop(p) ? p.document->flags : QString()); },
            "The maildir flags of the file name (\"S\", \"FS\" ...); \"\" for none.")
        .def_property_readonly(
            "is_new", [](const MessagePart &p) { return isTop(p) && p.document->isNew; },
            "Whether a maildir message is in new/.");

    m.def("parse", &parseBytes, py::arg("data"), py::kw_only(), py::arg("warnings") = false,
          py::arg("fallback_charset") = std::string(),
          "Parses a message from bytes (CRLF or LF line ends) and returns its Message.\n\n"
          "warnings: collect what is malformed (Part.warnings) while parsing. Without it\n"
          "Part.warnings still works: the first use parses the message again, collecting;\n"
          "collecting costs about as much as the parse itself.\n"
          "fallback_charset: the charset of raw 8-bit header text that is not UTF-8 (ISO-8859-1).");

    registerMailboxes(m);
}
