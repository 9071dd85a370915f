// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of MboxReader: separators, line ends, the
// mboxrd form, trusted and lying Content-Length, bad input, mboxes in
// memory and byte ranges.

#include "testregistry.h"

#include <quorvel/mailboxes.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace
{

// What one run of a reader gave. An empty error means that it reached its end and reported
// nothing.
struct Read
{
    QList<Quorvel::MboxMessage> messages;
    QString error;
};

// Runs one reader over mbox to its end, message by message or in batches, so that a test can hold
// both ways against the same expected result.
Read readAll(const QByteArray &mbox, Quorvel::MboxReader::Options options, bool batches = false)
{
    QBuffer buffer;
    buffer.setData(mbox);
    buffer.open(QIODevice::ReadOnly);
    Quorvel::MboxReader reader(&buffer, options);
    Read read;
    if (batches) {
        QList<Quorvel::MboxMessage> batch;
        while (reader.readBatch(batch, 64)) {
            read.messages += batch;
        }
    } else {
        Quorvel::MboxMessage message;
        while (reader.readNext(message)) {
            read.messages.append(message);
        }
    }
    // A reader that returns false before its end, without an error of its own, would look like a
    // shorter mbox; this text makes the callers' check of the error fail instead.
    if (!reader.atEnd()) {
        read.error = QStringLiteral("reader stopped without being at its end");
    }
    read.error += reader.errorString();
    return read;
}

// The messages as "data|data|...", with each message's bytes in the stream
// checked against its offset and length.
QByteArray joined(const Read &read, const QByteArray &mbox)
{
    QByteArray out;
    for (const Quorvel::MboxMessage &message : read.messages) {
        // Compares addresses, not contents, so two equal messages still get their bar. An empty
        // first message shows as a leading bar: "|S: 2\n" is an empty message and then "S: 2\n".
        if (&message != &read.messages.constFirst()) {
            out += '|';
        }
        // The message must lie inside mbox, and the bytes from fromLineOffset to offset must begin
        // with fromLine. They only begin with it because the line end, LF or CRLF, follows it
        // there.
        if (message.offset < 0 || message.offset + message.length > mbox.size()
            || !mbox.mid(message.fromLineOffset, message.offset - message.fromLineOffset).startsWith(message.fromLine)) {
            // This text equals none of the expected values, so wrong offsets fail the caller's
            // comparison.
            return "bad offsets";
        }
        out += message.data;
    }
    return out;
}

// Bytes read as a stream: no size, no seek, as standard input.
class SequentialBuffer : public QIODevice
{
public:
    // Leaves m_read as it is, so it is to be called before the first read.
    void setData(const QByteArray &data) { m_data = data; }
    bool isSequential() const override { return true; }

protected:
    // Hands out the next bytes and moves m_read on by as many. At the end size is 0, so the copy
    // does nothing, 0 is returned and m_read stays at m_data.size().
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 size = std::min<qint64>(maxSize, m_data.size() - m_read);
        std::memcpy(data, m_data.constData() + m_read, size_t(size));
        m_read += size;
        return size;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    // The device keeps its own position because pos() of a sequential QIODevice stays 0.
    qint64 m_read = 0;
};

// Where a reader reads from.
enum class Source { Buffer, Stream, Memory };

// The messages whose "From " line begins in [start, end), read from mbox
// through source; the reader's error, if any, appended to error.
QList<Quorvel::MboxMessage> readRange(const QByteArray &mbox, Source source, Quorvel::MboxReader::Options options,
    qint64 start, qint64 end, QString &error)
{
    // Both devices are declared before the reader, so they are destroyed after it and the pointer
    // it holds stays good. Only one of them is read, and none for Source::Memory.
    QBuffer buffer;
    SequentialBuffer stream;
    buffer.setData(mbox);
    stream.setData(mbox);
    buffer.open(QIODevice::ReadOnly);
    stream.open(QIODevice::ReadOnly);
    std::unique_ptr<Quorvel::MboxReader> reader;
    if (source == Source::Memory) {
        // The reader gets the address of the caller's bytes, so mbox must stay alive and unchanged
        // until this function returns.
        reader = std::make_unique<Quorvel::MboxReader>(reinterpret_cast<const uchar *>(mbox.constData()), mbox.size(), options);
    } else {
        // The cast gives both branches of the conditional one type, since a SequentialBuffer
        // pointer and a QBuffer pointer do not convert to each other.
        reader = std::make_unique<Quorvel::MboxReader>(source == Source::Stream ? static_cast<QIODevice *>(&stream) : &buffer, options);
    }
    // The bounds are set before the first read. A value of -1 leaves that side open, while an end
    // of 0 is a real bound that lets no message through.
    reader->setStartOffset(start);
    reader->setEndOffset(end);
    QList<Quorvel::MboxMessage> messages;
    QList<Quorvel::MboxMessage> batch;
    // Small batches: a batch ends inside the range as often as at its end.
    while (reader->readBatch(batch, 16)) {
        for (const Quorvel::MboxMessage &message : batch) {
            // A copy: the batch's data may point into the reader's blocks.
            Quorvel::MboxMessage copy = message;
            // This constructor copies the bytes, whereas assigning the QByteArray would go on
            // sharing them. The list outlives the reader, which is destroyed on return.
            copy.data = QByteArray(message.data.constData(), message.data.size());
            copy.fromLine = QByteArray(message.fromLine.constData(), message.fromLine.size());
            messages.append(copy);
        }
    }
    if (!reader->atEnd()) {
        // Appended rather than assigned, so a caller can pass one string through several ranges
        // and check it once.
        error += QStringLiteral("reader stopped without being at its end");
    }
    error += reader->errorString();
    return messages;
}

// A message as "fromLineOffset/offset/length/fromLine/data", for comparing.
QByteArray described(const Quorvel::MboxMessage &message)
{
    // With both offsets and the length in the text, two messages with equal bytes at different
    // places compare as different.
    return QByteArray::number(message.fromLineOffset) + '/' + QByteArray::number(message.offset) + '/'
        + QByteArray::number(message.length) + '/' + message.fromLine + '/' + message.data;
}

// Keeps order and repeats, so comparing two such lists also finds a message that is given twice,
// left out or out of turn.
QByteArrayList described(const QList<Quorvel::MboxMessage> &messages)
{
    QByteArrayList out;
    for (const Quorvel::MboxMessage &message : messages) {
        out.append(described(message));
    }
    return out;
}

// For the text of a failed check. The results are string literals, so the pointer stays valid
// after the call.
const char *sourceName(Source source)
{
    return source == Source::Buffer ? "buffer" : source == Source::Stream ? "stream" : "memory";
}

} // namespace

