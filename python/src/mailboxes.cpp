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
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace QuorvelPython
{

namespace
{

[[noreturn]] void raiseOSError(PyObject *type, int error, const QString &message, const QString &path)
{
    py::object exception = py::reinterpret_borrow<py::object>(type)(error, toPy(message), toPy(path));
    PyErr_SetObject(type, exception.ptr());
    throw py::error_already_set();
}

/// A Python binary file object as a sequential QIODevice.
class PythonFileDevice : public QIODevice
{
public:
    explicit PythonFileDevice(py::object file) : m_file(std::move(file))
    {
        open(QIODevice::ReadOnly);
    }
    ~PythonFileDevice() override
    {
        py::gil_scoped_acquire acquire;
        m_file = py::object();
    }
    bool isSequential() const override { return true; }
    /// The Python exception a read raised, to be raised again by the caller.
    std::unique_ptr<py::error_already_set> error;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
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
            if (size > maxSize) {
                throw py::value_error("read_mbox(): the file's read() gave more bytes than asked for");
            }
            memcpy(data, PyBytes_AS_STRING(chunk.ptr()), size_t(size));
            return size;
        } catch (py::error_already_set &e) {
            error = std::make_unique<py::error_already_set>(std::move(e));
        } catch (const py::builtin_exception &e) {
            e.set_error();
            error = std::make_unique<py::error_already_set>();
        }
        return -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    py::object m_file;
};

class MboxIterator
{
public:
    MboxIterator(const py::object &source, bool mboxrd, bool trustContentLength, bool warnings, bool decode,
                 int workers)
        : m_workers(std::max(1, workers))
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
        if (PyUnicode_Check(source.ptr()) || py::isinstance(source, py::module_::import("os").attr("PathLike"))) {
            const QString path = toPathString(source);
            m_path = path;
            if (!QFileInfo::exists(path)) {
                raiseOSError(PyExc_FileNotFoundError, ENOENT, QStringLiteral("No such file or directory"), path);
            }
            if (QFileInfo(path).isDir()) {
                raiseOSError(PyExc_IsADirectoryError, EISDIR, QStringLiteral("Is a directory"), path);
            }
            auto file = std::make_unique<QFile>(path);
            if (!file->open(QIODevice::ReadOnly)) {
                raiseOSError(PyExc_PermissionError, EACCES, file->errorString(), path);
            }
            m_device = std::move(file);
        } else if (py::hasattr(source, "read")) {
            m_file = new PythonFileDevice(source);
            m_device.reset(m_file);
        } else {
            throw py::type_error(std::string("read_mbox() needs a path or a binary file object, not ")
                                 + Py_TYPE(source.ptr())->tp_name);
        }
        m_reader = std::make_unique<Quorvel::MboxReader>(m_device.get(), options);
    }
    ~MboxIterator()
    {
        // The reader and the device may need the GIL (a Python file); hold it.
        m_reader.reset();
        m_device.reset();
    }

    py::object next()
    {
        if (m_ready.empty() && !m_ended) {
            WithoutGil release;
            readAhead();
        }
        if (m_file && m_file->error) {
            std::unique_ptr<py::error_already_set> error = std::move(m_file->error);
            throw std::move(*error);
        }
        if (m_ready.empty()) {
            if (m_reader->hasError()) {
                throw py::value_error(m_reader->errorString().toStdString());
            }
            throw py::stop_iteration();
        }
        std::shared_ptr<Document> document = std::move(m_ready.front());
        m_ready.pop_front();
        return wrap(topOf(document));
    }

    static QString toPathString(const py::object &path)
    {
        return QString::fromStdString(py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>());
    }

private:
    // Reads the next message, or with workers the next few of them, and
    // parses them into m_ready. Runs without the GIL.
    void readAhead()
    {
        std::vector<Quorvel::MboxMessage> entries;
        const size_t wanted = m_workers == 1 ? 1 : size_t(m_workers) * 8;
        Quorvel::MboxMessage entry;
        while (entries.size() < wanted && m_reader->readNext(entry)) {
            // A "From " line with no message after it (two in a row, or one
            // at the end) is no message, as for the tool.
            if (entry.length > 0) {
                entries.push_back(std::move(entry));
            }
        }
        if (entries.size() < wanted) {
            m_ended = true;
        }
        std::vector<std::shared_ptr<Document>> documents(entries.size());
        std::atomic<size_t> nextIndex { 0 };
        std::exception_ptr failure;
        std::atomic<bool> failed { false };
        const auto work = [&] {
            try {
                for (size_t i; (i = nextIndex.fetch_add(1)) < entries.size();) {
                    std::shared_ptr<Document> document = parseDocument(entries[i].data, m_settings);
                    document->offset = entries[i].offset;
                    document->fromLine = entries[i].fromLine;
                    document->path = m_path;
                    documents[i] = std::move(document);
                }
            } catch (...) {
                if (!failed.exchange(true)) {
                    failure = std::current_exception();
                }
            }
        };
        std::vector<std::thread> helpers;
        const size_t extra = std::min(entries.size(), size_t(m_workers)) - (entries.empty() ? 0 : 1);
        for (size_t k = 0; k < extra; ++k) {
            helpers.emplace_back(work);
        }
        work();
        for (std::thread &helper : helpers) {
            helper.join();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        for (std::shared_ptr<Document> &document : documents) {
            m_ready.push_back(std::move(document));
        }
    }

    std::unique_ptr<QIODevice> m_device;
    PythonFileDevice *m_file = nullptr;
    std::unique_ptr<Quorvel::MboxReader> m_reader;
    ParseSettings m_settings;
    QString m_path;
    int m_workers = 1;
    bool m_ended = false;
    std::deque<std::shared_ptr<Document>> m_ready;
};

QList<Quorvel::MaildirEntry> listMaildir(const py::object &source)
{
    const QString path = MboxIterator::toPathString(source);
    if (!QFileInfo::exists(path)) {
        raiseOSError(PyExc_FileNotFoundError, ENOENT, QStringLiteral("No such file or directory"), path);
    }
    Quorvel::MaildirLister lister(path);
    QList<Quorvel::MaildirEntry> entries;
    bool ok = false;
    {
        WithoutGil release;
        ok = lister.list(entries);
    }
    if (!ok) {
        throw py::value_error(lister.errorString().toStdString());
    }
    return entries;
}

class MaildirIterator
{
public:
    MaildirIterator(const py::object &path, bool warnings, bool decode) : m_entries(listMaildir(path))
    {
        m_settings.collectWarnings = warnings;
        m_settings.readBodies = decode;
    }

    py::object next()
    {
        if (m_next >= m_entries.size()) {
            throw py::stop_iteration();
        }
        const Quorvel::MaildirEntry &entry = m_entries.at(m_next++);
        std::shared_ptr<Document> document;
        QString error;
        {
            WithoutGil release;
            QFile file(entry.path);
            if (file.open(QIODevice::ReadOnly)) {
                document = parseDocument(file.readAll(), m_settings);
                document->path = entry.path;
                document->flags = entry.flags;
                document->isNew = entry.isNew;
            } else {
                error = file.errorString();
            }
        }
        if (!document) {
            raiseOSError(PyExc_OSError, EIO, error, entry.path);
        }
        return wrap(topOf(document));
    }

private:
    QList<Quorvel::MaildirEntry> m_entries;
    qsizetype m_next = 0;
    ParseSettings m_settings;
};

} // namespace

