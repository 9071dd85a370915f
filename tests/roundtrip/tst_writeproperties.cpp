// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the property tests of writing: stability, no injected
// field and the line limits, over the shared corpus, the fixtures of
// tests/data, hand-made hostile messages and generated MIME-like inputs.

#include "testregistry.h"

#include "../../bench/mboxsplit.h"
#include "util/writeproperties_p.h"

#include <quorvel/content.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <random>

namespace
{

// An unreadable file and an empty file both come back as an empty array. foundFiles() therefore
// checks that its input is not empty, while the row functions below pass an empty result on as one
// more input.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pieces that make the structures the reader and writer care about turn up
// often: field names, folds, encoded words decoding to line ends and NUL,
// quotes, comments, boundaries, uuencode and yEnc lines, long runs.
const char *const kPieces[] = {
    "\n",
    "\n",
    "\n ",
    "\n\t",
    " ",
    "  ",
    "\t",
    "\r",
    ":",
    ": ",
    "Subject: ",
    "From: ",
    "To: ",
    "X-Note: ",
    "Content-Type: ",
    "Content-Disposition: attachment; filename=",
    "Content-Transfer-Encoding: base64",
    "multipart/mixed; boundary=b",
    "multipart/alternative; boundary=\"b2\"",
    "text/plain; charset=utf-8",
    "message/rfc822",
    "\n--b\n",
    "\n--b--\n",
    "--b2",
    "\n\n",
    "=?utf-8?Q?",
    "=?utf-8?B?",
    "?=",
    "=0D=0A",
    "=00",
    "=0A",
    "=C3=A9",
    "x=0D=0ABcc:_v@example.net",
    "DQpCY2M6IHZAZXhhbXBsZS5uZXQ=",
    "\"",
    "\\",
    "(",
    ")",
    "<",
    ">",
    "@",
    ",",
    ";",
    "a@b.example",
    "\"Joe\" <j@example.com>",
    "name*0*=utf-8''%C3%A9; name*1=x",
    "begin 644 f.txt\n",
    "M86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7I!0D-$149'2$E*2TQ-3D]045)3\n",
    "`\nend\n",
    "=ybegin line=128 size=3 name=y.bin\n",
    "=yend size=3\n",
    "\xc3\xa9",
    "\xe2\x82\xac",
    "\xff",
    "\x01",
    "word",
    "Word",
};

// Builds one input from up to 60 steps, each of which appends a random piece or a long run. The
// engine is taken by reference and advances with every draw, so one more draw here, or one more
// entry in kPieces, changes the inputs of the later rows too.
QByteArray generatedInput(std::mt19937 &random)
{
    std::uniform_int_distribution<int> count(1, 60);
    // The bounds of the distribution are inclusive, hence the - 1. An entry listed twice in
    // kPieces, such as the bare line end, is picked twice as often.
    std::uniform_int_distribution<int> pick(0, int(sizeof(kPieces) / sizeof(kPieces[0])) - 1);
    std::uniform_int_distribution<int> longRun(0, 40);
    QByteArray input;
    const int pieces = count(random);
    for (int i = 0; i < pieces; ++i) {
        // One step in 41 on average draws 0 and adds a long run. The second draw sets its length,
        // from 0 * 30 + 100 = 100 to 40 * 30 + 100 = 1300 bytes, and the parity of i chooses the
        // letter.
        if (longRun(random) == 0) {
            // A word longer than any line, ASCII or not.
            input += QByteArray(longRun(random) * 30 + 100, (i & 1) ? 'x' : 'y');
            // Steps 2, 3, 6, 7 and so on also append 60 two-byte characters, which puts 120
            // non-ASCII bytes right behind the ASCII run without a blank between them.
            if (i & 2) {
                for (int k = 0; k < 60; ++k) {
                    input += "\xc3\xa9";
                }
            }
            continue;
        }
        // The piece is appended as a C string and ends at its first NUL. NUL thus appears in these
        // inputs only in encoded form, as the text =00.
        input += kPieces[pick(random)];
    }
    return input;
}

// Adds a row for each message of the shared corpus. Only names ending in .mbox or .eml count, and
// the comparison is case-sensitive, so other files in the tree are passed over without notice.
void addCorpusRows()
{
    const QString corpus = QStringLiteral(QUORVEL_SHARED_DIR "/corpus");
    // Without the corpus directory no corpus rows are added, and messages() still runs on the
    // hostile, fixture and generated rows.
    if (!QFileInfo::exists(corpus)) {
        return;
    }
    const QDir base(corpus);
    QStringList files;
    QDirIterator it(corpus, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    // A directory iterator promises no order. Sorting keeps the rows in the same order on each run
    // and machine.
    files.sort();
    for (const QString &path : std::as_const(files)) {
        // Line ends are reduced to LF before the mbox is split, so splitMbox() and the checks both
        // see LF input.
        const QByteArray bytes = Quorvel::CRLFtoLF(readFile(path));
        if (path.endsWith(QLatin1String(".mbox"))) {
            // One mbox gives a row per message, with the index from 0 in the row name: the third
            // message of a/b.mbox is "corpus a/b.mbox:2".
            const QList<QByteArray> messages = splitMbox(bytes);
            for (qsizetype i = 0; i < messages.size(); ++i) {
                QTest::newRow(qPrintable(QStringLiteral("corpus %1:%2").arg(base.relativeFilePath(path)).arg(i)))
                    << messages.at(i);
            }
        } else if (path.endsWith(QLatin1String(".eml"))) {
            QTest::newRow(qPrintable(QStringLiteral("corpus ") + base.relativeFilePath(path))) << bytes;
        }
    }
}

// Takes every file below the test data directory, whatever its suffix, so a new fixture becomes an
// input of messages() without any change here. Each file stays one input and is not split into
// messages.
void addFixtureRows()
{
    const QString data = QStringLiteral(QUORVEL_TEST_DATA);
    const QDir base(data);
    QStringList files;
    QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    for (const QString &path : std::as_const(files)) {
        QTest::newRow(qPrintable(QStringLiteral("fixture ") + base.relativeFilePath(path)))
            << Quorvel::CRLFtoLF(readFile(path));
    }
}

void addHostileRows()
{
    // At 110 characters this word does not fit on a 78 column line by itself, so a writer has no
    // blank inside it at which to fold.
    const QByteArray longX(110, 'x');
    // 1000 characters of two bytes each, 2000 bytes in all, with no blank between them.
    QByteArray manyE;
    for (int i = 0; i < 1000; ++i) {
        manyE += "\xc3\xa9";
    }
    QTest::newRow("display name decoding to CR LF Bcc")
        << QByteArrayLiteral("From: =?utf-8?Q?x=0D=0ABcc:_victim@example.net?= <a@example.com>\n\nbody\n");
    QTest::newRow("display name decoding to NUL")
        << QByteArrayLiteral("From: =?utf-8?Q?a=00b?= <a@example.com>\n\nbody\n");
    QTest::newRow("display name with raw control bytes")
        << QByteArrayLiteral("To: \"Joe Blo\x01\x1aw\" <jblow@example.com>\n\nbody\n");
    QTest::newRow("three bytes ff 40 0a") << QByteArrayLiteral("\xff@\n");
    QTest::newRow("subject of a blank and a long word") << QByteArray("Subject:  " + longX + "\nFrom: a@b.c\n\nb\n");
    QTest::newRow("blanks-only continuation line")
        << QByteArray("Subject:\n \n " + longX + "\nFrom: a@b.c\n\nb\n");
    QTest::newRow("two blanks at a fold point")
        << QByteArray("Subject: " + QByteArray(60, 'a') + "  " + QByteArray(30, 'b') + "\n\nb\n");
    QTest::newRow("three leading empty lines") << QByteArrayLiteral("\n\n\nbody\n");
    QTest::newRow("no final LF") << QByteArrayLiteral("Subject: x\n\nbody");
    QTest::newRow("head only, no final LF") << QByteArrayLiteral("Subject: x");
    // The part's head runs straight into the closing delimiter, with no empty line to end it and
    // no body.
    QTest::newRow("part head followed by the next delimiter")
        << QByteArrayLiteral("Content-Type: multipart/mixed; boundary=h\n\n--h\nContent-Type: text/plain\n--h--\n");
    QTest::newRow("1000 e-acute in Subject") << QByteArray("Subject: " + manyE + "\n\nb\n");
    // Percent encoding turns each two-byte character into six, such as %C3%A9, so the file name
    // parameter is 6000 characters long before any folding.
    QTest::newRow("long non-ASCII file name")
        << QByteArray("Content-Type: application/octet-stream\nContent-Disposition: attachment; filename*=utf-8''"
            + QByteArray(manyE).toPercentEncoding() + "\n\nb\n");
    // In Q encoding an underscore stands for a blank, so the value is an x followed by a blank
    // that has to survive at the end of the field.
    QTest::newRow("trailing blank in an encoded word") << QByteArrayLiteral("Subject: =?utf-8?Q?x_?=\n\nb\n");
    QTest::newRow("whitespace-only encoded value") << QByteArrayLiteral("Subject: =?utf-8?Q?_?=\n\nb\n");
    // The value decodes to text that itself looks like an encoded word, =?utf-8?q?x?=. Written
    // back as plain text it would be decoded a second time by the next reader.
    QTest::newRow("encoded word as plain text") << QByteArrayLiteral("Subject: =?utf-8?Q?=3D=3Futf-8=3Fq=3Fx=3F=3D?=\n\nb\n");
    QTest::newRow("domain literal") << QByteArrayLiteral("Content-ID: <a@[...]>\nTo: b@[IPv6:::1]\n\nb\n");
    // The literal is split before f-7 because a hex escape takes in all the hex digits that follow
    // it: joined, the f would become part of the escape for the byte AC.
    QTest::newRow("charset name that the converter reads as UTF-7")
        << QByteArray("Subject: =?ut\xe2\x82\xac" "f-7?Q?Fr+APY-sche?=\n\nb\n");
    QTest::newRow("backslash in an encoded file name")
        << QByteArrayLiteral("Content-Type: text/plain; name=\"=?iso-8859-1?Q?a=F6\\t?=\"\n\nb\n");
    QTest::newRow("empty group") << QByteArrayLiteral("To: undisclosed-recipients:;\n\nb\n");
    // The boundary zz does not occur in the body, so no part can be split off, yet the body holds
    // a complete uuencoded file. The next row has the same file in a message without a multipart
    // type.
    QTest::newRow("multipart that does not split, holding a uuencoded file")
        << QByteArrayLiteral("Content-Type: multipart/mixed; boundary=zz\n\ntext\nbegin 644 f.txt\n#86)C\n`\nend\n");
    QTest::newRow("uuencoded body")
        << QByteArrayLiteral("Subject: f\n\ntext\nbegin 644 f.txt\n#86)C\n`\nend\n");
}

// The list is built on the first call and handed out by reference, so setters_data() can loop over
// it without a copy.
const QStringList &hostileTexts()
{
    // The text with the NUL is given its length, 3, because a plain C string would end after the
    // a. Only the first 30 characters go into the row name, so a new text should differ from the
    // others within them.
    static const QStringList texts = {
        QStringLiteral("x\nBcc: evil@example.com"),
        QStringLiteral("x\n\nbody"),
        QStringLiteral("x\rBcc: evil@example.com"),
        QStringLiteral("x\r\nBcc: evil@example.com"),
        QString::fromLatin1("a\0b", 3),
        QStringLiteral("Joe Blo\x01\x1aw"),
        QStringLiteral(" ") + QString(110, QLatin1Char('x')),
        QStringLiteral(" ") + QString(200, QChar(0xE9)),
        QStringLiteral("=?utf-8?q?x?="),
        QStringLiteral("=20looks like a continuation"),
        QStringLiteral("Bcc: evil@example.com"),
        QStringLiteral("trailing blank "),
        QStringLiteral("   "),
        QStringLiteral("quote \" and backslash \\ (comment) <a@b>, ;:"),
        QString(1000, QChar(0xE9)),
        QString(600, QLatin1Char('n')) + QStringLiteral(".txt"),
    };
    return texts;
}

// The first field of head called name (ASCII case ignored), as a range of
// head; empty when there is none.
QByteArrayView firstField(const QByteArray &head, QByteArrayView name)
{
    for (const QByteArrayView field : Quorvel::HeaderParsing::splitFields(head)) {
        const qsizetype colon = field.indexOf(':');
        if (colon >= 0 && field.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return field;
        }
    }
    return {};
}

// A parsed copy of input, with what it writes unchanged.
struct Parsed {
    explicit Parsed(const QByteArray &input)
    {
        message.setContent(input);
        message.parse();
        written = message.encodedContent(false);
    }
    Quorvel::Message message;
    QByteArray written;
};

// Replaces the bytes of field (a range of the top head, which is written
// first) in written by replacement, or takes them out with their line end.
QByteArray replacedField(const QByteArray &written, const QByteArray &head, QByteArrayView field, const QByteArray &replacement)
{
    const qsizetype at = field.data() - head.constData();
    QByteArray expected = written;
    const qsizetype length = field.size() + (at + field.size() < written.size() && written.at(at + field.size()) == '\n' ? 1 : 0);
    expected.replace(at, length, replacement);
    return expected;
}

} // namespace

class TestWriteProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messages_data()
    {
        QTest::addColumn<QByteArray>("input");
        addHostileRows();
        addFixtureRows();
        addCorpusRows();
        // Fixed seed: a failure is found again on every run.
        std::mt19937 random(20261222);
        // The engine lives outside the loop, so each row continues the sequence where the previous
        // row stopped. The rows added before this loop draw nothing from it, and new fixtures or
        // corpus files leave the generated inputs as they are.
        for (int i = 0; i < 800; ++i) {
            QTest::newRow(qPrintable(QStringLiteral("generated %1").arg(i))) << generatedInput(random);
        }
    }

