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

namespace QuorvelCli
{

/// One message as read, or the reason it could not be read.
struct RawMessage
{
    QString label; ///< where it came from: a path, "-", or "path:N" for the Nth message of an mbox
    QByteArray bytes; ///< as read; line ends may be CRLF
    QString error; ///< not empty when the message could not be read
};

/// The end of the head of data: the position after the LF of its empty line
/// (LF or CRLF), searched from from on; -1 when data holds no empty line
/// there.
qsizetype headEnd(const QByteArray &data, qsizetype from = 0);

/// Messages read together and worked on by one thread. The messages of an
/// mbox share the blocks they were read in; the files of a maildir are read
/// by message(), on the thread that works on them.
struct MessageBatch
{
    qsizetype size() const { return m_ready.size() + m_mbox.size() + m_files.size(); }
    /// Message i of the batch; reads it first when it is a maildir file.
    RawMessage message(qsizetype i) const;

    QList<RawMessage> m_ready;
    QString m_mboxLabel;
    qint64 m_firstNumber = 0; ///< the number of m_mbox's first message in its mbox, from 1
    QList<Quorvel::MboxMessage> m_mbox;
    QStringList m_files;
    bool m_headsOnly = false;
};

class InputStream;

class MessageSource
{
public:
    explicit MessageSource(const QStringList &inputs);
    ~MessageSource();

    /// Whether the inputs hold (or may hold) more than one message: several
    /// inputs, an mbox or a maildir. Looks at the first input.
    bool isBatch();
    /// Messages whose head alone is wanted: a maildir file is read only up
    /// to the end of its head. An mbox is still read whole, to find the
    /// messages.
    void setHeadsOnly(bool headsOnly) { m_headsOnly = headsOnly; }
    /// The next messages, together about maxBytes of an mbox; false when
    /// every input is exhausted.
    bool next(MessageBatch &batch, qsizetype maxBytes);
    /// Bytes read so far, for progress reports (maildir files are counted
    /// when they are handed out, by their size).
    qint64 bytesRead() const;

private:
    bool openNext();

    QStringList m_inputs;
    int m_nextInput = 0;
    std::unique_ptr<InputStream> m_current;
    qint64 m_bytesRead = 0;
    bool m_headsOnly = false;
};

} // namespace QuorvelCli

#endif
