// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the mailbox readers of the Python module: read_mbox()
// over a path or a binary file object, read_maildir() and list_maildir().
// Reading and parsing run without the GIL; a Python file object is read
// through a small QIODevice that takes the GIL for each read. With workers,
// read_mbox() reads messages ahead and parses them on threads of its own:
// a Python thread that takes the GIL back after every message of a few
// kilobytes waits for it longer than the parse takes, so the threads that
// make an archive use its cores are C++ ones.

#include "module.h"

#include <quorvel/mailboxes.h>

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace py = pybind11;

namespace QuorvelPython
{

namespace
{

// The largest message read by default, as the tool's --max-size.
constexpr qint64 DefaultMaxSize = qint64(1) << 30;

/// A path as the file system has it, and whether the caller gave bytes (and
/// so gets bytes back, as from Python's own file functions).
struct NativePath {
    QByteArray bytes;
    bool asBytes = false;
};

// Asked before the test for a read() method, so an object that is both os.PathLike and readable is
// opened by its path.
bool isPath(const py::object &source)
{
    return PyUnicode_Check(source.ptr()) || PyBytes_Check(source.ptr())
        || py::isinstance(source, py::module_::import("os").attr("PathLike"));
}

// str, bytes or os.PathLike as the bytes os.fsencode() gives: a name that is
// not UTF-8 reaches the system as it was listed.
NativePath nativePath(const py::object &path)
{
    const py::module_ os = py::module_::import("os");
    NativePath native;
    // The type is taken from what os.fspath() gives, not from the argument itself: an os.PathLike
    // whose __fspath__() returns bytes counts as bytes, a pathlib.Path as str.
    native.asBytes = PyBytes_Check(os.attr("fspath")(path).ptr());
    const py::bytes bytes = os.attr("fsencode")(path);
    // A copy that belongs to Qt, so the path can be used later without the GIL and after the
    // Python object is gone.
    native.bytes = QByteArray(PyBytes_AS_STRING(bytes.ptr()), qsizetype(PyBytes_GET_SIZE(bytes.ptr())));
    return native;
}

// The way back from nativePath(): os.fsdecode() undoes os.fsencode(), surrogate escapes included,
// so a str given back here opens the same file.
py::object pathObject(const QByteArray &path, bool asBytes)
{
    const py::bytes bytes(path.constData(), size_t(path.size()));
    return asBytes ? py::object(bytes) : py::object(py::module_::import("os").attr("fsdecode")(bytes));
}

// The OSError for error (an errno) about path, of the subclass Python gives
// it (FileNotFoundError, PermissionError ...), with the system's text.
py::object errnoError(int error, const QString &text, const QByteArray &path, bool asBytes)
{
    // An empty text asks for the system's own words for error; readers pass a text where the errno
    // alone would mislead, as with EFBIG for a message over max_size.
    const std::string message = text.isEmpty() ? std::string(std::strerror(error)) : text.toStdString();
    return py::reinterpret_borrow<py::object>(PyExc_OSError)(error, message, pathObject(path, asBytes));
}

// Raises an exception object that is already built, so attributes set on it beforehand are kept.
// It must be called with the GIL held: it sets Python's error indicator, which error_already_set
// then takes over.
[[noreturn]] void raise(const py::object &exception)
{
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

QString tooLargeText(qint64 limit)
{
    return QStringLiteral("the message is larger than max_size (%1 bytes)").arg(limit);
}

// Gives -1 for None, which the readers test as "no limit" with maxSize >= 0. Zero and negative
// numbers are refused, so a caller's -1 cannot pass for None; the smallest limit is 1.
qint64 maxSizeOf(const py::object &maxSize)
{
    if (maxSize.is_none()) {
        return -1;
    }
    const qint64 value = maxSize.cast<qint64>();
    if (value < 1) {
        throw py::value_error("max_size must be a positive number of bytes, or None for no limit");
    }
    return value;
}

/// A Python binary file object as a sequential QIODevice.
class PythonFileDevice : public QIODevice
{
public:
    explicit PythonFileDevice(py::object file) : m_file(std::move(file))
    {
        // Opened at once, since QIODevice refuses to read from a device that is not open. The
        // Python file itself is not opened or closed here.
        open(QIODevice::ReadOnly);
    }
    ~PythonFileDevice() override
    {
        // The reference is dropped by hand while the GIL is held. Left to the member's own
        // destructor, it would be dropped after acquire is gone, perhaps without the GIL.
        py::gil_scoped_acquire acquire;
        m_file = py::object();
    }
    bool isSequential() const override { return true; }
    /// The Python exception a read raised, to be raised again by the caller.
    std::unique_ptr<py::error_already_set> error;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Called from readAhead(), which runs without the GIL, so it is taken for each read. It is
        // declared before the try block, so chunk is released while the GIL is still held.
        py::gil_scoped_acquire acquire;
        try {
            py::object chunk = m_file.attr("read")(maxSize);
            if (PyUnicode_Check(chunk.ptr())) {
                throw py::type_error("read_mbox() needs a file opened in binary mode, not text mode");
            }
            if (!PyBytes_Check(chunk.ptr())) {
                throw py::type_error("read_mbox(): the file's read() gave no bytes");
            }
            const qint64 size = qint64(PyBytes_GET_SIZE(chunk.ptr()));
            // data has room for maxSize bytes only; a read() that ignores its argument would make
            // the memcpy() below write past the end.
            if (size > maxSize) {
                throw py::value_error("read_mbox(): the file's read() gave more bytes than asked for");
            }
            memcpy(data, PyBytes_AS_STRING(chunk.ptr()), size_t(size));
            return size;
        } catch (py::error_already_set &e) {
            // The exception must not travel through Qt and the mbox reader, so it is parked here
            // and the read reports -1. MboxIterator::next() raises it once it is back under the
            // GIL.
            error = std::make_unique<py::error_already_set>(std::move(e));
        } catch (const py::builtin_exception &e) {
            // The type_error and value_error thrown above are plain C++ exceptions with no Python
            // error behind them. set_error() makes one, and the default constructor of
            // error_already_set fetches it, so both kinds are stored alike.
            e.set_error();
            error = std::make_unique<py::error_already_set>();
        }
        return -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    py::object m_file;
};

// Messages pass through in two steps: readAhead() takes raw messages from m_reader and parses them
// into m_ready without the GIL, and next() hands them out one by one under the GIL. The reader
// works on m_device, which must therefore outlive it.
class MboxIterator
{
public:
    MboxIterator(const py::object &source, bool mboxrd, bool trustContentLength, bool warnings, bool decode,
                 int workers, qint64 maxSize, qint64 start, qint64 end)
        : m_workers(std::max(1, workers))
        , m_maxSize(maxSize)
    {
        Quorvel::MboxReader::Options options;
        if (mboxrd) {
            options |= Quorvel::MboxReader::Mboxrd;
        }
        if (trustContentLength) {
            options |= Quorvel::MboxReader::TrustContentLength;
        }
        m_settings.collectWarnings = warnings;
        m_settings.readBodies = decode;
        if (isPath(source)) {
            const NativePath path = nativePath(source);
            // Both forms are kept for the documents: the decoded text for Qt, and the exact bytes
            // beside it, since decoding a name that is not valid in the file system's encoding may
            // lose some of them.
            m_path = QFile::decodeName(path.bytes);
            m_encodedPath = path.bytes;
            m_pathAsBytes = path.asBytes;
            const int fd = ::open(path.bytes.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                raise(errnoError(errno, QString(), path.bytes, path.asBytes));
            }
            struct stat info;
            // open() with O_RDONLY succeeds on a folder, and only reading it would fail. The check
            // here gives IsADirectoryError when the iterator is made, not at its first message.
            if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
                ::close(fd);
                raise(errnoError(EISDIR, QString(), path.bytes, path.asBytes)); // IsADirectoryError
            }
            auto file = std::make_unique<QFile>();
            // With AutoCloseHandle the QFile owns the descriptor once this succeeds, and closes it
            // when m_device is destroyed. Until then each way out of the constructor has to close
            // it.
            if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                // Saved first, because close() may overwrite errno.
                const int error = errno;
                ::close(fd);
                raise(errnoError(error, QString(), path.bytes, path.asBytes));
            }
            m_device = std::move(file);
        } else if (py::hasattr(source, "read")) {
            // m_device owns the device; m_file is a second, plain pointer to it, through which
            // next() looks for a parked Python exception. For a path it stays null.
            m_file = new PythonFileDevice(source);
            m_device.reset(m_file);
        } else {
            throw py::type_error(std::string("read_mbox() needs a path or a binary file object, not ")
                                 + Py_TYPE(source.ptr())->tp_name);
        }
        // Made last, when the device is open and known to be good for reading. An end of -1 stands
        // for the end of the mbox, as does a maximum size of -1 for no limit.
        m_reader = std::make_unique<Quorvel::MboxReader>(m_device.get(), options);
        m_reader->setMaxMessageSize(m_maxSize);
        m_reader->setStartOffset(start);
        m_reader->setEndOffset(end);
    }
    ~MboxIterator()
    {
        // The reader and the device may need the GIL (a Python file); hold it.
        m_reader.reset();
        m_device.reset();
    }

