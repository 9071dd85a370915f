// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of encodedContent(): separators, CRLF output,
// decoded bodies written in transfer encoding, and multipart layout.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include <quorvel/content.h>

#include <QTest>

using namespace Quorvel;

namespace
{

// A child with a one-line head and no body: its output is that line and the
// separator LF.
Content *childWritingAs(Content *parent, const QByteArray &bytes)
{
    // Passing the parent to the constructor does not put the child in the parent's contents(), so
    // the caller still has to hand the result to appendContent().
    auto *c = new Content(parent);
    // The callers pass "X" without a line end, and multipartLayout() expects "X\n\n" back: one LF
    // closes the head line and the second is the separator.
    c->setHead(bytes);
    return c;
}

} // namespace

// Nodes are built by hand or parsed from raw bytes, then their output is compared byte for byte,
// since a lost or doubled LF changes how a reader splits a message. Q_OBJECT in a .cpp file is why
// the .moc include at the end is needed.
class TestEncodedOutput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the slot of the same name plus "_data" and runs it once for each
    // row, so the two must be renamed together.
    void separator_data();
    void separator();
    void crlfOutput();
    void decodedBodies_data();
    void decodedBodies();
    void rawQuotedPrintableAsHeld();
    void multipartLayout_data();
    void multipartLayout();
    void frozenMultipartWritesBodyAsRead();
    void encapsulatedMessage();
    void roundTripOfParsedTree();
    void changeEncodingTextNode();
    void changeEncodingNonText();
    void bigMultipartOutput();
};

void TestEncodedOutput::separator_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    // The plain case: neither side brings an empty line, so the writer puts one LF between
    // "Subject: x\n" and "line\n".
    QTest::newRow("head and one line") << QByteArray("Subject: x\n") << QByteArray("line\n")
                                       << QByteArray("Subject: x\n\nline\n");
    // Even without a head the separator is written. Otherwise a reader would take the first body
    // line for a header line.
    QTest::newRow("empty head") << QByteArray() << QByteArray("a") << QByteArray("\na");
    // Here the body's own first LF serves as the separator: "Subject: x\n" followed by "\n\nb" is
    // already the expected output, with nothing added.
    QTest::newRow("body begins with two LFs")
        << QByteArray("Subject: x\n") << QByteArray("\n\nb") << QByteArray("Subject: x\n\n\nb");
    // A single leading LF in the body is enough to separate, so again none is added.
    QTest::newRow("body begins with one LF")
        << QByteArray("Subject: x\n") << QByteArray("\nb") << QByteArray("Subject: x\n\nb");
    // The head already ends with an empty line, so adding a separator would put a stray empty line
    // at the start of the body.
    QTest::newRow("head ends with two LFs")
        << QByteArray("Subject: x\n\n") << QByteArray("b") << QByteArray("Subject: x\n\nb");
    // The reader takes one LF off a message that begins with empty lines;
    // written without it, three empty lines would lose one per round.
    QTest::newRow("empty head, body with two LFs keeps the empty line")
        << QByteArray() << QByteArray("\n\nb") << QByteArray("\n\n\nb");
    // With nothing on either side there is nothing to separate, so the output stays empty instead
    // of becoming a lone LF.
    QTest::newRow("empty head, empty body writes nothing") << QByteArray() << QByteArray() << QByteArray();
}

void TestEncodedOutput::separator()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    Content c;
    // For the rows with an empty head, setHead() is not called, so they test a node whose head was
    // never set.
    if (!head.isEmpty()) {
        c.setHead(head);
    }
    c.setBody(body);
    QCOMPARE(c.encodedContent(false), expected);
}

void TestEncodedOutput::crlfOutput()
{
    auto c = parsed("Subject: x\nContent-Type: text/plain\n\nline\n");
    QCOMPARE(c->encodedContent(false), QByteArray("Subject: x\nContent-Type: text/plain\n\nline\n"));
    // The node holds LF line ends, and the argument turns them into CRLF in the head, the
    // separator and the body alike. The LF output is compared first, so a failure here points at
    // the conversion.
    QCOMPARE(c->encodedContent(true), QByteArray("Subject: x\r\nContent-Type: text/plain\r\n\r\nline\r\n"));
}

