// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the Python module `quorvel._quorvel`: the Message and
// Part classes over a parsed tree (with the fields by name and the slots of
// the edits, made in editing.cpp), and the registration of parse() and
// parse_many() (parsing.cpp) and of the mailbox readers (mailboxes.cpp). It uses the library's public API only; the
// pure-Python package around it (quorvel/__init__.py, quorvel/dask.py) adds
// the Dask helpers.
//
// Threads: a parse releases the GIL once, and while it is released also reads
// what Python asks of a message first (Subject, the addresses, Date broken
// down, Message-ID, the walk with each node's media type), so that the
// properties only wrap ready values. Decoding and writing release the GIL too,
// but not for a body small enough that taking the GIL back would cost more
// (smallBody); the first body asked for decodes the others up to 64 KiB with
// it (readSmallBodies()), texts made ready for their str. parse_many() lets
// the GIL go once for a batch of messages, and with decode=True (of parse()
// too) decodes the bodies in the same release. How the GIL is taken back, and how a dropped message's tree is
// deleted without taking it again: WithoutGil and deleteLater() in
// pythonbridge.h. A parsed message may be used from several threads: every
// call that touches its tree holds the message's mutex.

#include "module.h"
#include "htmltext.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>
#include <quorvel/json.h>

#include <datetime.h>

#include <algorithm>
#include <cstring>
#include <new>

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

// From this size on, a body is copied into its bytes object without the GIL:
// a copy of that size takes longer than letting the GIL go and taking it back.
constexpr qsizetype copiedWithoutGil = 64 * 1024;

py::bytes toPyBytes(const QByteArray &bytes)
{
    if (bytes.size() < copiedWithoutGil) {
        return py::bytes(bytes.constData(), size_t(bytes.size()));
    }
    // The new object is nobody else's until it is returned, so its bytes can
    // be filled in while other threads run.
    PyObject *object = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(bytes.size()));
    if (!object) {
        throw py::error_already_set();
    }
    {
        WithoutGil release;
        memcpy(PyBytes_AS_STRING(object), bytes.constData(), size_t(bytes.size()));
    }
    return py::reinterpret_steal<py::bytes>(object);
}

// From this size on, a text is turned into a str without the GIL: it is
// measured and decoded while other threads run, and only the empty str is
// made with the GIL held. The str is nobody else's until it is returned.
py::str toPyText(const QByteArray &utf8)
{
    if (utf8.size() < copiedWithoutGil) {
        return toPy(utf8);
    }
    PreparedText shape;
    {
        WithoutGil release;
        shape = measureText(utf8);
    }
    if (!shape.valid) {
        return toPy(utf8);
    }
    PyObject *text = PyUnicode_New(shape.length, shape.maxChar);
    if (!text) {
        throw py::error_already_set();
    }
    {
        WithoutGil release;
        fillText(text, utf8);
    }
    return py::reinterpret_steal<py::str>(text);
}

py::object toPyDateTime(const DateParts &date)
{
    if (!date.valid) {
        return py::none();
    }
    // The zones of the last few offsets are kept: most messages of a
    // mailbox come from a few zones. Only used with the GIL held.
    static PyObject *zones[8] = {};
    static int offsets[8] = {};
    static unsigned nextZone = 0;
    PyObject *zone = nullptr;
    for (unsigned i = 0; i < 8 && zones[i]; ++i) {
        if (offsets[i] == date.offset) {
            zone = zones[i];
            break;
        }
    }
    if (!zone) {
        py::object delta = py::reinterpret_steal<py::object>(PyDelta_FromDSU(0, date.offset, 0));
        if (!delta) {
            throw py::error_already_set();
        }
        zone = PyTimeZone_FromOffset(delta.ptr());
        if (!zone) {
            throw py::error_already_set();
        }
        const unsigned i = nextZone++ % 8;
        Py_XDECREF(zones[i]);
        zones[i] = zone;
        offsets[i] = date.offset;
    }
    return py::reinterpret_steal<py::object>(PyDateTimeAPI->DateTime_FromDateAndTime(date.year, date.month, date.day,
        date.hour, date.minute, date.second, date.microsecond, zone, PyDateTimeAPI->DateTimeType));
}