void registerMailboxes(py::module_ &m)
{
    py::class_<MboxIterator>(m, "MboxIterator", "The messages of an mbox, one at a time (see read_mbox()).")
        .def("__iter__", [](MboxIterator &self) -> MboxIterator & { return self; })
        .def("__next__", &MboxIterator::next);
    py::class_<MaildirIterator>(m, "MaildirIterator", "The messages of a maildir (see read_maildir()).")
        .def("__iter__", [](MaildirIterator &self) -> MaildirIterator & { return self; })
        .def("__next__", &MaildirIterator::next);

    m.def(
        "read_mbox",
        [](const py::object &source, bool mboxrd, bool trustContentLength, bool warnings, bool decode, int workers) {
            if (workers < 1) {
                throw py::value_error("read_mbox() needs workers >= 1");
            }
            return new MboxIterator(source, mboxrd, trustContentLength, warnings, decode, workers);
        },
        py::arg("path_or_file"), py::kw_only(), py::arg("mboxrd") = false, py::arg("trust_content_length") = false,
        py::arg("warnings") = false, py::arg("decode") = false, py::arg("workers") = 1,
        "The messages of an mbox, read as a stream: a path, or a file object opened in binary mode.\n\n"
        "Each is a Message whose offset is its byte offset in the mbox (after its \"From \" line) and\n"
        "whose from_line is that line. mboxrd: take one '>' from quoted \"From \" lines.\n"
        "trust_content_length: believe Content-Length fields (Solaris-style mailboxes).\n"
        "warnings: collect what is malformed while parsing (see parse()).\n"
        "decode: decode the bodies with the parse, on the same thread (see parse()).\n"
        "workers: parse that many messages at once on threads of the module's own, reading\n"
        "ahead 8 messages a worker; the messages still come in mbox order.\n"
        "A \"From \" line with no message after it (at the end, or before another) gives no message.\n"
        "A stream that is no mbox (it does not begin with \"From \") or ends inside a \"From \" line raises\n"
        "ValueError once the messages read up to the fault are given; so does, with trust_content_length,\n"
        "a last message shorter than its Content-Length (given as it stands first). Without a length, a\n"
        "stream cut inside a message cannot be told from one that ends there: its last message is given\n"
        "as it stands, with no error. A folder raises IsADirectoryError.",
        py::return_value_policy::take_ownership);
    m.def(
        "read_maildir",
        [](const py::object &path, bool warnings, bool decode) { return new MaildirIterator(path, warnings, decode); },
        py::arg("path"), py::kw_only(), py::arg("warnings") = false, py::arg("decode") = false,
        "The messages of a maildir folder (cur/ then new/, in name order), each with its path, flags and is_new.\n\n"
        "warnings and decode as for parse().",
        py::return_value_policy::take_ownership);
    m.def(
        "list_maildir",
        [](const py::object &path) {
            py::list result;
            for (const Quorvel::MaildirEntry &entry : listMaildir(path)) {
                result.append(py::make_tuple(toPy(entry.path), toPy(entry.flags), entry.isNew));
            }
            return result;
        },
        py::arg("path"), "The files of a maildir folder as (path, flags, is_new), without reading them.");
}

} // namespace QuorvelPython
