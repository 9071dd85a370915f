#include "batch.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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

void writeErr(const QByteArray &data)
{
    std::fflush(stdout);
    std::fwrite(data.constData(), 1, size_t(data.size()), stderr);
    std::fflush(stderr);
}

namespace
{

MessageResult runOne(const MessageJob &job, const RawMessage &message)
{
    MessageResult result;
    if (!message.error.isEmpty()) {
        result.failed = true;
        result.err = "quorvel: " + message.error.toUtf8() + '\n';
        return result;
    }
    // A message that exhausts memory or trips anything else fails alone;
    // the batch goes on with the next one.
    try {
        return job(message);
    } catch (const std::bad_alloc &) {
        result.err = "quorvel: " + message.label.toUtf8() + ": out of memory\n";
    } catch (const std::exception &e) {
        result.err = "quorvel: " + message.label.toUtf8() + ": " + QByteArray(e.what()) + '\n';
    } catch (...) {
        result.err = "quorvel: " + message.label.toUtf8() + ": internal error\n";
    }
    result.out.clear();
    result.finish = nullptr;
    result.failed = true;
    return result;
}

/// A one-line counter on standard error, redrawn at most five times a second.
class Progress
{
public:
    explicit Progress(bool enabled)
        : m_enabled(enabled)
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
        std::fprintf(stderr, "\rquorvel: %lld messages done, %.1f MiB read", static_cast<long long>(messages),
            double(bytes) / (1024.0 * 1024.0));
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

private:
    bool m_enabled;
    bool m_shown = false;
    qint64 m_last = 0;
    QElapsedTimer m_timer;
};

class Emitter
{
public:
    explicit Emitter(bool progress)
        : m_progress(progress)
    {
    }

    /// Writes one result; false when standard output cannot be written.
    bool write(MessageResult &result, qint64 bytesRead)
    {
        if (result.finish) {
            result.finish(result);
        }
        if (result.failed) {
            m_exitCode = 1;
        }
        if (!result.err.isEmpty()) {
            m_progress.clear();
            writeErr(result.err);
        }
        if (!writeOut(result.out)) {
            m_progress.clear();
            writeErr("quorvel: cannot write to standard output\n");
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
        if (std::fflush(stdout) != 0) {
            writeErr("quorvel: cannot write to standard output\n");
            m_exitCode = 1;
        }
        return m_exitCode;
    }

private:
    Progress m_progress;
    qint64 m_count = 0;
    int m_exitCode = 0;
};

int runSerial(MessageSource &source, const MessageJob &job, Emitter &emitter)
{
    RawMessage message;
    while (source.next(message)) {
        MessageResult result = runOne(job, message);
        message = RawMessage();
        if (!emitter.write(result, source.bytesRead())) {
            break;
        }
    }
    return emitter.finish();
}

/// Workers take messages from a queue and file their results by sequence
/// number; the main thread reads the input and writes results in order. At
/// most `window` messages are read but not yet written, so memory stays
/// bounded by a few times the largest message, whatever the input size.
class Pool
{
public:
    Pool(const MessageJob &job, int jobs)
        : m_job(job)
    {
        m_workers.reserve(size_t(jobs));
        for (int i = 0; i < jobs; ++i) {
            m_workers.emplace_back([this] { work(); });
        }
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
            m_queue.clear();
        }
        m_workAvailable.notify_all();
        for (std::thread &worker : m_workers) {
            worker.join();
        }
    }

    void submit(qint64 sequence, RawMessage &&message)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(sequence, std::move(message));
        }
        m_workAvailable.notify_one();
    }

    /// The result of sequence, waiting for it when wait is true.
    bool take(qint64 sequence, MessageResult &result, bool wait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const auto found = m_done.find(sequence);
            if (found != m_done.end()) {
                result = std::move(found->second);
                m_done.erase(found);
                return true;
            }
            if (!wait) {
                return false;
            }
            m_resultReady.wait(lock);
        }
    }

private:
    void work()
    {
        for (;;) {
            std::pair<qint64, RawMessage> item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_workAvailable.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_closing) {
                    return;
                }
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            MessageResult result = runOne(m_job, item.second);
            item.second = RawMessage();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done.emplace(item.first, std::move(result));
            }
            m_resultReady.notify_one();
        }
    }

    const MessageJob &m_job;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_resultReady;
    std::deque<std::pair<qint64, RawMessage>> m_queue;
    std::map<qint64, MessageResult> m_done;
    bool m_closing = false;
    std::vector<std::thread> m_workers;
};

int runParallel(MessageSource &source, const MessageJob &job, int jobs, Emitter &emitter)
{
    const qint64 window = 2 * qint64(jobs);
    Pool pool(job, jobs);
    qint64 read = 0;
    qint64 written = 0;
    bool exhausted = false;
    for (;;) {
        MessageResult result;
        while (pool.take(written, result, false)) {
            if (!emitter.write(result, source.bytesRead())) {
                return emitter.finish();
            }
            ++written;
        }
        if (!exhausted && read - written < window) {
            RawMessage message;
            if (source.next(message)) {
                pool.submit(read++, std::move(message));
            } else {
                exhausted = true;
            }
            continue;
        }
        if (written == read) {
            break;
        }
        pool.take(written, result, true);
        if (!emitter.write(result, source.bytesRead())) {
            return emitter.finish();
        }
        ++written;
    }
    return emitter.finish();
}

} // namespace

int runBatch(MessageSource &source, const MessageJob &job, const BatchOptions &options)
{
    const bool batch = source.isBatch();
    Emitter emitter(options.progress && batch && ::isatty(STDERR_FILENO));
    if (options.jobs <= 1 || !batch) {
        return runSerial(source, job, emitter);
    }
    return runParallel(source, job, options.jobs, emitter);
}

} // namespace QuorvelCli
