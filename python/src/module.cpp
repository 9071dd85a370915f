// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the Python module `quorvel._quorvel`: parsing a message
// from bytes, reading its tree, headers and bodies, and the mailbox readers.
// It uses the library's public API only. The pure-Python package around it
// (quorvel/__init__.py, quorvel/dask.py) adds nothing but re-exports and the
// Dask helpers.
//
// Threads: parsing, decoding and writing release the GIL, so several Python
// threads parse at once. A parsed message is not safe to touch from two
// threads at the same time (reading a header may fill in a default one), so
// every message carries a mutex that each call holds while it works without
// the GIL; calls that keep the GIL are serialised by it already.

#include "pythonbridge.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

namespace py = pybind11;
using namespace QuorvelPython;

namespace
{

// ---- conversions -----------------------------------------------------------

py::str toPy(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return py::str(utf8.constData(), size_t(utf8.size()));
}

py::bytes toPyBytes(const QByteArray &bytes)
{
    return py::bytes(bytes.constData(), size_t(bytes.size()));
}

py::object optionalText(const QString &text, bool present)
{
    if (!present) {
        return py::none();
    }
    return toPy(text);
}

py::object toPyDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid()) {
        return py::none();
    }
    py::module_ datetime = py::module_::import("datetime");
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    const int offset = dateTime.offsetFromUtc();
    py::object zone = datetime.attr("timezone")(datetime.attr("timedelta")(py::arg("seconds") = offset));
    return datetime.attr("datetime")(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                                     time.second(), time.msec() * 1000, zone);
}

// ---- the node wrapper ------------------------------------------------------

/// A node of a parsed message, as Python sees it. It keeps the whole message
/// alive, and the encapsulated message it belongs to, if any.
struct Part {
    std::shared_ptr<Document> document;
    Quorvel::Content *node = nullptr;
    QSharedPointer<Quorvel::Message> encapsulated;

    Part child(Quorvel::Content *content) const { return Part { document, content, encapsulated }; }
};

/// A message: the top node, or one encapsulated in a message/rfc822 part.
struct MessagePart : Part {
};

Part encapsulatedPart(const Part &part)
{
    QSharedPointer<Quorvel::Message> inner = part.node->bodyAsMessage();
    return Part { part.document, inner.data(), inner };
}

QList<Part> childrenOf(const Part &part)
{
    QList<Part> children;
    if (part.node->bodyIsMessage() && part.node->bodyAsMessage()) {
        children.append(encapsulatedPart(part));
        return children;
    }
    const QList<Quorvel::Content *> nodes = part.node->contents();
    children.reserve(nodes.size());
    for (Quorvel::Content *node : nodes) {
        children.append(part.child(node));
    }
    return children;
}

bool isMessageNode(const Part &part)
{
    return dynamic_cast<Quorvel::Message *>(part.node) != nullptr;
}

py::object wrap(const Part &part)
{
    if (isMessageNode(part)) {
        return py::cast(MessagePart { part });
    }
    return py::cast(part);
}

Quorvel::Headers::Base *field(const Part &part, const char *name)
{
    return part.node->headerByType(name);
}

py::list addressList(const Part &part, const char *name)
{
    py::list result;
    Quorvel::Headers::Base *header = field(part, name);
    QList<Quorvel::Types::Mailbox> mailboxes;
    if (auto *list = dynamic_cast<Quorvel::Headers::Generics::AddressList *>(header)) {
        mailboxes = list->mailboxes();
    } else if (auto *mailboxList = dynamic_cast<Quorvel::Headers::Generics::MailboxList *>(header)) {
        mailboxes = mailboxList->mailboxes();
    }
    for (const Quorvel::Types::Mailbox &mailbox : mailboxes) {
        result.append(py::make_tuple(toPy(mailbox.name()), toPy(QString::fromUtf8(mailbox.address()))));
    }
    return result;
}

py::object subjectOf(const Part &part)
{
    Quorvel::Headers::Base *header = field(part, "Subject");
    return optionalText(header ? header->asUnicodeString() : QString(), header != nullptr);
}

py::object dateOf(const Part &part)
{
    auto *header = dynamic_cast<Quorvel::Headers::Date *>(field(part, "Date"));
    return header ? toPyDateTime(header->dateTime()) : py::none();
}

py::object messageIdOf(const Part &part)
{
    auto *header = dynamic_cast<Quorvel::Headers::Generics::SingleIdent *>(field(part, "Message-ID"));
    if (!header || header->identifier().isEmpty()) {
        return py::none();
    }
    return toPy(QString::fromUtf8(header->identifier()));
}

py::str contentTypeOf(const Part &part)
{
    std::lock_guard<std::mutex> lock(part.document->mutex);
    return toPy(QString::fromLatin1(part.node->contentType(true)->mimeType()));
}

py::object filenameOf(const Part &part)
{
    std::lock_guard<std::mutex> lock(part.document->mutex);
    QString name;
    if (auto *disposition = part.node->contentDisposition(false)) {
        name = disposition->filename();
    }
    if (name.isEmpty()) {
        if (auto *type = part.node->contentType(false)) {
            name = type->name();
        }
    }
    return optionalText(name, !name.isEmpty());
}

