// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the tests of the tool's daily-use options, run on the
// real binary: text (terminal safety, HTML-only and wrapped mail, --part),
// extract (every named part, -O, --part, per-message folders of a batch,
// names that hide, collide or imitate separators) and headers (-h, --addr,
// address quoting).

#include "clirun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

using namespace CliRun;

// Runs the command-line tool as a separate process on fixture messages or on files written to a
// temporary folder, and checks its exit code, its output and the files it leaves behind. The tests
// see nothing of the tool's insides; all they know comes back in a Run or is found on disk with
// entries() and readFile(). Node addresses such as 4.1.2 and the names of saved files refer to the
// fixtures, so a change to a fixture has to be matched in the rows that use it.
QString fixture(const char *name)
{
    return QStringLiteral(QUORVEL_CLI_DATA "/") + QLatin1String(name);
}

// A file that can't be opened gives an empty array, just like an empty file. The callers notice
// because they look for certain content afterwards.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are included on purpose, so that a file saved under a dot name can't
// go unnoticed. Subfolders are listed by name but not entered. The order is by name, not by time
// of writing.
QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each slot starts the tool anew and uses its own temporary folder where files are written, so no
// test sees the results of another.
class TestCliCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textNeverWritesControlCharacters()
    {
        const Run run = quorvel({ QStringLiteral("text"), fixture("control-characters.eml") });
        QCOMPARE(run.exitCode, 0);
        // Control characters appear as visible text, for instance the four characters \x1b for
        // ESC, so a message can't change colours or the title of the terminal. TAB and LF keep
        // their meaning and pass through unchanged, while a lone CR is escaped.
        QCOMPARE(run.out,
            QByteArray("red \\x1b[31mtext\\x1b[0m and \\x1b]0;title\\x07 bell\tTAB\n"
                       "lone\\x0dCR and \\x01 SOH \\x7f DEL\n"));
    }

    void textFindsTheText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        // Only the start of the output is compared, which lets a row stop where the rest is of no
        // interest.
        QTest::addColumn<QByteArray>("expected");
        // Entities and non-ASCII characters come out as UTF-8: C2 A0 is a no-break space and E2 80
        // 94 a dash. List items turn into lines with a hyphen.
        QTest::newRow("html only, as plain text")
            << fixture("html-only.eml") << QStringList()
            << QByteArray("Hello & welcome to Bern\xc2\xa0\xe2\x80\x94 caf\xc3\xa9\n\n- one\n- two\n\nline\nbreak\n");
        QTest::newRow("--html keeps the markup")
            << fixture("html-only.eml") << QStringList { QStringLiteral("--html") }
            << QByteArray("<html><head><title>Title</title>");
        QTest::newRow("message/rfc822 gives the inner text")
            << fixture("wrapped-message.eml") << QStringList() << QByteArray("The inner text.\n");
        // Part 4 is itself a message. Naming it gives the text inside it rather than its head or
        // its source.
        QTest::newRow("--part of an encapsulated message")
            << fixture("named-parts.eml") << QStringList { QStringLiteral("--part"), QStringLiteral("4") }
            << QByteArray("inner text\n");
    }
    void textFindsTheText()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, expected);
        const Run run = quorvel(QStringList { QStringLiteral("text") } + options + QStringList { file });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(expected), run.out.constData());
        // These words must not reach the reader of the plain text. The row with --html is exempt
        // because it prints the markup itself, where they may occur.
        if (!options.contains(QStringLiteral("--html"))) {
            QVERIFY(!run.out.contains("hidden"));
            QVERIFY(!run.out.contains("color"));
        }
    }

    void partErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The rows show the rule: 1 when the request is well formed but the message can't meet it,
        // 2 when the command line itself is wrong.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no such node") << QStringList { QStringLiteral("text"), QStringLiteral("--part"), QStringLiteral("9") }
                                      << 1 << QByteArray("no part 9");
        QTest::newRow("not an address") << QStringList { QStringLiteral("text"), QStringLiteral("--part"), QStringLiteral("1.x") }
                                        << 2 << QByteArray("--part needs a node address");
        // Parts are counted from 1, so 0 is no valid address. It is rejected as wrong usage with
        // code 2, unlike the 9 above, which is a proper address that this message lacks.
        QTest::newRow("zero") << QStringList { QStringLiteral("extract"), QStringLiteral("-O"), QStringLiteral("--part"), QStringLiteral("0") }
                              << 2 << QByteArray("--part needs a node address");
        // The five files are the ones listed for the same fixture in
        // extractSavesEveryNamedPart_data(). A part added there changes this text as well.
        QTest::newRow("-O with many files") << QStringList { QStringLiteral("extract"), QStringLiteral("-O") }
                                            << 1 << QByteArray("-O writes one part, and the message has 5 files");
        // One option sends the data to standard output, the other to a folder. Together they are
        // refused before anything is extracted.
        QTest::newRow("-O and -o") << QStringList { QStringLiteral("extract"), QStringLiteral("-O"), QStringLiteral("-o"), QStringLiteral("/tmp") }
                                   << 2 << QByteArray("not both");
    }
    void partErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        // The file goes last, after the options of the row, and is the same for all rows. The
        // message is looked for in standard error.
        const Run run = quorvel(arguments + QStringList { fixture("named-parts.eml") });
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), run.err.constData());
    }

    void extractSavesEveryNamedPart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        // The names are in message order. The encapsulated message is saved as part-4.eml, after
        // its address, and its attachment is saved a second time as a file of its own, inner.pdf.
        QTest::newRow("related image, inline named text, S/MIME, inner message and its attachment")
            << fixture("named-parts.eml")
            << QStringList { QStringLiteral("logo.gif"), QStringLiteral("notes.txt"), QStringLiteral("smime.p7s"),
                             QStringLiteral("part-4.eml"), QStringLiteral("inner.pdf") };
        // Here the root is the attachment, so there is no multipart around it whose parts could be
        // walked.
        QTest::newRow("single-part message marked attachment")
            << fixture("single-attachment.eml") << QStringList { QStringLiteral("only.zip") };
    }
    void extractSavesEveryNamedPart()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const Run run = quorvel({ QStringLiteral("extract"), QStringLiteral("-o"), dir.path(), file });
        QCOMPARE(run.exitCode, 0);
        // Standard output has one saved name a line, in the order of the message, and nothing
        // else.
        QCOMPARE(QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        // The folder is listed by name, so the expected names are sorted for that second
        // comparison. It also fails on a file that was written but not reported.
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(entries(dir.path()), sorted);
    }

    void extractOnePartToStandardOutput_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("the one file of a message") << fixture("single-attachment.eml") << QStringList()
                                                   << QByteArray("PK\x05\x06", 4);
        // The output starts with the signature of a GIF file, which shows that the transfer
        // encoding has been undone.
        QTest::newRow("a chosen part, decoded") << fixture("named-parts.eml")
                                                << QStringList { QStringLiteral("--part"), QStringLiteral("1.2") }
                                                << QByteArray("GIF89a");
        // The address goes on into the encapsulated message: second part of the first node below
        // part 4. jsonOfOnePart() uses the same node and finds inner.pdf there.
        QTest::newRow("a part inside the inner message")
            << fixture("named-parts.eml") << QStringList { QStringLiteral("--part"), QStringLiteral("4.1.2") }
            << QByteArray("%PDF");
    }
    void extractOnePartToStandardOutput()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, expected);
        const Run run = quorvel(QStringList { QStringLiteral("extract"), QStringLiteral("-O") } + options + QStringList { file });
        QCOMPARE(run.exitCode, 0);
        // The output is binary, so a failure shows it in hexadecimal.
        QVERIFY2(run.out.startsWith(expected), run.out.toHex().constData());
    }

    void extractNamesThatHideCollideOrImitate()
    {
        QTemporaryDir dir;
        const Run run = quorvel({ QStringLiteral("extract"), QStringLiteral("-o"), dir.path(), fixture("lookalike-names.eml") });
        QCOMPARE(run.exitCode, 0);
        const QStringList written = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A leading dot and the device names of Windows (CON, nul, com1) get an underscore in
        // front, with or without a suffix. Names that differ only in case or in how an accent is
        // composed count as equal, and the later one gets a number before its suffix: "readme"
        // after "README" becomes "readme-1".
        const QStringList expected {
            QStringLiteral("_.bashrc"), QStringLiteral("_CON"), QStringLiteral("_nul.txt"), QStringLiteral("_com1.log"),
            QStringLiteral("b.txt"), QStringLiteral("z.txt"), QStringLiteral("passwd"), QStringLiteral("README"),
            QStringLiteral("readme-1"), QString::fromUtf8("R\xc3\xa9sum\xc3\xa9.txt"),
            QString::fromUtf8("Re\xcc\x81sume\xcc\x81-1.txt"),
        };
        QCOMPARE(written, expected);
        // Nothing hidden, and no two names that a folding file system would take for one.
        QSet<QString> folded;
        // This looks at the folder itself rather than at the reported names, so it also covers a
        // file that the tool didn't mention.
        for (const QString &name : entries(dir.path())) {
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
            // Composing first and folding the case afterwards makes both spellings of an accented
            // letter equal: e followed by CC 81 becomes the single character C3 A9.
            folded.insert(name.normalized(QString::NormalizationForm_C).toCaseFolded());
        }
        // The set drops duplicates, so eleven entries mean eleven names that stay apart on such a
        // file system. Two that fold alike, or a file not written, would leave fewer.
        QCOMPARE(folded.size(), expected.size());
    }

    void extractBatchIntoOneFolderPerMessage()
    {
        QTemporaryDir dir;
        const Run run = quorvel({ QStringLiteral("extract"), QStringLiteral("-o"), dir.path(), fixture("three-messages.mbox") });
        QCOMPARE(run.exitCode, 0);
        // Each message is announced by the file name and its number, counted from 1. The saved
        // path is given relative to the output folder.
        QVERIFY2(run.out.contains("==> " + QFile::encodeName(fixture("three-messages.mbox")) + ":2 <==\n"
                                  "three-messages.mbox-2/pic.png\n"),
            run.out.constData());
        // Only the second message has something to save, and the others leave no empty folder
        // behind.
        QCOMPARE(entries(dir.path()), QStringList { QStringLiteral("three-messages.mbox-2") });
        QVERIFY(readFile(dir.path() + QStringLiteral("/three-messages.mbox-2/pic.png")).startsWith("\x89PNG"));
    }

    void headersFieldsAndAddresses_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("expected");
        // The option asks for the subject first and in another case, yet From is printed first and
        // spelled as in the message. The quoted name keeps its comma, and the quotes inside the
        // other name are escaped, so the line can be read as an address list again.
        QTest::newRow("-h, any case, in message order")
            << QStringList { QStringLiteral("-h"), QStringLiteral("subject,FROM") }
            << QByteArray("From: \"Bob, Jr.\" <bob@example.org>, \"J\xc3\xb6rg \\\"X\\\"\" <j@example.org>\nSubject: list\n");
        QTest::newRow("--field repeated") << QStringList { QStringLiteral("--field"), QStringLiteral("To"), QStringLiteral("--field"), QStringLiteral("Cc") }
                                          << QByteArray("To: Ann <ann@example.com>\nCc: team: c@example.com, d@example.com;\n");
        // From, To and Cc contribute, and the group's name disappears while its two members
        // remain. Return-Path, Bcc and Subject add no line.
        QTest::newRow("--addr, one a line, groups flattened")
            << QStringList { QStringLiteral("--addr") }
            << QByteArray("\"Bob, Jr.\" <bob@example.org>\n\"J\xc3\xb6rg \\\"X\\\"\" <j@example.org>\nAnn <ann@example.com>\n"
                          "c@example.com\nd@example.com\n");
        // The raw form keeps the line break and the leading space of the folded field; the row
        // with --field above shows the same field joined into one line.
        QTest::newRow("--raw -h") << QStringList { QStringLiteral("--raw"), QStringLiteral("-h"), QStringLiteral("to") }
                                  << QByteArray("To: Ann\n <ann@example.com>\n");
        // Values the header classes cannot read are printed as they stand.
        QTest::newRow("unreadable values")
            << QStringList { QStringLiteral("-h"), QStringLiteral("Return-Path,Date,Bcc") }
            << QByteArray("Return-Path: <nsb>\nBcc: <>\nDate: Whenever, soon\n");
    }
    void headersFieldsAndAddresses()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/m.eml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One message serves all the rows. In the encoded word _ stands for a space and =22 for a
        // quote, so the name is decoded to one with quotes inside. To and Date are folded, and the
        // last three fields before the body hold values that can't be read as an address or a
        // date.
        file.write("From: \"Bob, Jr.\" <bob@example.org>, =?utf-8?q?J=C3=B6rg_=22X=22?= <j@example.org>\n"
                   "To: Ann\n <ann@example.com>\n"
                   "Cc: team: c@example.com, d@example.com;\n"
                   "Subject: list\nReturn-Path: <nsb>\nBcc: <>\nDate: Whenever,\n soon\n\nbody\n");
        // The tool opens the file in another process, so the text has to be on disk before it
        // starts.
        file.close();
        const Run run = quorvel(QStringList { QStringLiteral("headers") } + options + QStringList { path });
        QCOMPARE(run.exitCode, 0);
        // The whole output is compared, so a field that wasn't asked for fails the row too.
        QCOMPARE(run.out, expected);
    }

    void jsonOfOnePart()
    {
        const Run run = quorvel({ QStringLiteral("json"), QStringLiteral("--part"), QStringLiteral("4.1.2"), fixture("named-parts.eml") });
        QCOMPARE(run.exitCode, 0);
        // With --part the "message" object describes the chosen node and not the root, so its type
        // and file name are at the top.
        const QJsonObject node = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("message")).toObject();
        QCOMPARE(node.value(QStringLiteral("mimeType")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(node.value(QStringLiteral("fileName")).toString(), QStringLiteral("inner.pdf"));
        // A node that doesn't exist ends with 1, as it does for the text command.
        QCOMPARE(quorvel({ QStringLiteral("json"), QStringLiteral("--part"), QStringLiteral("7"), fixture("named-parts.eml") }).exitCode, 1);
    }

    void progressOnATerminal()
    {
        // script(1) gives the tool a terminal for standard error.
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        // Without that program there is no terminal to offer, so the test is skipped rather than
        // failed.
        if (script.isEmpty()) {
            QSKIP("script(1) is not installed");
        }
        QTemporaryDir dir;
        const QString mbox = dir.path() + QStringLiteral("/big.mbox");
        QFile file(mbox);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray three = readFile(fixture("three-messages.mbox"));
        // The total of 1.2 MiB checked below comes from here: 2000 copies of a fixture of roughly
        // 630 bytes. Changing the fixture or the count changes that figure.
        for (int i = 0; i < 2000; ++i) {
            file.write(three);
        }
        file.close();
        QProcess process;
        // The tool's standard output goes to /dev/null inside the command, so what script passes
        // on is standard error alone. The single quotes keep paths with spaces whole in the shell,
        // and the last argument discards the record that script would write to a file.
        process.start(script, { QStringLiteral("-qc"),
                                  QStringLiteral("'%1' tree --jobs 1 '%2' >/dev/null").arg(QStringLiteral(QUORVEL_CLI_BINARY), mbox),
                                  QStringLiteral("/dev/null") });
        // Waits up to five minutes, as the default of 30 seconds could be too short on a slow
        // machine. A timeout gives false and fails the test.
        QVERIFY(process.waitForFinished(5 * 60 * 1000));
        const QByteArray shown = process.readAllStandardOutput();
        // A file of known size: the share done, the rate and the time left.
        QVERIFY2(shown.contains("% (") && shown.contains(" MiB), ") && shown.contains(" MiB/s"), shown.constData());
        // The size of the whole file, which the tool must know in order to show a share and a
        // remaining time.
        QVERIFY2(shown.contains(" of 1.2 MiB"), shown.constData());
        // The line is erased at the end.
        QVERIFY(shown.contains("\r\033[K"));
    }

    void manPageDescribesEveryOption_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *command : { "tree", "headers", "text", "extract", "json", "roundtrip", "scan", "dkim" }) {
            QTest::newRow(command) << QString::fromLatin1(command);
        }
        // The commands of a tool built with the cryptography library.
        const Run help = quorvel({ QStringLiteral("--help") });
        // These two get a row only if the help lists them. The spaces around the name match its
        // place in the list of commands, so the word inside a description doesn't count.
        for (const char *command : { "verify", "decrypt" }) {
            if (help.out.contains(QByteArray("  ") + command + ' ')) {
                QTest::newRow(command) << QString::fromLatin1(command);
            }
        }
    }
    void manPageDescribesEveryOption()
    {
        QFETCH(QString, command);
        const QByteArray page = readFile(QStringLiteral(QUORVEL_MAN_PAGE));
        QVERIFY(page.contains(".SH EXIT STATUS"));
        // Matches the complete heading line of the command's section; the closing line break keeps
        // a longer name with the same beginning from passing.
        QVERIFY2(page.contains(".SS " + command.toLatin1() + '\n'), qPrintable(command));
        const Run help = quorvel({ command, QStringLiteral("--help") });
        // The command has a row in every build, so its absence shows only here, as a failing
        // --help. For every other command such a failure is an error.
        if (command == QLatin1String("dkim") && help.exitCode != 0) {
            QSKIP("the tool was built without the DKIM library");
        }
        QCOMPARE(help.exitCode, 0);
        // Takes the long name of each option from the help, where option lines start with two
        // spaces: "  -h, --field <NAME>" gives "field". The multiline option lets ^ match at every
        // line and not just at the start of the text.
        static const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?--([a-z-]+)"), QRegularExpression::MultilineOption);
        auto it = option.globalMatch(QString::fromUtf8(help.out));
        int found = 0;
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            // Hyphens are written as \- in the source of a man page, so each one in the name is
            // escaped before the search: "field" is looked for as \-\-field.
            QVERIFY2(page.contains("\\-\\-" + name.toLatin1().replace("-", "\\-")),
                qPrintable(QStringLiteral("%1 --%2 is not in the man page").arg(command, name)));
            ++found;
        }
        // Guards the loop above: if the layout of the help changed and the pattern matched
        // nothing, the test would otherwise pass without having compared anything.
        QVERIFY(found >= 2); // --help and --jobs at least
    }

    void headersHelpIsLongOnly()
    {
        const Run run = quorvel({ QStringLiteral("headers"), QStringLiteral("--help") });
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("-h, --field <NAME>"));
        // In this command -h is short for --field and needs a name after it. Alone it is wrong
        // usage and ends with 2, instead of showing the help as many tools do.
        QCOMPARE(quorvel({ QStringLiteral("headers"), QStringLiteral("-h") }).exitCode, 2);
    }
};

// Supplies main() with a QCoreApplication, so the tests need no display. The include after it
// brings in the meta-object code, which a class with Q_OBJECT defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestCliCommands)
#include "cli_commands_test.moc"
