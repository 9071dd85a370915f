// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the test of the library used from many threads at once:
// fifteen threads each read their own messages of the corpus (parse, decode
// every leaf, write, assemble, dates and DateFormatter, unique tokens) and
// must give what one thread gives alone; and the command-line tool's --jobs
// batch must give what its one-thread run gives. Built with
// -DQUORVEL_TSAN=ON, ThreadSanitizer watches both (tools/run-tests.sh runs
// that build; tools/tsan.supp holds its one suppression).

#include "testregistry.h"

#include <quorvel/content.h>
#include <quorvel/dateformatter.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Quorvel;

namespace
{

constexpr int threadCount = 15;
constexpr int tokensPerThread = 200;

// The files found in a text body are given a fresh boundary when they become
// parts: each run writes another one.
QByteArray withoutFreshBoundaries(QByteArray bytes)
{
    static const QRegularExpression fresh(QStringLiteral("nextPart[0-9]+\\.[0-9A-Za-z]{10}"));
    return QString::fromLatin1(bytes).replace(fresh, QStringLiteral("nextPart")).toLatin1();
}

QList<QByteArray> splitMbox(const QByteArray &data)
{
    QList<QByteArray> messages;
    qsizetype start = data.indexOf('\n') + 1;
    while (start > 0 && start < data.size()) {
        qsizetype next = data.indexOf("\nFrom ", start - 1);
        const qsizetype end = next < 0 ? data.size() : next + 1;
        messages << data.mid(start, end - start);
        if (next < 0) {
            break;
        }
        start = data.indexOf('\n', next + 1) + 1;
    }
    return messages;
}

// The messages of the fixtures and, when it is there, of the shared corpus.
QList<QByteArray> corpusMessages()
{
    QList<QByteArray> messages;
    QStringList dirs { QStringLiteral(QUORVEL_TEST_DATA) };
    if (QDir(QStringLiteral(QUORVEL_SHARED_DIR "/corpus")).exists()) {
        dirs << QStringLiteral(QUORVEL_SHARED_DIR "/corpus");
    }
    for (const QString &dir : std::as_const(dirs)) {
        QStringList files;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        files.sort();
        for (const QString &path : std::as_const(files)) {
            if (path.endsWith(QLatin1String(".md")) || path.contains(QLatin1String("LICENSE"))) {
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray data = file.readAll();
            if (data.startsWith("From ")) {
                messages << splitMbox(data);
            } else {
                messages << data;
            }
        }
    }
    return messages;
}

// The decoded bytes and text of every leaf, encapsulated messages included.
void hashLeaves(Content *top, QCryptographicHash &hash)
{
    std::vector<Content *> stack { top };
    std::vector<QSharedPointer<Message>> inner;
    while (!stack.empty()) {
        Content *node = stack.back();
        stack.pop_back();
        const QList<Content *> children = node->contents();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            stack.push_back(*it);
        }
        if (!children.isEmpty()) {
            continue;
        }
        if (node->bodyIsMessage()) {
            if (QSharedPointer<Message> m = node->bodyAsMessage()) {
                inner.push_back(m);
                stack.push_back(m.data());
            }
            continue;
        }
        hash.addData(node->decodedContent());
        if (node->contentType(true)->isText()) {
            hash.addData(node->decodedText().toUtf8());
        }
    }
}

// A digest of everything read and written for one message; the same
// message must give the same digest in any thread. (What assemble() writes
// may hold fresh boundaries: only what it reads back as counts.)
QByteArray readMessage(const QByteArray &raw, const DateFormatter &ctime, const DateFormatter &custom)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    Message message;
    message.setContent(raw);
    message.parse();
    hash.addData(withoutFreshBoundaries(message.encodedContent(false)));
    hashLeaves(&message, hash);

    if (Headers::Date *date = message.date(false)) {
        const QDateTime when = date->dateTime();
        hash.addData(when.toString(Qt::ISODate).toUtf8());
        // Local time: the conversion that reaches glibc's tzset.
        hash.addData(ctime.dateString(when).toUtf8());
        hash.addData(custom.dateString(when).toUtf8());
        hash.addData(DateFormatter::formatDate(DateFormatter::FormatLocalized, when).toUtf8());
    }
    message.assemble();
    Message again;
    again.setContent(message.encodedContent(true));
    again.parse();
    hashLeaves(&again, hash);
    return hash.result();
}

} // namespace

class TestThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fifteenThreads()
    {
        const QList<QByteArray> messages = corpusMessages();
        QVERIFY(messages.size() >= threadCount);
        DateFormatter ctime(DateFormatter::FormatCTime);
        DateFormatter custom(DateFormatter::FormatCustom);
        custom.setCustomFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss Z"));

        // What one thread gives alone.
        QList<QByteArray> expected;
        for (const QByteArray &raw : messages) {
            expected << readMessage(raw, ctime, custom);
        }

        // Each thread takes every fifteenth message, a deep copy of its own,
        // and its own formatters, copied from the shared ones.
        std::vector<QList<QByteArray>> digests(threadCount);
        std::vector<QList<QByteArray>> tokens(threadCount);
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            QList<QByteArray> own;
            for (qsizetype i = t; i < messages.size(); i += threadCount) {
                own << QByteArray(messages.at(i).constData(), messages.at(i).size());
            }
            threads.emplace_back([&, t, own] {
                const DateFormatter myCtime(ctime);
                const DateFormatter myCustom(custom);
                ++ready;
                while (ready.load() < threadCount) {
                    std::this_thread::yield();
                }
                for (const QByteArray &raw : own) {
                    digests[size_t(t)] << readMessage(raw, myCtime, myCustom);
                }
                for (int i = 0; i < tokensPerThread; ++i) {
                    tokens[size_t(t)] << multiPartBoundary();
                    Headers::MessageID id;
                    id.generate(QByteArrayLiteral("example.org"));
                    tokens[size_t(t)] << id.as7BitString(false);
                }
                tokens[size_t(t)] << DateFormatter::formatCurrentDate(DateFormatter::FormatFancy).toUtf8();
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }

        for (int t = 0; t < threadCount; ++t) {
            qsizetype k = 0;
            for (qsizetype i = t; i < messages.size(); i += threadCount, ++k) {
                QVERIFY2(digests[size_t(t)].at(k) == expected.at(i),
                    qPrintable(QStringLiteral("message %1 read differently in thread %2").arg(i).arg(t)));
            }
        }
        QSet<QByteArray> seen;
        for (const QList<QByteArray> &list : tokens) {
            for (qsizetype i = 0; i + 1 < list.size(); ++i) {
                QVERIFY2(!seen.contains(list.at(i)), list.at(i).constData());
                seen.insert(list.at(i));
            }
        }
        QCOMPARE(seen.size(), qsizetype(threadCount) * tokensPerThread * 2);
    }

#ifdef QUORVEL_CLI_BINARY
    void cliJobs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("json") << QStringLiteral("json");
        QTest::newRow("tree") << QStringLiteral("tree");
        QTest::newRow("roundtrip") << QStringLiteral("roundtrip");
    }

    void cliJobs()
    {
        QFETCH(QString, command);
        // One mbox of every corpus message, worked on by eight threads.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString mbox = dir.filePath(QStringLiteral("all.mbox"));
        {
            QFile file(mbox);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (const QByteArray &raw : corpusMessages()) {
                QByteArray message = raw;
                message.replace("\nFrom ", "\n>From ");
                if (!message.endsWith('\n')) {
                    message += '\n';
                }
                file.write("From quorvel@example.org Mon Jan  1 00:00:00 2001\n" + message);
            }
        }
        const auto run = [&](const QString &jobs) {
            QProcess process;
            process.start(QStringLiteral(QUORVEL_CLI_BINARY), { command, QStringLiteral("--jobs"), jobs, mbox });
            process.waitForFinished(5 * 60 * 1000);
            const QByteArray err = process.readAllStandardError();
            if (err.contains("Sanitizer") || err.contains("runtime error:")) {
                qWarning("%s", err.constData());
                return QByteArray("sanitizer report");
            }
            return withoutFreshBoundaries(process.readAllStandardOutput());
        };
        const QByteArray one = run(QStringLiteral("1"));
        QVERIFY(!one.isEmpty());
        QCOMPARE(run(QStringLiteral("8")), one);
    }
#endif
};

QUORVEL_TEST(TestThreads)
#include "tst_threads.moc"
