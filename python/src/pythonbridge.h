// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_PYTHON_BRIDGE_H
#define QUORVEL_PYTHON_BRIDGE_H

// This file contains what the files of the Python module share: the record
// that owns one parsed message with what was read from it while the GIL was
// released, and the conversion of a bytes-like argument.

#include <pybind11/pybind11.h>

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSharedPointer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace QuorvelPython
{

/// A mailbox as UTF-8, ready to become a Python tuple.
struct MailboxText {
    QByteArray name;
    QByteArray address;
};

/// A date and time broken down as Python's datetime takes it.
struct DateParts {
    bool valid = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
    /// The zone's offset from UTC in seconds.
    int offset = 0;
};

/// The fields of a message that Python asks for first, read in C++.
struct Summary {
    bool hasSubject = false;
    QByteArray subject;
    QList<MailboxText> from;
    QList<MailboxText> to;
    QList<MailboxText> cc;
    DateParts date;
    QByteArray messageId;
};

/// One node of a depth-first walk, encapsulated messages included.
struct WalkEntry {
    Quorvel::Content *node = nullptr;
    /// The encapsulated message the node belongs to (keeps it alive).
    QSharedPointer<Quorvel::Message> encapsulated;
    QByteArray mimeType;
};

/// A text made ready to become a str with little work under the GIL: its
/// code points in the width the str takes (for ASCII the UTF-8 itself), or,
/// for bytes that are not strict UTF-8, those bytes (valid false).
struct PreparedText {
    QByteArray data;
    Py_ssize_t length = 0;
    Py_UCS4 maxChar = 0;
    bool valid = false;
};
/// Needs no GIL.
PreparedText prepareText(const QByteArray &utf8);
/// The code points and largest code point of strict UTF-8; valid false for
/// other bytes. Needs no GIL.
PreparedText measureText(const QByteArray &utf8);
/// Writes the code points of utf8, which measureText() found valid, into a
/// str made for them. Needs no GIL while nobody else sees the str.
void fillText(PyObject *text, const QByteArray &utf8);
/// The str of a prepared text. Needs the GIL.
pybind11::str strOf(const PreparedText &text);

/// One parsed message, shared by every Python object that points into it.
struct Document {
    Document() = default;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    /// The last Python object of a message mostly goes with the GIL held,
    /// and deleting a tree takes about as long as parsing it: a thread that
    /// holds the GIL hands the tree to deleteLater(), else deletes it.
    ~Document();

    std::unique_ptr<Quorvel::Message> message;
    /// Held by every call that reads or changes the tree, with or without
    /// the GIL: reading a node may add a default header to it.
    std::mutex mutex;
    /// The top message's summary and walk, made by parseDocument() and made
    /// again after each edit.
    Summary summary;
    QList<WalkEntry> walk;
    /// The walk as parsed, which the shadow tree (below) follows.
    QList<WalkEntry> parsedWalk;
    /// Edits (editing.cpp): whether the tree was changed through Python, the
    /// nodes changed since assemble() last wrote their heads, and the parts
    /// taken out of it, kept while Python objects may still point into them.
    std::atomic<bool> edited { false };
    QList<Quorvel::Content *> unassembled;
    std::vector<std::unique_ptr<Quorvel::Content>> removed;
    /// The bytes the tree was read from (shared with it) and the settings,
    /// for the diagnostics of a parse that did not collect them: a second,
    /// collecting parse of the same bytes, made on first use, gives a tree
    /// of the same shape walked in the same order.
    QByteArray source;
    QByteArray fallbackCharset;
    bool collected = false;
    std::unique_ptr<Quorvel::Message> shadow;
    QList<WalkEntry> shadowWalk;
    /// The decoded bytes of the walk's small leaves but text ones, and the
    /// texts of its small text leaves, read by readSmallBodies().
    bool smallBodiesRead = false;
    QHash<const Quorvel::Content *, QByteArray> bodies;
    QHash<const Quorvel::Content *, PreparedText> texts;
    /// Where the message came from: the offset in its mbox (-1 for none),
    /// its "From " line, its maildir file.
    qint64 offset = -1;
    QByteArray fromLine;
    QString path;
    /// The path as the file system has it, when known: Message.path is
    /// made from it (as bytes when the caller gave bytes), so that a name
    /// that is not UTF-8 still opens the file.
    QByteArray encodedPath;
    bool pathAsBytes = false;
    QString flags;
    bool isNew = false;
};

/// The heavy part of a document: its trees and what points into them.
struct DocumentRemains {
    std::unique_ptr<Quorvel::Message> message;
    std::vector<std::unique_ptr<Quorvel::Content>> removed;
    std::unique_ptr<Quorvel::Message> shadow;
    QList<WalkEntry> walk;
    QList<WalkEntry> parsedWalk;
    QList<WalkEntry> shadowWalk;
    QByteArray source;
    QHash<const Quorvel::Content *, QByteArray> bodies;
    QHash<const Quorvel::Content *, PreparedText> texts;
};

/// Keeps remains for the calling thread to delete the next time it runs
/// without the GIL (WithoutGil), so that dropping a message costs no hand-off
/// of the GIL. A thread keeps a few: past that it releases the GIL once and
/// deletes them all. Needs the GIL.
void deleteLater(DocumentRemains &&remains);
/// Deletes what deleteLater() kept for the calling thread. Call it without
/// the GIL.
void deleteKeptRemains();

/// Releases the GIL for its lifetime, and first deletes the remains the
/// thread kept: every stretch without the GIL also clears them.
///
/// Taking the GIL back while another thread holds it puts the thread to
/// sleep until the holder lets go, and waking it costs more than parsing a
/// small message: with threads that parse small messages at once, the GIL
/// goes from one to the next at the pace of those wake-ups. So the threads
/// of this module that wait to take it back spin a short while, until the
/// one that holds it (between two calls into the module) lets it go.
class WithoutGil
{
public:
    WithoutGil();
    ~WithoutGil();
    WithoutGil(const WithoutGil &) = delete;
    WithoutGil &operator=(const WithoutGil &) = delete;

private:
    PyThreadState *m_state;
};

/// Parse settings of the module's parse functions. Without collectWarnings
/// the diagnostics are read on first use (diagnosticsOf()).
struct ParseSettings {
    bool collectWarnings = false;
    /// Reads the small bodies at once too (readSmallBodies()).
    bool readBodies = false;
    QByteArray fallbackCharset;
};

/// The bytes of a bytes, bytearray or other buffer argument; a TypeError
/// naming function for anything else (str above all).
QByteArray bytesArgument(const pybind11::object &data, const char *function);

/// Parses bytes with LF or CRLF line ends into a document with its summary
/// and walk. Needs no GIL: call it with the GIL released.
std::shared_ptr<Document> parseDocument(const QByteArray &bytes, const ParseSettings &settings);

/// The node of a collecting parse that stands where the node was in the
/// document's walk as parsed: the node itself when the document was read collecting,
/// else its twin in the shadow tree, parsed on first use. The caller holds
/// the document's mutex; needs no GIL (call it released).
Quorvel::Content *collectedNode(Document &document, Quorvel::Content *node);

/// Whether node is a leaf of at most size bytes of body. The caller holds the
/// document's mutex.
bool isSmallLeaf(Quorvel::Content *node, qsizetype size);
/// The node's media type as its Content-Type field gives it ("text/plain"
/// for a parsed part without one), read without making the field.
QByteArray mimeTypeOf(const Quorvel::Content *node);
/// Whether the node holds text: a text/ type, or none.
bool isTextNode(const Quorvel::Content *node);
/// Reads the decoded bytes of the document's small leaves into bodies, once:
/// the first decoding of a message that releases the GIL reads them all, so
/// that reading the others needs it no more. Text leaves are left out: their
/// text is read in place (Content::decodedText()), which changes how the node
/// is written, and is read only when asked for. The caller holds the
/// document's mutex; needs no GIL (call it released).
void readSmallBodies(Document &document);

/// The summary of a message node. The caller holds the document's mutex.
Summary summarize(Quorvel::Content *node);
/// The walk of the tree below and including node, depth first. The caller
/// holds the document's mutex.
QList<WalkEntry> walkFrom(Quorvel::Content *node, const QSharedPointer<Quorvel::Message> &encapsulated);

} // namespace QuorvelPython

#endif
