// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the parts of the Python module that need no Python:
// parsing into a document, and reading a message's summary and walk, all
// done while the GIL is released so that threads parse at once.

#include "pythonbridge.h"

#include <quorvel/diagnostics.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace py = pybind11;

namespace QuorvelPython
{

QByteArray bytesArgument(const py::object &data, const char *function)
{
    if (PyUnicode_Check(data.ptr())) {
        throw py::type_error(std::string(function) + "() needs bytes, not str: encode the text first, "
                             "or read the file in binary mode");
    }
    if (PyBytes_Check(data.ptr())) {
        char *buffer = nullptr;
        Py_ssize_t length = 0;
        PyBytes_AsStringAndSize(data.ptr(), &buffer, &length);
        return QByteArray(buffer, qsizetype(length));
    }
    if (!PyObject_CheckBuffer(data.ptr())) {
        throw py::type_error(std::string(function) + "() needs a bytes-like object, not "
                             + std::string(Py_TYPE(data.ptr())->tp_name));
    }
    py::buffer_info info = py::reinterpret_borrow<py::buffer>(data).request();
    if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1) {
        throw py::type_error(std::string(function) + "() needs a contiguous buffer of bytes");
    }
    return QByteArray(static_cast<const char *>(info.ptr), qsizetype(info.size));
}

namespace
{

QList<MailboxText> mailboxesOf(Quorvel::Headers::Base *header)
{
    QList<Quorvel::Types::Mailbox> mailboxes;
    if (auto *list = dynamic_cast<Quorvel::Headers::Generics::AddressList *>(header)) {
        mailboxes = list->mailboxes();
    } else if (auto *mailboxList = dynamic_cast<Quorvel::Headers::Generics::MailboxList *>(header)) {
        mailboxes = mailboxList->mailboxes();
    }
    QList<MailboxText> result;
    result.reserve(mailboxes.size());
    for (const Quorvel::Types::Mailbox &mailbox : mailboxes) {
        // The text of the addr-spec: address() gives Latin-1 bytes, which
        // read as UTF-8 turned an internationalised address (RFC 6532) into
        // U+FFFD.
        result.append(MailboxText { mailbox.name().toUtf8(), mailbox.addrSpec().asString().toUtf8() });
    }
    return result;
}

} // namespace

Summary summarize(Quorvel::Content *node)
{
    Summary summary;
    if (Quorvel::Headers::Base *subject = node->headerByType("Subject")) {
        summary.hasSubject = true;
        summary.subject = subject->asUnicodeString().toUtf8();
    }
    summary.from = mailboxesOf(node->headerByType("From"));
    summary.to = mailboxesOf(node->headerByType("To"));
    summary.cc = mailboxesOf(node->headerByType("Cc"));
    if (auto *date = dynamic_cast<Quorvel::Headers::Date *>(node->headerByType("Date"))) {
        const QDateTime dateTime = date->dateTime();
        if (dateTime.isValid()) {
            const QDate day = dateTime.date();
            const QTime time = dateTime.time();
            summary.date = DateParts { true,          day.year(),      day.month(),
                                       day.day(),     time.hour(),     time.minute(),
                                       time.second(), time.msec() * 1000, dateTime.offsetFromUtc() };
        }
    }
    if (auto *id = dynamic_cast<Quorvel::Headers::Generics::SingleIdent *>(node->headerByType("Message-ID"))) {
        // identifier() is Latin-1 bytes; the module hands out UTF-8.
        summary.messageId = QString::fromLatin1(id->identifier()).toUtf8();
    }
    return summary;
}

QByteArray mimeTypeOf(const Quorvel::Content *node)
{
    const Quorvel::Headers::ContentType *type = node->contentTypeView();
    return type ? type->mimeType() : QByteArray();
}

bool isTextNode(const Quorvel::Content *node)
{
    const Quorvel::Headers::ContentType *type = node->contentTypeView();
    return !type || type->isText();
}

