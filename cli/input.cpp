#include "input.h"

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuorvelCli
{

namespace
{

constexpr qsizetype ChunkSize = 1 << 20;
constexpr QByteArrayView MboxSeparator("\nFrom ");

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Appends up to ChunkSize bytes from fd. Capacity grows geometrically, so
// a message read in many chunks is copied O(1) times per byte.
qsizetype appendChunk(int fd, QByteArray &buffer, int &error)
{
    const qsizetype oldSize = buffer.size();
    if (buffer.capacity() < oldSize + ChunkSize) {
        buffer.reserve(std::max(oldSize + ChunkSize, 2 * buffer.capacity()));
    }
    buffer.resize(oldSize + ChunkSize);
    ssize_t got;
    do {
        got = ::read(fd, buffer.data() + oldSize, ChunkSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = errno;
        buffer.resize(oldSize);
        return -1;
    }
    buffer.resize(oldSize + got);
    return got;
}

// Reads until the buffer holds at least `wanted` bytes or the stream ends.
bool readAtLeast(int fd, QByteArray &buffer, qsizetype wanted, int &error)
{
    while (buffer.size() < wanted) {
        const qsizetype got = appendChunk(fd, buffer, error);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
    }
    return true;
}

bool readRest(int fd, QByteArray &buffer, int &error)
{
    for (;;) {
        const qsizetype got = appendChunk(fd, buffer, error);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
    }
}

bool looksLikeMbox(const QByteArray &start)
{
    return start.startsWith("From ");
}

} // namespace

class InputStream
{
public:
    virtual ~InputStream() = default;
    virtual bool next(RawMessage &message, qint64 &bytesRead) = 0;
    virtual bool isBatch() const = 0;
};

namespace
{

class FdCloser
{
public:
    explicit FdCloser(int fd)
        : m_fd(fd)
    {
    }
    ~FdCloser()
    {
        if (m_fd > STDERR_FILENO) {
            ::close(m_fd);
        }
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

/// An input that could not be opened: one failed message.
class ErrorStream : public InputStream
{
public:
    ErrorStream(const QString &label, const QString &error)
        : m_label(label)
        , m_error(error)
    {
    }
    bool next(RawMessage &message, qint64 &) override
    {
        if (m_done) {
            return false;
        }
        m_done = true;
        message = RawMessage { m_label, QByteArray(), m_error };
        return true;
    }
    bool isBatch() const override { return false; }

private:
    QString m_label;
    QString m_error;
    bool m_done = false;
};

/// A file or standard input holding one message.
class SingleStream : public InputStream
{
public:
    SingleStream(const QString &label, int fd, const QByteArray &prefix)
        : m_label(label)
        , m_fd(fd)
        , m_prefix(prefix)
    {
    }
    bool next(RawMessage &message, qint64 &bytesRead) override
    {
        if (m_done) {
            return false;
        }
        m_done = true;
        message = RawMessage { m_label, std::move(m_prefix), QString() };
        int error = 0;
        const qsizetype before = message.bytes.size();
        if (!readRest(m_fd.fd(), message.bytes, error)) {
            message.error = QStringLiteral("cannot read '%1': %2").arg(m_label, errnoText(error));
        }
        bytesRead += message.bytes.size() - before;
        return true;
    }
    bool isBatch() const override { return false; }

private:
    QString m_label;
    FdCloser m_fd;
    QByteArray m_prefix;
    bool m_done = false;
};

class MboxStream : public InputStream
{
public:
    MboxStream(const QString &label, int fd, const QByteArray &prefix)
        : m_label(label)
        , m_fd(fd)
        , m_splitter(fd, prefix)
    {
    }
    bool next(RawMessage &message, qint64 &bytesRead) override
    {
        if (m_done) {
            return false;
        }
        QByteArray bytes;
        QString error;
        if (m_splitter.next(bytes, error, bytesRead)) {
            ++m_count;
            message = RawMessage { QStringLiteral("%1:%2").arg(m_label).arg(m_count), std::move(bytes), QString() };
            return true;
        }
        m_done = true;
        if (!error.isEmpty()) {
            message = RawMessage { m_label, QByteArray(), QStringLiteral("cannot read '%1': %2").arg(m_label, error) };
            return true;
        }
        return false;
    }
    bool isBatch() const override { return true; }

private:
    QString m_label;
    FdCloser m_fd;
    MboxSplitter m_splitter;
    qint64 m_count = 0;
    bool m_done = false;
};

/// The files of a maildir's cur/ and new/ folders, in name order, read one
/// at a time.
class MaildirStream : public InputStream
{
public:
    explicit MaildirStream(const QStringList &files)
        : m_files(files)
    {
    }
    bool next(RawMessage &message, qint64 &bytesRead) override
    {
        if (m_next >= m_files.size()) {
            return false;
        }
        const QString path = m_files.at(m_next++);
        message = RawMessage { path, QByteArray(), QString() };
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            message.error = QStringLiteral("cannot open '%1': %2").arg(path, errnoText(errno));
            return true;
        }
        FdCloser closer(fd);
        int error = 0;
        if (!readRest(fd, message.bytes, error)) {
            message.error = QStringLiteral("cannot read '%1': %2").arg(path, errnoText(error));
        }
        bytesRead += message.bytes.size();
        return true;
    }
    bool isBatch() const override { return true; }

private:
    QStringList m_files;
    qsizetype m_next = 0;
};

std::unique_ptr<InputStream> openMaildir(const QString &path)
{
    QStringList files;
    bool isMaildir = false;
    for (const char *sub : { "cur", "new" }) {
        const QDir dir(path + QLatin1Char('/') + QLatin1String(sub));
        if (!dir.exists()) {
            continue;
        }
        isMaildir = true;
        const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            // Dot files are the mail program's own bookkeeping, not messages.
            if (!name.startsWith(QLatin1Char('.'))) {
                files.append(dir.filePath(name));
            }
        }
    }
    if (!isMaildir) {
        return std::make_unique<ErrorStream>(
            path, QStringLiteral("'%1' is a folder but not a maildir (it has no cur/ or new/)").arg(path));
    }
    return std::make_unique<MaildirStream>(files);
}

std::unique_ptr<InputStream> openInput(const QString &path, qint64 &bytesRead)
{
    int fd;
    QString label = path;
    if (path == QLatin1String("-")) {
        fd = STDIN_FILENO;
    } else {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return std::make_unique<ErrorStream>(
                path, QStringLiteral("cannot open '%1': %2").arg(path, errnoText(errno)));
        }
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return openMaildir(path);
        }
    }
    QByteArray prefix;
    int error = 0;
    if (!readAtLeast(fd, prefix, 5, error)) {
        FdCloser closer(fd);
        return std::make_unique<ErrorStream>(path, QStringLiteral("cannot read '%1': %2").arg(path, errnoText(error)));
    }
    bytesRead += prefix.size();
    if (looksLikeMbox(prefix)) {
        return std::make_unique<MboxStream>(label, fd, prefix);
    }
    return std::make_unique<SingleStream>(label, fd, prefix);
}

} // namespace