    py::object next()
    {
        // Documents still waiting are handed out without going back to the reader, so with workers
        // only some calls release the GIL and read. After the end, m_ended keeps the reader from
        // being asked again.
        if (m_ready.empty() && !m_ended) {
            WithoutGil release;
            readAhead();
        }
        if (m_file && m_file->error) {
            // Moved out, which leaves the member null: the exception is raised once, not at each
            // later call.
            std::unique_ptr<py::error_already_set> error = std::move(m_file->error);
            throw std::move(*error);
        }
        if (m_ready.empty()) {
            if (!m_tooLarge.isEmpty()) {
                // Raised where the message stands; the messages after it
                // still come to a caller that goes on.
                const std::string text = m_tooLarge.toStdString();
                // Cleared before the throw, so that the same message is reported once and the
                // iterator can go on.
                m_tooLarge.clear();
                throw py::value_error(text);
            }
            // Looked at only when m_ready is empty, so messages read before the fault reach the
            // caller ahead of the error.
            if (m_reader->hasError()) {
                throw py::value_error(m_reader->errorString().toStdString());
            }
            throw py::stop_iteration();
        }
        std::shared_ptr<Document> document = std::move(m_ready.front());
        m_ready.pop_front();
        return wrap(topOf(document));
    }

private:
    // Reads the next message, or with workers the next few of them, and
    // parses them into m_ready. Runs without the GIL.
    void readAhead()
    {
        std::vector<Quorvel::MboxMessage> entries;
        // One worker reads one message at a time and holds no more than that. With more, a batch
        // is 8 messages a worker, 32 for 4 workers, so that a few large messages do not leave the
        // other threads idle for long.
        const size_t wanted = m_workers == 1 ? 1 : size_t(m_workers) * 8;
        Quorvel::MboxMessage entry;
        bool tooLarge = false;
        while (entries.size() < wanted && m_reader->readNext(entry)) {
            if (m_maxSize >= 0 && entry.length > m_maxSize) {
                // The reader gave it without its data.
                m_tooLarge = QStringLiteral("read_mbox(): the message at byte %1 is larger than max_size (%2 bytes)")
                                 .arg(entry.offset)
                                 .arg(m_maxSize);
                tooLarge = true;
                break;
            }
            // A "From " line with no message after it (two in a row, or one
            // at the end) is no message, as for the tool.
            if (entry.length > 0) {
                entries.push_back(std::move(entry));
            }
        }
        // A batch that came out short without a message over the limit means that readNext()
        // returned false, at the end or at a fault. With 4 workers, 20 messages instead of 32 end
        // the reading. A last batch of exactly 32 does not show it; the next call then finds
        // nothing and sets m_ended.
        if (entries.size() < wanted && !tooLarge) {
            m_ended = true;
        }
        // One slot for each message, filled by index. Every index is taken by one thread alone, so
        // the slots need no lock, and the order of the mbox holds whichever thread finishes first.
        std::vector<std::shared_ptr<Document>> documents(entries.size());
        std::atomic<size_t> nextIndex { 0 };
        std::exception_ptr failure;
        std::atomic<bool> failed { false };
        const auto work = [&] {
            try {
                // fetch_add() hands out each index once, and a thread that is done takes the next
                // message, so long and short ones even out. Indexes past the end only stop the
                // loop.
                for (size_t i; (i = nextIndex.fetch_add(1)) < entries.size();) {
                    std::shared_ptr<Document> document = parseDocument(entries[i].data, m_settings);
                    // No lock is needed for these fields: no other thread has the document until
                    // it is in m_ready.
                    document->offset = entries[i].offset;
                    document->fromLine = entries[i].fromLine;
                    document->path = m_path;
                    document->encodedPath = m_encodedPath;
                    document->pathAsBytes = m_pathAsBytes;
                    documents[i] = std::move(document);
                }
            } catch (...) {
                // An exception that left a std::thread would end the process. The first one is
                // kept and later ones are dropped; exchange() lets a single thread write failure.
                // The thread that failed stops, while the others work on through the batch.
                if (!failed.exchange(true)) {
                    failure = std::current_exception();
                }
            }
        };
        std::vector<std::thread> helpers;
        // The calling thread is a worker too, so one helper fewer is started: 20 messages and 4
        // workers make 3 helpers, 1 message makes none. Without the case for an empty batch, 0 - 1
        // would wrap round to a huge size_t.
        const size_t extra = std::min(entries.size(), size_t(m_workers)) - (entries.empty() ? 0 : 1);
        for (size_t k = 0; k < extra; ++k) {
            helpers.emplace_back(work);
        }
        work();
        // The helpers use entries, documents and the other locals by reference, so they must all
        // be finished before this method is left. The join also makes failure and the slots they
        // wrote visible here.
        for (std::thread &helper : helpers) {
            helper.join();
        }
        // Rethrown on the calling thread, where it can reach Python, and before anything of this
        // batch is queued.
        if (failure) {
            std::rethrow_exception(failure);
        }
        for (std::shared_ptr<Document> &document : documents) {
            m_ready.push_back(std::move(document));
        }
    }