// Most behaviour is given as rows of an mbox, options and an expected result. The rows of
// split_data() and badInput_data() serve a device here and an mbox in memory further down, so a
// new row is tested both ways.
class TestMboxReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        // An int, so that rows can combine flags with |; the tests turn it back into Options.
        QTest::addColumn<int>("options");
        QTest::addColumn<QByteArray>("messages");

        const int none = Quorvel::MboxReader::NoOptions;
        const int rd = Quorvel::MboxReader::Mboxrd;
        const int length = Quorvel::MboxReader::TrustContentLength;

        // No bytes at all is an mbox without messages and no error, unlike the three bytes "Fro"
        // in badInput_data().
        QTest::newRow("empty file") << QByteArray() << none << QByteArray();
        QTest::newRow("separator at start only") << QByteArray("From a\nS: 1\n\nbody\n") << none
                                                 << QByteArray("S: 1\n\nbody\n");
        // The blank line before a separator stays with the message above it: the first message
        // ends in "x\n\n".
        QTest::newRow("separator after LF")
            << QByteArray("From a\nS: 1\n\nx\n\nFrom b\nS: 2\n\ny\n") << none << QByteArray("S: 1\n\nx\n\n|S: 2\n\ny\n");
        // A separator has to begin a line. The second "From " here follows "said ", and the third
        // stands after a space and an x.
        QTest::newRow("From inside a line is no separator")
            << QByteArray("From a\nS: 1\n\nsaid From here\n xFrom b\n") << none
            << QByteArray("S: 1\n\nsaid From here\n xFrom b\n");
        QTest::newRow("From without its space is no separator")
            << QByteArray("From a\nS: 1\n\nx\nFromage\n") << none << QByteArray("S: 1\n\nx\nFromage\n");
        QTest::newRow("quoted From stays without mboxrd")
            << QByteArray("From a\nS: 1\n\n>From x\n>>From y\n") << none << QByteArray("S: 1\n\n>From x\n>>From y\n");
        QTest::newRow("CRLF line ends") << QByteArray("From a\r\nS: 1\r\n\r\nx\r\n\r\nFrom b\r\nS: 2\r\n\r\ny\r\n")
                                        << none << QByteArray("S: 1\r\n\r\nx\r\n\r\n|S: 2\r\n\r\ny\r\n");
        // The first message has no byte between its own From line and the next one, yet it counts
        // as a message.
        QTest::newRow("two separators in a row give an empty message")
            << QByteArray("From a\nFrom b\nS: 2\n") << none << QByteArray("|S: 2\n");
        QTest::newRow("last message without final LF")
            << QByteArray("From a\nS: 1\n\nx") << none << QByteArray("S: 1\n\nx");
        // The last From line is complete, with its LF, so an empty message follows it. Without the
        // LF it would be an error, as in badInput_data().
        QTest::newRow("separator line at the very end gives an empty message")
            << QByteArray("From a\nS: 1\n\nx\nFrom b\n") << none << QByteArray("S: 1\n\nx\n|");

        // One '>' goes from each quoted line, so ">>From y" becomes ">From y". "From z" has no
        // quote and therefore separates.
        QTest::newRow("mboxrd takes one quote") << QByteArray("From a\nS: 1\n\n>From x\n>>From y\nFrom z\n") << rd
                                                << QByteArray("S: 1\n\nFrom x\n>From y\n|");
        // The quoted line is the first of the message, so no LF inside the message's data comes
        // before it.
        QTest::newRow("mboxrd quote at message start")
            << QByteArray("From a\n>From x\n") << rd << QByteArray("From x\n");
        // None of these is quotes followed directly by "From " at the start of a line, so nothing
        // is taken away.
        QTest::newRow("mboxrd leaves other quotes")
            << QByteArray("From a\nS: 1\n\n> From x\n>Fromage\na>From\n") << rd
            << QByteArray("S: 1\n\n> From x\n>Fromage\na>From\n");
        QTest::newRow("mboxrd with CRLF") << QByteArray("From a\r\nS: 1\r\n\r\n>From x\r\n") << rd
                                          << QByteArray("S: 1\r\n\r\nFrom x\r\n");

        // "From inside\n" is 12 bytes and the next LF makes 13. The second LF, between the body's
        // end and "From b", belongs to neither message.
        QTest::newRow("Content-Length trusted over From in the body")
            << QByteArray("From a\nContent-Length: 13\n\nFrom inside\n\n\nFrom b\nS: 2\n\ny\n") << length
            << QByteArray("Content-Length: 13\n\nFrom inside\n\n|S: 2\n\ny\n");
        // The name matches in lower case and with spaces around the number. The 12 bytes end
        // exactly where the stream does, which counts as a good end just as a separator would.
        QTest::newRow("Content-Length to the end of the stream")
            << QByteArray("From a\ncontent-length:  12 \n\nFrom inside\n") << length
            << QByteArray("content-length:  12 \n\nFrom inside\n");
        // "From inside\r\n" is 13 bytes and one more CRLF makes 15; the CRLF after that is left
        // out of both messages.
        QTest::newRow("Content-Length with CRLF")
            << QByteArray("From a\r\nContent-Length: 15\r\n\r\nFrom inside\r\n\r\n\r\nFrom b\r\n\r\ny\r\n") << length
            << QByteArray("Content-Length: 15\r\n\r\nFrom inside\r\n\r\n|\r\ny\r\n");
        // Three bytes end after "hel", where neither a separator nor the end of the mbox follows,
        // so the next separator is searched for instead.
        QTest::newRow("Content-Length that lies short is ignored")
            << QByteArray("From a\nContent-Length: 3\n\nhello\nFrom b\n\ny\n") << length
            << QByteArray("Content-Length: 3\n\nhello\n|\ny\n");
        // Nine bytes are "hello\n" and the "Fro" of the next From line. Believing them would
        // swallow the start of the second message.
        QTest::newRow("Content-Length that lies long is ignored")
            << QByteArray("From a\nContent-Length: 9\n\nhello\nFrom b\n\nyyyyyyy\n") << length
            << QByteArray("Content-Length: 9\n\nhello\n|\nyyyyyyy\n");
        QTest::newRow("Content-Length that is no number is ignored")
            << QByteArray("From a\nContent-Length: 1x\n\nFrom b\n") << length << QByteArray("Content-Length: 1x\n\n|");
        // The 20 digits are more than a qint64 holds, whose largest value has 19; the number must
        // not wrap round to a small length.
        QTest::newRow("Content-Length of many digits is ignored")
            << QByteArray("From a\nContent-Length: 99999999999999999999\n\nx\nFrom b\n") << length
            << QByteArray("Content-Length: 99999999999999999999\n\nx\n|");
        // The row of the trusted length without the option: "From inside" is now a separator, and
        // the message after it is the single LF.
        QTest::newRow("Content-Length unused without the option")
            << QByteArray("From a\nContent-Length: 13\n\nFrom inside\n\n") << none
            << QByteArray("Content-Length: 13\n\n|\n");
        // The length counts the bytes as stored: ">From x\n" is 8 and "From y\n" is 7, which makes
        // 15. Only then is the quote taken away, so the body given has 14 bytes. "From b" follows
        // with no blank line between.
        QTest::newRow("Content-Length and mboxrd together")
            << QByteArray("From a\nContent-Length: 15\n\n>From x\nFrom y\nFrom b\n") << (length | rd)
            << QByteArray("Content-Length: 15\n\nFrom x\nFrom y\n|");
    }
    void split()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(int, options);
        QFETCH(QByteArray, messages);
        // The same row both ways: readNext() and readBatch() must split alike.
        for (const bool batches : { false, true }) {
            const Read read = readAll(mbox, Quorvel::MboxReader::Options(options), batches);
            QCOMPARE(read.error, QString());
            QCOMPARE(joined(read, mbox), messages);
        }
    }

    void offsetsAndFromLines()
    {
        // The first From line is 33 bytes and its CRLF makes 35, where the message begins. Its 11
        // bytes (6, 2 and 3) end at 46, and the 14 bytes of the second From line and its CRLF lead
        // to 60.
        const QByteArray mbox = "From a@b Mon Jan  1 00:00:00 2024\r\nS: 1\r\n\r\nx\r\nFrom c@d Tue\r\nS: 2\r\n";
        const Read read = readAll(mbox, Quorvel::MboxReader::Mboxrd);
        QCOMPARE(read.messages.size(), 2);
        QCOMPARE(read.messages.at(0).fromLine, QByteArray("From a@b Mon Jan  1 00:00:00 2024"));
        QCOMPARE(read.messages.at(0).fromLineOffset, 0);
        QCOMPARE(read.messages.at(0).offset, 35);
        QCOMPARE(read.messages.at(0).length, 11);
        QCOMPARE(read.messages.at(1).fromLine, QByteArray("From c@d Tue"));
        QCOMPARE(read.messages.at(1).fromLineOffset, 46);
        QCOMPARE(read.messages.at(1).offset, 60);
        QCOMPARE(read.messages.at(1).length, 6);
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        QTest::addColumn<int>("options");
        // Messages found before the fault are still given, so each row says how many come ahead of
        // the error.
        QTest::addColumn<int>("messages"); // given before the error
        QTest::addColumn<QString>("error");

        QTest::newRow("no From line at the start") << QByteArray("Subject: x\n\nbody\n") << 0 << 0
                                                   << QStringLiteral("not an mbox");
        QTest::newRow("shorter than a From") << QByteArray("Fro") << 0 << 0 << QStringLiteral("not an mbox");
        QTest::newRow("truncated in the first From line")
            << QByteArray("From a@b Mon Jan") << 0 << 0 << QStringLiteral("ends inside the \"From \" line at byte 0");
        // "From a\nS: 1\n\nx\n" is 7 + 5 + 1 + 2 = 15 bytes, so the unfinished line begins at byte
        // 15.
        QTest::newRow("truncated in a later From line")
            << QByteArray("From a\nS: 1\n\nx\nFrom b") << 0 << 1
            << QStringLiteral("ends inside the \"From \" line at byte 15");
        // The cut message is given too, which makes 2, and the error comes after it. The 6 bytes
        // in the text are "short\n".
        QTest::newRow("truncated before its Content-Length")
            << QByteArray("From a\nS: 1\n\nx\nFrom b\nContent-Length: 100\n\nshort\n")
            << int(Quorvel::MboxReader::TrustContentLength) << 2
            << QStringLiteral("cut short: the message at byte 15 has a Content-Length of 100 bytes, but only 6");
    }
    void badInput()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(int, options);
        QFETCH(int, messages);
        QFETCH(QString, error);
        const Read read = readAll(mbox, Quorvel::MboxReader::Options(options));
        QCOMPARE(read.messages.size(), messages);
        QVERIFY2(read.error.contains(error), qPrintable(read.error));
    }

    // A message larger than several reads, with separators and quoted lines
    // placed across the edges of the reads, from a file; the same through
    // batches.
    void hugeMessageAcrossReads()
    {
        QByteArray big = "Subject: big\n\n";
        // Each round adds 1001 + 13 = 1014 bytes, which does not divide a power of two, so the
        // lines fall differently on each edge of a read.
        while (big.size() < 3 * (1 << 20) + 100) {
            big += QByteArray(1000, 'x') + '\n';
            big += ">From quoted\n";
        }
        const QByteArray mbox = "From a\n" + big + "From b\nS: 2\n\ny\n";
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("huge.mbox"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(mbox), mbox.size());
        // Closing writes out what QFile still buffers; the readers below open the file by its path
        // and would otherwise miss its last bytes.
        file.close();

        Quorvel::MboxReader reader(path);
        Quorvel::MboxMessage message;
        QVERIFY(reader.readNext(message));
        QCOMPARE(message.data.size(), big.size());
        QVERIFY(message.data == big);
        QCOMPARE(message.offset, 7);
        QVERIFY(reader.readNext(message));
        QCOMPARE(message.data, QByteArray("S: 2\n\ny\n"));
        // The 7 bytes of "From a\n", then the message, then the 7 bytes of "From b\n".
        QCOMPARE(message.offset, 7 + big.size() + 7);
        QVERIFY(!reader.readNext(message));
        QVERIFY(reader.atEnd());
        QVERIFY(!reader.hasError());
        QCOMPARE(reader.bytesRead(), mbox.size());

        Quorvel::MboxReader unquoting(path, Quorvel::MboxReader::Mboxrd);
        QList<Quorvel::MboxMessage> batch;
        // The limit of 1 byte does not cut a message: a batch gives at least one whole message,
        // however large.
        QVERIFY(unquoting.readBatch(batch, 1));
        QCOMPARE(batch.size(), 1);
        // The length stays that of the bytes in the file, although the data is shorter by one byte
        // for each quoted line.
        QCOMPARE(batch.at(0).length, big.size());
        QVERIFY(batch.at(0).data == QByteArray(big).replace("\n>From", "\nFrom"));
    }

    // Separators at every position around the edge of the first read, so
    // that "\nFrom " is cut after each of its bytes.
    void separatorAcrossReadEdge_data()
    {
        QTest::addColumn<int>("lfOffset");
        // "\nFrom " is 6 bytes. With the LF at -7 or -6 it lies whole before the edge at 1 << 20,
        // from -5 to -1 the edge cuts it after 5 down to 1 of its bytes, and from 0 on it lies
        // whole behind the edge.
        for (int delta = -7; delta <= 2; ++delta) {
            QTest::newRow(qPrintable(QStringLiteral("%1").arg(delta))) << (1 << 20) + delta;
        }
    }
    void separatorAcrossReadEdge()
    {
        QFETCH(int, lfOffset);
        QByteArray mbox = "From a\nS: 1\n\n";
        // Fills up to exactly lfOffset bytes, so the LF appended next stands at that offset.
        mbox += QByteArray(lfOffset - mbox.size(), 'x');
        mbox += "\nFrom b\nS: 2\n";
        const Read read = readAll(mbox, Quorvel::MboxReader::NoOptions);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.messages.size(), 2);
        // The message begins at 7 and includes the LF at lfOffset. For an lfOffset of 1048576 that
        // is 1048570 bytes.
        QCOMPARE(read.messages.at(0).length, lfOffset + 1 - 7);
        QCOMPARE(read.messages.at(1).data, QByteArray("S: 2\n"));
    }

    // The same for the first separator of a range that begins inside a
    // message: its search starts on the byte before the start offset, and
    // the "\nFrom " it looks for is cut by the edge of that first read.
    void firstSeparatorAcrossReadEdge_data() { separatorAcrossReadEdge_data(); }
    void firstSeparatorAcrossReadEdge()
    {
        QFETCH(int, lfOffset);
        const qint64 start = 100;
        QByteArray mbox = "From a\nS: 1\n\n";
        // The search begins at byte 99, so the first read ends 1 << 20 bytes after that. Putting
        // the LF at 99 + lfOffset gives it the same distance from the edge as in the test above.
        mbox += QByteArray(start - 1 + lfOffset - mbox.size(), 'x');
        mbox += "\nFrom b\nS: 2\n";
        QString error;
        const QList<Quorvel::MboxMessage> messages
            = readRange(mbox, Source::Buffer, Quorvel::MboxReader::NoOptions, start, -1, error);
        QCOMPARE(error, QString());
        // The first From line stands at 0, before the range, so its message belongs to another
        // range and is not given here.
        QCOMPARE(messages.size(), 1);
        // The From line begins one byte after its LF: 99 + lfOffset + 1.
        QCOMPARE(messages.at(0).fromLineOffset, start + lfOffset);
        QCOMPARE(messages.at(0).data, QByteArray("S: 2\n"));
    }

    // Content-Lengths that end past the first read: one that lies is
    // checked where it ends (a seek) before anything is read up to there,
    // one that tells the truth keeps the unquoted From line of its body.
    void contentLengthPastTheFirstRead()
    {
        // The body has only 2097153 bytes. Counting 3000000 leads into the run of y in the second
        // body, where no message begins, so the length is dropped.
        const QByteArray head1 = "Content-Length: 3000000\n\n";
        const QByteArray body1 = QByteArray(2 << 20, 'x') + '\n';
        // A search for separators would end the second message right at this first line; only the
        // trusted length of 12 + 2097152 + 1 = 2097165 bytes keeps it in the body.
        const QByteArray body2 = "From inside\n" + QByteArray(2 << 20, 'y') + '\n';
        const QByteArray head2 = "Content-Length: " + QByteArray::number(body2.size()) + "\n\n";
        const QByteArray mbox = "From a\n" + head1 + body1 + "From b\n" + head2 + body2 + "\nFrom c\n\nz\n";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lengths.mbox"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(mbox), mbox.size());
        file.close();
        Quorvel::MboxReader reader(path, Quorvel::MboxReader::TrustContentLength);
        QList<qint64> lengths;
        Quorvel::MboxMessage message;
        while (reader.readNext(message)) {
            lengths.append(message.length);
            if (lengths.size() == 2) {
                QVERIFY(message.data == head2 + body2);
            }
        }
        QCOMPARE(reader.errorString(), QString());
        // The LF before "From c" is counted in neither neighbour, and the last message is "\nz\n",
        // 3 bytes.
        QCOMPARE(lengths, QList<qint64>({ head1.size() + body1.size(), head2.size() + body2.size(), 3 }));
    }

    // Readers that share one device, each seeked to a From line and ended
    // at the next one's, give the messages of one reader with the same
    // offsets.
    void readersShareADevice()
    {
        QByteArray mbox = "From a\nS: 1\n\nx\nFrom b\nS: 2\n\ny\nFrom c\nS: 3\n\nz\n";
        QBuffer buffer(&mbox);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const QList<qint64> starts { 0, 15, 30 };
        const QList<qint64> ends { 15, 30, -1 };
        const QList<qint64> offsets { 7, 22, 37 };
        for (qsizetype i = 0; i < starts.size(); ++i) {
            // The reader starts where the device stands, and the reader before it has left the
            // device somewhere else, so each round has to seek before it reads.
            QVERIFY(buffer.seek(starts.at(i)));
            Quorvel::MboxReader reader(&buffer);
            reader.setEndOffset(ends.at(i));
            Quorvel::MboxMessage message;
            QVERIFY(reader.readNext(message));
            // Offsets count from the start of the device, not from where this reader began.
            QCOMPARE(message.fromLineOffset, starts.at(i));
            QCOMPARE(message.offset, offsets.at(i));
            QCOMPARE(message.data, mbox.mid(offsets.at(i), 8));
            // The end offset stops the reader without an error, though the device holds more
            // messages after the first and second ranges.
            QVERIFY(!reader.readNext(message));
            QVERIFY(reader.atEnd());
            QVERIFY(!reader.hasError());
        }
    }

    void unreadableSource_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/inbox.mbox")
                                      << QStringLiteral("cannot open '/nonexistent/inbox.mbox'");
        // The macro is a string literal, joined here with the quotes, so the row expects the
        // folder's path in the message.
        QTest::newRow("folder") << QStringLiteral(QUORVEL_TEST_DATA) << QStringLiteral("'" QUORVEL_TEST_DATA "'");
    }
    void unreadableSource()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        Quorvel::MboxReader reader(path);
        Quorvel::MboxMessage message;
        QVERIFY(!reader.readNext(message));
        QVERIFY(reader.hasError());
        // atEnd() is true after a failure too, so a caller has to ask hasError() to tell a failure
        // from a finished mbox.
        QVERIFY(reader.atEnd());
        QVERIFY2(reader.errorString().contains(error), qPrintable(reader.errorString()));
    }

    // A message past the bound comes with its offsets, length and From line
    // but without data, however it is read; the messages around it are
    // whole. A Content-Length past the bound is not believed.
    void maxMessageSize_data()
    {
        QTest::addColumn<bool>("sequential");
        QTest::addColumn<bool>("trustLength");
        for (bool sequential : { false, true }) {
            for (bool trustLength : { false, true }) {
                QTest::addRow("%s%s", sequential ? "stream" : "buffer", trustLength ? ", Content-Length" : "")
                    << sequential << trustLength;
            }
        }
    }
    void maxMessageSize()
    {
        QFETCH(bool, sequential);
        QFETCH(bool, trustLength);
        // The length is true: 30000 lines of 100 bytes are 3000000. Each body line begins with F,
        // as a separator does, without being one.
        const QByteArray big = "Content-Length: 3000000\n\n" + (QByteArray(99, 'F') + '\n').repeated(30000);
        const QByteArray mbox = "From a\nS: 1\n\nx\n" "From big\n" + big + "From c\nS: 3\n\nz\n";
        SequentialBuffer stream;
        QBuffer plain;
        stream.setData(mbox);
        plain.setData(mbox);
        // The cast makes the conditional yield a QIODevice reference to one of the two devices, so
        // the rest of the test is the same for both.
        QIODevice &buffer = sequential ? static_cast<QIODevice &>(stream) : plain;
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        Quorvel::MboxReader reader(&buffer, trustLength ? Quorvel::MboxReader::TrustContentLength : Quorvel::MboxReader::NoOptions);
        // Both small messages are far below the bound and big is far above it. As its
        // Content-Length is above it too, all four rows have to give the same result.
        reader.setMaxMessageSize(100000);
        QCOMPARE(reader.maxMessageSize(), 100000);
        Quorvel::MboxMessage message;
        QVERIFY(reader.readNext(message));
        QCOMPARE(message.data, QByteArray("S: 1\n\nx\n"));
        QVERIFY(reader.readNext(message));
        QVERIFY(message.data.isNull());
        QCOMPARE(message.fromLine, QByteArray("From big"));
        // The first message ends at 15, and "From big\n" is 9 bytes. With this offset and the
        // length a caller can still find the message that came without data.
        QCOMPARE(message.offset, 24);
        QCOMPARE(message.length, big.size());
        QVERIFY(reader.readNext(message));
        QCOMPARE(message.data, QByteArray("S: 3\n\nz\n"));
        QVERIFY(!reader.readNext(message));
        QVERIFY(!reader.hasError());
    }

    // A file cut short while it is read (a mail program compacting it)
    // stops the reader with an error, instead of ending as a shorter mbox.
    void fileShrinksWhileRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("shrinking.mbox"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 13 + 1000 + 1 = 1014 bytes, so the file has 4056000 bytes in 4000 messages.
        const QByteArray message = "From a\nS: s\n\n" + QByteArray(1000, 'x') + '\n';
        QVERIFY(file.write(message.repeated(4000)) > 0);
        file.close();
        Quorvel::MboxReader reader(path);
        Quorvel::MboxMessage entry;
        // One message is read before the file is cut, so that the reader has already begun on the
        // longer file.
        QVERIFY(reader.readNext(entry));
        // The cut falls inside message 1480, as 1479 messages take 1499766 bytes.
        QVERIFY(QFile::resize(path, 1500000));
        qsizetype count = 1;
        while (reader.readNext(entry)) {
            ++count;
        }
        // Only an upper limit, because how many messages come out before the error depends on how
        // far the reader had read ahead.
        QVERIFY(count < 4000);
        QVERIFY(reader.hasError());
        QVERIFY2(reader.errorString().startsWith(QLatin1String("the file shrank while it was read")),
            qPrintable(reader.errorString()));
    }

    // The property ranges are made for: cut an mbox at any byte, or at any
    // two, and the readers of the pieces give every message of the whole
    // once, with the same offsets, From lines and data, and no error. Each
    // cut falls in turn inside a From line, on each byte of a "\nFrom "
    // (and of "\r\nFrom "), inside a body and on a message's first byte;
    // a short middle range often holds no separator at all.
    void rangesGiveEveryMessageOnce_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        QTest::addColumn<int>("options");
        // Four messages: "From e" is followed at once by "From f", so the third is empty, and the
        // last ends without LF. "Fromage", " x From y" and the bare "From" are no separators.
        const QByteArray lf = "From a@b Mon Jan  1 00:00:00 2024\nS: 1\n\nbody\nFromage\n x From y\n\n"
                              "From c@d Tue\nS: 2\n\nFrom\n\nFrom e\nFrom f\nS: 4\n\nlast";
        QTest::newRow("LF") << lf << int(Quorvel::MboxReader::NoOptions);
        QTest::newRow("CRLF") << QByteArray(lf).replace("\n", "\r\n") << int(Quorvel::MboxReader::NoOptions);
        QTest::newRow(">From lines, mboxrd")
            << QByteArray("From a\nS: 1\n\n>From x\n>>From y\n\nFrom b\n>From z\nFrom c\n>From\n")
            << int(Quorvel::MboxReader::Mboxrd);
        QTest::newRow(">From lines, CRLF, mboxrd")
            << QByteArray("From a\r\nS: 1\r\n\r\n>From x\r\n\r\nFrom b\r\n>>From z\r\n")
            << int(Quorvel::MboxReader::Mboxrd);
        QTest::newRow("separator at the very end") << QByteArray("From a\nS: 1\n\nx\nFrom b\n")
                                                   << int(Quorvel::MboxReader::NoOptions);
    }
    void rangesGiveEveryMessageOnce()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(int, options);
        const auto opts = Quorvel::MboxReader::Options(options);
        QString error;
        // One reader over the whole mbox sets the result that all the cuts are compared with.
        const QByteArrayList whole = described(readRange(mbox, Source::Buffer, opts, -1, -1, error));
        QCOMPARE(error, QString());
        // With fewer than two messages a cut could not part one from another, and the test would
        // show little.
        QVERIFY(whole.size() >= 2);
        for (const Source source : { Source::Buffer, Source::Stream, Source::Memory }) {
            QCOMPARE(described(readRange(mbox, source, opts, -1, -1, error)), whole);
            // The cut goes up to mbox.size() itself, so the first range is empty at one extreme
            // and the second at the other.
            for (qint64 cut = 0; cut <= mbox.size(); ++cut) {
                for (const qint64 width : { qint64(-1), qint64(1), qint64(6), qint64(9) }) {
                    // [0, cut), [cut, cut + width), [cut + width, end); one
                    // cut only with a width of -1.
                    const qint64 second = width < 0 ? -1 : cut + width;
                    // A range owns the messages whose From line begins in it and gives them whole.
                    // In the last row, a cut at 10 still gives the first message all its bytes up
                    // to 15, and the range from 10 on begins with "From b".
                    QList<Quorvel::MboxMessage> messages = readRange(mbox, source, opts, 0, cut, error);
                    messages += readRange(mbox, source, opts, cut, second, error);
                    // For a cut near the end, second lies past the mbox; such a range must be
                    // empty and without error.
                    if (second >= 0) {
                        messages += readRange(mbox, source, opts, second, -1, error);
                    }
                    const QByteArray where = QByteArray(sourceName(source)) + ", cut at " + QByteArray::number(cut)
                        + ", then " + QByteArray::number(width);
                    // All ranges append to the one error string, so the first that fails is
                    // reported here with its source and cut.
                    QVERIFY2(error.isEmpty(), qPrintable(where + ": " + error.toUtf8()));
                    QVERIFY2(described(messages) == whole, where.constData());
                }
            }
        }
    }

    // A range gives what the reader finds wrong in it, at the offset in the
    // whole mbox; only the range that begins the mbox checks its first
    // line, so a range after a bad start still gives its messages.
    void rangeErrors_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("error");
        // The From lines begin at 0, 15 and 30, and the last has no line end. From 10 on there is
        // one message before the error; up to 20 there are two, and the bad line lies outside.
        const QByteArray cut = "From a\nS: 1\n\nx\nFrom b\nS: 2\n\ny\nFrom c";
        QTest::newRow("cut in a From line, in the range") << cut << qint64(10) << qint64(-1) << 1
                                                         << QStringLiteral("\"From \" line at byte 30");
        QTest::newRow("cut in a From line, after the range") << cut << qint64(0) << qint64(20) << 2 << QString();
        const QByteArray noMbox = "S: x\n\nbody\nFrom a\nS: 1\n\nx\n";
        // The start of 0 makes this range check the first line. The next row starts one byte later
        // and gives the message of "From a" without complaint.
        QTest::newRow("no From at the start") << noMbox << qint64(0) << qint64(-1) << 0 << QStringLiteral("not an mbox");
        QTest::newRow("no From at the start, a range after it")
            << noMbox << qint64(1) << qint64(-1) << 1 << QString();
        QTest::newRow("a range past the end") << cut << qint64(cut.size() + 10) << qint64(-1) << 0 << QString();
    }
    void rangeErrors()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(int, messages);
        QFETCH(QString, error);
        for (const Source source : { Source::Buffer, Source::Stream, Source::Memory }) {
            QString found;
            QCOMPARE(readRange(mbox, source, Quorvel::MboxReader::NoOptions, start, end, found).size(), messages);
            // A row without an expected error has to demand an empty text, since contains() with
            // an empty string is true for every text.
            QVERIFY2(error.isEmpty() ? found.isEmpty() : found.contains(error), qPrintable(found));
        }
    }

    // An mbox in memory is read in place: a batch points into it, a message
    // of readNext() is a copy of its own, and Mboxrd copies only the
    // messages it takes a '>' from.
    void memoryIsReadInPlace()
    {
        const QByteArray mbox = "From a\nS: 1\n\nx\nFrom b\nS: 2\n\n>From y\n";
        const auto *data = reinterpret_cast<const uchar *>(mbox.constData());
        Quorvel::MboxReader batches(data, mbox.size(), Quorvel::MboxReader::Mboxrd);
        QList<Quorvel::MboxMessage> batch;
        // The limit of 1000 is above the 36 bytes of the mbox, so both messages come in one batch.
        QVERIFY(batches.readBatch(batch, 1000));
        QCOMPARE(batch.size(), 2);
        // Compares addresses: the data begins in mbox itself, right after the 7 bytes of "From
        // a\n". Such a batch is good only as long as mbox is.
        QCOMPARE(batch.at(0).data.constData(), mbox.constData() + 7);
        QCOMPARE(batch.at(0).fromLine.constData(), mbox.constData());
        // Taking out the '>' moves the bytes after it, and the caller's memory must not be
        // changed, so this message has to be a copy.
        QCOMPARE(batch.at(1).data, QByteArray("S: 2\n\nFrom y\n"));
        QCOMPARE(batches.bytesRead(), mbox.size());
        QVERIFY(!batches.readBatch(batch, 1000));
        QVERIFY(batches.atEnd() && !batches.hasError());

        Quorvel::MboxReader single(data, mbox.size());
        Quorvel::MboxMessage message;
        QVERIFY(single.readNext(message));
        QCOMPARE(message.data, QByteArray("S: 1\n\nx\n"));
        // The data lies outside the range of mbox, so it stays valid when the mapped or borrowed
        // bytes go away.
        QVERIFY(message.data.constData() < mbox.constData() || message.data.constData() >= mbox.constData() + mbox.size());

        // A null pointer with size 0 is an empty mbox; with a size of 10, as below, it is an
        // error.
        Quorvel::MboxReader empty(nullptr, 0);
        QVERIFY(!empty.readNext(message));
        QVERIFY(empty.atEnd() && !empty.hasError());
        Quorvel::MboxReader missing(nullptr, 10);
        QVERIFY(!missing.readNext(message));
        QVERIFY(missing.hasError());
    }

    // An mbox in memory splits as the same bytes read from a device, with
    // every option, and fails alike.
    void splitInMemory_data() { split_data(); }
    void splitInMemory()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(int, options);
        QFETCH(QByteArray, messages);
        QString error;
        // The values in a braced list are evaluated from left to right, so readRange() has filled
        // error before it is copied into the second field.
        const Read read { readRange(mbox, Source::Memory, Quorvel::MboxReader::Options(options), -1, -1, error), error };
        QCOMPARE(read.error, QString());
        QCOMPARE(joined(read, mbox), messages);
    }
    void badInputInMemory_data() { badInput_data(); }
    void badInputInMemory()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(int, options);
        QFETCH(int, messages);
        QFETCH(QString, error);
        QString found;
        QCOMPARE(readRange(mbox, Source::Memory, Quorvel::MboxReader::Options(options), -1, -1, found).size(), messages);
        QVERIFY2(found.contains(error), qPrintable(found));
    }

    // A range inside one large message of a file finds no separator and
    // stops at its end: it does not read through the rest of the message.
    void rangeInsideALargeMessage()
    {
        // 8 + 40000 * 100 = 4000008 bytes, so both 1 << 20 and 2 << 20 lie inside this message.
        const QByteArray big = "S: big\n\n" + (QByteArray(99, 'F') + '\n').repeated(40000);
        const QByteArray mbox = "From a\n" + big + "From b\nS: 2\n\ny\n";
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("large.mbox"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(mbox), mbox.size());
        file.close();
        Quorvel::MboxReader inside(path);
        inside.setStartOffset(1 << 20);
        inside.setEndOffset(2 << 20);
        Quorvel::MboxMessage message;
        QVERIFY(!inside.readNext(message));
        QVERIFY(inside.atEnd() && !inside.hasError());
        // The mbox has 4000030 bytes, so the limit is 1902878. The range takes 1048576 of them,
        // which leaves room for reading in blocks, while reading on to the end would take 2951454.
        QVERIFY2(inside.bytesRead() < qint64(mbox.size()) - (2 << 20), qPrintable(QString::number(inside.bytesRead())));

        Quorvel::MboxReader last(path);
        // With no end offset the search runs on through the rest of the large message to "From b"
        // at 4000015.
        last.setStartOffset(2 << 20);
        QVERIFY(last.readNext(message));
        QCOMPARE(message.fromLine, QByteArray("From b"));
        QCOMPARE(message.offset, 7 + big.size() + 7);
        QCOMPARE(message.data, QByteArray("S: 2\n\ny\n"));
        QVERIFY(!last.readNext(message));
        QVERIFY(!last.hasError());
    }

    // The reader does not open a device it is given; a closed one is an error at the first read,
    // not an empty mbox.
    void deviceNotOpen()
    {
        QBuffer buffer;
        Quorvel::MboxReader reader(&buffer);
        Quorvel::MboxMessage message;
        QVERIFY(!reader.readNext(message));
        QVERIFY(reader.errorString().contains(QLatin1String("not open")));
    }
};

QUORVEL_TEST(TestMboxReader)

#include "tst_mboxreader.moc"
