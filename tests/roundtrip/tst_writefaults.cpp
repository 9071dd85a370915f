// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the writing faults once found, one fixture of
// tests/data/write each: what a field reads as after assemble() and being
// written and read again, round after round, and how an unchanged message is
// written.

#include "headers/base_p.h"
#include "testregistry.h"

#include <quorvel/content.h>

#include <QFile>
#include <QTest>

#include <vector>

namespace
{

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QUORVEL_TEST_DATA "/write/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fieldText(Quorvel::Message &message, const QByteArray &field)
{
    if (field == "From") {
        const auto mailboxes = message.from(true)->mailboxes();
        return mailboxes.isEmpty() ? QStringLiteral("<none>") : mailboxes.first().name();
    }
    if (field == "To") {
        const auto mailboxes = message.to(true)->mailboxes();
        return mailboxes.isEmpty() ? QStringLiteral("<none>") : mailboxes.first().name();
    }
    if (field == "filename") {
        return message.contentDisposition(true)->filename();
    }
    if (field.startsWith("Content-Type;")) {
        return message.contentType(true)->parameter(QString::fromLatin1(field.sliced(13)));
    }
    Quorvel::Headers::Base *h = message.headerByType(field.constData());
    return h ? h->asUnicodeString() : QStringLiteral("<none>");
}

QList<QByteArray> names(const Quorvel::Content &node)
{
    QList<QByteArray> result;
    for (const Quorvel::Headers::Base *h : node.headers()) {
        if (!h->isEmpty()) {
            result.append(h->type());
        }
    }
    return result;
}

// Every node of a tree, the messages that bodies carry included, depth
// first: the names of its fields and, for a leaf, its decoded body.
QList<QByteArray> describe(Quorvel::Content *top)
{
    QList<QByteArray> lines;
    QList<Quorvel::Content *> pending { top };
    std::vector<QSharedPointer<Quorvel::Message>> keep;
    while (!pending.isEmpty()) {
        Quorvel::Content *node = pending.takeLast();
        const QList<Quorvel::Content *> children = node->contents();
        QByteArray line = names(*node).join(' ');
        if (children.isEmpty() && !node->bodyIsMessage()) {
            line += " | " + node->decodedContent();
        }
        lines.append(line);
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            pending.append(*it);
        }
        if (children.isEmpty() && node->bodyAsMessage()) {
            keep.push_back(node->bodyAsMessage());
            pending.append(keep.back().data());
        }
    }
    return lines;
}

} // namespace

class TestWriteFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void assembled_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("value");

        QTest::newRow("encoded CR LF in a display name stays in it, no Bcc")
            << QStringLiteral("display-name-encoded-crlf.eml") << QByteArray("From")
            << QStringLiteral("x\r\nBcc: victim@example.net");
        QTest::newRow("encoded NUL in a display name stays in it")
            << QStringLiteral("display-name-encoded-nul.eml") << QByteArray("From") << QString::fromLatin1("a\0b", 3);
        QTest::newRow("control bytes in a display name stay in it")
            << QStringLiteral("display-name-control-bytes.eml") << QByteArray("To") << QStringLiteral("Joe Blo\x01\x1aw");
        QTest::newRow("a blank and a word too long for the line")
            << QStringLiteral("subject-blank-then-long-word.eml") << QByteArray("Subject")
            << QStringLiteral(" ") + QString(110, QLatin1Char('x'));
        QTest::newRow("the field after a long first word is kept")
            << QStringLiteral("subject-blank-then-long-word.eml") << QByteArray("From") << QString();
        QTest::newRow("a blanks-only continuation line keeps the next field")
            << QStringLiteral("blanks-only-continuation-line.eml") << QByteArray("From") << QString();
        QTest::newRow("two blanks at the fold point stay two")
            << QStringLiteral("fold-at-two-blanks.eml") << QByteArray("Subject")
            << QString(60, QLatin1Char('a')) + QStringLiteral("  ") + QString(30, QLatin1Char('b'));
        QTest::newRow("1000 e-acute in short encoded words")
            << QStringLiteral("subject-1000-e-acute.eml") << QByteArray("Subject") << QString(1000, QChar(0xE9));
        QTest::newRow("long non-ASCII file name in RFC 2231 sections")
            << QStringLiteral("long-non-ascii-file-name.eml") << QByteArray("filename")
            << QString(300, QChar(0xE9)) + QStringLiteral(".bin");
        QTest::newRow("decoded trailing blank stays")
            << QStringLiteral("encoded-trailing-blank.eml") << QByteArray("Subject") << QStringLiteral("trailing ");
        QTest::newRow("decoded trailing blank of a display name stays")
            << QStringLiteral("encoded-trailing-blank.eml") << QByteArray("From") << QStringLiteral("Ann ");
        QTest::newRow("whitespace-only value is kept")
            << QStringLiteral("encoded-whitespace-only.eml") << QByteArray("Subject") << QStringLiteral("   ");
        QTest::newRow("whitespace-only display name is kept")
            << QStringLiteral("encoded-whitespace-only.eml") << QByteArray("From") << QStringLiteral(" ");
        QTest::newRow("text that looks like an encoded word is not decoded")
            << QStringLiteral("text-that-looks-encoded.eml") << QByteArray("Subject") << QStringLiteral("=?utf-8?q?x?=");
        QTest::newRow("display name that looks like an encoded word is not decoded")
            << QStringLiteral("text-that-looks-encoded.eml") << QByteArray("From") << QStringLiteral("=?utf-8?q?y?=");
        // A value whose label cannot hold it goes out in UTF-8, and so do the
        // others: one label is all the reader keeps.
        QTest::newRow("extended values keep one charset: the first")
            << QStringLiteral("extended-values-two-charsets.eml") << QByteArray("Content-Type;a")
            << QStringLiteral("x\x01y");
        QTest::newRow("extended values keep one charset: the second")
            << QStringLiteral("extended-values-two-charsets.eml") << QByteArray("Content-Type;b")
            << QString(QChar(0xB0));
    }

    // Three rounds of parse(), assemble(), encodedContent(): the value reads
    // as it did, no field comes or goes, no line is longer than 998 bytes,
    // no encoded word longer than 75 characters, and every round writes the
    // bytes the first did.
    void assembled()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, field);
        QFETCH(QString, value);
        QByteArray bytes = fixture(file);
        QVERIFY(!bytes.isEmpty());

        QList<QByteArray> firstNames;
        QByteArray previous;
        for (int round = 0; round < 3; ++round) {
            Quorvel::Message message;
            message.setContent(bytes);
            message.parse();
            QCOMPARE(fieldText(message, field), value);
            QVERIFY(!message.hasHeader("Bcc"));
            // Every field written anew, as after an edit of each: a field
            // left alone keeps the bytes it came with, long lines and all.
            for (Quorvel::Headers::Base *h : message.headers()) {
                Quorvel::Headers::basePrivateOf(h)->changed = true;
            }
            message.assemble();
            if (round == 0) {
                firstNames = names(message);
            }
            QCOMPARE(names(message), firstNames);
            bytes = message.encodedContent(false);
            for (const QByteArray &line : bytes.split('\n')) {
                QVERIFY2(line.size() <= 998, line.left(80).constData());
                for (const QByteArray &word : line.split(' ')) {
                    QVERIFY2(!word.startsWith("=?") || word.size() <= 75, word.constData());
                }
            }
            if (round > 0) {
                QCOMPARE(bytes, previous);
            }
            previous = bytes;
        }
    }

    void unchanged_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("three leading empty lines stay three")
            << QStringLiteral("leading-empty-lines.eml") << QByteArray("\n\n\nbody\n");
        // An entity that is all head is remembered as such and written back
        // without the empty line it never had: the same bytes every round.
        QTest::newRow("a head without final LF is written back as it was")
            << QStringLiteral("head-without-final-lf.eml")
            << QByteArray("From: a@example.com\nSubject: no body, no final line end");
        QTest::newRow("a part head followed at once by the delimiter is written back as it was")
            << QStringLiteral("part-head-then-delimiter.eml")
            << QByteArray("Content-Type: multipart/mixed; boundary=h\n\n--h\nContent-Type: text/plain\n--h--\n");
        // A part of a digest with no head: its message is a yEnc piece,
        // read as message/partial; written unchanged it gets no empty line.
        QTest::newRow("a headless digest part holding a yEnc piece is written back as it was")
            << QStringLiteral("digest-part-of-yenc-piece.eml")
            << QByteArray("Content-Type: multipart/digest; boundary=1\n\n--1\n=ybegin part=2 line=128 size=6 name=a.bin\n"
                          "=ypart begin=4 end=6\ndef\n=yend size=3 part=2\n--1--\n");
    }

    // Written unchanged: the output is as given, and written again the same.
    void unchanged()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, written);
        QByteArray bytes = fixture(file);
        QVERIFY(!bytes.isEmpty());
        for (int round = 0; round < 3; ++round) {
            Quorvel::Message message;
            message.setContent(bytes);
            message.parse();
            bytes = message.encodedContent(false);
            QCOMPARE(bytes, written);
        }
    }

    void rereadAsAssembled_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("body");

        // A transfer encoding field with no value that can be read says
        // 7bit; left out when written, the next one would take its place.
        QTest::newRow("an unreadable transfer encoding before base64 over a message")
            << QStringLiteral("unreadable-encoding-then-base64.eml") << QByteArray("text\n");
        QTest::newRow("an unreadable transfer encoding before quoted-printable over text")
            << QStringLiteral("unreadable-encoding-then-qp.eml") << QByteArray("a=3Db\n");
    }

    // After assemble(), what is written reads back node by node with the
    // fields and the decoded bodies of the tree it was written from, and
    // the body reads as it did before; assembled again, it writes the same.
    void rereadAsAssembled()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, body);
        Quorvel::Message message;
        message.setContent(fixture(file));
        message.parse();
        const QList<QByteArray> parsed = describe(&message);
        QVERIFY(parsed.last().endsWith(" | " + body));
        message.assemble();
        const QByteArray written = message.encodedContent(false);
        const QList<QByteArray> assembled = describe(&message);

        Quorvel::Message again;
        again.setContent(written);
        again.parse();
        QCOMPARE(describe(&again), assembled);
        QVERIFY(assembled.last().endsWith(" | " + body));
        again.assemble();
        QCOMPARE(again.encodedContent(false), written);
    }

    void emptyFieldStillHides_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("field");

        QTest::newRow("empty Subject before another")
            << QByteArray("From: a@example.com\nSubject:\nSubject: second\n\nbody\n") << QByteArray("Subject");
        QTest::newRow("disposition of a comment alone before another")
            << QByteArray("From: a@example.com\nContent-Disposition: (c)\n"
                          "Content-Disposition: attachment; filename=a.txt\n\nbody\n")
            << QByteArray("Content-Disposition");
        QTest::newRow("empty field of another spelling before another")
            << QByteArray("From: a@example.com\nx-note:\nX-Note: later\n\nbody\n") << QByteArray("X-Note");
    }

    // The first field of a name is the one read; one that is empty hides a
    // later namesake, and still does after assemble(), written with no value.
    void emptyFieldStillHides()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, field);
        Quorvel::Message message;
        message.setContent(input);
        message.parse();
        const Quorvel::Headers::Base *first = message.headerByType(field.constData());
        QVERIFY(first);
        QVERIFY(first->isEmpty());
        const QString before = first->asUnicodeString();
        message.assemble();
        const QByteArray written = message.encodedContent(false);

        Quorvel::Message again;
        again.setContent(written);
        again.parse();
        const Quorvel::Headers::Base *reread = again.headerByType(field.constData());
        QVERIFY(reread);
        QCOMPARE(reread->asUnicodeString(), before);
        QCOMPARE(again.headersByType(field.constData()).size(), message.headersByType(field.constData()).size());
        again.assemble();
        QCOMPARE(again.encodedContent(false), written);
    }

    // A message under Base64 whose body was empty gets a head of its own
    // from assemble(); it is written encoded, as its part's head says, and
    // reads back as written.
    void editBelowFoundFiles_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("files");

        QTest::newRow("the text part given another body") << 0 << QByteArray("redacted\n") << 1;
        QTest::newRow("the found file taken out") << 1 << QByteArray("secret text\nmore\n") << 0;
        QTest::newRow("the found file given three bytes more")
            << 2 << QByteArray("secret text\nmore\n") << 1;
        QTest::newRow("only read: written as it came") << 3 << QByteArray("secret text\nmore\n") << 1;
    }

    // A text body in which uuencoded files were found becomes a tree. An
    // edit of that tree is written without assemble(), as an edit of any
    // body is: before, the text as read went out instead, so a part given
    // another body (a text redacted, say) was written as it had been.
    void editBelowFoundFiles()
    {
        QFETCH(int, edit);
        QFETCH(QByteArray, text);
        QFETCH(int, files);
        const QByteArray raw = fixture(QStringLiteral("text-with-uuencoded-file.eml"));
        Quorvel::Message message;
        message.setContent(raw);
        message.parse();
        QCOMPARE(message.contents().size(), 2);
        Quorvel::Content *textPart = message.contents().at(0);
        Quorvel::Content *file = message.contents().at(1);
        switch (edit) {
        case 0:
            textPart->setBody("redacted\n");
            break;
        case 1:
            message.removeContent(file, true);
            break;
        case 2:
            file->setBody(file->body() + "AAAA\n");
            break;
        default:
            (void)textPart->decodedContent();
            (void)textPart->decodedText();
            (void)file->decodedContent();
            break;
        }
        const QByteArray written = message.encodedContent(false);
        if (edit == 3) {
            QCOMPARE(written, raw);
        } else {
            QVERIFY2(!written.contains("begin 644"), written.constData());
        }
        Quorvel::Message again;
        again.setContent(written);
        again.parse();
        QList<Quorvel::Content *> leaves = again.contents();
        if (leaves.isEmpty()) {
            leaves.append(&again);
        }
        QCOMPARE(leaves.first()->decodedContent(), text);
        QCOMPARE(int(leaves.size()) - 1, files);
        if (files > 0) {
            QCOMPARE(leaves.at(1)->decodedContent(), QByteArray(edit == 2 ? 138 : 135, '\0'));
        }
        // Written again, the same bytes.
        QCOMPARE(message.encodedContent(false), written);
    }

    // Values made at the limits of a line: blanks alone, blanks between two
    // words, words without a blank. Written anew, each stays within lines
    // of 998 bytes, reads back as the value read, and is written again the
    // same.
    void longValuesWithinLines_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("100,000 blanks alone") << QByteArray("X-Space") << QByteArray(100000, ' ');
        QTest::newRow("999 blanks alone") << QByteArray("X-Space") << QByteArray(999, ' ');
        QTest::newRow("2,000 blanks between two words")
            << QByteArray("Subject") << "a" + QByteArray(2000, ' ') + "b";
        QTest::newRow("blanks and tabs in turn") << QByteArray("X-Space") << QByteArray(" \t").repeated(3000);
        QTest::newRow("word of 100,000 letters") << QByteArray("X-Long") << QByteArray(100000, 'x');
        QTest::newRow("long word after a run of blanks")
            << QByteArray("Subject") << "re  " + QByteArray(3000, 'y') + " end";
        QTest::newRow("display name of blanks between two words")
            << QByteArray("To") << "\"a" + QByteArray(2000, ' ') + "b\" <b@example.org>";
        QTest::newRow("display name of one long word")
            << QByteArray("To") << QByteArray(2000, 'n') + " <b@example.org>";
        QTest::newRow("file name of blanks between two words")
            << QByteArray("Content-Disposition") << "attachment; filename=\"a" + QByteArray(2000, ' ') + "b\"";
        QTest::newRow("words of 997 letters") << QByteArray("Subject")
                                              << (QByteArray(997, 'z') + ' ').repeated(4).trimmed();
    }

    void longValuesWithinLines()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, value);
        Quorvel::Message message;
        message.setContent(field + ":" + value + "\nFrom: a@example.org\n\nbody\n");
        message.parse();
        const QString read = fieldText(message, field);
        // Written anew, as after an edit: left alone, it keeps its bytes.
        for (Quorvel::Headers::Base *h : message.headers()) {
            Quorvel::Headers::basePrivateOf(h)->changed = true;
        }
        message.assemble();
        const QByteArray written = message.encodedContent(false);
        for (const QByteArray &line : written.split('\n')) {
            QVERIFY2(line.size() <= 998, (QByteArray::number(line.size()) + ": " + line.left(80)).constData());
        }
        Quorvel::Message back;
        back.setContent(written);
        back.parse();
        QCOMPARE(fieldText(back, field), read);
        QCOMPARE(names(back), names(message));
        QCOMPARE(back.from(true)->asUnicodeString(), QStringLiteral("a@example.org"));
        back.assemble();
        QCOMPARE(back.encodedContent(false), written);
    }

    void encodedMessageWrittenEncoded()
    {
        Quorvel::Message message;
        message.setContent(fixture(QStringLiteral("encoded-message-empty-body.eml")));
        message.parse();
        message.assemble();
        const QByteArray written = message.encodedContent(false);
        QVERIFY(message.bodyAsMessage());
        Quorvel::Message again;
        again.setContent(written);
        again.parse();
        const QSharedPointer<Quorvel::Message> inner = again.bodyAsMessage();
        QVERIFY(inner);
        QCOMPARE(names(*inner), names(*message.bodyAsMessage()));
        again.assemble();
        QCOMPARE(again.encodedContent(false), written);
    }
};

QUORVEL_TEST(TestWriteFaults)
#include "tst_writefaults.moc"
