// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the batch runner of quorvel: it runs one command over
// every message of the inputs, serially or on a pool of worker threads, and
// writes the results in input order with an optional progress line. It is
// apart from the commands so that each of them handles one message only.

#include "batch.h"
#include "logcapture.h"
#include "common.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QSet>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace QuorvelCli
{

bool writeOut(const QByteArray &data)
{
    if (data.isEmpty()) {
        return true;
    }
    return std::fwrite(data.constData(), 1, size_t(data.size()), stdout) == size_t(data.size());
}

bool writeOutNow(const QByteArray &data)
{
    return writeOut(data) && std::fflush(stdout) == 0;
}

QByteArray outputErrorText()
{
    // The system's reason (a full disk, a closed pipe ...), as errno holds
    // it after the failed write.
    const int error = errno;
    return "quorvel: cannot write to standard output: " + QByteArray(std::strerror(error)) + '\n';
}

void writeErr(const QByteArray &data)
{
    std::fflush(stdout);
    std::fwrite(data.constData(), 1, size_t(data.size()), stderr);
    std::fflush(stderr);
}

namespace
{

// The text of an exception that ended the work on one message.
QByteArray failureText(const QString &label, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return "quorvel: " + printable(label) + ": out of memory\n";
    } catch (const std::exception &e) {
        return "quorvel: " + printable(label) + ": " + printableBytes(QByteArray(e.what())) + '\n';
    } catch (...) {
        return "quorvel: " + printable(label) + ": internal error\n";
    }
}

// An unnamed file in the temporary folder (TMPDIR), gone with its last
// descriptor, so that nothing is left behind even by kill -9; null when the
// folder or its file system does not allow one.
std::shared_ptr<QFile> unnamedTemporaryFile()
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

/// The output of a message run on a worker, waiting for its turn: in out up
/// to HoldSize bytes, the rest in an unnamed temporary file, so that a
/// message whose JSON is many times its size does not hold it in memory
/// while the messages before it are written. Without such a file it all
/// stays in out.
class HeldOutput : public QIODevice
{
public:
    static constexpr qsizetype HoldSize = 4 << 20;

    explicit HeldOutput(MessageResult &result)
        : m_result(result)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (!m_result.spill && m_result.out.size() + size > HoldSize && !m_noFile) {
            m_result.spill = unnamedTemporaryFile();
            m_noFile = !m_result.spill;
        }
        if (m_result.spill) {
            return m_result.spill->write(data, size);
        }
        m_result.out.append(data, qsizetype(size));
        return size;
    }

private:
    MessageResult &m_result;
    bool m_noFile = false;
};

// Runs the stream of a result where the worker has it, into its out and its
// spill file; a file that cannot be written fails the message.
void streamIntoOut(MessageResult &result, const QString &label)
{
    HeldOutput held(result);
    const bool ok = result.stream(held);
    result.stream = nullptr;
    if (!ok) {
        const QString reason = result.spill ? result.spill->errorString() : QStringLiteral("write error");
        result.err += "quorvel: " + printable(label)
            + ": cannot hold the output in a temporary file: " + printable(reason) + '\n';
        result.out.clear();
        result.spill = nullptr;
        result.failed = true;
    }
}

// With streamLater, a result's stream is left for the writing thread;
// else it is run here, into out.
MessageResult runOne(const MessageJob &job, const RawMessage &message, bool streamLater = false)
{
    MessageResult result;
    if (!message.error.isEmpty()) {
        // Errors name files, which may hold any byte: escaped as the
        // headings are, so that a name cannot drive the terminal.
        result.failed = true;
        result.err = "quorvel: " + printable(message.error) + '\n';
        result.errorKey = message.errorKey;
        return result;
    }
    // A message that exhausts memory or trips anything else fails alone;
    // the batch goes on with the next one.
    try {
        QByteArray logged;
        MessageResult done;
        {
            const LogCapture capture(logged, message.label);
            done = job(message);
            if (done.stream && !streamLater) {
                streamIntoOut(done, message.label);
            }
        }
        if (!logged.isEmpty()) {
            done.err.prepend(logged);
        }
        return done;
    } catch (...) {
        result.err = failureText(message.label, std::current_exception());
    }
    result.out.clear();
    result.spill = nullptr;
    result.finish = nullptr;
    result.failed = true;
    return result;
}