QList<WalkEntry> walkFrom(Quorvel::Content *root, const QSharedPointer<Quorvel::Message> &encapsulated)
{
    // Depth first with a stack of its own: a tree of any depth is safe.
    QList<WalkEntry> result;
    QList<WalkEntry> pending { WalkEntry { root, encapsulated, {} } };
    while (!pending.isEmpty()) {
        WalkEntry current = pending.takeLast();
        current.mimeType = mimeTypeOf(current.node);
        if (current.node->bodyIsMessage()) {
            if (QSharedPointer<Quorvel::Message> inner = current.node->bodyAsMessage()) {
                pending.append(WalkEntry { inner.data(), inner, {} });
            }
        } else {
            const QList<Quorvel::Content *> children = current.node->contents();
            for (qsizetype i = children.size() - 1; i >= 0; --i) {
                pending.append(WalkEntry { children.at(i), current.encapsulated, {} });
            }
        }
        result.append(std::move(current));
    }
    return result;
}

namespace
{

// What a thread keeps for later: the bytes of the messages bound it, so that
// a thread that drops many messages and parses no more holds little.
struct KeptRemains {
    std::vector<DocumentRemains> remains;
    qsizetype bytes = 0;
};
thread_local KeptRemains keptRemains;
constexpr size_t maxKeptRemains = 16;
constexpr qsizetype maxKeptBytes = 4 << 20;

} // namespace

void deleteLater(DocumentRemains &&remains)
{
    KeptRemains &kept = keptRemains;
    kept.bytes += remains.source.size();
    kept.remains.push_back(std::move(remains));
    if (kept.remains.size() >= maxKeptRemains || kept.bytes >= maxKeptBytes) {
        // Let go of as any other call of the module does (which deletes what
        // is kept): a thread that took the GIL back in Python's own way
        // would hold it unknown to the threads that wait for it in a spin,
        // and send them to sleep in Python's wait, which then hands the GIL
        // round slowly for a while.
        WithoutGil release;
    }
}

void deleteKeptRemains()
{
    KeptRemains &kept = keptRemains;
    while (!kept.remains.empty()) {
        // Deleted one at a time from the back: no copy of the vector, and
        // nothing is left half deleted.
        kept.remains.pop_back();
    }
    kept.bytes = 0;
}

namespace
{

// What the threads waiting for the GIL spin on, on cache lines of their own:
// written at every turn of the GIL and read in a loop by every waiter, they
// would otherwise take with them whatever the linker put beside them (the
// guards of statics that every parse reads, pybind11's and datetime's
// pointers that every call reads) from core to core at each turn.
struct alignas(128) GilTurns {
    // Set while a thread of the module holds the GIL, from taking it back
    // after a call into the library until it lets it go at the next one. A
    // hint for the spin only: the GIL alone decides who runs.
    std::atomic<bool> heldByModule { false };
    // Counts the times a thread of the module let the GIL go: a waiter spins
    // as long as it goes round.
    std::atomic<unsigned> releases { 0 };
};
GilTurns gilTurns;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

const bool spinForGil = std::thread::hardware_concurrency() > 1;
// Spin on the CPU that long, then yield it to others until that long has
// passed without the GIL going round: a thread of the module that holds it
// for longer (or that let it go in Python's own way, to wait for a file) is
// not waited for in a spin. Nor is the GIL waited for in a spin for longer
// than the last bound, after which Python's wait makes the holder hand it
// over.
constexpr auto gilSpin = std::chrono::microseconds(20);
constexpr auto gilYieldingSpin = std::chrono::microseconds(100);
constexpr auto gilMaxSpin = std::chrono::milliseconds(5);

} // namespace

WithoutGil::WithoutGil() : m_state(PyEval_SaveThread())
{
    gilTurns.heldByModule.store(false, std::memory_order_release);
    gilTurns.releases.fetch_add(1, std::memory_order_relaxed);
    deleteKeptRemains();
}