py::list toPyMailboxes(const QList<MailboxText> &mailboxes)
{
    py::list result(mailboxes.size());
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        py::str name = toPy(mailboxes.at(i).name);
        py::str address = toPy(mailboxes.at(i).address);
        PyObject *pair = PyTuple_Pack(2, name.ptr(), address.ptr());
        if (!pair) {
            throw py::error_already_set();
        }
        PyList_SET_ITEM(result.ptr(), i, pair);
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

// use(summary) without a copy of the top message's summary.
template<typename Use>
auto withSummary(const Part &part, Use &&use)
{
    if (isTop(part)) {
        return use(part.document->summary);
    }
    return use(summaryOf(part));
}

py::object subjectOf(const Part &part)
{
    return withSummary(part, [](const Summary &summary) {
        return summary.hasSubject ? py::object(toPy(summary.subject)) : py::object(py::none());
    });
}

py::object messageIdOf(const Part &part)
{
    return withSummary(part, [](const Summary &summary) {
        return summary.messageId.isEmpty() ? py::object(py::none()) : py::object(toPy(summary.messageId));
    });
}

py::str contentTypeOf(const Part &part)
{
    // The type read with the walk holds until the tree is edited.
    if (!part.mimeType.isNull() && !part.document->edited) {
        return toPy(part.mimeType);
    }
    Lock lock(part.document->mutex);
    return toPy(mimeTypeOf(part.node));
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
            if (const auto *type = part.node->contentTypeView()) {
                name = type->name();
            }
        }
    }
    return name.isEmpty() ? py::none() : py::object(toPy(name));
}

// The fields of the node as (name, decoded value), in order; with a name,
// only those of that name (ASCII case ignored).
QList<QPair<QByteArray, QByteArray>> fieldsOf(const Part &part, const QByteArray &only = QByteArray())
{
    QList<QPair<QByteArray, QByteArray>> fields;
    {
        Lock lock(part.document->mutex);
        // The values are read beside the written head: edits go into it first.
        writeEdits(*part.document);
        const QList<Quorvel::Headers::Base *> headers = part.node->headers();
        const QByteArray head = part.node->head();
        const QList<QByteArrayView> raw = Quorvel::HeaderParsing::splitFields(head);
        // Each header with the field written for it, in step: a header that
        // writes nothing (an empty one that assemble() leaves out, the
        // Content-Type a part without one is read with) is no field.
        qsizetype next = 0;
        for (const Quorvel::Headers::Base *header : headers) {
            const QByteArrayView type(header->type());
            const bool written = next < raw.size() && raw.at(next).size() > type.size()
                && qstrnicmp(raw.at(next).data(), type.data(), type.size()) == 0
                && (raw.at(next).at(type.size()) == ':' || raw.at(next).at(type.size()) == ' '
                    || raw.at(next).at(type.size()) == '\t');
            if (!written) {
                continue;
            }
            const QByteArrayView field = written ? raw.at(next++) : QByteArrayView();
            if (!only.isNull() && qstricmp(header->type(), only.constData()) != 0) {
                continue;
            }
            // A value the header class could not read is given as it stands.
            const QString value
                = written ? Quorvel::Headers::readableValue(header, field) : header->asUnicodeString();
            fields.append({ QByteArray(header->type()), value.toUtf8() });
        }
    }
    return fields;
}