// The width of the terminal on standard error; 80 when it does not say.
int terminalColumns()
{
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

/// A one-line counter on standard error, redrawn at most five times a second:
/// messages done and bytes read, and for inputs of known size the share done,
/// the rate and the time left.
class Progress
{
public:
    Progress(bool enabled, qint64 totalBytes)
        : m_enabled(enabled)
        , m_total(totalBytes)
    {
        m_timer.start();
    }
    void update(qint64 messages, qint64 bytes)
    {
        if (!m_enabled || (m_shown && m_timer.elapsed() - m_last < 200)) {
            return;
        }
        m_last = m_timer.elapsed();
        m_shown = true;
        std::fflush(stdout);
        // Asked at every redraw: the terminal may have been resized.
        std::fputs(line(messages, bytes, m_last, terminalColumns()).constData(), stderr);
        std::fflush(stderr);
    }
    /// Erases the line so that other text on standard error starts clean.
    void clear()
    {
        if (m_shown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            m_shown = false;
        }
    }

    /// The text of the line after elapsedMs milliseconds, in at most
    /// columns - 1 columns (the last column would wrap on some terminals):
    /// the pieces that do not fit are left out, the least useful first.
    QByteArray line(qint64 messages, qint64 bytes, qint64 elapsedMs, int columns) const
    {
        const double mib = double(bytes) / (1024.0 * 1024.0);
        const QByteArray count = QByteArray::number(messages) + (messages == 1 ? " message" : " messages");
        QList<QByteArray> candidates;
        if (m_total <= 0) {
            candidates = { "quorvel: " + count + " done, " + QByteArray::number(mib, 'f', 1) + " MiB read",
                "quorvel: " + count + " done", count };
        } else {
            const double share = std::min(1.0, double(bytes) / double(m_total));
            const double seconds = std::max(0.001, double(elapsedMs) / 1000.0);
            const double rate = mib / seconds;
            const QByteArray percent = QByteArray::number(share * 100.0, 'f', 0) + '%';
            const QByteArray full = "quorvel: " + percent + " (" + count + ", " + QByteArray::number(mib, 'f', 1)
                + " of " + QByteArray::number(double(m_total) / (1024.0 * 1024.0), 'f', 1) + " MiB), "
                + QByteArray::number(rate, 'f', 1) + " MiB/s";
            QByteArray left;
            if (bytes > 0 && share < 1.0) {
                const qint64 remaining = qint64(double(m_total - bytes) / (double(bytes) / seconds));
                left = QByteArray::number(remaining / 60) + ':'
                    + QByteArray::number(remaining % 60).rightJustified(2, '0') + " left";
            }
            if (!left.isEmpty()) {
                candidates.append(full + ", " + left);
            }
            candidates.append(full);
            if (!left.isEmpty()) {
                candidates.append("quorvel: " + percent + ", " + count + ", " + left);
            }
            candidates.append("quorvel: " + percent + ", " + count);
            candidates.append(percent + ' ' + count);
        }
        // Every piece is ASCII: a byte is a column.
        const qsizetype room = std::max(1, columns - 1);
        QByteArray text = candidates.last().left(room);
        for (const QByteArray &candidate : candidates) {
            if (candidate.size() <= room) {
                text = candidate;
                break;
            }
        }
        return '\r' + text + "\033[K";
    }

private:
    bool m_enabled;
    qint64 m_total;
    bool m_shown = false;
    qint64 m_last = 0;
    QElapsedTimer m_timer;
};

// The line that reports a failed write to standard output, with the
// system's reason (a full disk, a closed pipe ...), as for files.
QByteArray writeFailure(int error)
{
    QByteArray text = "quorvel: cannot write to standard output";
    if (error != 0) {
        text += ": ";
        text += std::strerror(error);
    }
    return text + '\n';
}

/// Standard output as a device for a result's stream. The first HoldSize
/// bytes are held back, so that a message whose output is that small and
/// that fails while it is written leaves nothing behind, as when its output
/// was made whole first; past them the bytes go out as they come.
class StreamOut : public QIODevice
{
public:
    static constexpr qsizetype HoldSize = 256 << 10;

    StreamOut() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    /// Whether bytes went out already.
    bool released() const { return m_released; }
    /// Writes what is held back; false on a write error.
    bool finish()
    {
        m_released = true;
        const bool ok = writeOut(m_held);
        m_held.clear();
        return ok;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (!m_released && m_held.size() + size <= HoldSize) {
            m_held.append(data, qsizetype(size));
            return size;
        }
        if (!finish()) {
            return -1;
        }
        return writeOut(QByteArray::fromRawData(data, qsizetype(size))) ? size : -1;
    }

private:
    QByteArray m_held;
    bool m_released = false;
};

class Emitter
{
public:
    Emitter(bool progress, qint64 totalBytes)
        : m_progress(progress, totalBytes)
    {
    }

    /// Writes one result; false when standard output cannot be written.
    /// label names the message in the lines its stream logs or fails with.
    bool write(MessageResult &result, qint64 bytesRead, const QString &label = QString())
    {
        if (result.finish) {
            result.finish(result);
        }
        if (result.failed) {
            m_exitCode = result.failureStatus == 1 || m_exitCode == 1 ? 1 : result.failureStatus;
        }
        if (!result.errorKey.isEmpty()) {
            // One report for the many messages it stands for.
            if (m_reportedKeys.contains(result.errorKey)) {
                result.err.clear();
            } else {
                m_reportedKeys.insert(result.errorKey);
            }
        }
        if (!result.err.isEmpty()) {
            m_progress.clear();
            writeErr(result.err);
        }
        if (!writeOut(result.out) || (result.spill && !writeSpill(result))
            || (result.stream && !writeStream(result, label))) {
            const int error = errno;
            m_progress.clear();
            writeErr(writeFailure(error));
            m_writeFailed = true;
            m_exitCode = 1;
            return false;
        }
        ++m_count;
        m_progress.update(m_count, bytesRead);
        return true;
    }

    int finish()
    {
        m_progress.clear();
        if (std::fflush(stdout) != 0 && !m_writeFailed) {
            writeErr(writeFailure(errno));
            m_exitCode = 1;
        }
        return m_exitCode;
    }

private:
    // Copies the spill file of result to standard output; false on a write
    // error. A file that cannot be read back is reported, and fails the run.
    bool writeSpill(MessageResult &result)
    {
        QFile &file = *result.spill;
        bool ok = file.seek(0);
        QByteArray block;
        while (ok && !file.atEnd()) {
            block = file.read(1 << 20);
            if (block.isEmpty()) {
                ok = false;
                break;
            }
            if (!writeOut(block)) {
                result.spill = nullptr;
                return false;
            }
        }
        if (!ok) {
            m_progress.clear();
            writeErr("quorvel: cannot read back a temporary file: " + printable(file.errorString()) + '\n');
            m_exitCode = 1;
        }
        result.spill = nullptr;
        return true;
    }

    // Runs the stream of result onto standard output; false on a write
    // error (errno tells it). A failure of the stream itself fails the
    // message, as a failure of its job does: what it held back is dropped,
    // and output already written is ended with a line end, so that the next
    // message's starts on a line of its own.
    bool writeStream(MessageResult &result, const QString &label)
    {
        StreamOut device;
        QByteArray logged;
        bool ok = false;
        std::exception_ptr failure;
        try {
            const LogCapture capture(logged, label);
            ok = result.stream(device);
        } catch (...) {
            failure = std::current_exception();
        }
        result.stream = nullptr;
        if (failure) {
            logged += failureText(label, failure);
            m_exitCode = 1;
            ok = !device.released() || writeOut("\n");
        } else if (ok) {
            ok = device.finish();
        }
        const int error = errno;
        if (!logged.isEmpty()) {
            m_progress.clear();
            writeErr(logged);
        }
        errno = error;
        return ok;
    }

    Progress m_progress;
    qint64 m_count = 0;
    int m_exitCode = 0;
    bool m_writeFailed = false; ///< reported already: said once
    QSet<QString> m_reportedKeys;
};

// Messages of an mbox handed to one worker at once: large enough that the
// hand-over costs nothing next to the work, small enough that the workers
// finish close together at the end of the input.
constexpr qsizetype BatchBytes = 512 << 10;

int runSerial(MessageSource &source, const MessageJob &job, Emitter &emitter)
{
    MessageBatch batch;
    while (source.next(batch, BatchBytes)) {
        batch.load();
        batch.count();
        batch.numbered(); // in order, so the ranges before are counted
        for (qsizetype i = 0; i < batch.size(); ++i) {
            const RawMessage &message = batch.message(i);
            MessageResult result = runOne(job, message, true);
            if (!emitter.write(result, source.bytesRead(), message.label)) {
                return emitter.finish();
            }
        }
        batch.release();
    }
    return emitter.finish();
}

/// The main thread reads batches of messages and queues them; the workers
/// run the job on every message of a batch and file the results by batch
/// number; a writer thread writes them in input order. Workers never wait
/// for the writer: they wait only for work. The reader waits when `window`
/// batches are read but not yet written, so memory stays bounded by a few
/// batches per worker (or a few times the largest message), whatever the
/// input size.
class Pipeline
{
public:
    Pipeline(const MessageJob &job, int jobs, Emitter &emitter)
        : m_job(job)
        , m_window(4 * qint64(jobs))
        , m_emitter(emitter)
    {
        m_workers.reserve(size_t(jobs));
        for (int i = 0; i < jobs; ++i) {
            m_workers.emplace_back([this] { work(); });
        }
        m_writer = std::thread([this] { write(); });
    }
    ~Pipeline()
    {
        close();
        m_writer.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
            m_ready.clear();
            m_parked.clear();
        }
        m_workAvailable.notify_all();
        for (std::thread &worker : m_workers) {
            worker.join();
        }
    }

    /// Queues a batch; false once writing failed and the rest is not wanted.
    bool submit(MessageBatch &&batch)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_spaceAvailable.wait(lock, [this] { return m_failed || m_submitted - m_written < m_window; });
        if (m_failed) {
            return false;
        }
        m_queue.emplace_back(m_submitted++, std::move(batch));
        lock.unlock();
        m_workAvailable.notify_one();
        return true;
    }

    /// No more batches: the writer ends after the last one.
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_resultReady.notify_all();
    }

    void setBytesRead(qint64 bytes) { m_bytesRead = bytes; }

