// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the tests of the tool under faults and hostile input,
// run on the real binary: extraction stopped by a signal or killed, a full
// file system, endless and oversized inputs, memory running out, messages
// of very many parts, file names that are not UTF-8 or hold control
// characters, mailboxes damaged while they are read.

#include "clirun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace CliRun;

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> outputLines(const QByteArray &out)
{
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Bytes that differ from message to message, so that a file cut short or
// mixed up with another shows.
QByteArray attachmentBytes(int number, qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 state = 2166136261u ^ quint32(number);
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = char(state >> 24);
    }
    return data;
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / 76 + 1);
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        lines += encoded.mid(i, 76);
        lines += '\n';
    }
    return lines;
}

QByteArray messageWithAttachment(const QByteArray &name, const QByteArray &data)
{
    return "From: a@example.org\nSubject: file\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
           "--b\nContent-Type: text/plain\n\nsee the file\n--b\nContent-Type: application/octet-stream\n"
           "Content-Disposition: attachment; filename="
        + name + "\nContent-Transfer-Encoding: base64\n\n" + base64Lines(data) + "--b--\n";
}

// Every file below folder, by its path relative to folder.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(folder).relativeFilePath(it.next()));
    }
    files.sort();
    return files;
}

// bytes for printf's %b: every byte as \\0NNN.
QByteArray printfEscaped(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        out += "\\0" + QByteArray::number(uint(static_cast<unsigned char>(c)), 8).rightJustified(3, '0');
    }
    return out;
}

bool isTemporary(const QString &relativePath)
{
    return QFileInfo(relativePath).fileName().startsWith(QLatin1String(".quorvel-"));
}

} // namespace

class TestCliFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An extraction stopped by a signal once its first file is listed: every
    // file listed is whole, every file under a final name is whole, and
    // SIGINT, SIGTERM and SIGHUP leave no temporary file and end with the
    // status a shell expects. After kill -9 only temporary names may be
    // left, and a new run neither lists them nor is put off by them. When
    // the run ends before the signal lands, the same holds of a whole run.
    void extractStopped_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
        QTest::newRow("SIGKILL") << int(SIGKILL) << -1;
    }
    void extractStopped()
    {
        QFETCH(int, signal);
        QFETCH(int, status);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        constexpr int Messages = 6;
        constexpr qsizetype Size = 6 << 20;
        QByteArray mbox;
        for (int i = 1; i <= Messages; ++i) {
            mbox += "From a@example.org Mon Jan  1 00:00:00 2024\n"
                + messageWithAttachment("big.bin", attachmentBytes(i, Size)) + '\n';
        }
        const QString input = temp.filePath(QStringLiteral("in.mbox"));
        QVERIFY(writeFile(input, mbox));
        mbox.clear();
        const QString output = temp.filePath(QStringLiteral("out"));

        QProcess process;
        process.start(QStringLiteral(QUORVEL_CLI_BINARY),
            { QStringLiteral("extract"), QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("-o"), output,
                input });
        QVERIFY(process.waitForStarted());
        // The interesting moment: a file is whole and listed, others are
        // being written.
        QByteArray out;
        while (!out.contains("big.bin\n") && process.state() == QProcess::Running) {
            process.waitForReadyRead(RunTimeoutMs);
            out += process.readAllStandardOutput();
        }
        ::kill(pid_t(process.processId()), signal);
        Run run = finished(process);
        run.out.prepend(out);
        QVERIFY2(run.exitCode == status || run.exitCode == 0, run.err.constData());
        QVERIFY2(!sanitizerReport(run.err), run.err.constData());

        // What is listed is whole.
        QStringList listed;
        for (const QByteArray &line : outputLines(run.out)) {
            if (!line.startsWith("==> ")) {
                listed.append(QString::fromUtf8(line));
            }
        }
        QVERIFY(!listed.isEmpty());
        for (const QString &file : std::as_const(listed)) {
            QVERIFY2(!isTemporary(file), qPrintable(file));
            const int number = file.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('-'), -1).toInt();
            QVERIFY2(readFile(output + QLatin1Char('/') + file) == attachmentBytes(number, Size), qPrintable(file));
        }
        // So is every file under a final name, listed or not.
        for (const QString &file : filesBelow(output)) {
            if (isTemporary(file)) {
                QVERIFY2(signal == SIGKILL, qPrintable(file));
                continue;
            }
            QVERIFY2(listed.contains(file) || run.exitCode != 0, qPrintable(file));
            const int number = file.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('-'), -1).toInt();
            QVERIFY2(readFile(output + QLatin1Char('/') + file) == attachmentBytes(number, Size), qPrintable(file));
        }
        if (signal != SIGKILL) {
            return;
        }
        // A second run into the same folder: what the killed one left
        // under a temporary name is neither listed nor in the way.
        const Run again = quorvel({ QStringLiteral("extract"), QStringLiteral("-o"), output, input });
        QCOMPARE(again.exitCode, 0);
        for (const QByteArray &line : outputLines(again.out)) {
            QVERIFY2(line.startsWith("==> ") || line.endsWith("/big.bin"), line.constData());
        }
        QCOMPARE(again.out.count("/big.bin\n"), qsizetype(Messages));
    }

    // Inputs that never end or are far too large are refused or read up to
    // the limit, reported with it, and the batch goes on with the rest.
    void boundedReads_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QByteArray>("output");
        const QByteArray zeros(3 << 20, '\0');
        for (const char *command : { "tree", "json", "text" }) {
            QTest::addRow("%s of a device", command)
                << QStringList { QLatin1String(command), QStringLiteral("/dev/zero") } << QByteArray()
                << QByteArray("quorvel: cannot read '/dev/zero': not a regular file\n") << QByteArray();
        }
        QTest::newRow("stream past the limit")
            << QStringList { QStringLiteral("tree"), QStringLiteral("--max-size"), QStringLiteral("1M"), QStringLiteral("-") }
            << zeros << QByteArray("quorvel: -: the message is larger than the limit of 1048576 bytes (--max-size)\n")
            << QByteArray();
        QTest::newRow("mbox stream with one message past the limit")
            << QStringList { QStringLiteral("tree"), QStringLiteral("--max-size"), QStringLiteral("1M"), QStringLiteral("-") }
            << QByteArray("From a\nSubject: one\n\nhi\n" + zeros + "\nFrom b\nSubject: two\n\nho\n")
            << QByteArray("quorvel: -:1: the message is larger than the limit of 1048576 bytes (--max-size)\n")
            << QByteArray("==> -:2 <==\nSubject: two\n\nroot text/plain charset=us-ascii size=3 decoded=3\n\n");
        QTest::newRow("a message within the limit")
            << QStringList { QStringLiteral("tree"), QStringLiteral("--max-size"), QStringLiteral("4K"), QStringLiteral("-") }
            << QByteArray("Subject: s\n\n" + QByteArray(4000, 'x')) << QByteArray()
            << QByteArray("Subject: s\n\nroot text/plain charset=us-ascii size=4000 decoded=4000\n");
    }
    void boundedReads()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, error);
        QFETCH(QByteArray, output);
        const Run run = quorvel(arguments, input);
        QCOMPARE(run.err, error);
        QCOMPARE(run.out, output);
        QCOMPARE(run.exitCode, error.isEmpty() ? 0 : 1);
    }

    // A FIFO fed from an endless source is read up to the limit only.
    void endlessFifo()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QByteArray fifo = QFile::encodeName(temp.filePath(QStringLiteral("endless")));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // The tool first: opening a FIFO blocks until both ends are open.
        QProcess tool;
        tool.start(QStringLiteral(QUORVEL_CLI_BINARY),
            { QStringLiteral("json"), QStringLiteral("--max-size"), QStringLiteral("2M"), QFile::decodeName(fifo) });
        QVERIFY(tool.waitForStarted());
        QProcess writer;
        writer.setStandardInputFile(QStringLiteral("/dev/zero"));
        writer.setStandardOutputFile(QFile::decodeName(fifo));
        writer.start(QStringLiteral("cat"), QStringList());
        QVERIFY(writer.waitForStarted());
        const Run run = finished(tool);
        writer.kill();
        writer.waitForFinished();
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.endsWith("the message is larger than the limit of 2097152 bytes (--max-size)\n"),
            run.err.constData());
    }

    // The same input gives the same JSON in every run, serial or not, also
    // where the library makes a tree of a text part holding uuencoded files.
    void jsonIsTheSameInEveryRun_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("generated");
        QTest::newRow("generated uuencoded file")
            << QString()
            << QByteArray("Subject: u\n\nsee below\n\nbegin 644 a.txt\n"
                          "M86)C9&5F9VAI:FML;6YO<'!Q<G-T=79W>'EZ,#$R,S0U-C<X.3HQ,C,T-38W\n`\nend\n\ntext after\n");
        QTest::newRow("legacy/026") << QStringLiteral(QUORVEL_SHARED_DIR "/corpus/eml/legacy/026.eml") << QByteArray();
        QTest::newRow("legacy/049") << QStringLiteral(QUORVEL_SHARED_DIR "/corpus/eml/legacy/049.eml") << QByteArray();
    }
    void jsonIsTheSameInEveryRun()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, generated);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        if (path.isEmpty()) {
            path = temp.filePath(QStringLiteral("uuencoded.eml"));
            QVERIFY(writeFile(path, generated));
        } else if (!QFileInfo::exists(path)) {
            QSKIP("the shared corpus is not there");
        }
        const Run first = quorvel({ QStringLiteral("json"), path });
        QCOMPARE(first.exitCode, 0);
        QVERIFY(first.out.contains("multipart/mixed"));
        QCOMPARE(quorvel({ QStringLiteral("json"), path }).out, first.out);
        const QStringList batch { QStringLiteral("json"), path, path, path };
        const Run serial = quorvel(QStringList(batch) << QStringLiteral("--jobs") << QStringLiteral("1"));
        const Run parallel = quorvel(QStringList(batch) << QStringLiteral("--jobs") << QStringLiteral("3"));
        QCOMPARE(serial.exitCode, 0);
        QCOMPARE(parallel.out, serial.out);
        const QList<QByteArray> lines = outputLines(serial.out);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1), lines.at(0));
    }

    // File names are kept as the bytes the system gave: a name that is not
    // UTF-8 is read, as an argument and inside a maildir, and shown with
    // \xHH for those bytes. A name with control characters reaches the
    // terminal escaped, in error messages as in headings.
    void fileNamesAsBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("not UTF-8") << QByteArray("a\xff\xfe.eml") << QByteArray("a\\xff\\xfe.eml");
        QTest::newRow("UTF-8") << QByteArray("J\xc3\xb6rg.eml") << QByteArray("J\xc3\xb6rg.eml");
        QTest::newRow("control characters") << QByteArray("e\x1b]0;pwned\x07.eml") << QByteArray("e\\x1b]0;pwned\\x07.eml");
    }
    void fileNamesAsBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QByteArray root = QFile::encodeName(temp.path());
        for (const char *sub : { "/cur", "/new" }) {
            QVERIFY(::mkdir((root + sub).constData(), 0700) == 0);
        }
        const QByteArray message = "Subject: named\n\nbody\n";
        for (const QByteArray &path : { root + '/' + name, root + "/cur/" + name }) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, message.constData(), size_t(message.size())), ssize_t(message.size()));
            ::close(fd);
        }
        // The shell hands the bytes over as they are; QProcess would encode
        // a QString.
        const auto runWith = [](const QByteArray &argument) {
            QProcess process;
            process.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"), QStringLiteral("exec \"$0\" tree \"$(printf '%b' \"$1\")\""),
                    QStringLiteral(QUORVEL_CLI_BINARY), QString::fromLatin1(printfEscaped(argument)) });
            process.waitForStarted();
            return finished(process);
        };
        const Run file = runWith(root + '/' + name);
        QCOMPARE(file.err, QByteArray());
        QCOMPARE(file.exitCode, 0);
        QVERIFY(file.out.startsWith("Subject: named\n"));
        const Run maildir = runWith(root);
        QCOMPARE(maildir.exitCode, 0);
        QCOMPARE(maildir.out, "==> " + root + "/cur/" + shown + " <==\nSubject: named\n\nroot text/plain charset=us-ascii size=5 decoded=5\n\n");
        const Run missing = runWith(root + "/missing-" + name);
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.err, "quorvel: cannot open '" + root + "/missing-" + shown + "': No such file or directory\n");
    }

    // What a maildir listing leaves out (a FIFO, a link in a loop or to
    // nothing) is told under --warnings, and only then.
    void maildirLeftOutUnderWarnings()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QByteArray root = QFile::encodeName(temp.path());
        QVERIFY(::mkdir((root + "/cur").constData(), 0700) == 0);
        QVERIFY(writeFile(temp.filePath(QStringLiteral("cur/1.eml")), "Subject: one\n\nx\n"));
        QVERIFY(::mkfifo((root + "/cur/fifo").constData(), 0600) == 0);
        QVERIFY(::symlink("loop", (root + "/cur/loop").constData()) == 0);
        QVERIFY(::symlink("nothing", (root + "/cur/dangling").constData()) == 0);
        const Run quiet = quorvel({ QStringLiteral("tree"), temp.path() });
        QCOMPARE(quiet.exitCode, 0);
        QCOMPARE(quiet.err, QByteArray());
        const Run told = quorvel({ QStringLiteral("tree"), QStringLiteral("--warnings"), temp.path() });
        QCOMPARE(told.exitCode, 0);
        QCOMPARE(told.out, quiet.out);
        const QList<QByteArray> lines = outputLines(told.err);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.contains("quorvel: warning: left out '" + root + "/cur/fifo': a FIFO"));
        QVERIFY(lines.contains("quorvel: warning: left out '" + root + "/cur/loop': Too many levels of symbolic links"));
        QVERIFY(lines.contains("quorvel: warning: left out '" + root + "/cur/dangling': No such file or directory"));
    }

    // An mbox cut short under a run is reported once, with the first
    // message lost, not once for every message after it. The cut comes once
    // output has started; should the run be done by then, it is an
    // ordinary one.
    void mboxShrinksOnce_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::newRow("one job") << QStringLiteral("1");
        QTest::newRow("four jobs") << QStringLiteral("4");
    }
    void mboxShrinksOnce()
    {
        QFETCH(QString, jobs);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString path = temp.filePath(QStringLiteral("shrinking.mbox"));
        const QByteArray message = "From a@b Mon Jan  1 00:00:00 2024\nSubject: s\n\n" + QByteArray(2000, 'x') + '\n';
        QVERIFY(writeFile(path, message.repeated(20000)));
        QProcess process;
        process.start(QStringLiteral(QUORVEL_CLI_BINARY), { QStringLiteral("tree"), QStringLiteral("--jobs"), jobs, path });
        QVERIFY(process.waitForStarted());
        process.waitForReadyRead(RunTimeoutMs);
        QVERIFY(QFile::resize(path, 4096));
        const Run run = finished(process);
        QVERIFY2(run.exitCode == 0 || run.exitCode == 1, run.err.constData());
        if (run.exitCode == 1) {
            QCOMPARE(run.err.count("shrank"), 1);
            QVERIFY2(run.err.contains("; the messages from number "), run.err.constData());
        }
    }

    // Every command that writes, against a full file system: the message
    // names the system's reason and no file is left under a final name. A
    // small tmpfs where the test may mount one; else /dev/full for standard
    // output and a file size limit for extract (the reason is then "File
    // too large").
    void fullFileSystem_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("extract") << QStringLiteral("extract -o \"$1/out\" \"$2\"");
        QTest::newRow("extract -O to a file") << QStringLiteral("extract -O --part 2 \"$2\" > \"$1/part\"");
        QTest::newRow("json to a file") << QStringLiteral("json \"$3\" > \"$1/message.json\"");
        QTest::newRow("json of a batch to a file") << QStringLiteral("json \"$3\" \"$3\" \"$3\" > \"$1/batch.json\"");
    }
    void fullFileSystem()
    {
        QFETCH(QString, command);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString input = temp.filePath(QStringLiteral("big.eml"));
        QVERIFY(writeFile(input, messageWithAttachment("big.bin", attachmentBytes(1, 3 << 20))));
        const QString text = temp.filePath(QStringLiteral("text.eml"));
        QVERIFY(writeFile(text, "Subject: long\n\n" + (QByteArray(70, 't') + '\n').repeated(30000)));
        const QString mountPoint = temp.filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(mountPoint));
        const bool mounted = QProcess::execute(QStringLiteral("mount"),
                                 { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                     QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mountPoint })
            == 0;
        QString script;
        QByteArray reason = "No space left on device";
        if (mounted) {
            script = QStringLiteral("exec \"$0\" ") + command;
        } else if (command.contains(QLatin1Char('>'))) {
            script = QStringLiteral("exec \"$0\" ") + command.section(QLatin1Char('>'), 0, 0) + QStringLiteral("> /dev/full");
        } else {
            // 1 MiB in blocks of 1 KiB; SIGXFSZ ignored, so that the write
            // fails with EFBIG instead of ending the process.
            script = QStringLiteral("trap '' XFSZ; ulimit -f 1024; exec \"$0\" ") + command;
            reason = "File too large";
        }
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), script, QStringLiteral(QUORVEL_CLI_BINARY), mounted ? mountPoint : temp.path(), input,
                text });
        QVERIFY(process.waitForStarted());
        const Run run = finished(process);
        QStringList left;
        if (QFileInfo::exists(mountPoint + QStringLiteral("/out"))) {
            left = filesBelow(mountPoint + QStringLiteral("/out"));
        }
        if (!mounted && !command.contains(QLatin1Char('>'))) {
            left = filesBelow(temp.path() + QStringLiteral("/out"));
        }
        if (mounted) {
            QProcess::execute(QStringLiteral("umount"), { mountPoint });
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(": " + reason + '\n'), run.err.constData());
        QVERIFY2(run.err.startsWith("quorvel: "), run.err.constData());
        QCOMPARE(left, QStringList());
    }

    // Memory that runs out while one message is worked on is reported for
    // that message; the tool does not abort and goes on with the next.
    void outOfMemory()
    {
#if defined(QUORVEL_SANITIZED)
        QSKIP("the sanitizers reserve more address space than the limit allows");
#else
        const QByteArray big = "From a\nSubject: big\n\n" + (QByteArray(75, 'x') + '\n').repeated((80 << 20) / 76);
        const QByteArray mbox = "From a\nSubject: one\n\nhi\n" + big + "From b\nSubject: three\n\nho\n";
        // The limit lets the 80 MiB be read, but not be held as well as its
        // decoded text (twice its size in UTF-16), which json writes.
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("ulimit -v 400000 && exec \"$0\" json --jobs 1 -"),
                QStringLiteral(QUORVEL_CLI_BINARY) });
        QVERIFY(process.waitForStarted());
        process.write(mbox);
        process.closeWriteChannel();
        const Run run = finished(process);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.contains("terminate called"), run.err.constData());
        QVERIFY2(run.err.contains(": out of memory\n"), run.err.constData());
        if (run.err == "quorvel: -:2: out of memory\n") {
            QCOMPARE(run.out.count("\"schema\""), 2);
            QVERIFY(run.out.contains("three"));
        }