    // Declared before m_reader, so that it is also destroyed after it where the destructor does
    // not run, as when the constructor throws.
    std::unique_ptr<QIODevice> m_device;
    PythonFileDevice *m_file = nullptr;
    std::unique_ptr<Quorvel::MboxReader> m_reader;
    // Read by all the parsing threads at once, so it must not change after the constructor.
    ParseSettings m_settings;
    QString m_path;
    QByteArray m_encodedPath;
    bool m_pathAsBytes = false;
    int m_workers = 1;
    qint64 m_maxSize = -1;
    QString m_tooLarge; ///< the message that was too large, to be raised after those before it
    bool m_ended = false;
    std::deque<std::shared_ptr<Document>> m_ready;
};

/// The entries of a maildir and the paths of their files as the system has
/// them.
struct MaildirListing {
    // entries and paths run in parallel: the file of entries[i] is paths[i], and the code below
    // indexes both with the same number.
    QList<Quorvel::MaildirEntry> entries;
    QList<QByteArray> paths;
    bool asBytes = false;
};

MaildirListing listMaildir(const py::object &source)
{
    const NativePath path = nativePath(source);
    struct stat st;
    // Asked first for the sake of the errno: a missing or forbidden folder becomes the matching
    // OSError, while a failure of the lister has only a text and becomes a ValueError.
    if (::stat(path.bytes.constData(), &st) != 0) {
        raise(errnoError(errno, QString(), path.bytes, path.asBytes));
    }
    Quorvel::MaildirLister lister(QString {});
    // The folder is given as bytes and the paths are read back as bytes, so names that are not
    // UTF-8 survive.
    lister.setEncodedPath(path.bytes);
    MaildirListing listing;
    listing.asBytes = path.asBytes;
    bool ok = false;
    {
        WithoutGil release;
        ok = lister.list(listing.entries);
    }
    if (!ok) {
        throw py::value_error(lister.errorString().toStdString());
    }
    listing.paths = lister.encodedPaths();
    return listing;
}

// Reads the file at path whole, up to maxSize bytes (negative for no
// limit); 0, or the errno of what failed (EFBIG past the limit).
int readWhole(const QByteArray &path, qint64 maxSize, QByteArray &data)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Like the other errors here, kept in a variable until the return, since the close()
        // before it may change errno.
        error = errno;
    } else if (maxSize >= 0 && qint64(st.st_size) > maxSize) {
        error = EFBIG;
    } else {
        // Only a hint that saves reallocations; the loop reads to the end of the file, whatever
        // size fstat() gave.
        data.reserve(qsizetype(st.st_size));
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal that interrupts the read is no failure; the read is simply made again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0) {
                break;
            }
            data.append(buffer, qsizetype(got));
            // The size was checked above, but a file can grow while it is read, and some files
            // report a size of 0. With a limit of 100, a file that was 80 bytes and yields 120
            // ends here with EFBIG; exactly 100 bytes pass. On an error data may hold a part of
            // the file, so callers use it only when 0 is returned.
            if (maxSize >= 0 && data.size() > maxSize) {
                error = EFBIG;
                break;
            }
        }
    }
    ::close(fd);
    return error;
}