private:
    void work()
    {
        for (;;) {
            std::pair<qint64, MessageBatch> item;
            bool fresh;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                MessageBatch blocker;
                m_workAvailable.wait(lock, [&] {
                    return m_stopping || !m_ready.empty() || !m_queue.empty() || findBlocker(blocker);
                });
                if (m_stopping) {
                    return;
                }
                if (m_ready.empty() && m_queue.empty()) {
                    // Nothing to do but wait for the count of a range that
                    // another thread is reading: count it here too.
                    const auto key = blocker.rangeKey();
                    m_counting.insert(key);
                    lock.unlock();
                    blocker.load();
                    lock.lock();
                    blocker.count();
                    m_counting.erase(key);
                    releaseParked();
                    continue;
                }
                // Batches that are read already go first: they hold memory.
                fresh = m_ready.empty();
                std::deque<std::pair<qint64, MessageBatch>> &from = fresh ? m_queue : m_ready;
                item = std::move(from.front());
                from.pop_front();
            }
            if (fresh) {
                item.second.load();
                // A range that must wait for the count of one before it is
                // set aside, and this thread goes on with other work: no
                // worker waits for another (which may not be running).
                // Counting, setting aside and releasing share one lock, so
                // no range is set aside after the count it waits for.
                std::lock_guard<std::mutex> lock(m_mutex);
                item.second.count();
                releaseParked();
                if (!item.second.numbered()) {
                    m_parked.push_back(std::move(item));
                    continue;
                }
            }
            std::vector<MessageResult> results;
            results.reserve(size_t(item.second.size()));
            for (qsizetype i = 0; i < item.second.size(); ++i) {
                results.push_back(runOne(m_job, item.second.message(i)));
            }
            // The input is not needed while the results wait.
            item.second.release();
            item.second = MessageBatch();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done.emplace(item.first, std::move(results));
            }
            m_resultReady.notify_one();
        }
    }

    // The range that the first set-aside range waits for, when no thread
    // counts it here yet. Called with m_mutex held.
    bool findBlocker(MessageBatch &blocker)
    {
        if (m_parked.empty()) {
            return false;
        }
        blocker = m_parked.front().second.blockingRange();
        return blocker.rangeKey().first && m_counting.count(blocker.rangeKey()) == 0;
    }

    // Moves the set-aside ranges whose numbers are known now to the ready
    // queue. Called with m_mutex held, after a range was counted.
    void releaseParked()
    {
        bool released = false;
        for (auto it = m_parked.begin(); it != m_parked.end();) {
            if (it->second.numbered()) {
                m_ready.push_back(std::move(*it));
                it = m_parked.erase(it);
                released = true;
            } else {
                ++it;
            }
        }
        if (released) {
            m_workAvailable.notify_all();
        }
    }

    void write()
    {
        for (qint64 sequence = 0;; ++sequence) {
            std::vector<MessageResult> results;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_resultReady.wait(
                    lock, [&] { return m_done.count(sequence) > 0 || (m_closed && sequence >= m_submitted); });
                const auto found = m_done.find(sequence);
                if (found == m_done.end()) {
                    return; // every batch is written
                }
                results = std::move(found->second);
                m_done.erase(found);
            }
            bool ok = true;
            for (MessageResult &result : results) {
                if (!m_emitter.write(result, m_bytesRead)) {
                    ok = false;
                    break;
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_written;
                m_failed = m_failed || !ok;
            }
            m_spaceAvailable.notify_one();
            if (!ok) {
                return;
            }
        }
    }

    const MessageJob &m_job;
    const qint64 m_window;
    Emitter &m_emitter;
    std::atomic<qint64> m_bytesRead { 0 };
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_resultReady;
    std::condition_variable m_spaceAvailable;
    std::deque<std::pair<qint64, MessageBatch>> m_queue;
    std::deque<std::pair<qint64, MessageBatch>> m_ready; ///< loaded, numbered: to be worked on
    std::vector<std::pair<qint64, MessageBatch>> m_parked; ///< loaded, waiting for their numbers
    std::set<std::pair<const void *, qint64>> m_counting; ///< ranges counted by a thread that would wait for them
    std::map<qint64, std::vector<MessageResult>> m_done;
    qint64 m_submitted = 0;
    qint64 m_written = 0;
    bool m_closed = false;
    bool m_failed = false;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    std::thread m_writer;
};