py::list headersOf(const Part &part)
{
    const QList<QPair<QByteArray, QByteArray>> fields = fieldsOf(part);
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
        PyList_SET_ITEM(result.ptr(), i, wrap(partOf(document, entries.at(i))).release().ptr());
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
                children.append(WalkEntry { inner.data(), inner, mimeTypeOf(inner.data()) });
            }
        } else {
            for (Quorvel::Content *node : part.node->contents()) {
                children.append(WalkEntry { node, part.encapsulated, mimeTypeOf(node) });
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
            WalkEntry entry { node, part.encapsulated, mimeTypeOf(node) };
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

// A body up to this size is decoded with the GIL held (for bytes, once the
// message's small bodies were read, readSmallBodies()): releasing the GIL and
// taking it back costs more than decoding it.
constexpr qsizetype smallBody = 2048;
// Reading text converts its charset and writes it as UTF-8: dearer by the
// byte, so held under the GIL only for a smaller body.
constexpr qsizetype smallText = 512;

Quorvel::Content *textNodeOf(const Part &part)
{
    if (auto *message = dynamic_cast<Quorvel::Message *>(part.node)) {
        Quorvel::Content *main = message->mainBodyPart("text/plain");
        if (main && isTextNode(main)) {
            return main;
        }
    }
    return part.node->textContent();
}

// With the GIL held, only a mutex that no other thread holds is taken: a
// thread that decodes a large body holds it for long.
std::unique_lock<std::mutex> lockIfFree(const Part &part)
{
    return std::unique_lock<std::mutex>(part.document->mutex, std::try_to_lock);
}

bool isHtmlNode(Quorvel::Content *node)
{
    const Quorvel::Headers::ContentType *type = node->contentTypeView();
    return type && type->mimeType().compare("text/html", Qt::CaseInsensitive) == 0;
}

py::object textOf(const Part &part)
{
    Document &document = *part.document;
    QByteArray text;
    PreparedText prepared;
    bool isPrepared = false;
    bool found = false;
    bool done = false;
    if (auto lock = lockIfFree(part)) {
        Quorvel::Content *node = textNodeOf(part);
        const auto cached = node ? document.texts.constFind(node) : document.texts.constEnd();
        if (node && isHtmlNode(node)) {
            // Turned into text below, without the GIL.
        } else if (cached != document.texts.constEnd()) {
            prepared = *cached;
            isPrepared = true;
            found = true;
            done = true;
        } else if (!node || isSmallLeaf(node, smallText)) {
            if (node) {
                text = node->decodedTextView().toUtf8();
            }
            found = node != nullptr;
            done = true;
        }
    }
    if (!done) {
        WithoutGil release;
        Lock lock(document.mutex);
        readSmallBodies(document);
        if (Quorvel::Content *node = textNodeOf(part)) {
            const auto cached = document.texts.constFind(node);
            if (isHtmlNode(node)) {
                // HTML as a reader sees it, as the tool's text command gives it.
                QString plain = QuorvelCli::htmlToText(node->decodedTextView());
                while (plain.endsWith(QLatin1Char('\n'))) {
                    plain.chop(1);
                }
                text = plain.toUtf8();
            } else if (cached != document.texts.constEnd()) {
                prepared = *cached;
                isPrepared = true;
            } else {
                text = node->decodedTextView().toUtf8();
            }
            found = true;
        }
    }
    if (!found) {
        return py::none();
    }
    // A text read with the others is a copy at most under the GIL.
    return isPrepared ? py::object(strOf(prepared)) : py::object(toPyText(text));
}

py::bytes decodedOf(const Part &part)
{
    Document &document = *part.document;
    QByteArray bytes;
    bool done = false;
    if (auto lock = lockIfFree(part)) {
        const auto cached = document.bodies.constFind(part.node);
        if (cached != document.bodies.constEnd()) {
            bytes = *cached;
            done = true;
        } else if (document.smallBodiesRead && isSmallLeaf(part.node, smallBody)) {
            bytes = part.node->decodedContent();
            done = true;
        }
    }
    if (!done) {
        WithoutGil release;
        Lock lock(document.mutex);
        readSmallBodies(document);
        const auto cached = document.bodies.constFind(part.node);
        bytes = cached != document.bodies.constEnd() ? *cached : part.node->decodedContent();
    }
    return toPyBytes(bytes);
}

py::bytes asBytesOf(const Part &part, bool crlf)
{
    QByteArray bytes;
    {
        WithoutGil release;
        Lock lock(part.document->mutex);
        writeEdits(*part.document);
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
        // The JSON form holds the node's warnings; once the tree is edited,
        // it describes the tree as it is now, with the warnings collected.
        writeEdits(*part.document);
        Quorvel::Content *node = part.document->edited ? part.node : collectedNode(*part.document, part.node);
        json = Quorvel::toJson(node, options);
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

// The sizes as the library counts them, in 64 bits: a message of an mbox
// extract can be larger than 2 GiB. Edits are written first, so that a
// changed field counts as it will be written.
py::object sizeOf(const Part &part)
{
    Lock lock(part.document->mutex);
    writeEdits(*part.document);
    return py::int_(qint64(part.node->size64()));
}

py::object storageSizeOf(const Part &part)
{
    Lock lock(part.document->mutex);
    writeEdits(*part.document);
    return py::int_(qint64(part.node->storageSize64()));
}

py::object mailboxOffsetOf(const MessagePart &message)
{
    if (!isTop(message) || message.document->offset < 0) {
        return py::none();
    }
    return py::int_(message.document->offset);
}

// ---- the Python types -------------------------------------------------------
//
// Part and Message are types of the C API rather than pybind11 classes: a
// walk makes an object per node and a reader asks a few properties of each,
// all with the GIL held, and pybind11's lookups of the C++ type on every
// call and object cost several times what the work itself does.

struct PartObject {
    PyObject_HEAD
    PyObject *weakrefs;
    Part part;
};

// Static types, not heap types: a heap type is counted by every object of
// it, so each node wrapped or dropped would write the type object, which
// every thread reads for each attribute it looks up; with threads taking the
// GIL in turn, that line would go from core to core all the time.
// Zero until registerTypes() fills them in.
PyTypeObject partTypeObject;
PyTypeObject messageTypeObject;
PyTypeObject *const partType = &partTypeObject;
PyTypeObject *const messageType = &messageTypeObject;

const Part &partOfObject(PyObject *self)
{
    return reinterpret_cast<PartObject *>(self)->part;
}

const MessagePart &messageOfObject(PyObject *self)
{
    return static_cast<const MessagePart &>(partOfObject(self));
}

PyObject *newPartObject(PyTypeObject *type, const Part &part)
{
    PyObject *self = PyType_GenericAlloc(type, 0);
    if (!self) {
        throw py::error_already_set();
    }
    auto *object = reinterpret_cast<PartObject *>(self);
    object->weakrefs = nullptr;
    new (&object->part) Part(part);
    return self;
}

void deallocPart(PyObject *self)
{
    auto *object = reinterpret_cast<PartObject *>(self);
    if (object->weakrefs) {
        PyObject_ClearWeakRefs(self);
    }
    object->part.~Part();
    // The types are static: no count of theirs to drop (a subclass made in
    // Python drops its own).
    Py_TYPE(self)->tp_free(self);
}

template<py::object (*Get)(const Part &)>
PyObject *getter(PyObject *self, void *)
{
    return guarded([self] { return Get(partOfObject(self)); });
}

template<py::object (*Get)(const MessagePart &)>
PyObject *messageGetter(PyObject *self, void *)
{
    return guarded([self] { return Get(messageOfObject(self)); });
}

template<py::object (*Call)(const Part &)>
PyObject *method(PyObject *self, PyObject *)
{
    return guarded([self] { return Call(partOfObject(self)); });
}

py::object fromOf(const Part &part)
{
    return withSummary(part, [](const Summary &summary) { return toPyMailboxes(summary.from); });
}

py::object toOf(const Part &part)
{
    return withSummary(part, [](const Summary &summary) { return toPyMailboxes(summary.to); });
}

py::object ccOf(const Part &part)
{
    return withSummary(part, [](const Summary &summary) { return toPyMailboxes(summary.cc); });
}

py::object dateOf(const Part &part)
{
    return withSummary(part, [](const Summary &summary) { return toPyDateTime(summary.date); });
}

py::object walkOf(const Part &part)
{
    return wrapAll(part.document, walkOfPart(part));
}

PyObject *asBytesMethod(PyObject *self, PyObject *args, PyObject *kwargs)
{
    static const char *names[] = { "crlf", nullptr };
    int crlf = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:as_bytes", const_cast<char **>(names), &crlf)) {
        return nullptr;
    }
    return guarded([self, crlf] { return asBytesOf(partOfObject(self), crlf != 0); });
}

PyObject *toJsonMethod(PyObject *self, PyObject *args, PyObject *kwargs)
{
    static const char *names[] = { "include_text", "indent", "source", "mailbox_offset", nullptr };
    int includeText = 0;
    int indent = 0;
    PyObject *source = Py_None;
    PyObject *offset = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ppOO:to_json", const_cast<char **>(names), &includeText,
                                     &indent, &source, &offset)) {
        return nullptr;
    }
    return guarded([&] {
        return py::object(toPyText(jsonOf(partOfObject(self), includeText != 0, indent != 0,
                                      py::reinterpret_borrow<py::object>(source),
                                      py::reinterpret_borrow<py::object>(offset))));
    });
}

PyObject *toDictMethod(PyObject *self, PyObject *args, PyObject *kwargs)
{
    static const char *names[] = { "include_text", "source", "mailbox_offset", nullptr };
    int includeText = 0;
    PyObject *source = Py_None;
    PyObject *offset = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|pOO:to_dict", const_cast<char **>(names), &includeText, &source,
                                     &offset)) {
        return nullptr;
    }
    return guarded([&] {
        const QByteArray json = jsonOf(partOfObject(self), includeText != 0, false,
                                       py::reinterpret_borrow<py::object>(source),
                                       py::reinterpret_borrow<py::object>(offset));
        return py::module_::import("json").attr("loads")(toPy(json));
    });
}

