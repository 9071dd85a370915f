// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the tests of what the tool does for scripts and at a
// terminal, run on the real binary: nothing of a message drives the
// terminal (headers --raw, extract -O), errors keep their cause and one
// style, exit statuses tell failures apart, output made for pipes
// (headers --value, -a, --no-labels, scan), the progress line and the help.

#include "clirun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

using namespace CliRun;

// The tool run by script(1), so that its standard output and standard error
// are a terminal of columns columns; what the terminal showed is in out.
// An empty command means script(1) is missing.
Run atTerminal(const QString &command, int columns = 80)
{
    // The search goes through PATH. An exit status on Unix is 0 to 255, so -3 cannot be taken for
    // one of the tool's, and callers must test for it, and skip, before they look at anything
    // else.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) {
        return Run { -3, QByteArray(), QByteArray() };
    }
    QProcess process;
    // -q drops the messages script prints itself, -e hands on the command's exit status, and
    // /dev/null takes the typescript. stty must set the size before the tool starts, as the tool
    // may read it. The command goes into the shell line unquoted, so a caller puts quotes around
    // its paths and may add a redirection. One arg() call with three values fills the places in
    // one pass, so a %1 within the command stays as it is.
    process.start(script, { QStringLiteral("-qec"),
                              QStringLiteral("stty cols %1 rows 24; exec '%2' %3")
                                  .arg(QString::number(columns), QStringLiteral(QUORVEL_CLI_BINARY), command),
                              QStringLiteral("/dev/null") });
    // Nothing is typed at this terminal. Closing the channel gives script end of input at once, so
    // the run cannot wait for keys.
    process.closeWriteChannel();
    return finished(process);
}

// The folder is fixed when the test is built. The path is joined without a look at the disk, which
// lets tests name a file that does not exist.
QString fixture(const char *name)
{
    return QStringLiteral(QUORVEL_CLI_DATA "/") + QLatin1String(name);
}