int runParallel(MessageSource &source, const MessageJob &job, int jobs, Emitter &emitter)
{
    {
        Pipeline pipeline(job, jobs, emitter);
        MessageBatch batch;
        while (source.next(batch, BatchBytes)) {
            pipeline.setBytesRead(source.bytesRead());
            if (!pipeline.submit(std::move(batch))) {
                break;
            }
            batch = MessageBatch();
        }
        pipeline.close();
    }
    return emitter.finish();
}

} // namespace

int runBatch(MessageSource &source, const MessageJob &job, const BatchOptions &options)
{
    const bool batch = source.isBatch();
    // Into a pipe or a file the output goes in large writes: with stdio's
    // 4 KiB blocks the writing thread spends its time in system calls and
    // in waking the reader, and falls behind the workers. A terminal keeps
    // its line buffering.
    if (!::isatty(STDOUT_FILENO)) {
        // glibc ignores the size unless it is given the buffer too. The
        // buffer is never freed: stdout is flushed at exit, after every
        // destructor.
        constexpr size_t OutputBufferSize = 1 << 20;
        static char *const buffer = new char[OutputBufferSize];
        std::setvbuf(stdout, buffer, _IOFBF, OutputBufferSize);
    }
    Emitter emitter(options.progress && batch && ::isatty(STDERR_FILENO), options.totalBytes);
    if (options.jobs <= 1 || !batch) {
        return runSerial(source, job, emitter);
    }
    return runParallel(source, job, options.jobs, emitter);
}

} // namespace QuorvelCli
