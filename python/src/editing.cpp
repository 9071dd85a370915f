// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the edits of the Python module: fields appended,
// replaced and deleted as Python's email package does them
// (message[name] = value appends, del message[name] deletes every field of
// the name, replace_header() changes the first in place), parts taken out of
// their multipart, and the writing of the edits into the heads by
// assemble() before anything reads the written form. Parts taken out stay
// owned by the document: Python objects may still point into them.
//
// Each edit holds the GIL and the document's mutex: the summary and the walk
// it makes again are read by some calls under the GIL alone, the tree by
// others under the mutex alone. No thread waits for the GIL while it holds
// the mutex, so taking both cannot deadlock; an edit costs little.

#include "module.h"

#include <quorvel/headers.h>

#include <QSet>

#include <memory>

namespace py = pybind11;

namespace QuorvelPython
{

namespace
{

using Lock = std::lock_guard<std::mutex>;

// A field name as RFC 5322 3.6.8 has it: printable US-ASCII but the colon.
// Anything else would be written as another name (writtenFieldName()), and
// the value would not come back under the name it was set with.
QByteArray fieldName(const QString &name)
{
    if (name.isEmpty()) {
        throw py::value_error("a field name cannot be empty");
    }
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == QLatin1Char(':')) {
            throw py::value_error("a field name is printable ASCII without blanks or ':': " + name.toStdString());
        }
    }
    return name.toLatin1();
}

// The text of a value. A line end in it is refused, as Python's email does:
// folding is the writer's business, and a raw one would end the field.
QString fieldValue(const QString &value)
{
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        throw py::value_error("a field value may not contain a line end (CR or LF)");
    }
    return value;
}

// Sets a header from the text Python gave: free text as it is (written in
// encoded words where it needs them), a structured value read by its
// grammar, which takes raw UTF-8 (RFC 6532) for names and addresses.
void setValue(Quorvel::Headers::Base *header, const QString &value)
{
    if (dynamic_cast<Quorvel::Headers::Generics::Unstructured *>(header)) {
        header->fromUnicodeString(value, QByteArrayLiteral("UTF-8"));
    } else {
        header->from7BitString(value.toUtf8());
    }
}

// A new field of the class registered for the name, else a generic one, set
// to value. A value its grammar reads as nothing (a Date of "soon") would be
// written as no field: refused, so that what was set is what is written.
std::unique_ptr<Quorvel::Headers::Base> makeField(const QByteArray &name, const QString &value)
{
    std::unique_ptr<Quorvel::Headers::Base> header(Quorvel::Headers::createHeader(name));
    if (!header) {
        header = std::make_unique<Quorvel::Headers::Generic>(name.constData(), int(name.size()));
    }
    setValue(header.get(), value);
    if (header->isEmpty() && !value.trimmed().isEmpty()) {
        throw py::value_error("not a value of a " + name.toStdString() + " field: " + value.toStdString());
    }
    return header;
}

// What the edits change besides the head: the summary and walk made at parse
// time, the bodies read ahead (a changed Content-Transfer-Encoding decodes
// them otherwise), and the node whose head assemble() must write.
void noteEdit(Document &document, Quorvel::Content *node)
{
    document.edited = true;
    if (!document.unassembled.contains(node)) {
        document.unassembled.append(node);
    }
    document.summary = summarize(document.message.get());
    document.walk = walkFrom(document.message.get(), {});
    document.bodies.clear();
    document.texts.clear();
    document.smallBodiesRead = false;
}

} // namespace

void appendField(const Part &part, const QString &name, const QString &value)
{
    const QByteArray type = fieldName(name);
    const QString text = fieldValue(value);
    Lock lock(part.document->mutex);
    std::unique_ptr<Quorvel::Headers::Base> header = makeField(type, text);
    part.node->appendHeader(header.release());
    noteEdit(*part.document, part.node);
}

void deleteFields(const Part &part, const QString &name)
{
    const QByteArray type = name.toLatin1();
    Lock lock(part.document->mutex);
    bool removed = false;
    while (part.node->removeHeader(type.constData())) {
        removed = true;
    }
    if (removed) {
        noteEdit(*part.document, part.node);
    }
}

void replaceField(const Part &part, const QString &name, const QString &value)
{
    const QByteArray type = fieldName(name);
    const QString text = fieldValue(value);
    bool found = false;
    {
        Lock lock(part.document->mutex);
        if (Quorvel::Headers::Base *header = part.node->headerByType(type.constData())) {
            found = true;
            makeField(type, text); // refuses what the field's grammar cannot read
            setValue(header, text); // in place: the field keeps its position
            noteEdit(*part.document, part.node);
        }
    }
    if (!found) {
        throw py::key_error(name.toStdString());
    }
}

void removePart(const Part &part, const Part &child)
{
    enum { Removed, Foreign, Itself, NotBelow, Encapsulated, OnlyPart } outcome = Removed;
    {
        Lock lock(part.document->mutex);
        if (child.document != part.document) {
            outcome = Foreign;
        } else if (child.node == part.node) {
            outcome = Itself;
        } else {
            // Bounded by the depth of the tree, which the parse bounds.
            Quorvel::Content *above = child.node->parent();
            while (above && above != part.node) {
                above = above->parent();
            }
            Quorvel::Content *parent = child.node->parent();
            if (!above || !parent) {
                outcome = NotBelow;
            } else if (parent->contents().size() == 1 && parent->contents().first() == child.node
                && !parent->bodyIsMessage()) {
                // A multipart of no parts is written as a head without a
                // body, and read back as no multipart at all (RFC 2046
                // 5.1.1 asks for one part at least).
                outcome = OnlyPart;
            } else if (Quorvel::Content *taken = parent->takeContent(child.node)) {
                // Taken out, not removed with removeContent(): a multipart
                // left with one part stays a multipart, and every node keeps
                // its head and body, as Python's objects know them.
                part.document->removed.emplace_back(taken);
                noteEdit(*part.document, parent);
            } else {
                outcome = Encapsulated;
            }
        }
    }
    switch (outcome) {
    case Removed:
        return;
    case Foreign:
        throw py::value_error("the part belongs to another message");
    case Itself:
        throw py::value_error("a part cannot remove itself; call remove_part() of the part above it");
    case NotBelow:
        throw py::value_error("the part is not below this one");
    case OnlyPart:
        throw py::value_error("the only part of a multipart cannot be removed; remove the multipart");
    case Encapsulated:
        throw py::value_error("the message of a message/rfc822 part is its body; remove the part that holds it");
    }
}

void writeEdits(Document &document)
{
    if (document.unassembled.isEmpty()) {
        return;
    }
    // Each tree once, from its top: a part taken out is a tree of its own.
    QSet<Quorvel::Content *> tops;
    for (Quorvel::Content *node : std::as_const(document.unassembled)) {
        tops.insert(node->topLevel());
    }
    document.unassembled.clear();
    for (Quorvel::Content *top : std::as_const(tops)) {
        top->assemble();
    }
}

} // namespace QuorvelPython
