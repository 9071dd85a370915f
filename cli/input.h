// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_INPUT_H
#define QUORVEL_CLI_INPUT_H

// The messages of the command line's inputs, in batches: a message file,
// standard input ("-"), an mbox (file or standard input) or a maildir folder.

#include <quorvel/mailboxes.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace QuorvelCli
{

/// One message as read, or the reason it could not be read.
struct RawMessage
{
    QString label; ///< where it came from: a path, "-", or "path:N" for the Nth message of an mbox
    QByteArray bytes; ///< as read; line ends may be CRLF
    QString error; ///< not empty when the message could not be read
    qint64 offset = -1; ///< where the message begins in its mbox (after its "From " line); -1 for none
    /// Not empty for an error that stands for many messages (those lost when
    /// an mbox shrank): only the first error of a key is shown.
    QString errorKey = QString();
};

/// The end of the head of data: the position after the LF of its empty line
/// (LF or CRLF), searched from from on; -1 when data holds no empty line
/// there.
qsizetype headEnd(const QByteArray &data, qsizetype from = 0);

class RangeNumbers;
class MappedMbox;

/// Messages read together and worked on by one thread. The messages of an
/// mbox share the blocks they were read in; the files of a maildir are read
/// by message(), and a byte range of an mbox file by load(), on the thread
/// that works on them.
struct MessageBatch
{
    /// Reads what the batch names but does not hold yet (a range of an mbox
    /// file). Called once, by the thread that works on the batch.
    void load();
    /// Tells the ranges after this one how many messages it holds; once,
    /// after load().
    void count();
    /// Whether the batch's messages have their numbers, which a range of an
    /// mbox learns once the ranges before it are counted; size() and
    /// message() wait for it. Does not block.
    bool numbered();
    /// For a range whose number is not known: the range it waits for, as a
    /// batch to be loaded and counted by a thread that has nothing else to
    /// do (the thread working on that range may not be running). An empty
    /// batch when there is none.
    MessageBatch blockingRange() const;
    /// Lets go of the pages of a mapped range once its messages are done
    /// with, so that memory stays bounded by the ranges being worked on.
    void release();
    /// What names a range: its mbox and its index.
    std::pair<const void *, qint64> rangeKey() const;
    qsizetype size() const { return m_ready.size() + m_mbox.size() + m_files.size() + m_after.size(); }
    /// Message i of the batch; reads it first when it is a maildir file.
    RawMessage message(qsizetype i) const;

    QList<RawMessage> m_ready;
    QString m_mboxLabel;
    QByteArray m_mboxPath; ///< the file the label names, as the system has it
    qint64 m_firstNumber = 0; ///< the number of m_mbox's first message in its mbox, from 1
    QList<Quorvel::MboxMessage> m_mbox;
    QList<QByteArray> m_files; ///< maildir files, as the system names them
    QList<RawMessage> m_after; ///< an error that ended the mbox, after its messages
    bool m_headsOnly = false;
    qint64 m_maxSize = -1; ///< the largest message read, in bytes; negative for no limit

    // A range of an mbox file: the messages whose "From " line begins in
    // [m_rangeStart, m_rangeEnd), m_rangeEnd -1 for the end of the file.
    // m_numbers gives the number of the first one once the ranges before
    // have been counted.
    std::shared_ptr<RangeNumbers> m_numbers;
    // The file mapped into memory, when it could be: the range's messages
    // (in m_mbox, their data pointing into it) are copied from it one by one.
    std::shared_ptr<const MappedMbox> m_mapped;
    qint64 m_releaseStep = 1; ///< see release()
    qint64 m_rangeIndex = -1;
    qint64 m_rangeStart = 0;
    qint64 m_rangeEnd = -1;
};

class InputStream;

class MessageSource
{
public:
    /// inputs are paths as the system names them (as argv holds them).
    explicit MessageSource(const QList<QByteArray> &inputs);
    ~MessageSource();

    /// Whether the inputs hold (or may hold) more than one message: several
    /// inputs, an mbox or a maildir. Looks at the first input.
    bool isBatch();
    /// Messages whose head alone is wanted: a maildir file is read only up
    /// to the end of its head. An mbox is still read whole, to find the
    /// messages.
    void setHeadsOnly(bool headsOnly) { m_headsOnly = headsOnly; }
    /// The threads that will work on the batches. With more than one, an
    /// mbox that is a regular file is handed out as byte ranges, each read
    /// by the thread that works on it (MessageBatch::load()), instead of
    /// reading it here. An mbox file that can be mapped into memory is
    /// handed out so with one thread as well.
    void setJobs(int jobs) { m_jobs = jobs; }
    /// The largest message read, in bytes (negative for no limit): a larger
    /// one is reported as too large, and a stream is read no further than
    /// that, so that an endless input cannot take all the memory.
    void setMaxSize(qint64 bytes) { m_maxSize = bytes; }
    /// Whether what a maildir listing leaves out (FIFOs, devices, links
    /// that lead nowhere) is reported on standard error.
    void setWarnings(bool warnings) { m_warnings = warnings; }
    /// The next messages, together about maxBytes of an mbox; false when
    /// every input is exhausted.
    bool next(MessageBatch &batch, qsizetype maxBytes);
    /// Bytes read so far, for progress reports (maildir files are counted
    /// when they are handed out, by their size).
    qint64 bytesRead() const;
    /// The bytes of all inputs when every one is a regular file (what a
    /// progress line can show a share of); -1 otherwise.
    qint64 totalBytes() const;

private:
    bool openNext();

    QList<QByteArray> m_inputs;
    int m_nextInput = 0;
    std::unique_ptr<InputStream> m_current;
    qint64 m_bytesRead = 0;
    bool m_headsOnly = false;
    int m_jobs = 1;
    qint64 m_maxSize = -1;
    bool m_warnings = false;
};

} // namespace QuorvelCli

#endif