WithoutGil::~WithoutGil()
{
    if (spinForGil) {
        const auto begin = std::chrono::steady_clock::now();
        auto start = begin;
        unsigned releases = gilTurns.releases.load(std::memory_order_relaxed);
        bool yielding = false;
        for (unsigned i = 1;; ++i) {
            if (!gilTurns.heldByModule.load(std::memory_order_relaxed)
                && !gilTurns.heldByModule.exchange(true, std::memory_order_acquire)) {
                break;
            }
            if (yielding) {
                std::this_thread::yield();
            } else {
                cpuRelax();
            }
            if (i % 64 == 0 || yielding) {
                const auto now = std::chrono::steady_clock::now();
                const unsigned seen = gilTurns.releases.load(std::memory_order_relaxed);
                if (seen != releases) {
                    // The GIL goes round: wait on for a turn.
                    releases = seen;
                    start = now;
                }
                const auto spent = now - start;
                if (spent > gilYieldingSpin || now - begin > gilMaxSpin) {
                    break;
                }
                yielding = spent > gilSpin;
            }
        }
    }
    PyEval_RestoreThread(m_state);
    gilTurns.heldByModule.store(true, std::memory_order_relaxed);
}

Document::~Document()
{
    DocumentRemains remains { std::move(message), std::move(removed), std::move(shadow), std::move(walk),
                              std::move(parsedWalk), std::move(shadowWalk), std::move(source), std::move(bodies), std::move(texts) };
    if (Py_IsInitialized() && PyGILState_Check()) {
        deleteLater(std::move(remains));
    }
}

namespace
{

Quorvel::ParseOptions parseOptions(bool collect, const QByteArray &fallbackCharset)
{
    Quorvel::ParseOptions options;
    options.setCollectDiagnostics(collect);
    if (!fallbackCharset.isEmpty()) {
        options.setFallbackCharset(fallbackCharset);
    }
    return options;
}

} // namespace

std::shared_ptr<Document> parseDocument(const QByteArray &bytes, const ParseSettings &settings)
{
    auto document = std::make_shared<Document>();
    document->message = std::make_unique<Quorvel::Message>();
    document->source = Quorvel::CRLFtoLF(bytes);
    document->fallbackCharset = settings.fallbackCharset;
    document->collected = settings.collectWarnings;
    document->message->setContent(document->source);
    document->message->parse(parseOptions(settings.collectWarnings, settings.fallbackCharset));
    document->summary = summarize(document->message.get());
    document->walk = walkFrom(document->message.get(), {});
    document->parsedWalk = document->walk;
    if (settings.readBodies) {
        // Nobody else has the document yet: no lock is needed.
        readSmallBodies(*document);
    }
    return document;
}

namespace
{

constexpr quint64 highBits = 0x8080808080808080ULL;

quint64 loadWord(const unsigned char *p)
{
    quint64 word;
    memcpy(&word, p, sizeof word);
    return word;
}

// Decodes the sequence at p (before end) into c; the bytes it takes, or 0
// where it is not UTF-8 (overlong forms and surrogates included).
int decodeUtf8(const unsigned char *p, const unsigned char *end, Py_UCS4 &c)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    int n = 0;
    Py_UCS4 least = 0;
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
        c = b & 0x1f;
        least = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        c = b & 0x0f;
        least = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        c = b & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (end - p < n) {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xc0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (p[i] & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
        return 0;
    }
    return n;
}

} // namespace

PreparedText measureText(const QByteArray &utf8)
{
    PreparedText shape;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.constData());
    const auto *end = p + utf8.size();
    while (p < end) {
        // Runs of ASCII, the bulk of most mail, eight bytes at a time.
        const unsigned char *run = p;
        while (end - p >= 8 && (loadWord(p) & highBits) == 0) {
            p += 8;
        }
        while (p < end && *p < 0x80) {
            ++p;
        }
        if (p != run) {
            // The largest code point need only be exact in the width of str
            // it calls for: 0x7f stands for any ASCII.
            shape.length += p - run;
            shape.maxChar = std::max<Py_UCS4>(shape.maxChar, 0x7f);
            continue;
        }
        Py_UCS4 c = 0;
        const int n = decodeUtf8(p, end, c);
        if (n == 0) {
            return PreparedText();
        }
        shape.maxChar = std::max(shape.maxChar, c);
        ++shape.length;
        p += n;
    }
    shape.valid = true;
    return shape;
}

