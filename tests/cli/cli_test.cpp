// SPDX-License-Identifier: LGPL-2.1-or-later

// Runs the quorvel binary on fixture messages and checks what it prints,
// the files it writes and its exit codes.

#include "clirun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace
{

using namespace CliRun;

// Joins the name to the data folder set at build time, whether or not such a file exists.
// unreadableInputs() relies on that.
QString fixture(const char *name)
{
    return QStringLiteral(QUORVEL_CLI_DATA "/") + QLatin1String(name);
}

// This message lies with the examples and has LF line ends. Its copy with CRLF is the fixture
// sample-crlf.eml.
QString sample()
{
    return QStringLiteral(QUORVEL_EXAMPLES_DIR "/sample.eml");
}

// A file that cannot be opened gives the same empty result as an empty one. Where the difference
// matters, a test has to look at the folder's entries too.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

// Opening for writing empties a file that is already there. The result is true only when all bytes
// were taken, so tests wrap the call in QVERIFY and do not go on with a short file.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Lists hidden files as well, and through QDir::System also links whose target does not exist. A
// stray file of any such kind therefore shows up in a comparison.
QStringList sortedEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// split() leaves an empty piece after the last LF, and only that one is dropped. Empty lines
// within the output stay in the list, and empty output gives an empty list.
QList<QByteArray> outputLines(const QByteArray &out)
{
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// What tree prints for the sample, shared by three runs: from the LF file, from its CRLF copy and
// from standard input. The sizes are the same for all, so a CRLF counts as one byte. size is the
// part as encoded and decoded what is left after that: 70 bytes of image need 96 base64
// characters, and line ends make it 98. The literals are split after \x9f because the "e" would be
// read as another hex digit.
const QByteArray SampleTree = "From: J\xc3\xb6rg M\xc3\xbcller <joerg@example.org>\n"
                              "To: Ana Silva <ana@example.net>, bob@example.com\n"
                              "Subject: Gr\xc3\xbc\xc3\x9f"
                              "e aus K\xc3\xb6ln \xe2\x80\x93 Fotos\n"
                              "Date: Tue, 14 May 2024 09:30:00 +0200\n"
                              "\n"
                              "root multipart/mixed parts=2\n"
                              "  1 multipart/alternative parts=2\n"
                              "    1.1 text/plain charset=UTF-8 encoding=quoted-printable size=89 decoded=69\n"
                              "    1.2 text/html charset=UTF-8 encoding=quoted-printable size=134 decoded=112\n"
                              "  2 image/png encoding=base64 disposition=attachment filename=\"dom.png\" size=98 decoded=70\n";

} // namespace

// Each test starts the binary as a process of its own and judges it by standard output, standard
// error, exit status and files on disk. Tests that write do so in a QTemporaryDir, which is
// removed at the end, and the fixtures are only read, so no test depends on another.
class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpOfEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        // A new command has to be added to this list, and to the like one in
        // cli_scripting_test.cpp, or its help goes unchecked.
        for (const char *command : { "tree", "headers", "text", "extract", "json", "roundtrip", "scan" }) {
            QTest::newRow(command) << QString::fromLatin1(command);
        }
    }
    void helpOfEveryCommand()
    {
        QFETCH(QString, command);
        const Run tool = quorvel({ QStringLiteral("--help") });
        QCOMPARE(tool.exitCode, 0);
        // The line end and two spaces before the name, and the space after it, make sure the
        // command has its own entry in the list and is not just mentioned in some sentence.
        QVERIFY(tool.out.contains("\n  " + command.toLatin1() + ' '));
        const Run help = quorvel({ command, QStringLiteral("--help") });
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: quorvel " + command.toLatin1() + " [options] FILE...\n"));
        QVERIFY(help.out.contains("--jobs"));
        QVERIFY(help.out.contains("Exit status"));
        QVERIFY(help.err.isEmpty());
    }

    // Most rows add a readable file, so that the argument under test is the one thing wrong. Zero
    // jobs is refused like a word, since no work could be done with none.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no command") << QStringList() << QByteArray("no command given");
        QTest::newRow("unknown command") << QStringList { QStringLiteral("frobnicate"), sample() }
                                         << QByteArray("unknown command 'frobnicate'");
        QTest::newRow("no input") << QStringList { QStringLiteral("tree") } << QByteArray("no input given");
        QTest::newRow("unknown option") << QStringList { QStringLiteral("tree"), QStringLiteral("--frob"), sample() }
                                        << QByteArray("unknown option '--frob'");
        QTest::newRow("jobs zero") << QStringList { QStringLiteral("tree"), QStringLiteral("--jobs"),
            QStringLiteral("0"), sample() }
                                   << QByteArray("--jobs needs a number");
        QTest::newRow("jobs not a number")
            << QStringList { QStringLiteral("tree"), QStringLiteral("-j"), QStringLiteral("many"), sample() }
            << QByteArray("--jobs needs a number");
        // extract never falls back on the current folder: without a place to write to it stops.
        QTest::newRow("extract without folder")
            << QStringList { QStringLiteral("extract"), sample() } << QByteArray("-o DIR");
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const Run run = quorvel(arguments);
        // Status 2 is kept for a wrong command line, apart from 1 for an input that failed. The
        // empty output shows that nothing was processed before the error.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.err.contains("--help"));
        QVERIFY(run.out.isEmpty());
    }

    void unreadableInputs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("message");
        // The system's own reason follows the path, so a missing file can be told from one without
        // read permission.
        QTest::newRow("missing file") << fixture("no-such-file.eml")
                                      << QByteArray("cannot open '" + fixture("no-such-file.eml").toUtf8()
                                             + "': No such file or directory");
        // The data folder exists and can be opened, but it is not laid out as a maildir, and that
        // gets a message of its own.
        QTest::newRow("folder that is no maildir")
            << QStringLiteral(QUORVEL_CLI_DATA) << QByteArray("is a folder but not a maildir");
    }
    void unreadableInputs()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, message);
        const Run run = quorvel({ QStringLiteral("tree"), path });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    // The bad input comes first, so output from the second shows that the batch went on. The
    // status still tells of the failure at the end.
    void failedInputDoesNotStopTheBatch()
    {
        const Run run = quorvel({ QStringLiteral("headers"), fixture("no-such-file.eml"), sample() });
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("cannot open"));
        // The label is there because two inputs were named, although only one could be read. It
        // has no number, as the file holds a single message.
        QVERIFY(run.out.startsWith("==> " + sample().toUtf8() + " <==\n"));
        QVERIFY(run.out.contains("Subject: Gr\xc3\xbc\xc3\x9f"));
    }

    // Both rows must give the same bytes, so the kind of line end in the file does not show in the
    // tree.
    void treeOfSample_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("LF") << sample();
        QTest::newRow("CRLF") << fixture("sample-crlf.eml");
    }
    void treeOfSample()
    {
        QFETCH(QString, path);
        const Run run = quorvel({ QStringLiteral("tree"), path });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, SampleTree);
        QVERIFY(run.err.isEmpty());
    }

    // A single message on standard input gets no label, so the output equals that for the file.
    void treeFromStandardInput()
    {
        const Run run = quorvel({ QStringLiteral("tree"), QStringLiteral("-") }, readFile(fixture("sample-crlf.eml")));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, SampleTree);
    }

    // --warnings puts what was malformed under each node; without it the
    // output is the plain tree.
    void treeWarnings()
    {
        // Warnings stand directly under the node they belong to, indented like its children, each
        // with its code, an offset and the item it is about. The leaves have none and look as they
        // do in the plain tree.
        const Run run = quorvel({ QStringLiteral("tree"), QStringLiteral("--warnings"), fixture("unclosed-8bit.eml") });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
            QByteArray("From: A <a@example.org>\n"
                       "Subject: Gr\xc3\xbc\xc3\x9f"
                       "e\n"
                       "\n"
                       "root multipart/mixed parts=2\n"
                       "  warning: 8bit-header offset=35 item=\"Subject\"\n"
                       "  warning: unclosed-multipart offset=118 item=\"b\"\n"
                       "  1 text/plain size=5 decoded=5\n"
                       "  2 text/plain size=21 decoded=21\n"));
        const Run plain = quorvel({ QStringLiteral("tree"), fixture("unclosed-8bit.eml") });
        QVERIFY(!plain.out.contains("warning"));
    }

    // The JSON form names its schema first and puts message before source.
    void jsonWarningsAndKeyOrder()
    {
        const Run run = quorvel({ QStringLiteral("json"), fixture("unclosed-8bit.eml") });
        QCOMPARE(run.exitCode, 0);
        // The order of keys can be checked only in the bytes, because a QJsonObject does not keep
        // the order of the text it was read from.
        QVERIFY(run.out.startsWith("{\n    \"schema\": 1,\n    \"message\": {\n        \"address\": \"\",\n"));
        // Were "source" not there, indexOf() would give -1 and the check would fail too.
        QVERIFY(run.out.indexOf("\n    \"source\": ") > run.out.indexOf("\n    \"message\": "));
        const QJsonObject root = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("message")).toObject();
        const QJsonArray warnings = root.value(QStringLiteral("warnings")).toArray();
        // The same two warnings that tree --warnings shows for this file, in the same order, so
        // the second is the unclosed multipart.
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings.at(1).toObject().value(QStringLiteral("code")).toString(), QStringLiteral("unclosed-multipart"));
        QCOMPARE(root.value(QStringLiteral("from")).toArray().at(0).toObject().value(QStringLiteral("address")).toString(),
            QStringLiteral("a@example.org"));
    }

    void treeEscapesControlCharacters()
    {
        const Run run = quorvel({ QStringLiteral("tree"), fixture("hostile-names.eml") });
        QCOMPARE(run.exitCode, 0);
        // A NUL, an ESC and a line feed in a name are spelled out. Left as they are, the line feed
        // would break the tree's line in two and the ESC would color the terminal.
        QVERIFY(run.out.contains("filename=\"evil\\x00name\\x1b[31m\\x0a.txt\""));
        QVERIFY(run.out.contains("filename=\"invoice\\u{202e}fdp.exe\""));
        // A backslash is doubled, so that one in a name cannot be confused with the start of an
        // escape.
        QVERIFY(run.out.contains("filename=\"a/b\\\\c\""));
        QVERIFY(!run.out.contains('\x1b'));
    }

    void headersDecodedAndRaw()
    {
        const Run decoded = quorvel({ QStringLiteral("headers"), sample() });
        QCOMPARE(decoded.exitCode, 0);
        const QList<QByteArray> lines = outputLines(decoded.out);
        // Seven fields give seven lines: a folded field would have been joined into one.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), QByteArray("From: J\xc3\xb6rg M\xc3\xbcller <joerg@example.org>"));
        QCOMPARE(lines.at(2),
            QByteArray("Subject: Gr\xc3\xbc\xc3\x9f"
                       "e aus K\xc3\xb6ln \xe2\x80\x93 Fotos"));
        QCOMPARE(lines.at(3), QByteArray("Date: Tue, 14 May 2024 09:30:00 +0200"));
        QCOMPARE(lines.at(4), QByteArray("Message-ID: <sample.1@example.org>"));

        const Run raw = quorvel({ QStringLiteral("headers"), QStringLiteral("--raw"), sample() });
        QCOMPARE(raw.exitCode, 0);
        const QByteArray message = readFile(sample());
        // The head ends at the first empty line. Adding 1 to the position of the two LFs keeps the
        // one that ends the last field and leaves out the empty line itself.
        QCOMPARE(raw.out, message.left(message.indexOf("\n\n") + 1));
    }

    void headersLeaveOutWhatTheLibraryAdded()
    {
        // parse() gives a message without Content-Type one; it is not a
        // field of the message.
        const Run run = quorvel({ QStringLiteral("headers"), fixture("latin1-header.eml") });
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains("Content-Type"));
        // Three fields are in the file and three lines come out, so no other default was added
        // either.
        QCOMPARE(outputLines(run.out).size(), 3);
    }

    // headers reads the head alone: what the body holds (or lacks) does not
    // change the fields shown, as a parse of the body would for a multipart
    // without parts or a text body with uuencoded files.
    void headersShowTheFieldsAsWritten_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("multipart without parts")
            << QByteArray("Content-Type: multipart/mixed; boundary=ab\n\nno parts here\n")
            << QByteArray("Content-Type: multipart/mixed; boundary=ab\n");
        // C3 B6, E2 82 AC and F0 9F 98 80 take two, three and four bytes. The last lies beyond
        // U+FFFF and needs two units in a QString, so it shows whether such a pair survives the
        // way back to UTF-8.
        QTest::newRow("UTF-8 of two, three and four bytes")
            << QByteArray("Subject: =?UTF-8?Q?=C3=B6=E2=82=AC=F0=9F=98=80?=\n\n")
            << QByteArray("Subject: \xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80\n");
        // The fields are written with LF although the message uses CRLF.
        QTest::newRow("CRLF head, body never converted")
            << QByteArray("Subject: s\r\nContent-Type: text/plain\r\n\r\nbody\r\n")
            << QByteArray("Subject: s\nContent-Type: text/plain\n");
    }
    void headersShowTheFieldsAsWritten()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, field);
        const Run run = quorvel({ QStringLiteral("headers"), QStringLiteral("-") }, message);
        QCOMPARE(run.exitCode, 0);
        // Compared whole, so a field too many fails the test as surely as one that is changed.
        QCOMPARE(run.out, field);
    }

    // headers reads a maildir file in pieces up to the end of its head; the
    // empty line may straddle two pieces, LF or CRLF.
    void headersOfMaildirReadsWholeHeads_data()
    {
        QTest::addColumn<int>("headSize");
        QTest::addColumn<QByteArray>("lineEnd");
        // Four sizes lie around 65536, so that the empty line ends before, at or after that mark.
        // The fifth, 200000, runs past three such marks.
        for (const int size : { 65534, 65535, 65536, 65537, 200000 }) {
            QTest::newRow(qPrintable(QStringLiteral("LF head of %1").arg(size))) << size << QByteArray("\n");
            QTest::newRow(qPrintable(QStringLiteral("CRLF head of %1").arg(size))) << size << QByteArray("\r\n");
        }
    }
    void headersOfMaildirReadsWholeHeads()
    {
        QFETCH(int, headSize);
        QFETCH(QByteArray, lineEnd);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // The folder has new/ alone, with no cur/ beside it, and is still read as a maildir.
        QVERIFY(QDir(temp.path()).mkpath(QStringLiteral("new")));
        QByteArray message = "Subject: first" + lineEnd + "X-Long: ";
        // Filling stops two line ends short, and those two then bring the head to headSize
        // exactly. With CRLF and 65537 the filling ends at 65533, so the last LF is byte 65536,
        // counted from 0, and falls just past the mark.
        while (message.size() < headSize - 2 * lineEnd.size()) {
            message += 'v';
        }
        // The body begins with what looks like a field. If the end of the head were missed, it
        // would appear in the output and the last check would catch it.
        message += lineEnd + lineEnd + "Subject: in the body" + lineEnd;
        QVERIFY(writeFile(temp.filePath(QStringLiteral("new/1.host")), message));
        for (const char *option : { "--raw", "--jobs=2" }) {
            const Run fromMaildir = quorvel({ QStringLiteral("headers"), QLatin1String(option), temp.path() });
            const Run whole = quorvel({ QStringLiteral("headers"), QLatin1String(option), QStringLiteral("-") }, message);
            QCOMPARE(fromMaildir.exitCode, 0);
            // The maildir run has a label before the head and an empty line after it, which the
            // run on standard input lacks. So the end is compared, with one more LF.
            QVERIFY(fromMaildir.out.endsWith(whole.out + '\n'));
            QVERIFY(!fromMaildir.out.contains("in the body"));
        }
    }

    // --raw writes the head as parsing the whole message keeps it, also
    // where it ends without a line end or is empty.
    void headersRawKeepsTheHead_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("head");
        // No line end is added: the output stops where the message does.
        QTest::newRow("head without final LF") << QByteArray("Subject: x") << QByteArray("Subject: x");
        // A lone CR is no line end: it is escaped as any control character.
        QTest::newRow("head ending in CR") << QByteArray("Subject: x\r") << QByteArray("Subject: x\\x0d");
        // The message starts with the empty line, so there is no field and nothing is written, not
        // even an LF.
        QTest::newRow("empty head") << QByteArray("\nbody\n") << QByteArray();
        QTest::newRow("CRLF head and body") << QByteArray("Subject: x\r\n\r\nb\r\n") << QByteArray("Subject: x\n");
    }
    void headersRawKeepsTheHead()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, head);
        const Run run = quorvel({ QStringLiteral("headers"), QStringLiteral("--raw"), QStringLiteral("-") }, message);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, head);
    }

    void textOfSample_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("expected");
        // Without an option the text/plain alternative is taken, and --html takes the other. Both
        // are decoded from quoted-printable, so no =C3 or soft line break is left.
        QTest::newRow("plain") << QStringList()
                               << QByteArray("Hallo Ana,\n\nanbei ein kleines Bild aus K\xc3\xb6ln. Sch\xc3\xb6ne "
                                             "Gr\xc3\xbc\xc3\x9f"
                                             "e!\n\nJ\xc3\xb6rg\n");
        QTest::newRow("html") << QStringList { QStringLiteral("--html") }
                              << QByteArray("<html><body><p>Hallo Ana,</p><p>anbei ein kleines Bild aus K\xc3\xb6ln. "
                                            "Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
                                            "e!</p><p>J\xc3\xb6rg</p></body></html>\n");
    }
    void textOfSample()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, expected);
        const Run run = quorvel(QStringList { QStringLiteral("text") } + options + QStringList { sample() });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expected);
    }

    void textWithoutTextPart()
    {
        const Run run = quorvel({ QStringLiteral("text"), fixture("image-only.eml") });
        QCOMPARE(run.exitCode, 3); // its own status: the file was read

        // The notice goes to standard error alone, so a script that reads the text from a pipe
        // gets nothing rather than a sentence about it.
        QVERIFY(run.err.contains("no text part"));
        QVERIFY(run.out.isEmpty());
    }

    void extractHostileNames()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString out = temp.filePath(QStringLiteral("out"));
        const Run run = quorvel({ QStringLiteral("extract"), fixture("hostile-names.eml"), QStringLiteral("-o"), out });
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.isEmpty());

        // A name may have 255 bytes on common file systems. The cut is made before the ending, so
        // .txt survives: 125 letters of two bytes and 4 more make 254, and a 126th letter would
        // make 256.
        const QByteArray longName = QByteArray("\xc3\xa9").repeated(125) + ".txt";
        QCOMPARE(longName.size(), 254); // 255 would cut an é in two
        const QList<QByteArray> expected { "passwd", "c", "evilname[31m.txt", "part-5.bin", longName, "part-7.png",
            "invoicefdp.exe", "dup.txt", "dup-1.txt", "part-11.bin" };
        QCOMPARE(outputLines(run.out), expected);

        // The names printed must be the names on disk, so the same list is used again. It is
        // sorted because sortedEntries() gives the folder by name and not in the order of writing.
        QStringList files;
        for (const QByteArray &name : expected) {
            files.append(QString::fromUtf8(name));
        }
        files.sort();
        QCOMPARE(sortedEntries(out), files);
        // Nothing was written beside the folder.
        QCOMPARE(sortedEntries(temp.path()), QStringList { QStringLiteral("out") });
        // The contents show that each renamed file holds the data of its own part and that the two
        // with one name were not mixed up.
        QCOMPARE(readFile(out + QStringLiteral("/passwd")), QByteArray("passwd-data"));
        QCOMPARE(readFile(out + QStringLiteral("/c")), QByteArray("backslash-data"));
        QCOMPARE(readFile(out + QStringLiteral("/dup.txt")), QByteArray("dup-one"));
        QCOMPARE(readFile(out + QStringLiteral("/dup-1.txt")), QByteArray("dup-two"));
        QVERIFY(readFile(out + QStringLiteral("/part-7.png")).startsWith("\x89PNG"));
    }

    // The names that hostile-names.eml leads to are taken beforehand, by links and by a file. A
    // taken name must make the tool try the next one, whatever it is that holds the name.
    void extractNeverFollowsLinksOrOverwrites()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString out = temp.filePath(QStringLiteral("out"));
        const QString outside = temp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(writeFile(outside + QStringLiteral("/target"), "precious"));
        // A link to a file outside, a dangling link outside, and a file.
        QVERIFY(QFile::link(outside + QStringLiteral("/target"), out + QStringLiteral("/passwd")));
        // This link points to nothing. A plain test for existence follows links and would call the
        // name free, and opening it for writing would then create the file outside the folder.
        QVERIFY(QFile::link(outside + QStringLiteral("/created"), out + QStringLiteral("/c")));
        QVERIFY(writeFile(out + QStringLiteral("/dup.txt"), "already here"));

        const Run run = quorvel({ QStringLiteral("extract"), QStringLiteral("-o"), out, fixture("hostile-names.eml") });
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> lines = outputLines(run.out);
        // The number goes before the ending, or to the end of a name without one. dup.txt is held
        // by the old file, so the two parts of that name become dup-1.txt and dup-2.txt.
        QVERIFY(lines.contains("passwd-1"));
        QVERIFY(lines.contains("c-1"));
        QVERIFY(lines.contains("dup-1.txt"));
        QVERIFY(lines.contains("dup-2.txt"));

        // Neither the target of the first link nor the folder around it has changed, and the
        // second link has brought no file into being.
        QCOMPARE(readFile(outside + QStringLiteral("/target")), QByteArray("precious"));
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/created")));
        QCOMPARE(sortedEntries(outside), QStringList { QStringLiteral("target") });
        // The link is still a link: it was not removed to make room for the part.
        QVERIFY(QFileInfo(out + QStringLiteral("/passwd")).isSymLink());
        QCOMPARE(readFile(out + QStringLiteral("/passwd-1")), QByteArray("passwd-data"));
        QCOMPARE(readFile(out + QStringLiteral("/dup.txt")), QByteArray("already here"));
        QCOMPARE(readFile(out + QStringLiteral("/dup-1.txt")), QByteArray("dup-one"));
        QCOMPARE(readFile(out + QStringLiteral("/dup-2.txt")), QByteArray("dup-two"));
    }

    // Here the folder itself is the link. It is refused as a whole, even though it leads to a real
    // folder that could be written to, and that folder stays empty.
    void extractRefusesLinkedFolder()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString real = temp.filePath(QStringLiteral("real"));
        const QString link = temp.filePath(QStringLiteral("link"));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, link));
        const Run run = quorvel({ QStringLiteral("extract"), QStringLiteral("-o"), link, sample() });
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("cannot open the folder"));
        QVERIFY(sortedEntries(real).isEmpty());
    }

    // A row names a message, the file it should give and a fixture with the expected bytes.
    // Neither form is a MIME attachment by itself: the data stands in the text of a message
    // between marker lines.
    void extractUuencodeAndYenc_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("uuencode") << fixture("uuencode.eml") << QStringLiteral("hello.bin")
                                  << fixture("uuencode-body.bin");
        QTest::newRow("yEnc") << fixture("yenc.eml") << QStringLiteral("y.bin") << fixture("yenc-body.bin");
    }
    void extractUuencodeAndYenc()
    {
        QFETCH(QString, message);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // The option comes after the input here and before it in other tests. Both orders are
        // accepted.
        const Run run = quorvel({ QStringLiteral("extract"), message, QStringLiteral("-o"), temp.path() });
        QCOMPARE(run.exitCode, 0);
        // The comparison is exact, so the text around the data was not written out as a second
        // file.
        QCOMPARE(run.out, name.toUtf8() + '\n');
        QCOMPARE(readFile(temp.filePath(name)), readFile(expected));
    }

    void jsonOfSample()
    {
        const Run run = quorvel({ QStringLiteral("json"), sample() });
        QCOMPARE(run.exitCode, 0);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
        // Checked first, since a failed parse gives an empty document, and every lookup in one
        // returns an empty value without a complaint.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document.object().value(QStringLiteral("source")).toString(), sample());
        const QJsonObject root = document.object().value(QStringLiteral("message")).toObject();
        // The address of the root is the empty string, which --part also takes.
        QCOMPARE(root.value(QStringLiteral("address")).toString(), QString());
        QCOMPARE(root.value(QStringLiteral("mimeType")).toString(), QStringLiteral("multipart/mixed"));
        QCOMPARE(root.value(QStringLiteral("parameters")).toObject().value(QStringLiteral("boundary")).toString(),
            QStringLiteral("outer-boundary"));
        // headers is an array and not an object, because the order of fields matters and a name
        // may occur more than once. Subject is the third field of the sample.
        const QJsonObject subject = root.value(QStringLiteral("headers")).toArray().at(2).toObject();
        QCOMPARE(subject.value(QStringLiteral("name")).toString(), QStringLiteral("Subject"));
        // raw holds the field as written, with its name but without the line end. decoded holds
        // the value alone.
        QCOMPARE(subject.value(QStringLiteral("raw")).toString(),
            QStringLiteral("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln_=E2=80=93_Fotos?="));
        QCOMPARE(subject.value(QStringLiteral("decoded")).toString(),
            QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                              "e aus K\xc3\xb6ln \xe2\x80\x93 Fotos"));

        const QJsonArray parts = root.value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 2);
        // Part 1.1 is reached as the first child of the first child: the nesting of the arrays
        // follows the addresses.
        const QJsonObject plain = parts.at(0).toObject().value(QStringLiteral("parts")).toArray().at(0).toObject();
        QCOMPARE(plain.value(QStringLiteral("address")).toString(), QStringLiteral("1.1"));
        QCOMPARE(plain.value(QStringLiteral("transferEncoding")).toString(), QStringLiteral("quoted-printable"));
        QVERIFY(plain.value(QStringLiteral("text")).toString().contains(QString::fromUtf8("K\xc3\xb6ln")));
        const QJsonObject image = parts.at(1).toObject();
        QCOMPARE(image.value(QStringLiteral("address")).toString(), QStringLiteral("2"));
        QCOMPARE(image.value(QStringLiteral("fileName")).toString(), QStringLiteral("dom.png"));
        QCOMPARE(image.value(QStringLiteral("disposition")).toString(), QStringLiteral("attachment"));
        QCOMPARE(image.value(QStringLiteral("decodedSize")).toInt(), 70);
        // Only text parts carry a text key. For the image its size must do.
        QVERIFY(!image.contains(QStringLiteral("text")));
    }

    void jsonKeepsBytesThatAreNotUtf8()
    {
        const Run run = quorvel({ QStringLiteral("json"), fixture("latin1-header.eml") });
        QCOMPARE(run.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("message")).toObject();
        const QJsonArray headers = root.value(QStringLiteral("headers")).toArray();
        const QJsonValue raw = headers.at(1).toObject().value(QStringLiteral("raw"));
        // FC and DF are not UTF-8, so a JSON string could not hold them unchanged. The field is
        // given as an object with the bytes in base64, and a reader has to look at the kind of
        // value first.
        QVERIFY(raw.isObject());
        QCOMPARE(QByteArray::fromBase64(raw.toObject().value(QStringLiteral("base64")).toString().toLatin1()),
            QByteArray("Subject: Gr\xfc\xdf"
                       "e"));
        // The Content-Type that parse() added has no raw form.
        QVERIFY(headers.last().toObject().value(QStringLiteral("raw")).isNull());
    }

    // The rows cover both kinds of line end, odd file names and an mbox of several messages. Each
    // must be written back byte for byte.
    void roundtripUnchanged_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("sample LF") << sample();
        QTest::newRow("sample CRLF") << fixture("sample-crlf.eml");
        QTest::newRow("hostile names") << fixture("hostile-names.eml");
        QTest::newRow("mbox") << fixture("three-messages.mbox");
    }
    void roundtripUnchanged()
    {
        QFETCH(QString, path);
        const Run run = quorvel({ QStringLiteral("roundtrip"), path });
        QCOMPARE(run.exitCode, 0);
        // Success is silent, so a script may go by the status or by the output.
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, QByteArray());
    }

    void roundtripReportsFirstDifference()
    {
        // The missing closing delimiter is written, so the output is not the
        // input; a uuencoded file is written back as it was read.
        QCOMPARE(quorvel({ QStringLiteral("roundtrip"), fixture("uuencode.eml") }).exitCode, 0);
        const Run run = quorvel({ QStringLiteral("roundtrip"), fixture("unclosed-multipart.eml") });
        QCOMPARE(run.exitCode, 1);
        const QList<QByteArray> lines = outputLines(run.out);
        // One difference takes three lines: where it is, by offset and line, and then the two
        // texts at that place.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).startsWith(fixture("unclosed-multipart.eml").toUtf8() + ": differs at offset "));
        QVERIFY(lines.at(0).contains(", line "));
        QVERIFY(lines.at(1).startsWith("  input:  "));
        QVERIFY(lines.at(2).startsWith("  output: "));
    }

    // Eight jobs are more than the three messages, so some have nothing to do. The result must not
    // depend on that, nor on the line ends of the file.
    void mboxInInputOrder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("jobs");
        QTest::newRow("LF one job") << fixture("three-messages.mbox") << QStringLiteral("1");
        QTest::newRow("LF eight jobs") << fixture("three-messages.mbox") << QStringLiteral("8");
        QTest::newRow("CRLF eight jobs") << fixture("three-messages-crlf.mbox") << QStringLiteral("8");
    }
    void mboxInInputOrder()
    {
        QFETCH(QString, path);
        QFETCH(QString, jobs);
        const Run run = quorvel({ QStringLiteral("headers"), QStringLiteral("--jobs"), jobs, path });
        QCOMPARE(run.exitCode, 0);
        const QByteArray label = path.toUtf8();
        // Each message ends with an empty line, the last one too. The numbers after the colon
        // count from 1.
        const QByteArray expected = "==> " + label
            + ":1 <==\nFrom: one@example.org\nSubject: first\n\n"
              "==> "
            + label
            + ":2 <==\nFrom: two@example.org\nSubject: zw\xc3\xb6lf\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=x\n\n"
              "==> "
            + label + ":3 <==\nFrom: three@example.org\nSubject: third\n\n";
        QCOMPARE(run.out, expected);
        // Not a terminal: no progress.
        QCOMPARE(run.err, QByteArray());
    }

    // With several jobs, a message whose JSON is many times its size waits
    // for its turn in a temporary file that leaves nothing behind, or in
    // memory where no such file can be made: the output is that of one job
    // either way, streamed as the tree is walked.
    void largeOutputInOrder_data()
    {
        QTest::addColumn<bool>("temporaryFolder");
        QTest::newRow("temporary file") << true;
        QTest::newRow("no temporary folder") << false;
    }
    void largeOutputInOrder()
    {
        QFETCH(bool, temporaryFolder);
        // 40,000 empty parts of 5 bytes, split into 20,000 (one part per 10
        // bytes): some 8 MB of JSON from 200 KB.
        const QByteArray big = "From: big@example.org\nContent-Type: multipart/mixed; boundary=b\n\n"
            + QByteArray("--b\n\n").repeated(40000) + "--b--\n";
        // Only the second of four messages is big. With several jobs the third and fourth can be
        // done long before it and must wait for it.
        QByteArray mbox;
        for (int i = 0; i < 4; ++i) {
            mbox += "From x\n" + (i == 1 ? big : "Subject: small " + QByteArray::number(i) + "\n\nhi\n");
        }
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // TMPDIR tells the tool where to put temporary files. In the second row it names a folder
        // that does not exist, so none can be made there.
        environment.insert(
            QStringLiteral("TMPDIR"), temporaryFolder ? temp.path() : temp.filePath(QStringLiteral("missing")));
        // The tests' usual helper takes no environment, so the process is set up by hand. The
        // channel has to be closed after writing, or the tool would wait for more input.
        auto run = [&](const QString &jobs) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(QUORVEL_CLI_BINARY),
                { QStringLiteral("json"), QStringLiteral("--jobs"), jobs, QStringLiteral("-") });
            process.waitForStarted();
            process.write(mbox);
            process.closeWriteChannel();
            return finished(process);
        };
        const Run serial = run(QStringLiteral("1"));
        QCOMPARE(serial.exitCode, 0);
        const QList<QByteArray> lines = outputLines(serial.out);
        // In a batch each message is one line of JSON, unlike the indented form for a single one.
        // That is what lets a line be parsed by itself below.
        QCOMPARE(lines.size(), 4);
        QJsonParseError error;
        const QJsonObject message
            = QJsonDocument::fromJson(lines.at(1), &error).object().value(QStringLiteral("message")).toObject();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // 40,000 children do not fit under one node by the limit of one part for each 10 bytes.
        // 200 KB allow about 20,000, and the rest of the parts are not listed.
        QCOMPARE(message.value(QStringLiteral("parts")).toArray().size(), 20000);
        QVERIFY(lines.at(1).size() > (4 << 20)); // more than a worker holds in memory
        const Run parallel = run(QStringLiteral("3"));
        QCOMPARE(parallel.exitCode, 0);
        QCOMPARE(parallel.err, QByteArray());
        QVERIFY(parallel.out == serial.out);
        // The folder must be empty in both rows: in the first the temporary file is gone again,
        // and in the second the missing folder was not created.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void mboxKeepsQuotedFromLines()
    {
        // The line comes out with its > still in front: the quoting of an mbox is not undone,
        // which also lets roundtrip give the same bytes back.
        const Run run = quorvel({ QStringLiteral("text"), fixture("three-messages.mbox") });
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("first body\n>From the start\n"));
        QVERIFY(run.out.contains("second body\n"));
    }

    void mboxFromStandardInput()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Only the second message has a file to extract, so only that one gets a label. Its folder
        // is named stdin-2, as "-" would make a poor name and the number keeps the files of
        // different messages apart.
        const Run run = quorvel({ QStringLiteral("extract"), QStringLiteral("-"), QStringLiteral("-o"), temp.path() },
            readFile(fixture("three-messages-crlf.mbox")));
        QCOMPARE(run.exitCode, 0);
        // A batch puts each message's files into a folder of its own.
        QCOMPARE(run.out, QByteArray("==> -:2 <==\nstdin-2/pic.png\n"));
        QVERIFY(readFile(temp.filePath(QStringLiteral("stdin-2/pic.png"))).startsWith("\x89PNG"));
        const Run tree
            = quorvel({ QStringLiteral("tree"), QStringLiteral("-") }, readFile(fixture("three-messages.mbox")));
        QCOMPARE(tree.exitCode, 0);
        QVERIFY(tree.out.startsWith("==> -:1 <==\n"));
        QVERIFY(tree.out.contains("==> -:3 <==\n"));
    }

    void mboxSeparatorAcrossReads_data()
    {
        // The separator's LF at offsets around the 1 MiB and 2 MiB marks at
        // which the mbox is read in pieces.
        QTest::addColumn<int>("lfOffset");
        for (int mark : { 1 << 20, 2 << 20 }) {
            // Ten offsets at each of two marks make 20 rows. With delta -1 the LF is the last byte
            // before the mark and "From " starts right after it, and with -3 the mark splits the
            // word itself.
            for (int delta = -7; delta <= 2; ++delta) {
                QTest::addRow("%d%+d", mark, delta) << mark + delta;
            }
        }
    }
    void mboxSeparatorAcrossReads()
    {
        QFETCH(int, lfOffset);
        const QByteArray separator = "From a@b Mon Jan  1 00:00:00 2024\n";
        const QByteArray head = "Subject: first\n\n";
        QByteArray mbox = separator + head;
        // Filling up to lfOffset puts the LF that follows at exactly that offset. The separator
        // and the head take 50 bytes together, so the first body is lfOffset - 50 letters and the
        // LF.
        mbox += QByteArray(lfOffset - mbox.size(), 'x');
        mbox += '\n';
        // The size of the first message leaves out its separator line. Less the head's 16 bytes it
        // is what tree must show: 1048527 for an LF at 1048576. One byte lost or doubled at the
        // mark would change it.
        const qsizetype firstSize = mbox.size() - separator.size();
        mbox += separator + "Subject: second\n\nbody\n";
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString path = temp.filePath(QStringLiteral("edge.mbox"));
        QVERIFY(writeFile(path, mbox));
        const Run run = quorvel({ QStringLiteral("tree"), path });
        QCOMPARE(run.exitCode, 0);
        const QByteArray label = path.toUtf8();
        QCOMPARE(run.out,
            "==> " + label + ":1 <==\nSubject: first\n\nroot text/plain charset=us-ascii size="
                + QByteArray::number(firstSize - head.size()) + " decoded=" + QByteArray::number(firstSize - head.size())
                + "\n\n==> " + label + ":2 <==\nSubject: second\n\nroot text/plain charset=us-ascii size=5 decoded=5\n\n");
    }

    void emptyMessagesBetweenSeparatorsAreSkipped()
    {
        // From a is followed at once by From b, and From c by the end of the input, so neither has
        // a message. They take no number either: the one message is :1.
        const QByteArray mbox = "From a\nFrom b\nSubject: only\n\nx\nFrom c\n";
        const Run run = quorvel({ QStringLiteral("headers"), QStringLiteral("-") }, mbox);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("==> -:1 <==\nSubject: only\n\n"));
    }

    void maildir()
    {
        const Run run = quorvel({ QStringLiteral("headers"), fixture("maildir") });
        QCOMPARE(run.exitCode, 0);
        const QByteArray base = fixture("maildir").toUtf8();
        QCOMPARE(run.out,
            "==> " + base
                + "/cur/1000.a:2,S <==\nFrom: cur@example.org\nSubject: in cur\n\n"
                  "==> "
                + base + "/new/2000.b <==\nFrom: new@example.org\nSubject: in new\n\n");
    }

    void bigMboxInLinearTime()
    {
        // 100,000 messages: quadratic splitting, ordering or output would
        // take hours here.
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString path = temp.filePath(QStringLiteral("big.mbox"));
        QByteArray mbox;
        constexpr int count = 100000;
        for (int i = 1; i <= count; ++i) {
            const QByteArray n = QByteArray::number(i);
            // Each message has its own number in three places, so one that is lost, doubled or
            // mixed with its neighbor can be found in the output.
            mbox += "From sender@example.org Mon Jan  1 00:00:00 2024\nFrom: s" + n + "@example.org\nSubject: message "
                + n + "\n\nbody " + n + "\n\n";
        }
        QVERIFY(writeFile(path, mbox));
        const Run run = quorvel({ QStringLiteral("tree"), QStringLiteral("-j4"), path });
        QCOMPARE(run.exitCode, 0);
        // Each label but the first has a line end in front of it, hence one less than the number
        // of messages.
        QCOMPARE(run.out.count("\n==> "), count - 1);
        QVERIFY(run.out.contains("==> " + path.toUtf8() + ":100000 <==\nFrom: s100000@example.org\n"));
        // Output is in input order.
        const qsizetype first = run.out.indexOf(":50000 <==");
        // indexOf() gives -1 for a label that is not there, and the check then fails for either of
        // the two.
        QVERIFY(first > 0 && first < run.out.indexOf(":50001 <=="));
        const Run roundtrip = quorvel({ QStringLiteral("roundtrip"), path });
        QCOMPARE(roundtrip.exitCode, 0);
        QVERIFY(roundtrip.out.isEmpty());
    }

    // An mbox file is mapped and cut into byte ranges of 1 MiB, and its
    // messages are numbered from the ranges' counts, with one job or four;
    // standard input is read in one stream. The output must not tell them
    // apart, wherever the messages fall.
    void jobsDoNotChangeTheOutput_data()
    {
        QTest::addColumn<QByteArray>("mbox");
        QTest::addColumn<int>("exitCode");
        const QByteArray from = "From a@b Mon Jan  1 00:00:00 2024\n";
        QByteArray many;
        // The loop runs until there are more than 3 MiB, so the messages lie in at least four
        // ranges. The bodies grow from 0 to 2999 bytes and start again, so the range edges fall in
        // different places of a message.
        for (int i = 0; many.size() < 3 * (1 << 20); ++i) {
            const QByteArray n = QByteArray::number(i);
            many += from + "Subject: " + n + "\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\n"
                + QByteArray(i % 3000, 'x') + "\n--b--\n\n";
        }
        QTest::newRow("many messages across ranges") << many << 0;
        // Only the second separator is followed by a message. The others must not count, or the
        // numbers would differ between jobs.
        QTest::newRow("empty messages between separators") << QByteArray(from + from + "S: 1\n\n" + from + from) << 0;
        // 25,000 lines of 100 bytes make 2.5 MB, more than two ranges of 1 MiB. At least one range
        // thus lies wholly within this message and holds no separator.
        const QByteArray big = "Subject: big\n\n" + (QByteArray(99, 'y') + '\n').repeated(25000);
        QTest::newRow("message over several ranges")
            << QByteArray(from + "S: 1\n\nx\n" + from + big + from + "S: 3\n\nz\n") << 0;
        // Separators right at and around the first range edge.
        for (const int delta : { -6, -1, 0, 1 }) {
            QByteArray edge = from + "S: 1\n\n";
            // One letter less and the LF bring the text to 1 MiB + delta, which is where the next
            // separator starts. With -1 its F is the last byte of the first range, with 0 it opens
            // the second, and with 1 the LF before it does.
            edge += QByteArray((1 << 20) + delta - 1 - edge.size(), 'e') + '\n';
            edge += from + "S: 2\n\n" + from + "S: 3\n\n";
            QTest::newRow(qPrintable(QStringLiteral("separator at range edge %1").arg(delta))) << edge << 0;
        }
        // Separators at every alignment, between lines that nearly are
        // separators; the file ends in the middle of one of those.
        QByteArray aligned;
        for (int i = 0; i < 200; ++i) {
            // The run of 0 to 36 letters shifts the separators against any block a fast search may
            // read at once. The lines after it come close without being separators: From without a
            // space, a word cut short, and From with something before it.
            aligned += from + "S: " + QByteArray::number(i) + "\n\n" + QByteArray(i % 37, 'F') + "\nFrom\nFro\nxFrom \n>From \nFFrom \n";
        }
        QTest::newRow("separators at every alignment") << QByteArray(aligned + "\nFrom") << 0;
        // The last line begins as a separator but the file ends before its line end. That counts
        // as a failed input, so the status is 1 while the messages before it are still written.
        QTest::newRow("cut short in a From line") << QByteArray(many + "From x") << 1;
    }
    void jobsDoNotChangeTheOutput()
    {
        QFETCH(QByteArray, mbox);
        QFETCH(int, exitCode);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString path = temp.filePath(QStringLiteral("jobs.mbox"));
        QVERIFY(writeFile(path, mbox));
        for (const char *command : { "tree", "headers" }) {
            const Run one = quorvel({ QLatin1String(command), QStringLiteral("--jobs"), QStringLiteral("1"), path });
            const Run four = quorvel({ QLatin1String(command), QStringLiteral("--jobs"), QStringLiteral("4"), path });
            QCOMPARE(one.exitCode, exitCode);
            QCOMPARE(four.exitCode, exitCode);
            // Without this check two runs that print nothing would pass as equal.
            QVERIFY(one.out.count("==> ") > 0);
            QVERIFY(one.out == four.out);
            // Errors have to be the same for any number of jobs, not only the output.
            QCOMPARE(four.err, one.err);
            const Run stream = quorvel({ QLatin1String(command), QStringLiteral("-") }, mbox);
            QCOMPARE(stream.exitCode, exitCode);
            // The same messages under the name of standard input.
            const QByteArray name = path.toUtf8();
            // The name is replaced together with the arrow and the colon, so nothing but labels is
            // changed. In the error text the name stands in single quotes, and it is replaced with
            // them below.
            QVERIFY(stream.out == QByteArray(one.out).replace("==> " + name + ':', "==> -:"));
            QCOMPARE(stream.err, QByteArray(one.err).replace('\'' + name + '\'', "'-'"));
        }
    }

    // A mapped mbox that is cut short while it is read (a mail program
    // compacting it) must not end the tool with a bus error: the messages
    // read before are written, the rest is reported. When the cut comes
    // before or after the run, the run is an ordinary one.
    void mboxCutShortWhileRead_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::newRow("one job") << QStringLiteral("1");
        QTest::newRow("four jobs") << QStringLiteral("4");
    }
    void mboxCutShortWhileRead()
    {
        QFETCH(QString, jobs);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString path = temp.filePath(QStringLiteral("shrinking.mbox"));
        const QByteArray message = "From a@b Mon Jan  1 00:00:00 2024\nSubject: s\n\n" + QByteArray(2000, 'x') + '\n';
        // 16,000 messages of 2047 bytes make some 32 MB, enough that the tool is likely still at
        // work when the file is cut.
        QVERIFY(writeFile(path, message.repeated(16000)));
        QProcess process;
        process.start(QStringLiteral(QUORVEL_CLI_BINARY), { QStringLiteral("tree"), QStringLiteral("--jobs"), jobs, path });
        QVERIFY(process.waitForStarted());
        // A short wait lets the tool map the file and begin. Where the cut then falls is a matter
        // of chance, which is why the last check takes either outcome.
        QTest::qWait(20);
        // 4096 bytes hold two whole messages, 4094 bytes, and the first two letters of the next
        // separator. The pages of the mapping beyond that no longer have a file behind them, and
        // reading them raises SIGBUS.
        QVERIFY(QFile::resize(path, 4096));
        QVERIFY(process.waitForFinished(RunTimeoutMs));
        // A process ended by a signal reports CrashExit, so this is the check that the bus error
        // was caught. The exit code has a meaning only after it.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(process.exitCode() == 0 || (process.exitCode() == 1 && err.contains("shrank")), err.constData());
    }

    void hugeMessageInMbox()
    {
        // One message of 32 MiB read in many chunks, then a small one.
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString path = temp.filePath(QStringLiteral("huge.mbox"));
        // A line has 76 bytes with its LF. 32 MiB divided by 76 is rounded down to 441505 lines,
        // so the body has 33554380 bytes. The sum for bigSize repeats the same division to get the
        // same figure.
        const QByteArray line = QByteArray(75, 'x') + '\n';
        const QByteArray mbox = "From a@b Mon Jan  1 00:00:00 2024\nSubject: big\n\n"
            + line.repeated(32 * 1024 * 1024 / 76) + "From c@d Mon Jan  1 00:00:00 2024\nSubject: small\n\nhi\n";
        QVERIFY(writeFile(path, mbox));
        const Run run = quorvel({ QStringLiteral("tree"), path });
        QCOMPARE(run.exitCode, 0);
        const QByteArray bigSize = QByteArray::number(line.size() * (32 * 1024 * 1024 / 76));
        QVERIFY(run.out.contains(":1 <==\nSubject: big\n\nroot text/plain charset=us-ascii size=" + bigSize + " decoded="
            + bigSize + '\n'));
        // The small message shows that reading found its place again after the big one: its three
        // bytes are "hi" and the LF.
        QVERIFY(run.out.contains(":2 <==\nSubject: small\n\nroot text/plain charset=us-ascii size=3 decoded=3\n"));
    }
};

// Runs the slots under a QCoreApplication, so no window system is needed. The include after it
// brings in the code moc makes for a Q_OBJECT class declared in a .cpp file, and the test would
// not link without it.
QTEST_GUILESS_MAIN(TestCli)
#include "cli_test.moc"