// ---- fields by name and edits, as Python's email.message.Message ----------

// A field name given as a key: a str, else a TypeError.
QString keyArgument(PyObject *key)
{
    if (!PyUnicode_Check(key)) {
        throw py::type_error("a field name is a str");
    }
    return QString::fromUtf8(py::reinterpret_borrow<py::str>(key).cast<std::string>().c_str());
}

QString valueArgument(PyObject *value)
{
    if (!PyUnicode_Check(value)) {
        throw py::type_error("a field value is a str");
    }
    const std::string text = py::reinterpret_borrow<py::str>(value).cast<std::string>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// message[name]: the first field's value, None when there is none.
PyObject *fieldItem(PyObject *self, PyObject *key)
{
    return guarded([self, key] {
        const QList<QPair<QByteArray, QByteArray>> fields
            = fieldsOf(partOfObject(self), keyArgument(key).toLatin1());
        return fields.isEmpty() ? py::object(py::none()) : py::object(toPy(fields.first().second));
    });
}

// message[name] = value appends a field; del message[name] deletes them all.
int setFieldItem(PyObject *self, PyObject *key, PyObject *value)
{
    PyObject *done = guarded([self, key, value] {
        const QString name = keyArgument(key);
        if (value) {
            appendField(partOfObject(self), name, valueArgument(value));
        } else {
            deleteFields(partOfObject(self), name);
        }
        return py::none();
    });
    Py_XDECREF(done);
    return done ? 0 : -1;
}

int containsField(PyObject *self, PyObject *key)
{
    PyObject *found = guarded([self, key] {
        return py::bool_(!fieldsOf(partOfObject(self), keyArgument(key).toLatin1()).isEmpty());
    });
    if (!found) {
        return -1;
    }
    const int result = found == Py_True ? 1 : 0;
    Py_DECREF(found);
    return result;
}

PyObject *getAllMethod(PyObject *self, PyObject *args, PyObject *kwargs)
{
    static const char *names[] = { "name", "failobj", nullptr };
    PyObject *name = nullptr;
    PyObject *failobj = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:get_all", const_cast<char **>(names), &name, &failobj)) {
        return nullptr;
    }
    return guarded([self, name, failobj] {
        const QList<QPair<QByteArray, QByteArray>> fields
            = fieldsOf(partOfObject(self), keyArgument(name).toLatin1());
        if (fields.isEmpty()) {
            return py::reinterpret_borrow<py::object>(failobj);
        }
        py::list values;
        for (const auto &field : fields) {
            values.append(toPy(field.second));
        }
        return py::object(values);
    });
}

