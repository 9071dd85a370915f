// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_MAILBOXES_H
#define QUORVEL_MAILBOXES_H

// This file contains the readers of whole mailboxes: MboxReader for mbox
// files and streams, MaildirLister for maildir folders.

#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

namespace Quorvel
{

/// One message of an mbox, as MboxReader found it.
///
/// The offsets are positions in the device (for a file, from the start of
/// the file, wherever reading began; for a sequential device, counted from
/// where reading began; for an mbox in memory, from its first byte), so a
/// program can index a mailbox and later read one message again with a seek.
struct QUORVEL_EXPORT MboxMessage
{
    /// Where the message's "From " line begins.
    qint64 fromLineOffset = 0;
    /// Where the message begins: the byte after its "From " line.
    qint64 offset = 0;
    /// How many bytes the message takes in the stream, from offset up to the
    /// next "From " line or the end. With separators, the line end before
    /// the next "From " line belongs to the message (mbox writers put an
    /// empty line there); when a Content-Length was trusted the message ends
    /// where that length ends, and the line ends after it belong to no
    /// message.
    qint64 length = 0;
    /// The "From " line without its line end (LF or CRLF), e.g.
    /// "From user@example.org Mon Jan  1 00:00:00 2024".
    QByteArray fromLine;
    /// The message as stored (line ends LF or CRLF, as in the stream); in
    /// the mboxrd form with one '>' taken from each quoted "From " line, so
    /// then it can be shorter than length.
    QByteArray data;
};

class MboxReaderPrivate;

/// Reads an mbox file, stream or memory block one message at a time, with
/// memory bounded by the largest message and not by the mailbox.
///
/// An mbox is a run of messages, each introduced by a line that begins with
/// "From " at the start of the stream or right after a LF. Line ends may be
/// LF or CRLF. The reader reads the stream in large blocks (or an mbox in
/// memory in place) and looks for the separators sixteen bytes at a time,
/// so it runs at about the speed of reading.
///
/// A large file can be split among several readers, one for each byte
/// range: setStartOffset() and setEndOffset() make a reader give the
/// messages whose "From " line begins in its range, each whole (the last
/// one runs on past the range to the next separator), so that every
/// message is given by exactly one reader wherever the ranges fall (with
/// TrustContentLength, a reader that begins inside a trusted body takes an
/// unquoted "From " line of that body for a separator).
///
/// Bad input is reported, never skipped in silence: a stream that does not
/// begin with "From ", a stream that ends inside a "From " line, a message
/// cut short of its Content-Length at the end of the stream (with
/// TrustContentLength), and a read error all stop the reader with
/// hasError() set and errorString() saying what and where. Messages before
/// the fault are given as usual.
///
/// \code
/// Quorvel::MboxReader reader(QStringLiteral("inbox.mbox"));
/// Quorvel::MboxMessage entry;
/// while (reader.readNext(entry)) {
///     Quorvel::Message message;
///     message.setContent(Quorvel::CRLFtoLF(entry.data));
///     message.parse();
/// }
/// if (reader.hasError())
///     qWarning() << reader.errorString();
/// \endcode
class QUORVEL_EXPORT MboxReader
{
public:
    /// How the mbox is to be read.
    enum Option {
        NoOptions = 0,
        /// The mboxrd form: the writer quoted every line that begins with
        /// zero or more '>' followed by "From " with one more '>'. Reading
        /// takes one '>' from each such line of a message.
        Mboxrd = 0x1,
        /// Believe a Content-Length field of a message's head (Solaris and
        /// some old mail programs write one and leave "From " lines of the
        /// body unquoted). The length is used only where it ends at the end
        /// of the stream or right before a "From " line (after at most one
        /// line end); a length that lies is ignored and the message ends at
        /// the next separator, as without this option.
        TrustContentLength = 0x2,
    };
    Q_DECLARE_FLAGS(Options, Option)

    /// Reads from device, which must be open for reading; it is not owned
    /// and is read from its current position, where an mbox must begin.
    explicit MboxReader(QIODevice *device, Options options = NoOptions);
    /// Opens the file at path and reads it; a file that cannot be opened
    /// sets hasError() at once.
    explicit MboxReader(const QString &path, Options options = NoOptions);
    /// Reads the size bytes at data (a file mapped into memory, say) in
    /// place: nothing is copied or owned, and the bytes must stay while the
    /// reader and the messages readBatch() gave are used (their data and
    /// From lines point into them; the data does not where Mboxrd took a
    /// '>' from it). Offsets count from data. Nothing is read from a file,
    /// so a file that shrinks under its mapping is the mapping's business.
    MboxReader(const uchar *data, qint64 size, Options options = NoOptions);
    ~MboxReader();
    MboxReader(const MboxReader &) = delete;
    MboxReader &operator=(const MboxReader &) = delete;

    /// The next message; false at the end of the stream or after an error
    /// (see hasError()). The data is a QByteArray of its own.
    bool readNext(MboxMessage &message);