py::list headersOf(const Part &part)
{
    py::list result;
    const QList<Quorvel::Headers::Base *> headers = part.node->headers();
    for (Quorvel::Headers::Base *header : headers) {
        result.append(py::make_tuple(toPy(QString::fromLatin1(header->type())), toPy(header->asUnicodeString())));
    }
    return result;
}

py::list partsOf(const Part &part)
{
    py::list result;
    for (const Part &child : childrenOf(part)) {
        result.append(wrap(child));
    }
    return result;
}

py::list walkOf(const Part &part)
{
    // Depth first with a stack of its own: a tree of any depth is safe.
    py::list result;
    QList<Part> pending { part };
    while (!pending.isEmpty()) {
        const Part current = pending.takeLast();
        result.append(wrap(current));
        const QList<Part> children = childrenOf(current);
        for (qsizetype i = children.size() - 1; i >= 0; --i) {
            pending.append(children.at(i));
        }
    }
    return result;
}

py::list attachmentsOf(const Part &part)
{
    py::list result;
    QList<Quorvel::Content *> nodes;
    {
        std::lock_guard<std::mutex> lock(part.document->mutex);
        nodes = part.node->attachments();
    }
    for (Quorvel::Content *node : nodes) {
        result.append(wrap(part.child(node)));
    }
    return result;
}

py::object textOf(const Part &part)
{
    QString text;
    bool found = false;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(part.document->mutex);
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
            text = node->decodedText();
            found = true;
        }
    }
    return optionalText(text, found);
}

py::bytes decodedOf(const Part &part)
{
    QByteArray bytes;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(part.document->mutex);
        bytes = part.node->decodedContent();
    }
    return toPyBytes(bytes);
}

py::bytes asBytesOf(const Part &part, bool crlf)
{
    QByteArray bytes;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(part.document->mutex);
        bytes = part.node->encodedContent(crlf);
    }
    return toPyBytes(bytes);
}

py::str reprOf(const Part &part)
{
    const char *kind = isMessageNode(part) ? "Message" : "Part";
    QString text = QStringLiteral("<quorvel.%1 %2").arg(QLatin1String(kind), QString::fromLatin1(part.node->contentType(true)->mimeType()));
    if (isMessageNode(part)) {
        if (Quorvel::Headers::Base *subject = field(part, "Subject")) {
            text += QStringLiteral(" subject=%1").arg(subject->asUnicodeString().left(40));
        }
    }
    return toPy(text + QLatin1Char('>'));
}

// ---- parsing ---------------------------------------------------------------

MessagePart parseBytes(const py::object &data)
{
    QByteArray bytes = bytesArgument(data, "parse");
    auto document = std::make_shared<Document>();
    {
        py::gil_scoped_release release;
        document->message = parseMessage(bytes);
    }
    return MessagePart { Part { document, document->message.get(), {} } };
}

} // namespace

PYBIND11_MODULE(_quorvel, m)
{
    m.doc() = "Fast MIME message parsing with the Quorvel library.";

    py::class_<Part>(m, "Part", "A node of a parsed message: a multipart, a leaf, or a message.")
        .def_property_readonly("subject", &subjectOf, "The Subject, RFC 2047 words decoded; None when absent.")
        .def_property_readonly("from_", [](const Part &p) { return addressList(p, "From"); },
                               "The From addresses as a list of (name, address).")
        .def_property_readonly("to", [](const Part &p) { return addressList(p, "To"); },
                               "The To addresses as a list of (name, address), groups flattened.")
        .def_property_readonly("cc", [](const Part &p) { return addressList(p, "Cc"); },
                               "The Cc addresses as a list of (name, address), groups flattened.")
        .def_property_readonly("date", &dateOf, "The Date as an aware datetime; None when absent or unreadable.")
        .def_property_readonly("message_id", &messageIdOf, "The Message-ID without angle brackets; None when absent.")
        .def_property_readonly("content_type", &contentTypeOf,
                               "The media type, lower case (\"text/plain\" when the part declares none).")
        .def_property_readonly("filename", &filenameOf,
                               "The decoded file name (Content-Disposition filename, else Content-Type name); None.")
        .def_property_readonly("headers", &headersOf, "Every header field as (name, decoded value), in order.")
        .def_property_readonly("parts", &partsOf,
                               "The children: the parts of a multipart, the message inside a message/rfc822 part.")
        .def("walk", &walkOf, "Every node from this one down, depth first, encapsulated messages included.")
        .def("attachments", &attachmentsOf, "The parts that are attachments.")
        .def("text", &textOf, "The main text, decoded to str; None when there is no text part.")
        .def("decoded", &decodedOf, "The body with its transfer encoding undone, as bytes.")
        .def("as_bytes", &asBytesOf, py::arg("crlf") = false,
             "The node written back as bytes (LF line ends, or CRLF with crlf=True).")
        .def("__repr__", &reprOf);

    py::class_<MessagePart, Part>(m, "Message", "A parsed message: the top node, or one inside a message/rfc822 part.");

    m.def("parse", &parseBytes, py::arg("data"),
          "Parses a message from bytes (CRLF or LF line ends) and returns its Message.");
}
