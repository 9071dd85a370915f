// This file contains the tests of MessageBuilder and of composing by hand:
// each message is written, read back with Quorvel and its tree checked.
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testregistry.h"

#include <quorvel/builder.h>
#include <quorvel/content.h>
#include <quorvel/diagnostics.h>
#include <quorvel/utils.h>
#include <quorvel/walker.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// Checks composing from both ends: each test sets up a message with MessageBuilder or by hand, has
// it written out, parses those bytes into a second message and compares that with what was put in.
// readBack() does the writing and parsing, and shapeOf() flattens a tree into lines, so a whole
// structure, parser warnings included, is compared in one go. Slots ending in _data supply the
// rows for the slot of the same name. The PNG bytes here serve both as the inline image and as
// data whose type must be recognised without a name.
const QByteArray pngBytes = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                                                   "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// The message written as it would be sent and read back as a reader would,
// collecting what it finds malformed.
std::unique_ptr<Message> readBack(Message *built)
{
    // The result owns nothing of built: only the written bytes pass between them. So a caller may
    // hand in builder.build().get(), whose message lives just until the end of that statement.
    auto message = std::make_unique<Message>();
    // Written with CRLF line ends as for sending, then turned back to LF before parsing. This way
    // the CRLF path is exercised by every test that reads a message back.
    message->setContent(CRLFtoLF(built->encodedContent(true)));
    ParseOptions options;
    // Must be set before parse(), which is given these options. The warning lines that shapeOf()
    // adds for a message read back depend on it.
    options.setCollectDiagnostics(true);
    message->parse(options);
    return message;
}

// "address mime/type" for every node, and every diagnostic found.
QStringList shapeOf(Content *root)
{
    QStringList lines;
    // The walk starts before the root, so next() has to run once before current() is valid. Nodes
    // come parent first, then their parts in order.
    for (ContentWalker walker(root); walker.next();) {
        // The address is empty for the root alone, which would leave a line starting with a space;
        // the word "root" stands in for it. The second part of the root's first part gives "1.2 ".
        lines << (walker.address().isEmpty() ? QStringLiteral("root") : walker.address()) + QLatin1Char(' ')
                + QString::fromLatin1(walker.current()->contentType()->mimeType());
        // Warnings follow the line of their node. As the tests compare complete lists, a single
        // unexpected diagnostic makes a shape differ, even when all the types are right.
        for (const Diagnostic &d : walker.current()->diagnostics()) {
            lines << QStringLiteral("  warning ") + QString::fromLatin1(diagnosticCodeName(d.code));
        }
    }
    return lines;
}

} // namespace