// The folder is listed once, in the constructor, and the files are read one at a time by next(). A
// file delivered later is not seen; one removed or renamed since counts as unreadable when its
// turn comes.
class MaildirIterator
{
public:
    enum class Errors { Raise, Warn, Skip };

    MaildirIterator(const py::object &path, bool warnings, bool decode, Errors errors, qint64 maxSize)
        : m_listing(listMaildir(path))
        , m_errors(errors)
        , m_maxSize(maxSize)
    {
        m_settings.collectWarnings = warnings;
        m_settings.readBodies = decode;
    }

    py::object next()
    {
        while (m_next < m_listing.entries.size()) {
            // Moved on before the file is read, so a file that fails, or whose warning is turned
            // into an exception, is not tried again by the next call.
            const qsizetype index = m_next++;
            const Quorvel::MaildirEntry &entry = m_listing.entries.at(index);
            const QByteArray &path = m_listing.paths.at(index);
            std::shared_ptr<Document> document;
            int error = 0;
            {
                // The block ends before anything Python is made: wrapping the document and
                // building the exception both need the GIL back.
                WithoutGil release;
                QByteArray data;
                error = readWhole(path, m_maxSize, data);
                if (error == 0) {
                    document = parseDocument(data, m_settings);
                    document->path = entry.path;
                    document->encodedPath = path;
                    document->pathAsBytes = m_listing.asBytes;
                    document->flags = entry.flags;
                    document->isNew = entry.isNew;
                }
            }
            if (document) {
                return wrap(topOf(document));
            }
            // The system's text for EFBIG speaks of a file too large in general; this one names
            // the limit that was passed.
            const QString text = error == EFBIG ? tooLargeText(m_maxSize) : QString();
            py::object exception = errnoError(error, text, path, m_listing.asBytes);
            if (m_errors == Errors::Warn) {
                const std::string warning = py::str(exception).cast<std::string>();
                // Nonzero means that the warning filters turned the warning into an exception,
                // which is already set and has to be passed on. The caller may still go on with
                // the next file.
                if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) {
                    throw py::error_already_set();
                }
            } else if (m_errors == Errors::Raise && m_failure.is_none()) {
                // Raised once the readable messages have all come.
                m_failure = exception;
            }
            ++m_failures;
        }
        if (!m_failure.is_none()) {
            // Taken out as it is raised, so a further call ends with StopIteration and does not
            // raise it again.
            py::object failure = std::exchange(m_failure, py::none());
            if (m_failures > 1) {
                // Only the text is changed; errno and the file name stay those of the first
                // failure. With 3 unreadable files it ends in "(and 2 more unreadable files)".
                failure.attr("strerror") = py::str(failure.attr("strerror"))
                    + py::str(" (and {} more unreadable files)").format(m_failures - 1);
            }
            raise(failure);
        }
        throw py::stop_iteration();
    }