// False when the file cannot be opened or takes fewer bytes than given. The QFile closes as the
// function returns, so the data has left its buffer before a test starts the tool on the path.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the slot of the
// same name without it. The tests share no members: each starts the tool anew, so they can run
// alone or in any order.
class TestCliScripting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawHeadersNeverDriveTheTerminal_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");
        // ESC ] 0 ; text BEL is the sequence that sets a terminal's title. Once 1b and 07 are
        // spelled out as text, the rest is plain characters and can stay.
        QTest::newRow("ESC and BEL, whole head")
            << QStringList { QStringLiteral("--raw") } << QByteArray("Subject: \x1b]0;owned\x07 hi\n")
            << QByteArray("Subject: \\x1b]0;owned\\x07 hi\n");
        // The CR here has no LF after it, so it ends no line and would move the cursor back over
        // the text: it comes out as \x0d. The name is given in lower case and still finds Subject.
        QTest::newRow("-h, folding kept, CR and DEL escaped")
            << QStringList { QStringLiteral("--raw"), QStringLiteral("-h"), QStringLiteral("subject") }
            << QByteArray("Subject: a\n\tb\rc\x7f\n") << QByteArray("Subject: a\n\tb\\x0dc\\x7f\n");
        // C2 9B is the UTF-8 form of U+009B, which some terminals take for ESC [, so it is judged
        // after decoding and written \x9b. E2 80 AE is U+202E, which reverses the text after it.
        // C3 B6 is an ordinary letter and stays.
        QTest::newRow("C1 control in UTF-8, bidirectional override, text kept")
            << QStringList { QStringLiteral("--raw") } << QByteArray("Subject: \xc2\x9b" "2J \xe2\x80\xae" "txt K\xc3\xb6ln\n")
            << QByteArray("Subject: \\x9b2J \\u{202e}txt K\xc3\xb6ln\n");
        // A lone 9B, an E9 with no bytes to follow it and a C3 cut off by the line end are not
        // UTF-8. Each such byte is escaped by itself, and the ASCII around it is untouched.
        QTest::newRow("bytes that are not UTF-8")
            << QStringList { QStringLiteral("--raw") } << QByteArray("Subject: \x9b" "2J caf\xe9 \xc3\n")
            << QByteArray("Subject: \\x9b2J caf\\xe9 \\xc3\n");
    }
    void rawHeadersNeverDriveTheTerminal()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        // The field follows a fixed From line, and the second LF makes the empty line that ends
        // the head. The body is there to show that it is not printed.
        const QByteArray message = "From: a@example.org\n" + field + "\nbody\n";
        const Run run = quorvel(QStringList { QStringLiteral("headers") } + options + QStringList { QStringLiteral("-") }, message);
        QCOMPARE(run.exitCode, 0);
        // With -h the chosen field comes out alone. Without it the whole head does, so the From
        // line must stand before the expected bytes.
        if (options.contains(QStringLiteral("-h"))) {
            QCOMPARE(run.out, expected);
        } else {
            QCOMPARE(run.out, "From: a@example.org\n" + expected);
        }
    }

    // The same command runs twice, at a terminal and into a pipe, so that the refusal is shown to
    // depend on where standard output goes and not on the message.
    void extractToATerminalIsRefused()
    {
        const Run run = atTerminal(QStringLiteral("extract -O '%1'").arg(fixture("single-attachment.eml")));
        if (run.exitCode == -3) {
            QSKIP("script(1) is not installed");
        }
        QCOMPARE(run.exitCode, 1);
        // A terminal shows standard output and standard error in one stream, so the error text is
        // looked for in out. That no "PK" appears shows the refusal came before any byte of the
        // attachment.
        QVERIFY2(run.out.contains("redirect standard output"), run.out.constData());
        QVERIFY(!run.out.contains("PK"));
        // Into a pipe the bytes go as before.
        const Run piped = quorvel({ QStringLiteral("extract"), QStringLiteral("-O"), fixture("single-attachment.eml") });
        QCOMPARE(piped.exitCode, 0);
        // PK 05 06 opens the end record of a ZIP file, and an archive without entries starts with
        // it.
        QVERIFY(piped.out.startsWith("PK\x05\x06"));
    }

    // /dev/full accepts an open and fails every write with "No space left on device". Output this
    // small may sit in a buffer until the end, so the tool has to notice a failed flush too.
    // Comparing all of standard error shows that the cause is reported once.
    void fullDiskIsNamed()
    {
        if (!QFile::exists(QStringLiteral("/dev/full"))) {
            QSKIP("no /dev/full");
        }
        QProcess process;
        // The redirection is made when the process starts, so it has to be set before start().
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(QUORVEL_CLI_BINARY), { QStringLiteral("tree"), fixture("three-messages.mbox") });
        const Run run = finished(process);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QByteArray("quorvel: cannot write to standard output: No space left on device\n"));
    }

    // "root" and the empty string are two names of the same node. What comes out depends on the
    // command: text gives the text of the wrapped message, json an object, and extract -O the
    // message with its own header fields.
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
        // Rows give only the beginning of the output, enough to tell which node was taken.
        QVERIFY2(run.out.startsWith(expected), run.out.constData());
    }

    void headersForScripts_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("expected");
        // Decoding joins the folded To field again but keeps the group: its name stays in quotes
        // because of the comma, and its end is marked by the semicolon. A group without members is
        // still written, as name, colon and semicolon.
        QTest::newRow("groups kept in decoded lists")
            << QStringList { QStringLiteral("-h"), QStringLiteral("to,cc") }
            << QByteArray("To: Ann <ann@example.com>, \"team, core\": c@example.com, d@example.com;, e@example.com\n"
                          "Cc: undisclosed-recipients:;\n");
        // The lines follow the order of the fields in the message and not that of -h: From comes
        // first although subject was named first. Bare values are escaped like full fields, so ESC
        // is \x1b here too.
        QTest::newRow("--value, one a line")
            << QStringList { QStringLiteral("-h"), QStringLiteral("subject,from"), QStringLiteral("--value") }
            << QByteArray("\"Bob, Jr.\" <bob@example.org>\nhi \\x1b there\n");
        // The names of people and groups drop out and c and d, the group's members, get lines like
        // any other address. The empty Cc group gives no line at all, and Subject is left out
        // though no -h chose the fields.
        QTest::newRow("--addr -a: bare addresses, group members included")
            << QStringList { QStringLiteral("--addr"), QStringLiteral("-a") }
            << QByteArray("bob@example.org\nann@example.com\nc@example.com\nd@example.com\ne@example.com\n");
        // -a works without --addr when -h has chosen the field.
        QTest::newRow("-a alone") << QStringList { QStringLiteral("-a"), QStringLiteral("-h"), QStringLiteral("from") }
                                  << QByteArray("bob@example.org\n");
    }
    void headersForScripts()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, expected);
        // All rows read this one message. The line break in To falls inside the group, so the
        // field must be unfolded before its addresses are told apart.
        const QByteArray message = "From: \"Bob, Jr.\" <bob@example.org>\n"
                                   "To: Ann <ann@example.com>, \"team, core\": c@example.com,\n d@example.com;, e@example.com\n"
                                   "Cc: undisclosed-recipients:;\nSubject: hi \x1b there\n\nbody\n";
        const Run run = quorvel(QStringList { QStringLiteral("headers") } + options + QStringList { QStringLiteral("-") }, message);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expected);
    }

    void addressesCountedAcrossABatch()
    {
        // The man page's example: every line is an address, so uniq -c counts them.
        QTemporaryDir dir;
        const QString mbox = dir.path() + QStringLiteral("/in.mbox");
        QVERIFY(writeFile(mbox, "From x\nFrom: Ann <ann@example.com>\nTo: b@example.com\n\n1\n\n"
                                "From x\nFrom: ANN <ann@example.com>\nTo: team: b@example.com;\n\n2\n"));
        // Two messages in a file named twice make four messages of two addresses, so eight lines.
        // Repeats are kept, since counting them is the point, and --no-labels is needed because a
        // "==> ... <==" line would be counted as well.
        const Run run = quorvel({ QStringLiteral("headers"), QStringLiteral("--addr"), QStringLiteral("-a"),
            QStringLiteral("--no-labels"), mbox, mbox });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("ann@example.com\nb@example.com\nann@example.com\nb@example.com\n"
                                     "ann@example.com\nb@example.com\nann@example.com\nb@example.com\n"));
        // One mbox is already a batch, so it gets labels by default, numbered from 1 after the
        // colon.
        const Run labelled = quorvel({ QStringLiteral("headers"), QStringLiteral("-h"), QStringLiteral("from"), mbox });
        QVERIFY(labelled.out.startsWith("==> " + mbox.toUtf8() + ":1 <==\n"));
        // --value asks for decoded values and --raw for fields as written. Together they are a
        // usage error, status 2.
        QCOMPARE(quorvel({ QStringLiteral("headers"), QStringLiteral("--value"), QStringLiteral("--raw"), mbox }).exitCode, 2);
    }

    // 0 means text was found for each input, 3 that a message was read but had no text part, and 1
    // that an input could not be read. In a batch a later success does not take back a 3.
    void textExitStatusTellsFailuresApart_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a text part") << QStringList { fixture("html-only.eml") } << 0;
        QTest::newRow("no text part") << QStringList { fixture("image-only.eml") } << 3;
        QTest::newRow("no text part, then text") << QStringList { fixture("image-only.eml"), fixture("html-only.eml") } << 3;
        QTest::newRow("unreadable file") << QStringList { fixture("no-such-file.eml") } << 1;
        // The unreadable file stands between two messages without text, so the 1 must win over a 3
        // that came before it as well as over one that comes after.
        QTest::newRow("unreadable file wins")
            << QStringList { fixture("image-only.eml"), fixture("no-such-file.eml"), fixture("image-only.eml") } << 1;
    }
    void textExitStatusTellsFailuresApart()
    {
        QFETCH(QStringList, inputs);
        QFETCH(int, exitCode);
        const Run run = quorvel(QStringList { QStringLiteral("text") } + inputs);
        QCOMPARE(run.exitCode, exitCode);
    }

    void fallbackCharset_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expected");
        // The six KOI8-R bytes of the message take twelve in UTF-8, two for each letter: F0, for
        // example, becomes D0 9F.
        const QByteArray privet = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
        QTest::newRow("headers") << QStringList { QStringLiteral("headers"), QStringLiteral("-h"), QStringLiteral("subject") }
                                 << "Subject: " + privet + '\n';
        // The word "body" after the letters ties the match to the message's text, so a decoded
        // subject would not be enough.
        QTest::newRow("text, header and body")
            << QStringList { QStringLiteral("text") } << privet + " body\n";
        QTest::newRow("tree") << QStringList { QStringLiteral("tree") } << "Subject: " + privet + '\n';
        QTest::newRow("json") << QStringList { QStringLiteral("json") } << "\"subject\": \"" + privet + '"';
        QTest::newRow("scan") << QStringList { QStringLiteral("scan") } << " " + privet + '\n';
    }
    void fallbackCharset()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expected);
        // KOI8-R in a field and a body that name no charset.
        const QByteArray message = "From: a@example.org\nSubject: \xf0\xd2\xc9\xd7\xc5\xd4\n\n\xf0\xd2\xc9\xd7\xc5\xd4 body\n";
        const Run run = quorvel(arguments + QStringList { QStringLiteral("--fallback-charset"), QStringLiteral("KOI8-R"), QStringLiteral("-") }, message);
        QCOMPARE(run.exitCode, 0);
        // Each command puts the text in another place, so the row's bytes are looked for anywhere
        // in the output.
        QVERIFY2(run.out.contains(expected), run.out.constData());
        // Without the option the bytes are Latin-1, as before.
        const Run plain = quorvel(arguments + QStringList { QStringLiteral("-") }, message);
        QCOMPARE(plain.exitCode, 0);
        QVERIFY(!plain.out.contains(expected));
        // Read as Latin-1, F0 and D2 are U+00F0 and U+00D2, which UTF-8 writes as C3 B0 and C3 92.
        // Finding them shows that the option alone made the difference above.
        QVERIFY(plain.out.contains("\xc3\xb0\xc3\x92"));
    }

    // The file name has raw 8-bit bytes in its parameter, with no charset named anywhere. The
    // option must reach the name printed and the name on disk alike. It is spelled in lower case
    // here and in capitals in fallbackCharset(), so case does not matter.
    void fallbackCharsetNamesExtractedFiles()
    {
        QTemporaryDir dir;
        const QByteArray message = "From: a@example.org\nContent-Type: application/octet-stream\n"
                                   "Content-Disposition: attachment; filename=\"\xf0\xd2\xc9.bin\"\n\nb\n";
        const Run run = quorvel({ QStringLiteral("extract"), QStringLiteral("--fallback-charset"), QStringLiteral("koi8-r"),
                                    QStringLiteral("-o"), dir.path(), QStringLiteral("-") }, message);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("\xd0\x9f\xd1\x80\xd0\xb8.bin\n"));
        QVERIFY(QFile::exists(dir.path() + QString::fromUtf8("/\xd0\x9f\xd1\x80\xd0\xb8.bin")));
    }

    // An error within a command starts with "quorvel COMMAND:", one of the tool as a whole with
    // "quorvel:" alone, as the --version row shows. Scripts can tell a usage error by status 2 and
    // by an empty standard output.
    void usageErrorsInOneStyle_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("unknown long option") << QStringList { QStringLiteral("tree"), QStringLiteral("--warning"), QStringLiteral("-") }
                                             << QByteArray("quorvel tree: unknown option '--warning'\n");
        QTest::newRow("unknown short option") << QStringList { QStringLiteral("text"), QStringLiteral("-x"), QStringLiteral("-") }
                                              << QByteArray("quorvel text: unknown option '-x'\n");
        // --part is the last argument, so nothing is left to be its value, and that is reported
        // before the lack of an input.
        QTest::newRow("missing value") << QStringList { QStringLiteral("text"), QStringLiteral("--part") }
                                       << QByteArray("quorvel text: missing value after '--part'\n");
        QTest::newRow("unknown charset")
            << QStringList { QStringLiteral("text"), QStringLiteral("--fallback-charset"), QStringLiteral("no-such"), QStringLiteral("-") }
            << QByteArray("quorvel text: unknown charset 'no-such' for --fallback-charset\n");
        QTest::newRow("--version with an argument") << QStringList { QStringLiteral("--version"), QStringLiteral("tree") }
                                                    << QByteArray("quorvel: --version takes no arguments\n");
    }
    void usageErrorsInOneStyle()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const Run run = quorvel(arguments);
        QCOMPARE(run.exitCode, 2);
        // Only the start is compared, as more text may follow the first line.
        QVERIFY2(run.err.startsWith(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    void helpFitsAndSaysThingsOnce_data()
    {
        QTest::addColumn<QString>("command");
        // The empty string stands for the help of the tool itself.
        QTest::newRow("tool") << QString();
        for (const char *command : { "tree", "headers", "text", "extract", "json", "roundtrip", "scan" }) {
            QTest::newRow(command) << QString::fromLatin1(command);
        }
    }
    void helpFitsAndSaysThingsOnce()
    {
        QFETCH(QString, command);
        const Run run = quorvel(command.isEmpty() ? QStringList { QStringLiteral("--help") }
                                                  : QStringList { command, QStringLiteral("--help") });
        QCOMPARE(run.exitCode, 0);
        // Lines are decoded first so that their length is counted in characters and not in UTF-8
        // bytes.
        for (const QString &line : QString::fromUtf8(run.out).split(QLatin1Char('\n'))) {
            QVERIFY2(line.size() <= 80, qPrintable(line));
        }
        // What a FILE may be is told by the tool's help alone.
        QCOMPARE(run.out.contains("cur/ and new/"), command.isEmpty());
    }

    void libraryLogLinesNameTheirMessage()
    {
        // The first and third messages have a raw F6 byte in a display name, which the tokenizer
        // warns about. The second gives it no cause, so the numbers :1: and :3: show that a
        // warning is tied to its own message.
        const QByteArray mbox = "From x\nFrom: J\xf6rg <j@example.org>\n\nbody\n\n"
                                "From x\nFrom: ok@example.org\n\nb\n\n"
                                "From x\nTo: J\xf6rg <j@example.org>\n\nb\n";
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/log.mbox");
        QVERIFY(writeFile(path, mbox));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt reads this variable when the process starts. It turns on the library's debug
        // category, which is silent otherwise, as the last check shows.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("org.ostrand.velt.quorvel.debug=true"));
        process.setProcessEnvironment(environment);
        // Three jobs for three messages let them be parsed at the same time, and the lines must
        // still come out in input order.
        process.start(QStringLiteral(QUORVEL_CLI_BINARY), { QStringLiteral("json"), QStringLiteral("--jobs"), QStringLiteral("3"), path });
        const Run run = finished(process);
        QCOMPARE(run.exitCode, 0);
        // trimmed() takes off the last line end. Without it the list would end in an empty line,
        // which the checks below would take for one without a name.
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        QVERIFY2(lines.size() >= 2, run.err.constData());
        // Named after the message, in input order, escaped.
        QVERIFY2(lines.first().startsWith("quorvel: " + path.toUtf8() + ":1: Tokenizer Warning:"), run.err.constData());
        QVERIFY2(lines.last().startsWith("quorvel: " + path.toUtf8() + ":3: Tokenizer Warning:"), run.err.constData());
        for (const QByteArray &line : lines) {
            QVERIFY2(line.startsWith("quorvel: " + path.toUtf8() + ':'), line.constData());
        }
        // Without the rule, nothing.
        QCOMPARE(quorvel({ QStringLiteral("json"), path }).err, QByteArray());
    }

    // The narrow rows use 3000 messages, so that the counts in the progress line grow to several
    // digits. The single message is there for the wording "1 message".
    void progressFitsTheTerminal_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("copies");
        QTest::newRow("40 columns") << 40 << 3000;
        QTest::newRow("20 columns") << 20 << 3000;
        QTest::newRow("one message, 80 columns") << 80 << 1;
    }
    void progressFitsTheTerminal()
    {
        QFETCH(int, columns);
        QFETCH(int, copies);
        QTemporaryDir dir;
        const QString mbox = dir.path() + QStringLiteral("/big.mbox");
        QByteArray data;
        for (int i = 0; i < copies; ++i) {
            data += "From x\nSubject: m\n\nbody\n\n";
        }
        QVERIFY(writeFile(mbox, data));
        // The redirection is carried out by the shell that script starts, so the tree itself goes
        // nowhere and only standard error reaches the terminal.
        const Run run = atTerminal(QStringLiteral("tree --jobs 1 '%1' >/dev/null").arg(mbox), columns);
        if (run.exitCode == -3) {
            QSKIP("script(1) is not installed");
        }
        QCOMPARE(run.exitCode, 0);
        // Without a CR there was no progress line at all, and the loop below would pass on
        // nothing.
        QVERIFY2(run.out.contains("\r"), run.out.constData());
        // Every redraw, as it stands between two CRs, fits one line.
        for (QByteArray shown : run.out.split('\r')) {
            // ESC [ K clears the rest of the line and takes up no column, so it is removed before
            // measuring.
            shown.replace("\033[K", "");
            shown.replace("\n", "");
            // Strictly less than the width: a line that fills the last column can make a terminal
            // wrap, and the next CR would then return to the wrong line.
            QVERIFY2(shown.size() < columns, shown.constData());
        }
        if (copies == 1) {
            QVERIFY2(run.out.contains("(1 message, "), run.out.constData());
        }
        // No progress when standard error is not a terminal.
        QCOMPARE(quorvel({ QStringLiteral("tree"), QStringLiteral("--jobs"), QStringLiteral("1"), mbox }).err, QByteArray());
    }

    void scanListsEveryMessage()
    {
        // Files, an mbox and a maildir, numbered across them in input order.
        const Run run = quorvel({ QStringLiteral("scan"), QStringLiteral("--width"), QStringLiteral("80"), QStringLiteral("--jobs"),
            QStringLiteral("4"), fixture("three-messages.mbox"), QStringLiteral(QUORVEL_EXAMPLES_DIR "/sample.eml"),
            fixture("maildir"), fixture("no-such-file.eml"), fixture("html-only.eml") });
        // The missing file makes the status 1 but takes no number: the maildir's messages are 5
        // and 6, and html-only.eml after it is 7.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("no-such-file.eml"), run.err.constData());
        const QList<QByteArray> lines = run.out.split('\n');
        // Three messages from the mbox, one from sample.eml, two from the maildir and one from
        // html-only.eml make 7. The eighth piece is the empty one after the last line end.
        QCOMPARE(lines.size(), 7 + 1);
        // The columns are the number in 5 places, the date in 10, the sender in 20 and the size in
        // 5, with one space between them. A message without a date leaves its ten places blank, so
        // the rest stays in line.
        QCOMPARE(lines.at(0), QByteArray("    1            one@example.org         66 first"));
        QCOMPARE(lines.at(1), QByteArray("    2            two@example.org        375 zw\xc3\xb6lf"));
        // Padding goes by characters: the sender has 11 of them in 13 bytes and gets 9 spaces.
        QCOMPARE(lines.at(3), QByteArray("    4 2024-05-14 J\xc3\xb6rg M\xc3\xbcller           1.1K Gr\xc3\xbc\xc3\x9f"
                                         "e aus K\xc3\xb6ln \xe2\x80\x93 Fotos"));
        // A maildir file's size is the file's, though only its head is read.
        QVERIFY2(lines.at(4).startsWith("    5            cur@example.org         48 "), lines.at(4).constData());
        QVERIFY2(lines.at(6).startsWith("    7            a@example.org "), lines.at(6).constData());
        QVERIFY(lines.last().isEmpty());
    }

    // At width 80 the columns before the subject take 44 places, which leaves 36 for it: 35
    // characters and the ellipsis. The message has 1261 bytes, shown as 1.2K. Half past eleven at
    // -0500 is already January 2 in UTC, but the line must say January 1.
    void scanFitsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("expected");
        // The date in the sender's zone; the size of the message as stored.
        QTest::newRow("80, subject cut")
            << 80 << QByteArray("    1 2024-01-01 Mallory Evil...       1.2K A subject of far more than thirty c\xe2\x80\xa6");
        // The sender shrinks from 20 places to 6, ellipsis included, which leaves the subject 10:
        // 17 + 6 + 1 + 5 + 1 + 10 = 40.
        QTest::newRow("40, the sender gives room first")
            << 40 << QByteArray("    1 2024-01-01 Mallo\xe2\x80\xa6  1.2K A subject\xe2\x80\xa6");
        // Width 0 turns cutting off. The subject is then seen to its end, where ESC must be
        // spelled out.
        QTest::newRow("no limit, escaped")
            << 0 << QByteArray("    1 2024-01-01 Mallory Evil...       1.2K A subject of far more than thirty characters \\x1b[2J end");
    }
    void scanFitsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(QByteArray, expected);
        // The encoded word decodes to U+202E followed by the name. The override is dropped from
        // the sender column, so no row shows a trace of it.
        const QByteArray message = "From: =?utf-8?q?=E2=80=AEMallory_Evil...?= <m@example.org>\n"
                                   "Subject: A subject of far more than thirty characters \x1b[2J end\n"
                                   "Date: Mon, 1 Jan 2024 23:30:00 -0500\n\n" + QByteArray(1100, 'x') + '\n';
        const Run run = quorvel({ QStringLiteral("scan"), QStringLiteral("--width"), QString::number(width), QStringLiteral("-") }, message);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expected + '\n');
        if (width > 0) {
            QVERIFY(QString::fromUtf8(run.out).trimmed().size() <= width);
        }
    }

    void scanSender_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("display name") << QByteArray("From: =?utf-8?q?J=C3=B6rg?= <j@example.org>\n") << QByteArray("J\xc3\xb6rg");
        QTest::newRow("address alone") << QByteArray("From: j@example.org\n") << QByteArray("j@example.org");
        // The address lacks its closing bracket, so no name can be read from it. The field's text
        // is shown in its place, with ESC and BEL escaped.
        QTest::newRow("unreadable, as it stands, escaped")
            << QByteArray("From: \x1b]0;x\x07 <a@b\n") << QByteArray("\\x1b]0;x\\x07 <a@b");
        QTest::newRow("none") << QByteArray() << QByteArray();
    }
    void scanSender()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, expected);
        const Run run = quorvel({ QStringLiteral("scan"), QStringLiteral("--width"), QStringLiteral("0"), QStringLiteral("-") },
            from + "Subject: s\n\nb\n");
        QCOMPARE(run.exitCode, 0);
        // The sender starts after 5 + 1 + 10 + 1 = 17 places, all of them ASCII. Both sides are
        // cut or padded to 20 bytes, so the two-byte letter in the first row only shifts how many
        // of the spaces are compared.
        QCOMPARE(run.out.mid(17, 20), expected.leftJustified(20, ' '));
    }

    void scanAtATerminal()
    {
        // No --width is given, so the limit has to come from the 40 columns of the terminal
        // itself.
        const Run run = atTerminal(QStringLiteral("scan '%1'").arg(QStringLiteral(QUORVEL_EXAMPLES_DIR "/sample.eml")), 40);
        if (run.exitCode == -3) {
            QSKIP("script(1) is not installed");
        }
        QCOMPARE(run.exitCode, 0);
        // The terminal turns each LF into CR LF, so lines are split at that pair. A CR left at the
        // end would count as a character.
        for (const QString &line : QString::fromUtf8(run.out).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            QVERIFY2(line.size() <= 40, qPrintable(line));
        }
        QVERIFY2(run.out.contains("    1 2024-05-14 "), run.out.constData());
    }

    void treeShowsDecodedSizes()
    {
        const Run run = quorvel({ QStringLiteral("tree"), fixture("named-parts.eml") });
        QCOMPARE(run.exitCode, 0);
        // Every leaf has both sizes; a container has neither.
        QVERIFY2(run.out.contains("1.2 image/gif encoding=base64 filename=\"logo.gif\" size=20 decoded="), run.out.constData());
        // The pattern wants both numbers and then the line end, so a leaf that lacks either is not
        // counted and the total falls below 6.
        static const QRegularExpression leaf(QStringLiteral("size=(\\d+) decoded=(\\d+)\n"));
        int leaves = 0;
        for (auto it = leaf.globalMatch(QString::fromUtf8(run.out)); it.hasNext(); it.next()) {
            ++leaves;
        }
        QCOMPARE(leaves, 6);
        // A container is written with parts= and nothing after it.
        QVERIFY(!run.out.contains("parts=4 decoded"));
    }
};

// A QCoreApplication is enough, so the tests need no display. The moc file has to be included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliScripting)
#include "cli_scripting_test.moc"