PyObject *replaceHeaderMethod(PyObject *self, PyObject *args)
{
    PyObject *name = nullptr;
    PyObject *value = nullptr;
    if (!PyArg_ParseTuple(args, "OO:replace_header", &name, &value)) {
        return nullptr;
    }
    return guarded([self, name, value] {
        replaceField(partOfObject(self), keyArgument(name), valueArgument(value));
        return py::none();
    });
}

PyObject *removePartMethod(PyObject *self, PyObject *child)
{
    return guarded([self, child] {
        if (!PyObject_TypeCheck(child, partType)) {
            throw py::type_error("remove_part() takes a Part of the message");
        }
        removePart(partOfObject(self), partOfObject(child));
        return py::none();
    });
}

PyMappingMethods partMapping = { nullptr, fieldItem, setFieldItem };

PySequenceMethods partSequence = {};

PyObject *reprPart(PyObject *self)
{
    return guarded([self] { return py::object(reprOf(partOfObject(self))); });
}

py::object fromLineOf(const MessagePart &p)
{
    return isTop(p) && !p.document->fromLine.isNull() ? py::object(toPy(p.document->fromLine)) : py::none();
}

py::object pathOf(const MessagePart &p)
{
    if (!isTop(p)) {
        return py::none();
    }
    const Document &document = *p.document;
    if (!document.encodedPath.isEmpty()) {
        // As Python's own file functions give names: bytes for bytes, else
        // str with the bytes that are not UTF-8 as surrogate escapes.
        const py::bytes bytes(document.encodedPath.constData(), size_t(document.encodedPath.size()));
        return document.pathAsBytes ? py::object(bytes) : py::module_::import("os").attr("fsdecode")(bytes);
    }
    return !document.path.isEmpty() ? py::object(toPy(document.path)) : py::none();
}

