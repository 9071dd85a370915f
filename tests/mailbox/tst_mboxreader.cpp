// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of MboxReader: separators, line ends, the
// mboxrd form, trusted and lying Content-Length, and bad input.

#include "testregistry.h"

#include <quorvel/mailboxes.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace
{

struct Read
{
    QList<Quorvel::MboxMessage> messages;
    QString error;
};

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
        if (&message != &read.messages.constFirst()) {
            out += '|';
        }
        if (message.offset < 0 || message.offset + message.length > mbox.size()
            || !mbox.mid(message.fromLineOffset, message.offset - message.fromLineOffset).startsWith(message.fromLine)) {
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
    void setData(const QByteArray &data) { m_data = data; }
    bool isSequential() const override { return true; }

protected:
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
    qint64 m_read = 0;
};

} // namespace

class TestMboxReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        QTest::addColumn<int>("options");
        QTest::addColumn<QByteArray>("messages");

        const int none = Quorvel::MboxReader::NoOptions;
        const int rd = Quorvel::MboxReader::Mboxrd;
        const int length = Quorvel::MboxReader::TrustContentLength;

        QTest::newRow("empty file") << QByteArray() << none << QByteArray();
        QTest::newRow("separator at start only") << QByteArray("From a\nS: 1\n\nbody\n") << none
                                                 << QByteArray("S: 1\n\nbody\n");
        QTest::newRow("separator after LF")
            << QByteArray("From a\nS: 1\n\nx\n\nFrom b\nS: 2\n\ny\n") << none << QByteArray("S: 1\n\nx\n\n|S: 2\n\ny\n");
        QTest::newRow("From inside a line is no separator")
            << QByteArray("From a\nS: 1\n\nsaid From here\n xFrom b\n") << none
            << QByteArray("S: 1\n\nsaid From here\n xFrom b\n");
        QTest::newRow("From without its space is no separator")
            << QByteArray("From a\nS: 1\n\nx\nFromage\n") << none << QByteArray("S: 1\n\nx\nFromage\n");
        QTest::newRow("quoted From stays without mboxrd")
            << QByteArray("From a\nS: 1\n\n>From x\n>>From y\n") << none << QByteArray("S: 1\n\n>From x\n>>From y\n");
        QTest::newRow("CRLF line ends") << QByteArray("From a\r\nS: 1\r\n\r\nx\r\n\r\nFrom b\r\nS: 2\r\n\r\ny\r\n")
                                        << none << QByteArray("S: 1\r\n\r\nx\r\n\r\n|S: 2\r\n\r\ny\r\n");
        QTest::newRow("two separators in a row give an empty message")
            << QByteArray("From a\nFrom b\nS: 2\n") << none << QByteArray("|S: 2\n");
        QTest::newRow("last message without final LF")
            << QByteArray("From a\nS: 1\n\nx") << none << QByteArray("S: 1\n\nx");
        QTest::newRow("separator line at the very end gives an empty message")
            << QByteArray("From a\nS: 1\n\nx\nFrom b\n") << none << QByteArray("S: 1\n\nx\n|");

        QTest::newRow("mboxrd takes one quote") << QByteArray("From a\nS: 1\n\n>From x\n>>From y\nFrom z\n") << rd
                                                << QByteArray("S: 1\n\nFrom x\n>From y\n|");
        QTest::newRow("mboxrd quote at message start")
            << QByteArray("From a\n>From x\n") << rd << QByteArray("From x\n");
        QTest::newRow("mboxrd leaves other quotes")
            << QByteArray("From a\nS: 1\n\n> From x\n>Fromage\na>From\n") << rd
            << QByteArray("S: 1\n\n> From x\n>Fromage\na>From\n");
        QTest::newRow("mboxrd with CRLF") << QByteArray("From a\r\nS: 1\r\n\r\n>From x\r\n") << rd
                                          << QByteArray("S: 1\r\n\r\nFrom x\r\n");

        QTest::newRow("Content-Length trusted over From in the body")
            << QByteArray("From a\nContent-Length: 13\n\nFrom inside\n\n\nFrom b\nS: 2\n\ny\n") << length
            << QByteArray("Content-Length: 13\n\nFrom inside\n\n|S: 2\n\ny\n");
        QTest::newRow("Content-Length to the end of the stream")
            << QByteArray("From a\ncontent-length:  12 \n\nFrom inside\n") << length
            << QByteArray("content-length:  12 \n\nFrom inside\n");
        QTest::newRow("Content-Length with CRLF")
            << QByteArray("From a\r\nContent-Length: 15\r\n\r\nFrom inside\r\n\r\n\r\nFrom b\r\n\r\ny\r\n") << length
            << QByteArray("Content-Length: 15\r\n\r\nFrom inside\r\n\r\n|\r\ny\r\n");
        QTest::newRow("Content-Length that lies short is ignored")
            << QByteArray("From a\nContent-Length: 3\n\nhello\nFrom b\n\ny\n") << length
            << QByteArray("Content-Length: 3\n\nhello\n|\ny\n");
        QTest::newRow("Content-Length that lies long is ignored")
            << QByteArray("From a\nContent-Length: 9\n\nhello\nFrom b\n\nyyyyyyy\n") << length
            << QByteArray("Content-Length: 9\n\nhello\n|\nyyyyyyy\n");
        QTest::newRow("Content-Length that is no number is ignored")
            << QByteArray("From a\nContent-Length: 1x\n\nFrom b\n") << length << QByteArray("Content-Length: 1x\n\n|");
        QTest::newRow("Content-Length of many digits is ignored")
            << QByteArray("From a\nContent-Length: 99999999999999999999\n\nx\nFrom b\n") << length
            << QByteArray("Content-Length: 99999999999999999999\n\nx\n|");
        QTest::newRow("Content-Length unused without the option")
            << QByteArray("From a\nContent-Length: 13\n\nFrom inside\n\n") << none
            << QByteArray("Content-Length: 13\n\n|\n");
        QTest::newRow("Content-Length and mboxrd together")
            << QByteArray("From a\nContent-Length: 15\n\n>From x\nFrom y\nFrom b\n") << (length | rd)
            << QByteArray("Content-Length: 15\n\nFrom x\nFrom y\n|");
    }
    void split()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(int, options);
        QFETCH(QByteArray, messages);
        for (const bool batches : { false, true }) {
            const Read read = readAll(mbox, Quorvel::MboxReader::Options(options), batches);
            QCOMPARE(read.error, QString());
            QCOMPARE(joined(read, mbox), messages);
        }
    }

    void offsetsAndFromLines()
    {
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
        QTest::addColumn<int>("messages"); // given before the error
        QTest::addColumn<QString>("error");

        QTest::newRow("no From line at the start") << QByteArray("Subject: x\n\nbody\n") << 0 << 0
                                                   << QStringLiteral("not an mbox");
        QTest::newRow("shorter than a From") << QByteArray("Fro") << 0 << 0 << QStringLiteral("not an mbox");
        QTest::newRow("truncated in the first From line")
            << QByteArray("From a@b Mon Jan") << 0 << 0 << QStringLiteral("ends inside the \"From \" line at byte 0");
        QTest::newRow("truncated in a later From line")
            << QByteArray("From a\nS: 1\n\nx\nFrom b") << 0 << 1
            << QStringLiteral("ends inside the \"From \" line at byte 15");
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
        file.close();

        Quorvel::MboxReader reader(path);
        Quorvel::MboxMessage message;
        QVERIFY(reader.readNext(message));
        QCOMPARE(message.data.size(), big.size());
        QVERIFY(message.data == big);
        QCOMPARE(message.offset, 7);
        QVERIFY(reader.readNext(message));
        QCOMPARE(message.data, QByteArray("S: 2\n\ny\n"));
        QCOMPARE(message.offset, 7 + big.size() + 7);
        QVERIFY(!reader.readNext(message));
        QVERIFY(reader.atEnd());
        QVERIFY(!reader.hasError());
        QCOMPARE(reader.bytesRead(), mbox.size());

        Quorvel::MboxReader unquoting(path, Quorvel::MboxReader::Mboxrd);
        QList<Quorvel::MboxMessage> batch;
        QVERIFY(unquoting.readBatch(batch, 1));
        QCOMPARE(batch.size(), 1);
        QCOMPARE(batch.at(0).length, big.size());
        QVERIFY(batch.at(0).data == QByteArray(big).replace("\n>From", "\nFrom"));
    }

    // Separators at every position around the edge of the first read, so
    // that "\nFrom " is cut after each of its bytes.
    void separatorAcrossReadEdge_data()
    {
        QTest::addColumn<int>("lfOffset");
        for (int delta = -7; delta <= 2; ++delta) {
            QTest::newRow(qPrintable(QStringLiteral("%1").arg(delta))) << (1 << 20) + delta;
        }
    }
    void separatorAcrossReadEdge()
    {
        QFETCH(int, lfOffset);
        QByteArray mbox = "From a\nS: 1\n\n";
        mbox += QByteArray(lfOffset - mbox.size(), 'x');
        mbox += "\nFrom b\nS: 2\n";
        const Read read = readAll(mbox, Quorvel::MboxReader::NoOptions);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.messages.size(), 2);
        QCOMPARE(read.messages.at(0).length, lfOffset + 1 - 7);
        QCOMPARE(read.messages.at(1).data, QByteArray("S: 2\n"));
    }

    // Content-Lengths that end past the first read: one that lies is
    // checked where it ends (a seek) before anything is read up to there,
    // one that tells the truth keeps the unquoted From line of its body.
    void contentLengthPastTheFirstRead()
    {
        const QByteArray head1 = "Content-Length: 3000000\n\n";
        const QByteArray body1 = QByteArray(2 << 20, 'x') + '\n';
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
            QVERIFY(buffer.seek(starts.at(i)));
            Quorvel::MboxReader reader(&buffer);
            reader.setEndOffset(ends.at(i));
            Quorvel::MboxMessage message;
            QVERIFY(reader.readNext(message));
            QCOMPARE(message.fromLineOffset, starts.at(i));
            QCOMPARE(message.offset, offsets.at(i));
            QCOMPARE(message.data, mbox.mid(offsets.at(i), 8));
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
        const QByteArray big = "Content-Length: 3000000\n\n" + (QByteArray(99, 'F') + '\n').repeated(30000);
        const QByteArray mbox = "From a\nS: 1\n\nx\n" "From big\n" + big + "From c\nS: 3\n\nz\n";
        SequentialBuffer stream;
        QBuffer plain;
        stream.setData(mbox);
        plain.setData(mbox);
        QIODevice &buffer = sequential ? static_cast<QIODevice &>(stream) : plain;
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        Quorvel::MboxReader reader(&buffer, trustLength ? Quorvel::MboxReader::TrustContentLength : Quorvel::MboxReader::NoOptions);
        reader.setMaxMessageSize(100000);
        QCOMPARE(reader.maxMessageSize(), 100000);
        Quorvel::MboxMessage message;
        QVERIFY(reader.readNext(message));
        QCOMPARE(message.data, QByteArray("S: 1\n\nx\n"));
        QVERIFY(reader.readNext(message));
        QVERIFY(message.data.isNull());
        QCOMPARE(message.fromLine, QByteArray("From big"));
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
        const QByteArray message = "From a\nS: s\n\n" + QByteArray(1000, 'x') + '\n';
        QVERIFY(file.write(message.repeated(4000)) > 0);
        file.close();
        Quorvel::MboxReader reader(path);
        Quorvel::MboxMessage entry;
        QVERIFY(reader.readNext(entry));
        QVERIFY(QFile::resize(path, 1500000));
        qsizetype count = 1;
        while (reader.readNext(entry)) {
            ++count;
        }
        QVERIFY(count < 4000);
        QVERIFY(reader.hasError());
        QVERIFY2(reader.errorString().startsWith(QLatin1String("the file shrank while it was read")),
            qPrintable(reader.errorString()));
    }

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