void TestEncodedOutput::decodedBodies_data()
{
    // The encoding travels as an int, and decodedBodies() turns it back into the enum with
    // Headers::contentEncoding().
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    // Six bytes, "hello" and its LF, give exactly eight base64 characters without padding. The LF
    // after them is the line end of the encoded text, not part of the data.
    QTest::newRow("base64 with final LF")
        << int(Headers::EncBase64) << QByteArray("hello\n") << QByteArray("aGVsbG8K\n");
    // Checks the line folding: 57 of the 60 bytes fill a line of 76 characters, and the last three
    // bytes become "YWFh" on a second line.
    QTest::newRow("base64 long lines")
        << int(Headers::EncBase64) << QByteArray(60, 'a')
        << QByteArray("YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh\nYWFh\n");
    // The byte 0xE9 is escaped as "=E9", while the LF stays a real line break.
    QTest::newRow("quoted-printable") << int(Headers::EncQuotedPrintable) << QByteArray("caf\xe9\n")
                                      << QByteArray("caf=E9\n");
    QTest::newRow("8bit as held") << int(Headers::Enc8Bit) << QByteArray("caf\xe9\n") << QByteArray("caf\xe9\n");
    // Binary data gets no final LF, unlike base64, because an added byte would become part of the
    // content.
    QTest::newRow("binary as held") << int(Headers::EncBinary) << QByteArray("\x01\x02") << QByteArray("\x01\x02");
}

void TestEncodedOutput::decodedBodies()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    Content c;
    c.contentType(true)->setMimeType("text/plain");
    c.contentTransferEncoding(true)->setEncoding(Headers::contentEncoding(encoding));
    // Declares that the body holds plain bytes, so encodedBody() has to encode them. A body marked
    // as not decoded is written as it stands, as changeEncodingNonText() shows.
    c.contentTransferEncoding(true)->setDecoded(true);
    c.setBody(body);
    QCOMPARE(c.encodedBody(), expected);
    QCOMPARE(c.body(), body); // writing changes nothing
}

void TestEncodedOutput::rawQuotedPrintableAsHeld()
{
    auto c = parsed("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\ncaf=E9=\nx\n");
    // The body contains a soft line break, "=" before LF. Decoding and encoding again could join
    // the two lines, so equal bytes show that the text is passed through as it was read.
    QCOMPARE(c->encodedBody(), QByteArray("caf=E9=\nx\n"));
}

void TestEncodedOutput::multipartLayout_data()
{
    QTest::addColumn<QByteArray>("preamble");
    QTest::addColumn<QByteArray>("epilogue");
    QTest::addColumn<QByteArray>("expected");
    // Read the expected bytes as "\n--b\n", the child "X\n\n", "\n--b\n", the child "Y\n\n", then
    // "\n--b--\n". The LF before a delimiter belongs to the delimiter, so it comes on top of the
    // child's own two, and it is written even when the preamble is empty.
    QTest::newRow("no preamble, no epilogue")
        << QByteArray() << QByteArray() << QByteArray("\n--b\nX\n\n\n--b\nY\n\n\n--b--\n");
    // The preamble goes before the LF of the first delimiter and the epilogue directly after the
    // line of the closing one; neither gets a line end of its own.
    QTest::newRow("preamble and epilogue")
        << QByteArray("P") << QByteArray("E") << QByteArray("P\n--b\nX\n\n\n--b\nY\n\n\n--b--\nE");
}

void TestEncodedOutput::multipartLayout()
{
    QFETCH(QByteArray, preamble);
    QFETCH(QByteArray, epilogue);
    QFETCH(QByteArray, expected);
    Content c;
    c.contentType(true)->setMimeType("multipart/mixed");
    c.contentType(true)->setBoundary("b");
    c.setPreamble(preamble);
    c.setEpilogue(epilogue);
    // Each child is a head "X\n" (or "Y\n") with an empty body, so its
    // encodedContent is that head followed by one separator LF.
    c.appendContent(childWritingAs(&c, "X"));
    c.appendContent(childWritingAs(&c, "Y"));
    // Checks the child's bytes alone first, so that a failure in the next comparison points at the
    // multipart layout.
    QCOMPARE(c.contents().first()->encodedContent(false), QByteArray("X\n\n"));
    QCOMPARE(c.encodedBody(), expected);
}

void TestEncodedOutput::frozenMultipartWritesBodyAsRead()
{
    const QByteArray body("pre\n--b\nContent-Type: text/plain\n\nA\n--b--\nepi\n");
    Content c;
    c.setContent("Content-Type: multipart/mixed; boundary=b\n\n" + body);
    // Set between setContent() and parse(), so that the node is already frozen when its body is
    // split into parts.
    c.setFrozen(true);
    c.parse();
    QCOMPARE(c.contents().size(), 1);
    // Parsing passes the frozen state on to the part.
    QVERIFY(c.contents().first()->isFrozen());
    // After parsing, the text is no longer in body(), yet encodedBody() still gives the original
    // bytes, preamble and epilogue included.
    QVERIFY(c.body().isEmpty());
    QCOMPARE(c.encodedBody(), body);
    // Changing the part leaves the parent's output as it was: a frozen multipart writes what it
    // read and does not assemble its children anew.
    c.contents().first()->setBody("changed\n");
    QCOMPARE(c.encodedBody(), body);
}