MboxSplitter::MboxSplitter(int fd, const QByteArray &prefix)
    : m_fd(fd)
    , m_buffer(prefix)
{
}

bool MboxSplitter::fill(QString &error, qint64 &bytesRead)
{
    // Drop what the messages already handed out occupy, keeping the LF
    // before the current message that a separator search may start on.
    const qsizetype cut = std::min(m_start > 0 ? m_start - 1 : 0, m_scanned);
    if (cut > 0) {
        m_buffer.remove(0, cut);
        m_start -= cut;
        m_scanned -= cut;
    }
    int errorNumber = 0;
    const qsizetype got = appendChunk(m_fd, m_buffer, errorNumber);
    if (got < 0) {
        error = errnoText(errorNumber);
        m_eof = true;
        return false;
    }
    bytesRead += got;
    if (got == 0) {
        m_eof = true;
    }
    return true;
}

qsizetype MboxSplitter::findSeparator()
{
    const qsizetype found = QByteArrayView(m_buffer).indexOf(MboxSeparator, m_scanned);
    if (found < 0) {
        // A separator may straddle the end of what has been read: search
        // its possible start again after the next read, nothing before.
        m_scanned = std::max(m_scanned, m_buffer.size() - (MboxSeparator.size() - 1));
    }
    return found;
}

bool MboxSplitter::next(QByteArray &message, QString &error, qint64 &bytesRead)
{
    if (!m_started) {
        // The stream begins with a separator line; drop it.
        qsizetype lineEnd;
        qsizetype searchFrom = 0;
        while ((lineEnd = m_buffer.indexOf('\n', searchFrom)) < 0) {
            searchFrom = m_buffer.size();
            if (m_eof) {
                m_buffer.clear();
                return false;
            }
            if (!fill(error, bytesRead)) {
                return false;
            }
        }
        m_start = lineEnd + 1;
        m_scanned = lineEnd;
        m_started = true;
    }
    for (;;) {
        if (m_eof && m_start >= m_buffer.size()) {
            return false;
        }
        const qsizetype separator = findSeparator();
        if (separator >= 0) {
            // The separator line runs from separator + 1 to its LF, which
            // may not have been read yet. fill() can move the buffer, so the
            // separator is held relative to the message start.
            const qsizetype fromStart = separator - m_start;
            qsizetype searchFrom = fromStart + 1; // relative to m_start, so each byte is searched once
            qsizetype lineEnd;
            while ((lineEnd = m_buffer.indexOf('\n', m_start + searchFrom)) < 0 && !m_eof) {
                searchFrom = m_buffer.size() - m_start;
                if (!fill(error, bytesRead)) {
                    return false;
                }
            }
            const qsizetype begin = m_start;
            const qsizetype messageEnd = m_start + fromStart + 1;
            const qsizetype next = lineEnd < 0 ? m_buffer.size() : lineEnd + 1;
            m_start = next;
            m_scanned = next - 1;
            if (messageEnd > begin) {
                message = m_buffer.mid(begin, messageEnd - begin);
                return true;
            }
            continue; // two separator lines in a row: no message between them
        }
        if (m_eof) {
            const qsizetype begin = m_start;
            m_start = m_buffer.size();
            if (m_buffer.size() > begin) {
                message = m_buffer.mid(begin);
                return true;
            }
            return false;
        }
        if (!fill(error, bytesRead)) {
            return false;
        }
    }
}

MessageSource::MessageSource(const QStringList &inputs)
    : m_inputs(inputs)
{
}

MessageSource::~MessageSource() = default;

bool MessageSource::openNext()
{
    if (m_nextInput >= m_inputs.size()) {
        return false;
    }
    m_current = openInput(m_inputs.at(m_nextInput++), m_bytesRead);
    return true;
}

bool MessageSource::isBatch()
{
    if (m_inputs.size() > 1) {
        return true;
    }
    if (!m_current && !openNext()) {
        return false;
    }
    return m_current && m_current->isBatch();
}

bool MessageSource::next(RawMessage &message)
{
    for (;;) {
        if (!m_current && !openNext()) {
            return false;
        }
        if (m_current->next(message, m_bytesRead)) {
            return true;
        }
        m_current.reset();
    }
}

} // namespace QuorvelCli