py::object flagsOf(const MessagePart &p)
{
    return toPy(isTop(p) ? p.document->flags : QString());
}

py::object isNewOf(const MessagePart &p)
{
    return py::bool_(isTop(p) && p.document->isNew);
}

template<typename Result, Result (*Get)(const Part &)>
py::object asObject(const Part &part)
{
    return Get(part);
}

PyGetSetDef partProperties[] = {
    { "subject", getter<subjectOf>, nullptr, "The Subject, RFC 2047 words decoded; None when absent.", nullptr },
    { "from_", getter<fromOf>, nullptr, "The From addresses as a list of (name, address).", nullptr },
    { "to", getter<toOf>, nullptr, "The To addresses as a list of (name, address), groups flattened.", nullptr },
    { "cc", getter<ccOf>, nullptr, "The Cc addresses as a list of (name, address), groups flattened.", nullptr },
    { "date", getter<dateOf>, nullptr, "The Date as a datetime with its zone; None when absent or unreadable.",
      nullptr },
    { "message_id", getter<messageIdOf>, nullptr, "The Message-ID without angle brackets; None when absent.",
      nullptr },
    { "content_type", getter<asObject<py::str, contentTypeOf>>, nullptr,
      "The media type, lower case (\"text/plain\" when the part declares none).", nullptr },
    { "filename", getter<filenameOf>, nullptr,
      "The decoded file name (Content-Disposition filename, else Content-Type name), or None.", nullptr },
    { "headers", getter<asObject<py::list, headersOf>>, nullptr,
      "Every header field as (name, decoded value), in order; a value that cannot be read (an address "
      "without a domain, a date in words) as it stands, unfolded.",
      nullptr },
    { "parts", getter<asObject<py::list, partsOf>>, nullptr,
      "The children: the parts of a multipart, the message inside a message/rfc822 part.", nullptr },
    { "size", getter<sizeOf>, nullptr,
      "The body in bytes as held (transfer-encoded as read), or for a base64 part the most its base64 "
      "form takes; 0 for a multipart or message/rfc822 part, whose content is in parts.",
      nullptr },
    { "storage_size", getter<storageSizeOf>, nullptr,
      "The bytes the part holds: its head and, for a leaf, its body, or the storage_size of each of its "
      "parts (a multipart's preamble and epilogue not counted).",
      nullptr },
    { "warnings", getter<asObject<py::list, warningsOf>>, nullptr,
      "What the parse found malformed in this node, as (code, offset, item): code a name such as "
      "\"unclosed-multipart\", offset the byte offset in the message or None, item the bytes concerned.",
      nullptr },
    { nullptr, nullptr, nullptr, nullptr, nullptr },
};