    // QVERIFY2 returns from the function on failure, so a row reports its first broken property
    // and the checks after it do not run for that input.
    void messages()
    {
        QFETCH(QByteArray, input);
        const QString stable = Quorvel::WriteProperties::checkStableWriting(input);
        QVERIFY2(stable.isEmpty(), qPrintable(stable));
        const QString injection = Quorvel::WriteProperties::checkNoInjection(input);
        QVERIFY2(injection.isEmpty(), qPrintable(injection));
        const QString limits = Quorvel::WriteProperties::checkLineLimits(input);
        QVERIFY2(limits.isEmpty(), qPrintable(limits));
        const QString values = Quorvel::WriteProperties::checkValuesSurvive(input);
        QVERIFY2(values.isEmpty(), qPrintable(values));
        // The header classes get the first 512 bytes at most. The cut ignores character boundaries
        // and can leave half of a multi-byte character at the end, which is one more input for the
        // classes to cope with.
        const QString classes = Quorvel::WriteProperties::checkHeaderClassesNoInjection(input.left(512));
        QVERIFY2(classes.isEmpty(), qPrintable(classes));
    }

    void foundFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("uuencode") << QStringLiteral("cli/uuencode.eml") << QStringLiteral("hello.bin");
        QTest::newRow("yEnc") << QStringLiteral("cli/yenc.eml") << QStringLiteral("y.bin");
    }

    // Files found in a text body: written back as read while unchanged; once
    // assembled, the head describes the multipart/mixed tree, and any reader
    // gets the file back from its part.
    void foundFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, fileName);
        // Unlike the rows of messages(), this input is not passed through CRLFtoLF(): the
        // unchanged message is compared below with the very bytes of the fixture.
        const QByteArray input = readFile(QStringLiteral(QUORVEL_TEST_DATA "/") + fixture);
        QVERIFY(!input.isEmpty());

        Quorvel::Message message;
        message.setContent(input);
        message.parse();
        QCOMPARE(message.contents().size(), 2);
        // The decoded file is kept before assemble() runs, as the reference for the copy that is
        // read back from the written message.
        const QByteArray file = message.contents().at(1)->decodedContent();
        QCOMPARE(message.encodedContent(false), input);

        message.assemble();
        const QByteArray assembled = message.encodedContent(false);
        // A second message reads the output, so the checks below depend on what was written and
        // not on state still held by the assembled one.
        Quorvel::Message reread;
        reread.setContent(assembled);
        reread.parse();
        QCOMPARE(reread.contentType(true)->mimeType(), QByteArray("multipart/mixed"));
        QVERIFY(!reread.contentType(true)->boundary().isEmpty());
        QCOMPARE(reread.contents().size(), 2);
        Quorvel::Content *part = reread.contents().at(1);
        QCOMPARE(part->contentDisposition(true)->filename(), fileName);
        QCOMPARE(part->contentType(true)->name(), fileName);
        QCOMPARE(part->contentTransferEncoding(true)->encoding(), Quorvel::Headers::EncBase64);
        QCOMPARE(part->decodedContent(), file);
        // Either wording of the introductory text is accepted, but one of the two must be in the
        // first part.
        QVERIFY(reread.contents().at(0)->decodedText().contains(QLatin1String("follows"))
            || reread.contents().at(0)->decodedText().contains(QLatin1String("Here is the file")));

        // Editing the tree (here: taking the file out) writes the tree.
        Quorvel::Message edited;
        // The edit starts from a newly parsed message, because the first one has been assembled
        // and no longer counts as unchanged.
        edited.setContent(input);
        edited.parse();
        // takeContent() hands the node to the caller, which has to delete it. Without the delete
        // the part would leak.
        delete edited.takeContent(edited.contents().at(1));
        // This checks only that the original source is no longer written once the tree has
        // changed, not what is written in its place.
        QVERIFY(edited.encodedContent(false) != input);
    }


    void localEdits_data()
    {
        QTest::addColumn<QByteArray>("input");
        addFixtureRows();
        addCorpusRows();
    }

    // An edit changes what it changed and nothing else: every other line
    // of the message, the bodies, the other parts, the preamble and the
    // epilogue come out as they went in, and the edited value reads back as
    // set. Exceptions, each for a reason: a message without a head (an
    // appended field gives it one, and the empty line that stood first then
    // ends it) and a head without its last line end (it is ended) are left
    // out of the append and remove checks; a multipart whose boundary ends
    // in "--" out of the attachment check.
    void localEdits()
    {
        QFETCH(QByteArray, input);
        using namespace Quorvel;

        // Append a field.
        {
            Parsed p(input);
            const QByteArray head = p.message.head();
            if (!head.isEmpty() && head.endsWith('\n')) {
                auto *added = new Headers::Generic("X-Spam-Status");
                added->from7BitString(QByteArrayLiteral("No, score=0.1"));
                p.message.appendHeader(added);
                p.message.assemble();
                const QByteArray after = p.message.encodedContent(false);
                const QByteArray line = QByteArrayLiteral("X-Spam-Status: No, score=0.1\n");
                // The line goes after the last field read: where the head's
                // fields end, or where reading them stopped.
                const QList<QByteArrayView> fields = HeaderParsing::splitFields(head);
                qsizetype at = 0;
                if (!fields.isEmpty()) {
                    at = fields.constLast().data() + fields.constLast().size() - head.constData() + 1;
                } else if (head.startsWith("From ") || head.startsWith(">From ")) {
                    at = head.indexOf('\n') + 1;
                }
                QByteArray expected = p.written;
                expected.insert(at, line);
                QCOMPARE(after, expected);
                Message again;
                again.setContent(after);
                again.parse();
                QVERIFY(again.headerByType("X-Spam-Status"));
                QCOMPARE(again.headerByType("X-Spam-Status")->asUnicodeString(), QStringLiteral("No, score=0.1"));
            }
        }

        // Set the Subject: only its lines change.
        {
            Parsed p(input);
            const QByteArray head = p.message.head();
            const QByteArrayView field = firstField(head, "Subject");
            if (!field.isEmpty() && p.message.subject(false)) {
                p.message.subject(false)->fromUnicodeString(QStringLiteral("Edited"), "us-ascii");
                p.message.assemble();
                const QByteArray after = p.message.encodedContent(false);
                QCOMPARE(after, replacedField(p.written, head, field, QByteArrayLiteral("Subject: Edited\n")));
                Message again;
                again.setContent(after);
                again.parse();
                QCOMPARE(again.subject()->asUnicodeString(), QStringLiteral("Edited"));
            }
        }

        // Remove the first field that is no MIME field (taking the
        // Content-Type of a multipart away would change what the body is).
        {
            Parsed p(input);
            const QByteArray head = p.message.head();
            for (const QByteArrayView field : HeaderParsing::splitFields(head)) {
                const QByteArray name = field.first(qMax<qsizetype>(field.indexOf(':'), 0)).trimmed().toByteArray();
                if (name.isEmpty() || name.contains('\0') || name.startsWith("Content-") || !head.endsWith('\n')
                    || name.compare("MIME-Version", Qt::CaseInsensitive) == 0 || name.startsWith("content-")) {
                    continue;
                }
                if (firstField(head, name).data() == field.data() && p.message.removeHeader(name.constData())) {
                    p.message.assemble();
                    QCOMPARE(p.message.encodedContent(false), replacedField(p.written, head, field, QByteArray()));
                }
                break;
            }
        }

        // Add an attachment to a multipart: the parts, the preamble and the
        // epilogue that were there are written as they were.
        {
            Parsed p(input);
            const Headers::ContentType *type = p.message.contentTypeView();
            const QByteArray boundary = type ? type->boundary() : QByteArray();
            // (A boundary that ends in "--" makes its own delimiter lines
            // look like closing ones: where the parts end is then a guess.)
            if (type && type->isMultipart() && !p.message.contents().isEmpty() && !boundary.isEmpty()
                && !boundary.endsWith("--")) {
                const QByteArray closing = "\n--" + boundary + "--";
                const qsizetype close = p.written.lastIndexOf(closing);
                if (close >= 0) {
                    auto *part = new Content;
                    part->contentType()->setMimeType("application/octet-stream");
                    part->setBody("data\n");
                    p.message.appendContent(part);
                    p.message.assemble();
                    const QByteArray after = p.message.encodedContent(false);
                    QVERIFY2(after.startsWith(p.written.left(close)), qPrintable(boundary));
                    QVERIFY(after.endsWith(p.written.mid(close)));
                }
            }
        }
    }

    // A change to the outer head of a signed message leaves the signed part
    // and its signature byte for byte as they came, odd spacing and all:
    // the signature still holds.
    void signedPartsSurviveOuterEdit()
    {
        const QByteArray signedPart = "Content-Type: text/plain;  charset=us-ascii\n"
                                      "Content-Transfer-Encoding:7bit\n\nSigned text, trailing blank \n";
        const QByteArray signature = "Content-Type: application/pgp-signature; name=signature.asc\n\n"
                                     "-----BEGIN PGP SIGNATURE-----\nabc\n-----END PGP SIGNATURE-----\n";
        const QByteArray raw = "From: a@example.org\nSubject: old\nMIME-Version: 1.0\n"
                               "Content-Type: multipart/signed; micalg=pgp-sha256;\n protocol=\"application/pgp-signature\"; "
                               "boundary=sig\n\n--sig\n"
            + signedPart + "--sig\n" + signature + "--sig--\n";
        Quorvel::Message message;
        message.setContent(raw);
        message.parse();
        message.subject()->fromUnicodeString(QStringLiteral("new"), "us-ascii");
        message.appendHeader(new Quorvel::Headers::Generic("X-Filtered"));
        message.headerByType("X-Filtered")->from7BitString("yes");
        message.assemble();
        const QByteArray written = message.encodedContent(false);
        QVERIFY(written.contains("\n--sig\n" + signedPart + "--sig\n" + signature + "--sig--\n"));
        QVERIFY(written.contains("micalg=pgp-sha256;\n protocol=\"application/pgp-signature\"; boundary=sig\n"));
        QVERIFY(written.startsWith("From: a@example.org\nSubject: new\nMIME-Version: 1.0\n"));
    }

    void setters_data()
    {
        QTest::addColumn<QString>("text");
        for (const QString &text : hostileTexts()) {
            // Percent encoding makes the row name printable, with blanks left as they are: a text
            // starting "x", LF, "Bcc:" is listed as x%0ABcc%3A. A raw NUL would end the name
            // early, since qPrintable() yields a C string.
            QTest::newRow(qPrintable(text.left(30).toUtf8().toPercentEncoding(" "))) << text;
        }
    }

    // Each text goes in twice: as a QString through the setters, and as UTF-8 bytes through the
    // header classes.
    void setters()
    {
        QFETCH(QString, text);
        const QString problem = Quorvel::WriteProperties::checkSettersNoInjection(text);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString classes = Quorvel::WriteProperties::checkHeaderClassesNoInjection(text.toUtf8());
        QVERIFY2(classes.isEmpty(), qPrintable(classes));
    }
};

QUORVEL_TEST(TestWriteProperties)
#include "tst_writeproperties.moc"