#endif
    }

    // json writes a message as it walks its tree: memory that runs out once
    // its output has begun leaves that output cut, ended with a line end so
    // that the next message's line stands on its own; the message is
    // reported and the batch goes on.
    void outOfMemoryWhileStreaming()
    {
#if defined(QUORVEL_SANITIZED)
        QSKIP("the sanitizers reserve more address space than the limit allows");
#else
        // 100,000 empty parts (some 30 MB of JSON), then a text of 80 MiB
        // whose decoded text the limit does not leave room for.
        const QByteArray mbox = "From x\nSubject: cut\nContent-Type: multipart/mixed; boundary=b\n\n"
            + QByteArray("--b\n\n").repeated(100000) + "--b\n\n"
            + (QByteArray(75, 'x') + '\n').repeated((80 << 20) / 76) + "--b--\nFrom y\nSubject: after\n\nho\n";
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("ulimit -v 400000 && exec \"$0\" json --jobs 1 -"),
                QStringLiteral(QUORVEL_CLI_BINARY) });
        QVERIFY(process.waitForStarted());
        process.write(mbox);
        process.closeWriteChannel();
        const Run run = finished(process);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QByteArray("quorvel: -:1: out of memory\n"));
        const QList<QByteArray> lines = run.out.split('\n');
        QCOMPARE(lines.size(), 3); // the cut line, the next message's, and nothing after the last line end
        QVERIFY(lines.at(0).startsWith("{\"schema\":1,"));
        QVERIFY(lines.at(0).size() > (1 << 20));
        QJsonParseError error;
        QJsonDocument::fromJson(lines.at(0), &error);
        QVERIFY(error.error != QJsonParseError::NoError);
        const QJsonObject after = QJsonDocument::fromJson(lines.at(1), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(after.value(QStringLiteral("message")).toObject().value(QStringLiteral("subject")).toString(),
            QStringLiteral("after"));
        QVERIFY(lines.at(2).isEmpty());
#endif
    }
};

QTEST_GUILESS_MAIN(TestCliFaults)
#include "cli_faults_test.moc"