namespace
{

// The width of a code unit of a str whose largest code point is maxChar.
int kindFor(Py_UCS4 maxChar)
{
    return maxChar < 0x100 ? PyUnicode_1BYTE_KIND : maxChar < 0x10000 ? PyUnicode_2BYTE_KIND : PyUnicode_4BYTE_KIND;
}

void decodeInto(int kind, void *data, const QByteArray &utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.constData());
    const auto *end = p + utf8.size();
    for (Py_ssize_t i = 0; p < end;) {
        if (*p < 0x80) {
            const unsigned char *run = p;
            while (p < end && *p < 0x80) {
                ++p;
            }
            const Py_ssize_t n = p - run;
            if (kind == PyUnicode_1BYTE_KIND) {
                memcpy(static_cast<Py_UCS1 *>(data) + i, run, size_t(n));
            } else if (kind == PyUnicode_2BYTE_KIND) {
                std::copy(run, p, static_cast<Py_UCS2 *>(data) + i);
            } else {
                std::copy(run, p, static_cast<Py_UCS4 *>(data) + i);
            }
            i += n;
            continue;
        }
        Py_UCS4 c = 0;
        p += decodeUtf8(p, end, c);
        PyUnicode_WRITE(kind, data, i, c);
        ++i;
    }
}

} // namespace

void fillText(PyObject *text, const QByteArray &utf8)
{
    decodeInto(PyUnicode_KIND(text), PyUnicode_DATA(text), utf8);
}

PreparedText prepareText(const QByteArray &utf8)
{
    PreparedText text = measureText(utf8);
    if (!text.valid || text.maxChar < 0x80) {
        // Not UTF-8: decoded as ever, with the GIL. ASCII: the bytes are
        // the code units.
        text.data = utf8;
        return text;
    }
    const int kind = kindFor(text.maxChar);
    text.data = QByteArray(qsizetype(text.length) * kind, Qt::Uninitialized);
    decodeInto(kind, text.data.data(), utf8);
    return text;
}

pybind11::str strOf(const PreparedText &text)
{
    if (!text.valid) {
        return pybind11::reinterpret_steal<pybind11::str>(
            PyUnicode_DecodeUTF8(text.data.constData(), text.data.size(), "surrogateescape"));
    }
    PyObject *str = PyUnicode_New(text.length, text.maxChar);
    if (!str) {
        throw pybind11::error_already_set();
    }
    memcpy(PyUnicode_DATA(str), text.data.constData(), size_t(text.data.size()));
    return pybind11::reinterpret_steal<pybind11::str>(str);
}

bool isSmallLeaf(Quorvel::Content *node, qsizetype size)
{
    // A multipart's or a message's content is written out: never small.
    return node->body().size() <= size && node->contents().isEmpty() && !node->bodyIsMessage();
}

void readSmallBodies(Document &document)
{
    if (document.smallBodiesRead) {
        return;
    }
    document.smallBodiesRead = true;
    // Up to this size a leaf is read with the others; a larger one when it
    // is asked for. What is read is bounded by the message's size.
    constexpr qsizetype batchedBody = 64 * 1024;
    for (const WalkEntry &entry : std::as_const(document.walk)) {
        Quorvel::Content *node = entry.node;
        if (!isSmallLeaf(node, batchedBody)) {
            continue;
        }
        if (isTextNode(node)) {
            document.texts.insert(node, prepareText(node->decodedTextView().toUtf8()));
        } else {
            document.bodies.insert(node, node->decodedContent());
        }
    }
}

Quorvel::Content *collectedNode(Document &document, Quorvel::Content *node)
{
    if (document.collected) {
        return node;
    }
    // By the walk as parsed: parts removed or moved since keep their twins.
    const QList<WalkEntry> &walk = document.parsedWalk;
    qsizetype i = 0;
    while (i < walk.size() && walk.at(i).node != node) {
        ++i;
    }
    if (i == walk.size()) {
        return node;
    }
    if (!document.shadow) {
        // Collecting reads every field at once, which a parse that does not
        // collect leaves for later: about twice the time, paid only here.
        document.shadow = std::make_unique<Quorvel::Message>();
        document.shadow->setContent(document.source);
        document.shadow->parse(parseOptions(true, document.fallbackCharset));
        document.shadowWalk = walkFrom(document.shadow.get(), {});
    }
    return i < document.shadowWalk.size() ? document.shadowWalk.at(i).node : node;
}

} // namespace QuorvelPython
