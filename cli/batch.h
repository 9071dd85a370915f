// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_BATCH_H
#define QUORVEL_CLI_BATCH_H

// Runs one command over every message of the inputs: batches of messages
// worked on by a pool of threads, results written in input order.

#include "input.h"

#include <QByteArray>

#include <functional>
#include <memory>

class QFile;
class QIODevice;

namespace QuorvelCli
{

/// What one message gave: text for standard output and standard error,
/// and whether it failed. finish, when set, runs on the writing thread (one
/// thread) in input order before the text is written (extract writes its files there, so
/// that names are given in a fixed order).
struct MessageResult
{
    QByteArray out;
    QByteArray err;
    bool failed = false;
    /// The exit status a failed result asks for: 1, or NoTextStatus for a
    /// message that was read but holds no text part. 1 wins over it.
    int failureStatus = 1;
    std::function<void(MessageResult &)> finish;
    QString errorKey; ///< see RawMessage::errorKey
    /// When set, writes the rest of the output, after out, onto the device
    /// it is given (false when a write failed): for a command whose output
    /// grows with the message (json, tree), so that it is not held whole.
    /// Run serially, it runs on the writing thread in turn and writes to
    /// standard output as it goes; with several jobs it runs on the worker
    /// at once, into out, which keeps the order of the messages.
    std::function<bool(QIODevice &)> stream;
    /// Where the output of a stream run on a worker went past what out
    /// holds (an unnamed temporary file), written after out; null for none.
    std::shared_ptr<QFile> spill;
};

/// The exit status of text when a message holds no text part (and no
/// message failed otherwise).
constexpr int NoTextStatus = 3;

/// Works on one message. Called on worker threads, several at once: it may
/// only touch its own message tree.
using MessageJob = std::function<MessageResult(const RawMessage &)>;

struct BatchOptions
{
    int jobs = 1;
    bool progress = false; ///< report progress on standard error
    qint64 totalBytes = -1; ///< the size of the inputs, when known, for the share done and the time left
};

/// Runs job over every message of source. Gives 0 when every message
/// succeeded, 1 when one failed (the others are still processed), else the
/// failureStatus of a failed result.
int runBatch(MessageSource &source, const MessageJob &job, const BatchOptions &options);

/// Writes to standard output / error; false on a write error.
bool writeOut(const QByteArray &data);
/// Writes to standard output at once, past the buffer: for what must be
/// out before the next step (the name of a file once it is whole).
bool writeOutNow(const QByteArray &data);
void writeErr(const QByteArray &data);
/// "quorvel: cannot write to standard output: REASON\n", the reason from
/// errno: call right after the write that failed.
QByteArray outputErrorText();

} // namespace QuorvelCli

#endif