    /// Several whole messages, at least one unless the stream is at its end
    /// or fails, together about maxBytes (a message larger than that comes
    /// alone). Made for handing a mailbox to several threads: the data of
    /// the messages share the blocks the reader read them into (for an mbox
    /// in memory, the memory itself, and so do their From lines) instead of
    /// being copied, so the data of one of them is not followed by a NUL
    /// (use its size, or copy it with QByteArray(data.constData(),
    /// data.size())). False when no message was left, as readNext().
    bool readBatch(QList<MboxMessage> &messages, qsizetype maxBytes);

    /// Makes the reader end before the first message whose "From " line
    /// begins at or after offset, without reading that message: several
    /// readers, each on its own device seeked to a "From " line, can share
    /// one large file. Negative (the default) for no such end.
    void setEndOffset(qint64 offset);
    /// Makes the reader begin at the first "From " line that begins at or
    /// after offset (one begins at offset when the byte before it is a LF)
    /// and before the end offset, instead of where reading began: with
    /// setEndOffset(), one reader for each byte range of a large file, all
    /// on the same path or mapping, give every message once. A file is
    /// seeked to the byte before offset, a stream read through to it. The
    /// search stops at the end offset, so a range inside one large message
    /// costs no more than its own bytes; a range that holds no separator
    /// gives no message and no error. Only a reader that begins where
    /// reading began checks that the mbox begins with "From ". At or before
    /// where reading began (and negative, the default) it has no effect.
    /// Call it before the first read.
    void setStartOffset(qint64 offset);

    /// Bounds the size of a message the reader holds in memory, in bytes;
    /// negative (the default) for no bound. A message larger than bytes is
    /// still given, with its offsets, length and From line, but with a null
    /// data: the reader reads through it to the next "From " line keeping
    /// only a few bytes, so that an endless or hostile stream cannot take
    /// all the memory. A Content-Length beyond the bound is not trusted.
    void setMaxMessageSize(qint64 bytes);
    /// See setMaxMessageSize().
    qint64 maxMessageSize() const;

    /// True once every message has been given or an error stopped the reader.
    bool atEnd() const;
    /// True when the reader stopped at a fault of the input or the device.
    bool hasError() const;
    /// What went wrong and at which byte offset, for people; empty without
    /// an error.
    QString errorString() const;
    /// Bytes read from the device so far; for an mbox in memory, the bytes
    /// gone through so far from the first message's "From " line on.
    qint64 bytesRead() const;

private:
    std::unique_ptr<MboxReaderPrivate> d_ptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MboxReader::Options)

/// One message file of a maildir folder.
struct QUORVEL_EXPORT MaildirEntry
{
    /// The path of the file: the folder's path, "/cur/" or "/new/", the name.
    QString path;
    /// The file name without its info part (":2,..."): the message's
    /// unique name, which stays when a mail program moves it from new/ to
    /// cur/ or changes its flags.
    QString uniqueName;
    /// The flags of the info part ":2,FLAGS", as written (each an ASCII
    /// letter: D draft, F flagged, P passed, R replied, S seen, T trashed,
    /// lower-case letters for the program's own); empty when the name has
    /// none. Messages in new/ normally have none.
    QString flags;
    /// True for a message in new/ (not yet seen by any mail program).
    bool isNew = false;

    /// Whether flags holds flag (e.g. 'S' for seen).
    bool hasFlag(char flag) const;
};

class MaildirListerPrivate;

/// Lists the messages of a maildir folder: the files of its cur/ and new/
/// folders (tmp/ holds messages still being delivered and is left out), in
/// name order, cur/ first. Names that begin with a dot are the mail
/// program's own bookkeeping and are left out; so is anything that is not a
/// file (or a link to one).
///
/// The listing reads each folder once with readdir and asks the file system
/// for a file's type only where the folder entry does not tell it.
class QUORVEL_EXPORT MaildirLister
{
public:
    /// A lister of the maildir at path; nothing is read until list().
    explicit MaildirLister(const QString &path);
    ~MaildirLister();
    MaildirLister(const MaildirLister &) = delete;
    MaildirLister &operator=(const MaildirLister &) = delete;

    /// Lists the folder into entries (emptied first). False when path is
    /// not a readable maildir: missing, not a folder, without cur/ and new/,
    /// or with one of them unreadable; then errorString() tells why and
    /// entries is empty. A maildir with only one of cur/ and new/ is one.
    bool list(QList<MaildirEntry> &entries);

    /// Lists the maildir at path, given as the bytes the file system has
    /// (as read from a folder or a command line), instead of the path given
    /// to the constructor: a name that is not valid in the local encoding
    /// does not survive QFile::encodeName(QFile::decodeName(bytes)).
    void setEncodedPath(const QByteArray &path);
    /// The paths of the entries of the last list(), in the same order, as
    /// the bytes the file system gave: what opens the file when its name is
    /// not valid in the local encoding (MaildirEntry::path then holds a
    /// replacement character in its place).
    QList<QByteArray> encodedPaths() const;
    /// What the last list() left out in cur/ and new/ although it was not a
    /// dot-name, one text each: FIFOs, devices, sockets, folders, and links
    /// that lead nowhere or in a loop.
    QStringList warnings() const;

    /// True when the last list() failed.
    bool hasError() const;
    /// Why the last list() failed; empty when it did not.
    QString errorString() const;

private:
    std::unique_ptr<MaildirListerPrivate> d_ptr;
};

} // namespace Quorvel

#endif
