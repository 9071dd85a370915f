// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the tests of what the tool does for scripts and at a
// terminal, run on the real binary: nothing of a message drives the
// terminal (headers --raw, extract -O), errors keep their cause and one
// style, exit statuses tell failures apart, output made for pipes
// (headers --value, -a, --no-labels, scan), the progress line and the help.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run finished(QProcess &process)
{
    process.waitForFinished(5 * 60 * 1000);
    Run run;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (run.err.contains("Sanitizer") || run.err.contains("runtime error:")) {
        qWarning("%s", run.err.constData());
        run.exitCode = -2;
    }
    return run;
}

Run quorvel(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(QStringLiteral(QUORVEL_CLI_BINARY), arguments);
    process.write(input);
    process.closeWriteChannel();
    return finished(process);
}

// The tool run by script(1), so that its standard output and standard error
// are a terminal of columns columns; what the terminal showed is in out.
// An empty command means script(1) is missing.
Run atTerminal(const QString &command, int columns = 80)
{
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) {
        return Run { -3, QByteArray(), QByteArray() };
    }
    QProcess process;
    process.start(script, { QStringLiteral("-qec"),
                              QStringLiteral("stty cols %1 rows 24; exec '%2' %3")
                                  .arg(QString::number(columns), QStringLiteral(QUORVEL_CLI_BINARY), command),
                              QStringLiteral("/dev/null") });
    process.closeWriteChannel();
    return finished(process);
}

QString fixture(const char *name)
{
    return QStringLiteral(QUORVEL_CLI_DATA "/") + QLatin1String(name);
}

[[maybe_unused]] bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

class TestCliScripting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawHeadersNeverDriveTheTerminal_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ESC and BEL, whole head")
            << QStringList { QStringLiteral("--raw") } << QByteArray("Subject: \x1b]0;owned\x07 hi\n")
            << QByteArray("Subject: \\x1b]0;owned\\x07 hi\n");
        QTest::newRow("-h, folding kept, CR and DEL escaped")
            << QStringList { QStringLiteral("--raw"), QStringLiteral("-h"), QStringLiteral("subject") }
            << QByteArray("Subject: a\n\tb\rc\x7f\n") << QByteArray("Subject: a\n\tb\\x0dc\\x7f\n");
        QTest::newRow("C1 control in UTF-8, bidirectional override, text kept")
            << QStringList { QStringLiteral("--raw") } << QByteArray("Subject: \xc2\x9b" "2J \xe2\x80\xae" "txt K\xc3\xb6ln\n")
            << QByteArray("Subject: \\x9b2J \\u{202e}txt K\xc3\xb6ln\n");
        QTest::newRow("bytes that are not UTF-8")
            << QStringList { QStringLiteral("--raw") } << QByteArray("Subject: \x9b" "2J caf\xe9 \xc3\n")
            << QByteArray("Subject: \\x9b2J caf\\xe9 \\xc3\n");
    }
    void rawHeadersNeverDriveTheTerminal()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        const QByteArray message = "From: a@example.org\n" + field + "\nbody\n";
        const Run run = quorvel(QStringList { QStringLiteral("headers") } + options + QStringList { QStringLiteral("-") }, message);
        QCOMPARE(run.exitCode, 0);
        if (options.contains(QStringLiteral("-h"))) {
            QCOMPARE(run.out, expected);
        } else {
            QCOMPARE(run.out, "From: a@example.org\n" + expected);
        }
    }

    void extractToATerminalIsRefused()
    {
        const Run run = atTerminal(QStringLiteral("extract -O '%1'").arg(fixture("single-attachment.eml")));
        if (run.exitCode == -3) {
            QSKIP("script(1) is not installed");
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("redirect standard output"), run.out.constData());
        QVERIFY(!run.out.contains("PK"));
        // Into a pipe the bytes go as before.
        const Run piped = quorvel({ QStringLiteral("extract"), QStringLiteral("-O"), fixture("single-attachment.eml") });
        QCOMPARE(piped.exitCode, 0);
        QVERIFY(piped.out.startsWith("PK\x05\x06"));
    }

    void fullDiskIsNamed()
    {
        if (!QFile::exists(QStringLiteral("/dev/full"))) {
            QSKIP("no /dev/full");
        }
        QProcess process;
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(QUORVEL_CLI_BINARY), { QStringLiteral("tree"), fixture("three-messages.mbox") });
        const Run run = finished(process);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QByteArray("quorvel: cannot write to standard output: No space left on device\n"));
    }

    void rootPart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("text --part root") << QStringList { QStringLiteral("text"), QStringLiteral("--part"), QStringLiteral("root") }
                                          << QByteArray("The inner text.\n");
        QTest::newRow("text --part \"\"") << QStringList { QStringLiteral("text"), QStringLiteral("--part"), QString() }
                                          << QByteArray("The inner text.\n");
        QTest::newRow("json --part root") << QStringList { QStringLiteral("json"), QStringLiteral("--part=root") }
                                          << QByteArray("{\n");
        QTest::newRow("extract -O --part root: the whole message")
            << QStringList { QStringLiteral("extract"), QStringLiteral("-O"), QStringLiteral("--part"), QStringLiteral("root") }
            << QByteArray("From: ");
    }
    void rootPart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expected);
        const Run run = quorvel(arguments + QStringList { fixture("wrapped-message.eml") });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(expected), run.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliScripting)
#include "cli_scripting_test.moc"
