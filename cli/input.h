#ifndef QUORVEL_CLI_INPUT_H
#define QUORVEL_CLI_INPUT_H

// The messages of the command line's inputs, one at a time: a message file,
// standard input ("-"), an mbox (file or standard input) or a maildir folder.

#include <QByteArray>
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

class InputStream;

class MessageSource
{
public:
    explicit MessageSource(const QStringList &inputs);
    ~MessageSource();

    /// Whether the inputs hold (or may hold) more than one message: several
    /// inputs, an mbox or a maildir. Looks at the first input.
    bool isBatch();
    /// The next message; false when every input is exhausted.
    bool next(RawMessage &message);
    /// Bytes read so far, for progress reports.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    bool openNext();

    QStringList m_inputs;
    int m_nextInput = 0;
    std::unique_ptr<InputStream> m_current;
    qint64 m_bytesRead = 0;
};

/// Splits an mbox stream into messages. A separator is a line that begins
/// with "From " at the start of the stream or right after a LF; it is
/// dropped. The stream is read in chunks, so memory is bounded by the
/// largest message, and each byte is searched once.
class MboxSplitter
{
public:
    /// fd is read, not closed. prefix holds bytes already read from it.
    MboxSplitter(int fd, const QByteArray &prefix);
    /// The next message; false at the end of the stream. On a read error,
    /// error is set and false is given.
    bool next(QByteArray &message, QString &error, qint64 &bytesRead);

private:
    bool fill(QString &error, qint64 &bytesRead);
    qsizetype findSeparator();

    int m_fd;
    QByteArray m_buffer;
    qsizetype m_start = 0; ///< where the current message begins in m_buffer
    qsizetype m_scanned = 0; ///< m_buffer is searched for separators up to here
    bool m_eof = false;
    bool m_started = false;
};

} // namespace QuorvelCli

#endif
