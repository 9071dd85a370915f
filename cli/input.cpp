#include "input.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstring>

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

// Bytes of maildir files read by the workers, for progress reports.
std::atomic<qint64> filesBytesRead { 0 };

// Appends what is left of device to data (or, with headsOnly, up to the end
// of the head); false with error set on a read error.
bool readRest(QIODevice &device, QByteArray &data, bool headsOnly, QString &error)
{
    const qsizetype step = headsOnly ? HeadReadSize : ReadSize;
    for (;;) {
        const qsizetype old = data.size();
        if (data.capacity() < old + step) {
            data.reserve(std::max(old + step, 2 * data.capacity()));
        }
        data.resize(old + step);
        const qint64 got = device.read(data.data() + old, step);
        if (got < 0) {
            data.resize(old);
            error = device.errorString();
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

RawMessage MessageBatch::message(qsizetype i) const
{
    if (i < m_ready.size()) {
        return m_ready.at(i);
    }
    i -= m_ready.size();
    if (i < m_mbox.size()) {
        return RawMessage { QStringLiteral("%1:%2").arg(m_mboxLabel).arg(m_firstNumber + i), m_mbox.at(i).data,
            QString() };
    }
    const QString &path = m_files.at(i - m_mbox.size());
    RawMessage message { path, QByteArray(), QString() };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        message.error = QStringLiteral("cannot open '%1': %2").arg(path, file.errorString());
        return message;
    }
    QString error;
    if (!readRest(file, message.bytes, m_headsOnly, error)) {
        message.error = QStringLiteral("cannot read '%1': %2").arg(path, error);
    }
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
    MboxStream(const QString &label, std::unique_ptr<QFile> file)
        : m_label(label)
        , m_file(std::move(file))
        , m_reader(m_file.get())
    {
    }
    bool next(MessageBatch &batch, qsizetype maxBytes, qint64 &bytesRead) override
    {
        if (m_done) {
            return false;
        }
        batch = MessageBatch();
        batch.m_mboxLabel = m_label;
        batch.m_firstNumber = m_count + 1;
        QList<Quorvel::MboxMessage> messages;
        const qint64 before = m_reader.bytesRead();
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
        bytesRead += m_reader.bytesRead() - before;
        m_count += batch.m_mbox.size();
        if (!batch.m_mbox.isEmpty()) {
            return true;
        }
        m_done = true;
        if (m_reader.hasError()) {
            batch.m_ready.append(RawMessage { m_label, QByteArray(),
                QStringLiteral("cannot read '%1': %2").arg(m_label, m_reader.errorString()) });
            return true;
        }
        return false;
    }
    bool isBatch() const override { return true; }

private:
    QString m_label;
    std::unique_ptr<QFile> m_file;
    Quorvel::MboxReader m_reader;
    qint64 m_count = 0;
    bool m_done = false;
};

/// The files of a maildir's cur/ and new/ folders, in name order, handed
/// out a few at a time to be read by the workers.
class MaildirStream : public InputStream
{
public:
    MaildirStream(const QList<Quorvel::MaildirEntry> &entries, bool headsOnly)
        : m_entries(entries)
        , m_headsOnly(headsOnly)
    {
    }
    bool next(MessageBatch &batch, qsizetype, qint64 &) override
    {
        if (m_next >= m_entries.size()) {
            return false;
        }
        batch = MessageBatch();
        batch.m_headsOnly = m_headsOnly;
        const qsizetype end = std::min(m_entries.size(), m_next + FilesPerBatch);
        for (; m_next < end; ++m_next) {
            batch.m_files.append(m_entries.at(m_next).path);
        }
        return true;
    }
    bool isBatch() const override { return true; }

private:
    QList<Quorvel::MaildirEntry> m_entries;
    qsizetype m_next = 0;
    bool m_headsOnly;
};

std::unique_ptr<InputStream> failed(const QString &label, const QString &error)
{
    return std::make_unique<SingleStream>(RawMessage { label, QByteArray(), error });
}

std::unique_ptr<InputStream> openInput(const QString &path, bool headsOnly, qint64 &bytesRead)
{
    auto file = std::make_unique<QFile>();
    bool opened;
    if (path == QLatin1String("-")) {
        opened = file->open(STDIN_FILENO, QIODevice::ReadOnly);
    } else {
        if (QFileInfo(path).isDir()) {
            QList<Quorvel::MaildirEntry> entries;
            Quorvel::MaildirLister lister(QDir::cleanPath(path));
            if (!lister.list(entries)) {
                return failed(path, lister.errorString());
            }
            return std::make_unique<MaildirStream>(entries, headsOnly);
        }
        file->setFileName(path);
        opened = file->open(QIODevice::ReadOnly);
    }
    if (!opened) {
        return failed(path, QStringLiteral("cannot open '%1': %2").arg(path, file->errorString()));
    }
    // An mbox begins with a "From " line. peek() leaves the bytes to be read
    // again, by the mbox reader or as the message.
    QByteArray start;
    while (start.size() < 5) {
        const QByteArray more = file->peek(5);
        if (more.size() <= start.size()) {
            if (file->error() != QFileDevice::NoError) {
                return failed(path, QStringLiteral("cannot read '%1': %2").arg(path, file->errorString()));
            }
            break;
        }
        start = more;
    }
    if (start.startsWith("From ")) {
        return std::make_unique<MboxStream>(path, std::move(file));
    }
    RawMessage message { path, QByteArray(), QString() };
    QString error;
    if (!readRest(*file, message.bytes, false, error)) {
        message.error = QStringLiteral("cannot read '%1': %2").arg(path, error);
    }
    bytesRead += message.bytes.size();
    return std::make_unique<SingleStream>(std::move(message));
}

} // namespace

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
    m_current = openInput(m_inputs.at(m_nextInput++), m_headsOnly, m_bytesRead);
    return true;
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