PyMethodDef partMethods[] = {
    { "walk", method<walkOf>, METH_NOARGS,
      "walk($self, /)\n--\n\nEvery node from this one down, depth first, encapsulated messages included." },
    { "attachments", method<asObject<py::list, attachmentsOf>>, METH_NOARGS,
      "attachments($self, /)\n--\n\nThe parts that are attachments." },
    { "text", method<textOf>, METH_NOARGS,
      "text($self, /)\n--\n\nThe main text, decoded to str without its final line break; None when there is no "
      "text part. HTML (a message with no text/plain part, or an HTML part) is turned into plain text, as the "
      "tool's text command does; decoded() gives its markup. Reading it leaves the message as it was." },
    { "decoded", method<asObject<py::bytes, decodedOf>>, METH_NOARGS,
      "decoded($self, /)\n--\n\nThe body with its transfer encoding undone, as bytes." },
    { "as_bytes", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(asBytesMethod)),
      METH_VARARGS | METH_KEYWORDS,
      "as_bytes($self, /, crlf=False)\n--\n\nThe node written back as bytes (LF line ends, or CRLF with "
      "crlf=True)." },
    { "to_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(toJsonMethod)),
      METH_VARARGS | METH_KEYWORDS,
      "to_json($self, /, include_text=False, indent=False, source=None, mailbox_offset=None)\n--\n\n"
      "The node in the library's JSON form (docs/json-schema.md), as str." },
    { "to_dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(toDictMethod)),
      METH_VARARGS | METH_KEYWORDS,
      "to_dict($self, /, include_text=False, source=None, mailbox_offset=None)\n--\n\n"
      "The node in the library's JSON form as a dict (json.loads of to_json())." },
#ifdef QUORVEL_PYTHON_CRYPTO
    { "verify", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(verifyMethod)),
      METH_VARARGS | METH_KEYWORDS,
      "verify($self, /, gnupg_home=None)\n--\n\nThe signatures of this signed part (multipart/signed, S/MIME "
      "signed-data, inline OpenPGP) as a list of Signature, checked offline; CryptoError when the part is not "
      "signed or cannot be checked." },
    { "decrypt", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decryptMethod)),
      METH_VARARGS | METH_KEYWORDS,
      "decrypt($self, /, gnupg_home=None, max_size=None)\n--\n\nThe message decrypted: for a message, its first "
      "encrypted part replaced by what it decrypts to (the outer fields kept); for an encrypted part, the "
      "decrypted entity. max_size bounds the decrypted bytes (default 64 MiB). CryptoError on failure." },
#endif
    { "get_all", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(getAllMethod)),
      METH_VARARGS | METH_KEYWORDS,
      "get_all($self, /, name, failobj=None)\n--\n\nThe values of every field called name (ASCII case ignored), "
      "in order; failobj when there is none." },
    { "replace_header", replaceHeaderMethod, METH_VARARGS,
      "replace_header($self, name, value, /)\n--\n\nSets the first field called name to value where it stands; "
      "KeyError when there is none. The other fields of that name stay." },
    { "remove_part", removePartMethod, METH_O,
      "remove_part($self, part, /)\n--\n\nTakes part, a part anywhere below this one, out of its multipart. "
      "A multipart left with one part stays a multipart; its only part cannot be removed (ValueError). The other "
      "parts are left as they were." },
    { nullptr, nullptr, 0, nullptr },
};

#ifdef QUORVEL_PYTHON_DKIM
PyObject *dkimVerifyMethod(PyObject *self, PyObject *args, PyObject *kwargs)
{
    static const char *names[] = { "keys", nullptr };
    PyObject *keys = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:dkim_verify", const_cast<char **>(names), &keys)) {
        return nullptr;
    }
    return guarded([&] { return dkimVerify(partOfObject(self), py::reinterpret_borrow<py::object>(keys)); });
}

