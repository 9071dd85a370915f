// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the readers of the command line's inputs: a message
// file, standard input, an mbox split at its "From " lines, or a maildir
// folder, each read in chunks that grow geometrically.

#include "input.h"
#include "batch.h"
#include "common.h"
#include "mappedmbox.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuorvelCli
{

namespace
{

// A maildir file or a message file is read in pieces this big; an mbox in
// the blocks of its reader.
constexpr qsizetype ReadSize = 1 << 20;
// A head is looked for in pieces this big: most heads are a few kilobytes.
constexpr qsizetype HeadReadSize = 64 << 10;
// Files of a maildir handed to a worker at once.
constexpr qsizetype FilesPerBatch = 16;
// An mbox file is cut into ranges of this size, each worked on by one
// thread: small enough that the threads end close together, large enough
// that a range holds many messages.
constexpr qint64 RangeSize = 1 << 20;
// The most ranges of a mapped mbox whose pages are let go of at once (as
// many as there are threads, up to this); see MessageBatch::release().
constexpr qint64 MaxReleaseStep = 16;

// Bytes of maildir files read by the workers, for progress reports.
std::atomic<qint64> filesBytesRead { 0 };

QString tooLargeText(const QString &label, qint64 limit)
{
    return QStringLiteral("%1: the message is larger than the limit of %2 bytes (--max-size)").arg(label).arg(limit);
}

// The one report of an mapped mbox cut short under the reader.
QString shrankText(const QString &label, qint64 firstLost)
{
    return QStringLiteral("cannot read '%1': the file shrank while it was read; the messages from number %2 on are lost")
        .arg(label)
        .arg(firstLost);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens the file at path (the bytes the system names it by) into file;
// false with error set, naming label, when it cannot be.
bool openPath(QFile &file, const QByteArray &path, const QString &label, QString &error)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        error = QStringLiteral("cannot open '%1': %2").arg(label, errnoText(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    return true;
}

// Appends what is left of device to data (or, with headsOnly, up to the end
// of the head), but no more than limit bytes in all (negative for no
// limit); false with error set on a read error, past the limit, or when
// memory runs out.
bool readRest(QIODevice &device, QByteArray &data, bool headsOnly, qint64 limit, const QString &label, QString &error)
{
    const qsizetype step = headsOnly ? HeadReadSize : ReadSize;
    try {
        for (;;) {
            const qsizetype old = data.size();
            if (limit >= 0 && old > limit) {
                data.clear();
                data.squeeze();
                error = tooLargeText(label, limit);
                return false;
            }
            if (data.capacity() < old + step) {
                qsizetype wanted = std::max(old + step, 2 * data.capacity());
                if (limit >= 0) {
                    // One byte past the limit tells that the message is larger.
                    wanted = std::min<qsizetype>(wanted, std::max<qsizetype>(old + step, qsizetype(limit) + 1));
                }
                data.reserve(wanted);
            }
            data.resize(old + step);
            const qint64 got = device.read(data.data() + old, step);
            if (got < 0) {
                data.resize(old);
                error = QStringLiteral("cannot read '%1': %2").arg(label, device.errorString());
                return false;
            }
            data.resize(old + qsizetype(got));
            if (got == 0) {
                return true;
            }
            if (headsOnly) {
                // Searched again from a little before the new bytes: the empty
                // line may straddle two reads.
                const qsizetype end = headEnd(data, std::max<qsizetype>(old - 2, 0));
                if (end >= 0) {
                    data.truncate(end);
                    return true;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        data = QByteArray();
        error = QStringLiteral("%1: out of memory").arg(label);
        return false;
    }
}

} // namespace

qsizetype headEnd(const QByteArray &data, qsizetype from)
{
    const char *const begin = data.constData();
    const qsizetype size = data.size();
    if (from == 0 && size > 0 && (begin[0] == '\n' || (size > 1 && begin[0] == '\r' && begin[1] == '\n'))) {
        return begin[0] == '\n' ? 1 : 2;
    }
    for (qsizetype pos = std::max<qsizetype>(from, 1) - 1; pos < size;) {
        const void *hit = std::memchr(begin + pos, '\n', size_t(size - pos));
        if (!hit) {
            break;
        }
        const qsizetype lf = static_cast<const char *>(hit) - begin;
        if (lf + 1 < size && begin[lf + 1] == '\n') {
            return lf + 2;
        }
        if (lf + 2 < size && begin[lf + 1] == '\r' && begin[lf + 2] == '\n') {
            return lf + 3;
        }
        pos = lf + 1;
    }
    return -1;
}

/// The numbers of the messages of an mbox cut into ranges: each range
/// tells how many messages it holds, and the number of its first message is
/// known once every range before it has told. Nobody waits here: a range
/// whose number is not known yet is set aside by its worker (see batch.cpp).
class RangeNumbers
{
public:
    RangeNumbers(const QString &label, const QByteArray &path, qint64 rangedSize,
        std::shared_ptr<const MappedMbox> mapped, qint64 releaseStep, qint64 maxSize)
        : m_label(label)
        , m_path(path)
        , m_rangedSize(rangedSize)
        , m_mapped(std::move(mapped))
        , m_releaseStep(releaseStep)
        , m_maxSize(maxSize)
    {
    }
    /// Range index of the file, not read yet.
    MessageBatch range(const std::shared_ptr<RangeNumbers> &self, qint64 index) const
    {
        MessageBatch batch;
        batch.m_mboxLabel = m_label;
        batch.m_mboxPath = m_path;
        batch.m_maxSize = m_maxSize;
        batch.m_numbers = self;
        batch.m_mapped = m_mapped;
        batch.m_releaseStep = m_releaseStep;
        batch.m_rangeIndex = index;
        batch.m_rangeStart = index * RangeSize;
        batch.m_rangeEnd = (index + 1) * RangeSize < m_rangedSize ? (index + 1) * RangeSize : -1;
        return batch;
    }
    /// The first range whose count is not known.
    qint64 firstUncounted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_known;
    }
    /// Sets the count of range index; a range may be counted twice (by the
    /// thread that works on it and by one that would wait for it), with the
    /// same count.
    void setCount(qint64 index, qint64 count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (qsizetype(m_counts.size()) <= index) {
            m_counts.resize(size_t(index + 1), -1);
        }
        m_counts[size_t(index)] = count;
        while (m_known < qint64(m_counts.size()) && m_counts[size_t(m_known)] >= 0) {
            m_bases.push_back(m_bases.back() + m_counts[size_t(m_known)]);
            ++m_known;
        }
    }
    /// The number of range index's first message, or -1 while a range
    /// before it has not told its count.
    qint64 firstNumber(qint64 index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_known >= index ? m_bases[size_t(index)] + 1 : -1;
    }

private:
    const QString m_label;
    const QByteArray m_path;
    const qint64 m_rangedSize;
    const std::shared_ptr<const MappedMbox> m_mapped;
    const qint64 m_releaseStep;
    const qint64 m_maxSize;
    std::mutex m_mutex;
    std::vector<qint64> m_counts;
    std::vector<qint64> m_bases { 0 }; ///< messages before range i, for i <= m_known
    qint64 m_known = 0; ///< ranges before this one have all been counted
};

void MessageBatch::release()
{
    // The pages of the ranges before this one go, but not at every range
    // when several threads work: each release stops every thread of the
    // process for a moment (their view of the memory is flushed). Then the
    // pages go in steps of many ranges, those well behind this one, which
    // are done by now (one that is not reads its pages in again). The end
    // of the file goes when it is unmapped.
    const qint64 step = m_releaseStep;
    if (m_mapped && m_rangeIndex % step == step - 1 && m_rangeIndex >= 2 * step - 1) {
        m_mapped->release((m_rangeIndex - 2 * step + 1) * RangeSize, (m_rangeIndex - step + 1) * RangeSize);
    }
}

void MessageBatch::load()
{
    if (!m_numbers) {
        return;
    }
    // The messages whose "From " line begins in the range, each up to the
    // next separator (which may lie beyond the range): found in the mapping
    // in place (and copied one by one by message()), else read from the
    // file.
    QFile file;
    std::unique_ptr<Quorvel::MboxReader> reader;
    if (m_mapped) {
        reader = std::make_unique<Quorvel::MboxReader>(reinterpret_cast<const uchar *>(m_mapped->data()), m_mapped->size());
    } else {
        QString error;
        if (!openPath(file, m_mboxPath, m_mboxLabel, error)) {
            m_after.append(RawMessage { m_mboxLabel, QByteArray(), error });
            return;
        }
        reader = std::make_unique<Quorvel::MboxReader>(&file);
    }
    reader->setStartOffset(m_rangeStart);
    if (m_rangeEnd >= 0) {
        reader->setEndOffset(m_rangeEnd);
    }
    reader->setMaxMessageSize(m_maxSize);
    QString error;
    try {
        QList<Quorvel::MboxMessage> messages;
        while (reader->readBatch(messages, RangeSize)) {
            // Two separator lines in a row hold no message between them.
            for (Quorvel::MboxMessage &message : messages) {
                if (message.length > 0) {
                    m_mbox.append(std::move(message));
                }
            }
        }
        error = reader->errorString();
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("out of memory");
    }
    filesBytesRead += reader->bytesRead();
    if (m_mapped && m_mapped->shrank()) {
        // Said once for the file, by the first message it costs (see
        // message()).
        RawMessage lost { m_mboxLabel, QByteArray(), QString() };
        lost.errorKey = m_mboxLabel;
        m_after.append(std::move(lost));
    } else if (!error.isEmpty()) {
        m_after.append(RawMessage { m_mboxLabel, QByteArray(), QStringLiteral("cannot read '%1': %2").arg(m_mboxLabel, error) });
    }
}

void MessageBatch::count()
{
    if (m_numbers) {
        m_numbers->setCount(m_rangeIndex, m_mbox.size());
    }
}

MessageBatch MessageBatch::blockingRange() const
{
    if (!m_numbers) {
        return MessageBatch();
    }
    const qint64 index = m_numbers->firstUncounted();
    return index < m_rangeIndex ? m_numbers->range(m_numbers, index) : MessageBatch();
}

std::pair<const void *, qint64> MessageBatch::rangeKey() const
{
    return { m_numbers.get(), m_rangeIndex };
}

bool MessageBatch::numbered()
{
    if (!m_numbers) {
        return true;
    }
    m_firstNumber = m_numbers->firstNumber(m_rangeIndex);
    if (m_firstNumber < 0) {
        return false;
    }
    m_numbers.reset();
    return true;
}

RawMessage MessageBatch::message(qsizetype i) const
{
    if (i < m_ready.size()) {
        return m_ready.at(i);
    }
    i -= m_ready.size();
    if (i < m_mbox.size()) {
        const Quorvel::MboxMessage &found = m_mbox.at(i);
        RawMessage message { QStringLiteral("%1:%2").arg(m_mboxLabel).arg(m_firstNumber + i), found.data, QString(),
            found.offset };
        // The reader gives a message past the limit without its data.
        if (m_maxSize >= 0 && found.length > m_maxSize) {
            message.bytes.clear();
            message.error = tooLargeText(message.label, m_maxSize);
            return message;
        }
        if (m_mapped) {
            // A copy of its own, made right before it is parsed: it is in the
            // cache then, and the memory is reused for the next message.
            try {
                message.bytes = QByteArray(m_mapped->data() + found.offset, qsizetype(found.length));
            } catch (const std::bad_alloc &) {
                message.bytes = QByteArray(); // it pointed into the mapping
                message.error = QStringLiteral("%1: out of memory").arg(message.label);
                return message;
            }
            if (m_mapped->shrank()) {
                message.bytes.clear();
                message.error = shrankText(m_mboxLabel, m_firstNumber + i);
                message.errorKey = m_mboxLabel;
            }
        }
        return message;
    }
    i -= m_mbox.size();
    if (i >= m_files.size()) {
        RawMessage after = m_after.at(i - m_files.size());
        if (!after.errorKey.isEmpty()) {
            after.error = shrankText(m_mboxLabel, m_firstNumber + m_mbox.size());
        }
        return after;
    }
    const QByteArray &path = m_files.at(i);
    RawMessage message { pathLabel(path), QByteArray(), QString() };
    QFile file;
    if (!openPath(file, path, message.label, message.error)) {
        return message;
    }
    if (m_maxSize >= 0 && !m_headsOnly && file.size() > m_maxSize) {
        message.error = tooLargeText(message.label, m_maxSize);
        return message;
    }
    readRest(file, message.bytes, m_headsOnly, m_maxSize, message.label, message.error);
    filesBytesRead += message.bytes.size();
    return message;
}

class InputStream
{
public:
    virtual ~InputStream() = default;
    virtual bool next(MessageBatch &batch, qsizetype maxBytes, qint64 &bytesRead) = 0;
    virtual bool isBatch() const = 0;
};

namespace
{

/// An input that could not be opened, or holds one message: one message,
/// read already.
class SingleStream : public InputStream
{
public:
    explicit SingleStream(RawMessage &&message)
        : m_message(std::move(message))
    {
    }
    bool next(MessageBatch &batch, qsizetype, qint64 &) override
    {
        if (m_done) {
            return false;
        }
        m_done = true;
        batch = MessageBatch();
        batch.m_ready.append(std::move(m_message));
        return true;
    }
    bool isBatch() const override { return false; }

private:
    RawMessage m_message;
    bool m_done = false;
};

class MboxStream : public InputStream
{
public:
    MboxStream(const QByteArray &path, std::unique_ptr<QFile> file, qint64 rangedSize,
        std::shared_ptr<const MappedMbox> mapped, qint64 releaseStep, qint64 maxSize)
        : m_label(pathLabel(path))
        , m_path(path)
        , m_file(std::move(file))
        , m_reader(m_file.get())
        , m_rangedSize(rangedSize)
        , m_maxSize(maxSize)
    {
        m_reader.setMaxMessageSize(maxSize);
        if (m_rangedSize >= 0) {
            m_numbers = std::make_shared<RangeNumbers>(m_label, m_path, m_rangedSize, std::move(mapped), releaseStep, maxSize);
        }
    }
    bool next(MessageBatch &batch, qsizetype maxBytes, qint64 &bytesRead) override
    {
        if (m_done) {
            return false;
        }
        if (m_numbers) {
            // Ranges up to the size the file had when opened; the last
            // one reaches to the end, should the file have grown.
            batch = m_numbers->range(m_numbers, m_count++);
            m_done = batch.m_rangeEnd < 0;
            return true;
        }
        batch = MessageBatch();
        batch.m_mboxLabel = m_label;
        batch.m_mboxPath = m_path;
        batch.m_maxSize = m_maxSize;
        batch.m_firstNumber = m_count + 1;
        QList<Quorvel::MboxMessage> messages;
        const qint64 before = m_reader.bytesRead();
        QString error;
        try {
            while (batch.m_mbox.isEmpty()) {
                if (!m_reader.readBatch(messages, maxBytes)) {
                    break;
                }
                // Two separator lines in a row hold no message between them.
                for (Quorvel::MboxMessage &message : messages) {
                    if (message.length > 0) {
                        batch.m_mbox.append(std::move(message));
                    }
                }
            }
            error = m_reader.errorString();
        } catch (const std::bad_alloc &) {
            // The reader's buffer is in an unknown state: the mbox ends here.
            batch.m_mbox.clear();
            error = QStringLiteral("out of memory");
        }
        bytesRead += m_reader.bytesRead() - before;
        m_count += batch.m_mbox.size();
        if (!batch.m_mbox.isEmpty()) {
            return true;
        }
        m_done = true;
        if (!error.isEmpty()) {
            batch.m_ready.append(RawMessage { m_label, QByteArray(), QStringLiteral("cannot read '%1': %2").arg(m_label, error) });
            return true;
        }
        return false;
    }
    bool isBatch() const override { return true; }

private:
    QString m_label;
    QByteArray m_path;
    std::unique_ptr<QFile> m_file;
    Quorvel::MboxReader m_reader;
    qint64 m_rangedSize; ///< the file's size when it is cut into ranges, else -1
    qint64 m_maxSize;
    std::shared_ptr<RangeNumbers> m_numbers;
    qint64 m_count = 0; ///< messages handed out, or ranges when cut into ranges
    bool m_done = false;
};

/// The files of a maildir's cur/ and new/ folders, in name order, handed
/// out a few at a time to be read by the workers.
class MaildirStream : public InputStream
{
public:
    MaildirStream(const QList<QByteArray> &paths, bool headsOnly, qint64 maxSize)
        : m_entries(paths)
        , m_headsOnly(headsOnly)
        , m_maxSize(maxSize)
    {
    }
    bool next(MessageBatch &batch, qsizetype, qint64 &) override
    {
        if (m_next >= m_entries.size()) {
            return false;
        }
        batch = MessageBatch();
        batch.m_headsOnly = m_headsOnly;
        batch.m_maxSize = m_maxSize;
        const qsizetype end = std::min(m_entries.size(), m_next + FilesPerBatch);
        for (; m_next < end; ++m_next) {
            batch.m_files.append(m_entries.at(m_next));
        }
        return true;
    }
    bool isBatch() const override { return true; }

private:
    QList<QByteArray> m_entries;
    qsizetype m_next = 0;
    bool m_headsOnly;
    qint64 m_maxSize;
};

std::unique_ptr<InputStream> failed(const QString &label, const QString &error)
{
    return std::make_unique<SingleStream>(RawMessage { label, QByteArray(), error });
}

std::unique_ptr<InputStream> openInput(
    const QByteArray &path, bool headsOnly, int jobs, qint64 maxSize, bool warnings, qint64 &bytesRead)
{
    const QString label = pathLabel(path);
    auto file = std::make_unique<QFile>();
    const bool standardInput = path == "-";
    bool regular = false;
    if (standardInput) {
        if (!file->open(STDIN_FILENO, QIODevice::ReadOnly)) {
            return failed(label, QStringLiteral("cannot open '%1': %2").arg(label, file->errorString()));
        }
    } else {
        struct stat st;
        if (::stat(path.constData(), &st) != 0) {
            return failed(label, QStringLiteral("cannot open '%1': %2").arg(label, errnoText(errno)));
        }
        if (S_ISDIR(st.st_mode)) {
            QList<Quorvel::MaildirEntry> entries;
            Quorvel::MaildirLister lister(QString {});
            lister.setEncodedPath(path);
            if (!lister.list(entries)) {
                return failed(label, lister.errorString());
            }
            if (warnings) {
                for (const QString &warning : lister.warnings()) {
                    writeErr("quorvel: warning: " + printable(warning) + '\n');
                }
            }
            return std::make_unique<MaildirStream>(lister.encodedPaths(), headsOnly, maxSize);
        }
        // A device never ends (/dev/zero) or is no message: only files,
        // FIFOs and standard input are read.
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            return failed(label, QStringLiteral("cannot read '%1': not a regular file").arg(label));
        }
        regular = S_ISREG(st.st_mode);
        QString error;
        if (!openPath(*file, path, label, error)) {
            return failed(label, error);
        }
        if (regular && maxSize >= 0 && file->size() > maxSize) {
            // Too large for one message; an mbox of that size is fine.
            QByteArray start(5, '\0');
            if (file->peek(start.data(), 5) != 5 || !start.startsWith("From ")) {
                return failed(label, tooLargeText(label, maxSize));
            }
        }
    }
    // An mbox begins with a "From " line. peek() leaves the bytes to be read
    // again, by the mbox reader or as the message.
    QByteArray start;
    while (start.size() < 5) {
        const QByteArray more = file->peek(5);
        if (more.size() <= start.size()) {
            if (file->error() != QFileDevice::NoError) {
                return failed(label, QStringLiteral("cannot read '%1': %2").arg(label, file->errorString()));
            }
            break;
        }
        start = more;
    }
    if (start.startsWith("From ")) {
        // A regular file can be read at any offset, by many threads at once.
        // Mapped into memory it is cut into ranges for one thread as well:
        // its bytes are never copied through the kernel.
        std::shared_ptr<const MappedMbox> mapped = regular ? MappedMbox::map(path, file->size()) : nullptr;
        const qint64 size = mapped ? mapped->size() : jobs > 1 && regular ? file->size() : -1;
        const qint64 releaseStep = std::clamp<qint64>(jobs, 1, MaxReleaseStep);
        return std::make_unique<MboxStream>(path, std::move(file), size, std::move(mapped), releaseStep, maxSize);
    }
    RawMessage message { label, QByteArray(), QString() };
    readRest(*file, message.bytes, false, maxSize, label, message.error);
    bytesRead += message.bytes.size();
    return std::make_unique<SingleStream>(std::move(message));
}

} // namespace

MessageSource::MessageSource(const QList<QByteArray> &inputs)
    : m_inputs(inputs)
{
}

MessageSource::~MessageSource() = default;

bool MessageSource::openNext()
{
    if (m_nextInput >= m_inputs.size()) {
        return false;
    }
    m_current = openInput(m_inputs.at(m_nextInput++), m_headsOnly, m_jobs, m_maxSize, m_warnings, m_bytesRead);
    return true;
}

qint64 MessageSource::totalBytes() const
{
    // Known for regular files alone: standard input and maildir folders have
    // no size to show a share of.
    qint64 total = 0;
    for (const QByteArray &input : m_inputs) {
        struct stat st;
        if (input == "-" || ::stat(input.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return -1;
        }
        total += qint64(st.st_size);
    }
    return total;
}

qint64 MessageSource::bytesRead() const
{
    return m_bytesRead + filesBytesRead;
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

bool MessageSource::next(MessageBatch &batch, qsizetype maxBytes)
{
    for (;;) {
        if (!m_current && !openNext()) {
            return false;
        }
        if (m_current->next(batch, maxBytes, m_bytesRead)) {
            return true;
        }
        m_current.reset();
    }
}

} // namespace QuorvelCli