void TestEncodedOutput::encapsulatedMessage()
{
    auto c = parsed("Content-Type: message/rfc822\n\nSubject: inner\n\nhello\n");
    // The raw text has moved into the inner message, so the output below comes from writing that
    // message, not from a held body.
    QVERIFY(c->body().isEmpty());
    const QSharedPointer<Message> m = c->bodyAsMessage();
    QVERIFY(m);
    QCOMPARE(c->encodedBody(), m->encodedContent(false));
    QCOMPARE(c->encodedBody(), QByteArray("Subject: inner\n\nhello\n"));
}

void TestEncodedOutput::roundTripOfParsedTree()
{
    // Nests a multipart inside a message inside a multipart, with a preamble, an epilogue, and a
    // boundary that is quoted once and bare once. The innermost text has two empty lines after its
    // separator, which must survive the round trip.
    const QByteArray raw("Subject: t\nContent-Type: multipart/mixed; boundary=\"o\"\n\npre\n"
                         "--o\nContent-Type: text/plain\n\none\n"
                         "--o\nContent-Type: message/rfc822\n\nSubject: in\nContent-Type: multipart/alternative;"
                         " boundary=i\n\n--i\nContent-Type: text/plain\n\n\n\ntwo\n--i--\n"
                         "\n--o--\nepi\n");
    auto c = parsed(raw);
    QCOMPARE(c->encodedContent(false), raw);
}

void TestEncodedOutput::changeEncodingTextNode()
{
    auto c = parsed("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n");
    c->changeEncoding(Headers::EncQuotedPrintable);
    // The base64 text decodes to "hello" without a line end, but the converted body of this text
    // node ends with LF. That sixth byte appears again in the base64 output at the end of this
    // test.
    QCOMPARE(c->body(), QByteArray("hello\n"));
    auto *cte = c->contentTransferEncoding(false);
    QCOMPARE(cte->encoding(), Headers::EncQuotedPrintable);
    // A text node keeps its body decoded after the change, and the new encoding is applied when
    // the node is written.
    QVERIFY(cte->isDecoded());
    QCOMPARE(c->encodedBody(), QByteArray("hello\n"));
    c->changeEncoding(Headers::EncBase64);
    QCOMPARE(c->encodedBody(), QByteArray("aGVsbG8K\n"));
}

void TestEncodedOutput::changeEncodingNonText()
{
    auto c = parsed("Content-Type: image/png\nContent-Transfer-Encoding: binary\n\n\x89PNG\x01\n");
    c->changeEncoding(Headers::EncQuotedPrintable);
    // Quoted-printable is not taken up for this image: both the encoding and the body stay as they
    // were.
    QCOMPARE(c->contentTransferEncoding(false)->encoding(), Headers::EncBinary);
    QCOMPARE(c->body(), QByteArray("\x89PNG\x01\n"));

    c->changeEncoding(Headers::EncBase64);
    // In contrast to a text node, the body itself is replaced by its base64 form at once. Six
    // bytes give eight characters, with no line end after them.
    QCOMPARE(c->body(), QByteArray("iVBORwEK"));
    QCOMPARE(c->contentTransferEncoding(false)->encoding(), Headers::EncBase64);
    // The body now holds encoded text, so the flag must be off; otherwise encodedBody() would
    // encode it a second time.
    QVERIFY(!c->contentTransferEncoding(false)->isDecoded());
    QCOMPARE(c->encodedBody(), QByteArray("iVBORwEK"));
    QCOMPARE(c->decodedContent(), QByteArray("\x89PNG\x01\n"));
}

void TestEncodedOutput::bigMultipartOutput()
{
    // 100,000 parts: output grows linearly.
    QByteArray raw("Content-Type: multipart/mixed; boundary=b\n\n");
    const int parts = 100000;
    for (int i = 0; i < parts; ++i) {
        raw += "--b\nContent-Type: text/plain\n\npart " + QByteArray::number(i) + "\n";
    }
    raw += "--b--\n";
    auto c = parsed(raw);
    // Each part carries its own number, so the byte comparison that follows also proves that the
    // parts keep their order.
    QCOMPARE(c->contents().size(), parts);
    QCOMPARE(c->encodedContent(false), raw);
}

QUORVEL_TEST(TestEncodedOutput)
#include "tst_encodedoutput.moc"