PyMethodDef messageMethods[] = {
    { "dkim_verify", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dkimVerifyMethod)),
      METH_VARARGS | METH_KEYWORDS,
      "dkim_verify($self, /, keys=None)\n--\n\nChecks every DKIM-Signature field on the bytes the message was "
      "parsed from: one dict per signature, in field order (status, reason, domain, selector, identity, algorithm, "
      "canonicalization, signed_fields, body_hash, body_hash_claimed, body_length, unsigned_body_bytes, timestamp, "
      "expiration, testing, key_bits). keys maps \"selector._domainkey.domain\" to a key record (or a list of "
      "them) instead of asking DNS. The bytes are those parsed: edits made since are not seen." },
    { nullptr, nullptr, 0, nullptr },
};
#endif

PyGetSetDef messageProperties[] = {
    { "offset", messageGetter<mailboxOffsetOf>, nullptr,
      "The byte offset of the message in its mbox (after its \"From \" line); None.", nullptr },
    { "from_line", messageGetter<fromLineOf>, nullptr,
      "The mbox \"From \" line of the message, without its line end; None.", nullptr },
    { "path", messageGetter<pathOf>, nullptr, "The file of a maildir message; None.", nullptr },
    { "flags", messageGetter<flagsOf>, nullptr,
      "The maildir flags of the file name (\"S\", \"FS\" ...); \"\" for none.", nullptr },
    { "is_new", messageGetter<isNewOf>, nullptr, "Whether a maildir message is in new/.", nullptr },
    { nullptr, nullptr, nullptr, nullptr, nullptr },
};

void registerTypes(py::module_ &m)
{
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) {
        throw py::error_already_set();
    }
    PyTypeObject &part = partTypeObject;
    part.tp_name = "quorvel._quorvel.Part";
    part.tp_basicsize = Py_ssize_t(sizeof(PartObject));
    part.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;
    part.tp_doc = "A node of a parsed message: a multipart, a leaf, or a message.";
    part.tp_dealloc = deallocPart;
    part.tp_repr = reprPart;
    part.tp_getset = partProperties;
    part.tp_methods = partMethods;
    // The fields by name, as in Python's email: message[name], name in
    // message, message[name] = value (appends), del message[name] (all).
    // No len(): a part would then be false without fields.
    partSequence.sq_contains = containsField;
    part.tp_as_mapping = &partMapping;
    part.tp_as_sequence = &partSequence;
    part.tp_weaklistoffset = Py_ssize_t(offsetof(PartObject, weakrefs));
    PyTypeObject &message = messageTypeObject;
    message.tp_name = "quorvel._quorvel.Message";
    message.tp_basicsize = Py_ssize_t(sizeof(PartObject));
    message.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;
    message.tp_doc = "A parsed message: the top node, or one inside a message/rfc822 part.";
    message.tp_getset = messageProperties;
#ifdef QUORVEL_PYTHON_DKIM
    message.tp_methods = messageMethods;
#endif
    message.tp_base = partType;
    for (PyTypeObject *type : { partType, messageType }) {
        // Held by the module as long as the interpreter runs.
        Py_SET_REFCNT(reinterpret_cast<PyObject *>(type), 1);
        if (PyType_Ready(type) < 0) {
            throw py::error_already_set();
        }
    }
    m.attr("Part") = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(partType));
    m.attr("Message") = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(messageType));
}

} // namespace

const Part &partOfPython(PyObject *self)
{
    return partOfObject(self);
}

MessagePart topOf(const std::shared_ptr<Document> &document)
{
    return MessagePart { partOf(document, document->walk.first()) };
}

py::object wrap(const Part &part)
{
    PyTypeObject *type = isMessageNode(part) ? messageType : partType;
    return py::reinterpret_steal<py::object>(newPartObject(type, part));
}

} // namespace QuorvelPython

using namespace QuorvelPython;

PYBIND11_MODULE(_quorvel, m)
{
    m.doc() = "Fast MIME message parsing with the Quorvel library.";
    registerTypes(m);
    registerParsing(m);
    registerMailboxes(m);
#ifdef QUORVEL_PYTHON_CRYPTO
    registerCrypto(m);
#endif
}