// Qt Test calls the private slots one by one, and those with a _data slot once per row. No state
// is kept in the class, so each test makes its own builder and the order of the slots doesn't
// matter.
class TestBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void structure_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("html");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("attachments");
        // The expected lines of shapeOf(), depth first. The layers nest in a fixed order, mixed
        // around alternative around related, and a layer is present only when it has something to
        // join.
        QTest::addColumn<QStringList>("shape");

        QTest::newRow("nothing: an empty text") << false << false << 0 << 0 << QStringList { "root text/plain" };
        QTest::newRow("text") << true << false << 0 << 0 << QStringList { "root text/plain" };
        QTest::newRow("html") << false << true << 0 << 0 << QStringList { "root text/html" };
        QTest::newRow("text and html")
            << true << true << 0 << 0 << QStringList { "root multipart/alternative", "1 text/plain", "2 text/html" };
        QTest::newRow("html with an image")
            << false << true << 1 << 0 << QStringList { "root multipart/related", "1 text/html", "2 image/png" };
        // Images belong to the HTML alone, so the related layer sits inside the alternative: the
        // HTML is 2.1, the images are 2.2 and 2.3, and the plain text stays outside at 1.
        QTest::newRow("text, html and two images")
            << true << true << 2 << 0
            << QStringList { "root multipart/alternative", "1 text/plain", "2 multipart/related", "2.1 text/html",
                   "2.2 image/png", "2.3 image/png" };
        QTest::newRow("text and an attachment")
            << true << false << 0 << 1 << QStringList { "root multipart/mixed", "1 text/plain", "2 application/pdf" };
        // All three layers at once. The bodies fill part 1, down to the image at 1.2.2, and the
        // two attachments follow as parts 2 and 3 of the outermost node.
        QTest::newRow("everything")
            << true << true << 1 << 2
            << QStringList { "root multipart/mixed", "1 multipart/alternative", "1.1 text/plain",
                   "1.2 multipart/related", "1.2.1 text/html", "1.2.2 image/png", "2 application/pdf",
                   "3 application/pdf" };
        // Without HTML there is nothing for the image to be related to, so the outer layer becomes
        // mixed instead of related.
        QTest::newRow("image without html goes with the attachments")
            << true << false << 1 << 0 << QStringList { "root multipart/mixed", "1 text/plain", "2 image/png" };
    }
    void structure()
    {
        QFETCH(bool, text);
        QFETCH(bool, html);
        QFETCH(int, images);
        QFETCH(int, attachments);
        QFETCH(QStringList, shape);

        MessageBuilder builder;
        builder.setFrom(QStringLiteral("Ann <ann@example.org>")).addTo(QStringLiteral("bob@example.org"));
        // The body setters are called only when the row asks for them, as a body never set and a
        // body set to an empty text could give different trees.
        if (text) {
            builder.setTextBody(QStringLiteral("plain text\n"));
        }
        // The images go in before the HTML because addInlineImage() returns the Content-ID that
        // the HTML has to mention.
        QStringList cids;
        for (int i = 0; i < images; ++i) {
            // The empty media type leaves the choice to the builder; the rows expect image/png.
            cids << QString::fromLatin1(builder.addInlineImage(pngBytes, QByteArray(), QStringLiteral("i.png")));
        }
        if (html) {
            // The identifiers are joined by spaces into one paragraph. With no images this is
            // "<p></p>", so the HTML body still has content.
            builder.setHtmlBody(QStringLiteral("<p>%1</p>").arg(cids.join(QLatin1Char(' '))));
        }
        for (int i = 0; i < attachments; ++i) {
            // The names become f0.pdf, f1.pdf and so on. No media type is passed, and the rows
            // expect application/pdf.
            builder.addAttachment("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", QStringLiteral("f%1.pdf").arg(i));
        }
        const auto built = builder.build();
        const auto message = readBack(built.get());
        // Compared before the built tree, so this covers the writer and the parser together, while
        // the next check shows that the builder made the same tree in memory.
        QCOMPARE(shapeOf(message.get()), shape);
        // The tree built is the tree read.
        QCOMPARE(shapeOf(built.get()), shape);

        // Every image is found under the Content-ID the HTML refers to.
        for (const QString &cid : std::as_const(cids)) {
            bool found = false;
            // A fresh walker for every identifier, because a walker runs through the tree once and
            // then stays at its end.
            for (ContentWalker walker(message.get()); walker.next();) {
                // Nodes without a Content-ID give null here, hence the test of id before its
                // identifier is read.
                const Headers::ContentID *id = walker.current()->contentID(false);
                found = found || (id && id->identifier() == cid.toLatin1());
            }
            QVERIFY2(found, qPrintable(cid));
        }
        // No empty part anywhere (the trap of addContent() on a fresh node).
        for (ContentWalker walker(message.get()); walker.next();) {
            // Only leaves below the root are checked. Multipart nodes hold parts instead of a
            // body, and the root is exempt because the row with nothing set is rightly an empty
            // text.
            if (walker.current()->contents().isEmpty() && walker.current() != message.get()) {
                QVERIFY(!walker.current()->body().isEmpty());
            }
        }
    }

    void headers()
    {
        // The offset is 7200 seconds, that is +02:00. The check further down compares moments in
        // time, so it would also accept the same instant written with another offset.
        const QDateTime date(QDate(2026, 4, 7), QTime(10, 0, 1), Qt::OffsetFromUTC, 7200);
        MessageBuilder builder;
        // The setters return the builder and can be chained; addTo() adds to the list on each
        // call. The name "Bee, B." has a comma, which would split it into two addresses if its
        // quotes were lost in writing.
        builder.setFrom(QString::fromUtf8("J\xc3\xb6rg M\xc3\xbcller <joerg@example.org>"))
            .addTo(QStringLiteral("Ann <ann@example.org>"))
            .addTo(QStringLiteral("\"Bee, B.\" <b@example.org>"))
            .addCc(QStringLiteral("c@example.org"))
            .addBcc(QStringLiteral("hidden@example.org"))
            .setSubject(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e"))
            .setDate(date)
            .setTextBody(QStringLiteral("x"));
        const auto first = builder.build();
        const auto message = readBack(first.get());
        QCOMPARE(message->from()->mailboxes().first().name(), QString::fromUtf8("J\xc3\xb6rg M\xc3\xbcller"));
        QCOMPARE(message->from()->mailboxes().first().address(), QByteArray("joerg@example.org"));
        QCOMPARE(message->to()->mailboxes().size(), 2);
        QCOMPARE(message->to()->mailboxes().at(1).name(), QStringLiteral("Bee, B."));
        QCOMPARE(message->cc()->addresses(), QList<QByteArray> { "c@example.org" });
        // Bcc is part of the written message. Code that sends the result has to deal with that
        // field itself.
        QCOMPARE(message->bcc()->addresses(), QList<QByteArray> { "hidden@example.org" });
        // The literal is split before the final e because a hexadecimal escape takes every
        // hexadecimal digit that follows, and e is one of them.
        QCOMPARE(message->subject()->asUnicodeString(), QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e"));
        QCOMPARE(message->date()->dateTime(), date);
        // No domain has been set so far, and the identifier ends in the one the addresses use.
        QVERIFY(message->messageID()->identifier().endsWith("@example.org"));
        QVERIFY(message->headerByType("MIME-Version"));
        QCOMPARE(shapeOf(message.get()), QStringList { "root text/plain" });

        // A fresh Message-ID each time, in the domain asked for.
        builder.setIdDomain("ids.example.net");
        // The same builder can build again. The first message stays usable beside the second,
        // which the comparison of the two identifiers relies on.
        const auto second = builder.build();
        QVERIFY(second->messageID()->identifier().endsWith("@ids.example.net"));
        QVERIFY(second->messageID()->identifier() != first->messageID()->identifier());
    }

    // The library's own choice of encoding, without needing an 8-bit
    // transport, and bodies that come back exactly.
    void transferEncodings_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("mediaType");
        QTest::addColumn<int>("encoding");
        // Quorvel drops one final LF of a decoded 7bit or quoted-printable
        // body (see Content::decodedContent()), so text rows end without one.
        QTest::newRow("ASCII text") << QByteArray("plain ascii\nlines") << QByteArray("text/plain")
                                    << int(Headers::Enc7Bit);
        // Two of the 24 bytes are not ASCII, so quoted-printable escapes little and leaves the
        // text readable.
        QTest::newRow("text, mostly ASCII") << QByteArray("K\xc3\xb6ln and more text here") << QByteArray("text/plain")
                                            << int(Headers::EncQuotedPrintable);
        // One line of 2000 characters is pure ASCII but exceeds the 998 that RFC 5322 allows, so
        // 7bit is ruled out. Quoted-printable can break it with soft line breaks.
        QTest::newRow("text, long line") << QByteArray(2000, 'a') << QByteArray("text/plain")
                                         << int(Headers::EncQuotedPrintable);
        // All 8 bytes are above 127. Quoted-printable would need three characters for each, 24 in
        // all, while base64 needs 12.
        QTest::newRow("text, mostly 8-bit") << QByteArray("\xc3\xb6\xc3\xa4\xc3\xbc\xc3\x9f") << QByteArray("text/plain")
                                            << int(Headers::EncBase64);
        // The length is given because the data starts with a NUL, at which a plain C string would
        // end: 5 bytes of escapes and 7 of text make 12.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\xfe binary", 12) << QByteArray("application/x-test")
                                << int(Headers::EncBase64);
        // The same kind of content as the first row, but not declared as text, so it goes out as
        // base64. Its final LF is therefore kept and can be part of the expected data.
        QTest::newRow("ASCII, not text") << QByteArray("line\nline\n") << QByteArray("application/x-test")
                                         << int(Headers::EncBase64);
    }
    void transferEncodings()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, mediaType);
        QFETCH(int, encoding);
        MessageBuilder builder;
        builder.setTextBody(QStringLiteral("t")).addAttachment(data, QStringLiteral("d.bin"), mediaType);
        const auto message = readBack(builder.build().get());
        // The text body is part 0, the attachment part 1. value() gives null when the list is
        // shorter, so a missing part fails the next line instead of stopping the program.
        Content *part = message->contents().value(1);
        QVERIFY(part);
        QCOMPARE(int(part->contentTransferEncoding()->encoding()), encoding);
        QCOMPARE(part->decodedContent(), data);
    }

    // Random bytes of many sizes all come back exactly.
    void attachmentsComeBackExactly()
    {
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator random(17);
        // Sizes 1, 2 and 3 go through the padding cases of base64, and 57 bytes fill exactly one
        // line of 76 characters. Size 0 checks that an empty attachment still becomes a part.
        for (int size : { 0, 1, 2, 3, 57, 76, 1000, 65537 }) {
            QByteArray data(size, Qt::Uninitialized);
            for (char &c : data) {
                c = char(random.bounded(256));
            }
            MessageBuilder builder;
            builder.addAttachment(data, QStringLiteral("r.bin"), "application/octet-stream");
            const auto message = readBack(builder.build().get());
            // No body was set, yet the attachment is the second part, so its position doesn't
            // depend on whether there is a text.
            QCOMPARE(message->contents().size(), 2);
            QCOMPARE(message->contents().at(1)->decodedContent(), data);
        }
    }

    void fileNames_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("name");
        // A piece of the written bytes, not the whole parameter, so the rows don't depend on what
        // follows it.
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("ASCII") << int(MessageBuilder::FileNameRfc2231) << QStringLiteral("report.pdf")
                               << QByteArray("filename=report.pdf");
        // The capital U with diaeresis is C3 9C in UTF-8 and appears as %C3%9C. The literal of the
        // name is split because the b after it would count as part of the escape.
        QTest::newRow("RFC 2231") << int(MessageBuilder::FileNameRfc2231) << QString::fromUtf8("\xc3\x9c" "bersicht.pdf")
                                  << QByteArray("filename*=UTF-8''%C3%9Cbersicht");
        QTest::newRow("RFC 2047 for old clients")
            << int(MessageBuilder::FileNameRfc2047) << QString::fromUtf8("\xc3\x9c" "bersicht.pdf")
            << QByteArray("filename=\"=?UTF-8?B?");
        // Quotes and spaces are still ASCII, so the plain "filename=" is expected and not
        // "filename*=". How the quotes are escaped is left to the check of the name read back.
        QTest::newRow("RFC 2231, name with quote and space")
            << int(MessageBuilder::FileNameRfc2231) << QStringLiteral("a \"b\".pdf") << QByteArray("filename=");
    }
    void fileNames()
    {
        QFETCH(int, encoding);
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        MessageBuilder builder;
        builder.setFileNameEncoding(MessageBuilder::FileNameEncoding(encoding));
        builder.addAttachment("%PDF-1.4\n", name);
        const auto built = builder.build();
        const QByteArray bytes = built->encodedContent();
        QVERIFY2(bytes.contains(written), bytes.constData());
        const auto message = readBack(built.get());
        Content *part = message->contents().value(1);
        QVERIFY(part);
        QCOMPARE(part->contentDisposition()->filename(), name);
        // The name is written twice, in Content-Disposition and in Content-Type, and both must
        // give the full name in either encoding.
        QCOMPARE(part->contentType()->name(), name);
        QCOMPARE(part->contentType()->mimeType(), QByteArray("application/pdf"));
        QVERIFY(isAttachment(part));
        // Keeps only the warning lines of the shape, so an encoding of the name that the parser
        // finds malformed fails here.
        QCOMPARE(shapeOf(message.get()).filter(QStringLiteral("warning")), QStringList());
    }

    void mediaTypeGuessed_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("type");
        // A single "x" is no PDF, so the name alone decides here. The next row is the reverse:
        // recognisable bytes and no name.
        QTest::newRow("by name") << QByteArray("x") << QStringLiteral("a.pdf") << QByteArray("application/pdf");
        QTest::newRow("by content, no name") << pngBytes << QString() << QByteArray("image/png");
        QTest::newRow("unknown") << QByteArray("\x01\x02\x03", 3) << QStringLiteral("blob")
                                 << QByteArray("application/octet-stream");
    }
    void mediaTypeGuessed()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, name);
        QFETCH(QByteArray, type);
        MessageBuilder builder;
        builder.addAttachment(data, name);
        const auto message = readBack(builder.build().get());
        QCOMPARE(message->contents().value(1)->contentType()->mimeType(), type);
    }

    void attachmentFromFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("from a file\n");
        // Closing writes out what is buffered. The builder opens the file by its path and would
        // otherwise not be sure to see the text.
        file.close();

        MessageBuilder builder;
        QVERIFY(builder.addAttachmentFile(path));
        // A file that can't be read is reported by the return value and adds no part: the count of
        // two below is the empty text and notes.txt.
        QVERIFY(!builder.addAttachmentFile(dir.filePath(QStringLiteral("missing"))));
        const auto message = readBack(builder.build().get());
        QCOMPARE(message->contents().size(), 2);
        Content *part = message->contents().at(1);
        // Only the last component of the path becomes the file name, so the sender's folders don't
        // end up in the message.
        QCOMPARE(part->contentDisposition()->filename(), QStringLiteral("notes.txt"));
        QCOMPARE(part->contentType()->mimeType(), QByteArray("text/plain"));
        QCOMPARE(part->decodedContent(), QByteArray("from a file\n"));
    }

    // Text that is no address is left out; CRLF text is held with LF, so
    // output with CRLF line ends has no CR CR LF.
    void robustInputs()
    {
        MessageBuilder builder;
        builder.addTo(QStringLiteral("not an address")).addTo(QStringLiteral("ok@example.org"));
        builder.setTextBody(QStringLiteral("one\r\ntwo\r\n"));
        const auto built = builder.build();
        QCOMPARE(built->to()->addresses(), QList<QByteArray> { "ok@example.org" });
        const QByteArray crlf = built->encodedContent(true);
        // Had the body kept its CR, turning LF into CRLF for output would have made "one\r\r\n".
        QVERIFY(!crlf.contains("\r\r"));
        QVERIFY(crlf.contains("one\r\ntwo\r\n"));
        // No sender was set. Either no From field or an empty one is accepted, so the test doesn't
        // bind the builder to one of them.
        QVERIFY(!built->from(false) || built->from(false)->isEmpty());
    }

    // Composing by hand: addContent() on a fresh message adds no empty first
    // part, and encodedContent() needs no assemble() first.
    void handBuiltMessage()
    {
        Message message;
        message.subject()->fromUnicodeString(QStringLiteral("by hand"), "utf-8");
        auto *text = new Content;
        text->contentType()->setMimeType("text/plain");
        text->setBody("hello\n");
        message.addContent(text);
        auto *data = new Content;
        data->contentType()->setMimeType("application/octet-stream");
        data->setBody("bytes\n");
        message.addContent(data);
        QCOMPARE(message.contents().size(), 2);
        // Compares pointers: the parts in the tree are the very objects that were added, not
        // copies.
        QCOMPARE(message.contents().first(), text);

        const auto read = readBack(&message);
        QCOMPARE(read->subject()->asUnicodeString(), QStringLiteral("by hand"));
        // The test never sets a type on the message, so multipart/mixed comes from adding the
        // parts. The parentheses around the list keep the macro from taking its commas as
        // separators of its own arguments.
        QCOMPARE(shapeOf(read.get()),
            (QStringList { "root multipart/mixed", "1 text/plain", "2 application/octet-stream" }));
        QCOMPARE(read->contents().at(0)->decodedContent(), QByteArray("hello\n"));

        // Still current after a change, without assemble().
        message.subject()->fromUnicodeString(QStringLiteral("changed"), "utf-8");
        QVERIFY(message.encodedContent().contains("Subject: changed\n"));
    }

    // A node with content of its own still keeps it in a first part.
    void addContentKeepsOwnContent()
    {
        Message message;
        message.contentType()->setMimeType("text/plain");
        message.setBody("own body\n");
        // The message has a type and a body by now, and that makes the difference from the
        // hand-built one above: the added node becomes the second part.
        message.addContent(new Content);
        QCOMPARE(message.contents().size(), 2);
        QCOMPARE(message.contents().first()->body(), QByteArray("own body\n"));
    }

    // Parsed messages are written exactly as read, also where a part has an
    // empty head (to which parsing adds a Content-Type object).
    void parsedMessagesUnchanged()
    {
        // After the first boundary comes an empty line at once, so the part has no head. Comparing
        // all the bytes would show a Content-Type written for it.
        const QByteArray raw("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nno head\n--b--\n");
        Message message;
        message.setContent(raw);
        message.parse();
        QCOMPARE(message.encodedContent(), raw);
        Message headless;
        // The leading LF is the whole head: an empty line ends it before any field. It has to be
        // written again, or the body would be read as a head.
        headless.setContent("\nonly a body\n");
        headless.parse();
        QCOMPARE(headless.encodedContent(), QByteArray("\nonly a body\n"));
    }
};

QUORVEL_TEST(TestBuilder)

#include "tst_builder.moc"