private:
    MaildirListing m_listing;
    qsizetype m_next = 0;
    ParseSettings m_settings;
    Errors m_errors;
    qint64 m_maxSize;
    // It has to start as None: a default py::object holds a null pointer, for which is_none() is
    // false, and the first failure would never be stored.
    py::object m_failure = py::none();
    qsizetype m_failures = 0;
};

MaildirIterator::Errors errorsOf(const std::string &errors)
{
    if (errors == "raise") {
        return MaildirIterator::Errors::Raise;
    }
    if (errors == "warn") {
        return MaildirIterator::Errors::Warn;
    }
    if (errors == "skip") {
        return MaildirIterator::Errors::Skip;
    }
    throw py::value_error("read_maildir(): errors must be 'raise', 'warn' or 'skip', not '" + errors + "'");
}

} // namespace

void registerMailboxes(py::module_ &m)
{
    // The classes are registered before the functions that return them. In __iter__ pybind11 finds
    // the Python object that already stands for self and returns it, so nothing is copied and
    // iter(x) is x.
    py::class_<MboxIterator>(m, "MboxIterator", "The messages of an mbox, one at a time (see read_mbox()).")
        .def("__iter__", [](MboxIterator &self) -> MboxIterator & { return self; })
        .def("__next__", &MboxIterator::next);
    py::class_<MaildirIterator>(m, "MaildirIterator", "The messages of a maildir (see read_maildir()).")
        .def("__iter__", [](MaildirIterator &self) -> MaildirIterator & { return self; })
        .def("__next__", &MaildirIterator::next);

    m.def(
        "read_mbox",
        [](const py::object &source, bool mboxrd, bool trustContentLength, bool warnings, bool decode, int workers,
           const py::object &maxSize, qint64 start, const py::object &end) {
            if (workers < 1) {
                throw py::value_error("read_mbox() needs workers >= 1");
            }
            const qint64 endOffset = end.is_none() ? -1 : end.cast<qint64>();
            // end is tested as it was given, because -1 is the inner sign for "no end": a caller
            // who passes end=-1 gets an error, not the whole mbox.
            if (start < 0 || (!end.is_none() && endOffset < 0)) {
                throw py::value_error("read_mbox(): start and end are byte offsets, not negative");
            }
            return new MboxIterator(source, mboxrd, trustContentLength, warnings, decode, workers, maxSizeOf(maxSize),
                                    start, endOffset);
        },
        py::arg("path_or_file"), py::kw_only(), py::arg("mboxrd") = false, py::arg("trust_content_length") = false,
        py::arg("warnings") = false, py::arg("decode") = false, py::arg("workers") = 1,
        py::arg("max_size") = DefaultMaxSize, py::arg("start") = 0, py::arg("end") = py::none(),
        "The messages of an mbox, read as a stream: a path, or a file object opened in binary mode.\n\n"
        "Each is a Message whose offset is its byte offset in the mbox (after its \"From \" line) and\n"
        "whose from_line is that line. mboxrd: take one '>' from quoted \"From \" lines.\n"
        "trust_content_length: believe Content-Length fields (Solaris-style mailboxes).\n"
        "warnings: collect what is malformed while parsing (see parse()).\n"
        "decode: decode the bodies with the parse, on the same thread (see parse()).\n"
        "workers: parse that many messages at once on threads of the module's own, reading\n"
        "ahead 8 messages a worker; the messages still come in mbox order.\n"
        "max_size: the largest message read, in bytes (1 GiB; None for no limit); a larger one is\n"
        "read through in bounded memory and raises ValueError where it stands, after the messages\n"
        "before it (the iterator goes on with the next one if asked).\n"
        "start, end: only the messages whose \"From \" line begins at a byte offset in [start, end)\n"
        "(end None for the end of the mbox), each whole: readers of the byte ranges of one big file,\n"
        "in as many tasks, give every message once, wherever the ranges fall. A range that begins\n"
        "inside the mbox skips to its first \"From \" line (a file is seeked there, a stream read\n"
        "through); one that holds none gives no message.\n"
        "A path may be str, bytes or os.PathLike; Message.path comes back as the same type.\n"
        "A \"From \" line with no message after it (at the end, or before another) gives no message.\n"
        "A stream that is no mbox (it does not begin with \"From \") or ends inside a \"From \" line raises\n"
        "ValueError once the messages read up to the fault are given; so does, with trust_content_length,\n"
        "a last message shorter than its Content-Length (given as it stands first), and a file that\n"
        "shrinks while it is read. Without a length, a stream cut inside a message cannot be told from\n"
        "one that ends there: its last message is given as it stands, with no error. A folder raises\n"
        "IsADirectoryError.",
        py::return_value_policy::take_ownership);
    m.def(
        "read_maildir",
        [](const py::object &path, bool warnings, bool decode, const std::string &errors, const py::object &maxSize) {
            // The arguments are checked before the constructor runs, so a wrong errors or max_size
            // is reported without the folder being listed. Python owns the new object and deletes
            // it with its last reference.
            return new MaildirIterator(path, warnings, decode, errorsOf(errors), maxSizeOf(maxSize));
        },
        py::arg("path"), py::kw_only(), py::arg("warnings") = false, py::arg("decode") = false,
        py::arg("errors") = "raise", py::arg("max_size") = DefaultMaxSize,
        "The messages of a maildir folder (cur/ then new/, in name order), each with its path, flags and is_new.\n\n"
        "warnings and decode as for parse(). path may be str, bytes or os.PathLike; Message.path\n"
        "comes back as the same type (str with surrogate escapes for bytes that are not UTF-8,\n"
        "as os.fsdecode() gives), so that it always opens the file.\n"
        "errors: what a file that cannot be read (or is larger than max_size, 1 GiB; None for no\n"
        "limit) does: 'raise' (the default) gives every readable message first, then raises the\n"
        "OSError of the first such file, with its errno and file name; 'warn' issues a\n"
        "RuntimeWarning for each and goes on; 'skip' goes on without a word.",
        py::return_value_policy::take_ownership);
    m.def(
        "list_maildir",
        [](const py::object &path) {
            py::list result;
            const MaildirListing listing = listMaildir(path);
            for (qsizetype i = 0; i < listing.entries.size(); ++i) {
                const Quorvel::MaildirEntry &entry = listing.entries.at(i);
                // The path goes back in the type the caller gave, from the exact bytes in paths
                // and not from the entry's decoded path.
                result.append(py::make_tuple(pathObject(listing.paths.at(i), listing.asBytes), toPy(entry.flags),
                                             entry.isNew));
            }
            return result;
        },
        py::arg("path"), "The files of a maildir folder as (path, flags, is_new), without reading them.");
}

} // namespace QuorvelPython
