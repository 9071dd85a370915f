// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of decoded bodies: each transfer encoding, the
// text of a charset, stripping, and storing text into a body.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include "content/decodedcontent_p.h"

#include <quorvel/content.h>

#include <QStringDecoder>
#include <QTest>

using namespace Quorvel;

// Builds a small MIME entity for a test, from raw bytes through parsed() or Message, or by hand
// through the setters, reads it through the decoding calls and compares both the result and the
// state left behind. Two kinds of read are told apart: decodedContent(), decodedSize() and
// decodedTextView() leave the node encoded, while decodedText() may store the decoded body and
// change the charset name. The order of calls inside a test therefore matters: the reads that
// change nothing come before decodedText(). Qt Test runs the private slots by name, calling a slot
// ending in _data first to fill the rows that QFETCH reads.
class TestDecodedContent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sevenBitBody();
    void quotedPrintableBody();
    void base64KeepsTrailingLF();
    void uuencodedBody();
    void binaryBody();
    void emptyBody_data();
    void emptyBody();
    void strip_data();
    void strip();
    void decodeInPlaceAddsFinalLF();
    void unknownCharsetFallsBackToNamedEncoding();
    void unknownCharsetReadsAsUnlabelledText_data();
    void unknownCharsetReadsAsUnlabelledText();
    void textViewLeavesNodeAsItIs_data();
    void textViewLeavesNodeAsItIs();
    void readingPlainTextChangesNothingWritten_data();
    void readingPlainTextChangesNothingWritten();
    void fromUnicodeString_data();
    void fromUnicodeString();
    void fromUnicodeStringUnknownCharset();
    void noContentTypeIsLatin1Text();
    void nonTextGivesNullString();
    void textContent_data();
    void textContent();
    void malformedInputGivesCodecResult_data();
    void malformedInputGivesCodecResult();
    void largeBodyDecodes();
    void leadingEmptyLine_data();
    void leadingEmptyLine();
    void undeclaredEightBit_data();
    void undeclaredEightBit();
    void declaredCharset_data();
    void declaredCharset();
};

// The final LF belongs to the bytes but not to the text: decodedContent() keeps it,
// decodedText(false, false) drops exactly one, and body() still holds it after both calls.
void TestDecodedContent::sevenBitBody()
{
    auto c = parsed("Content-Type: text/plain\n\nline one\nline two\n");
    QCOMPARE(c->decodedContent(), QByteArray("line one\nline two\n"));
    QCOMPARE(c->decodedText(false, false), QStringLiteral("line one\nline two"));
    QCOMPARE(c->body(), QByteArray("line one\nline two\n"));
}

// Follows one node through both states. The first half reads it while the body is still encoded;
// the decodedText() call in the second half replaces the body with the decoded bytes and sets the
// decoded flag, so the halves cannot be swapped.
void TestDecodedContent::quotedPrintableBody()
{
    auto c = parsed("Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
                    "caf=E9 =3D soft=\nbreak\n");
    // =E9 becomes the byte 0xE9, =3D a plain equals sign, and the = at the line end is a soft
    // break that vanishes with its LF, joining "soft" and "break".
    QCOMPARE(c->decodedContent(), QByteArray("caf\xe9 = softbreak\n"));
    // decodedContent leaves the node as it was.
    QCOMPARE(c->body(), QByteArray("caf=E9 =3D soft=\nbreak\n"));
    QVERIFY(!c->contentTransferEncoding(false)->isDecoded());

    QCOMPARE(c->decodedText(false, false), QStringLiteral("caf\u00e9 = softbreak"));
    QCOMPARE(c->body(), QByteArray("caf\xe9 = softbreak\n"));
    QVERIFY(c->contentTransferEncoding(false)->isDecoded());
    // The field goes on naming quoted-printable although the body now holds raw bytes. The
    // encoding and the decoded flag are separate facts, and code that reads body() has to look at
    // the flag to know which form it gets.
    QCOMPARE(c->contentTransferEncoding(false)->encoding(), Headers::EncQuotedPrintable);
    // A second call only converts the charset.
    QCOMPARE(c->decodedText(false, false), QStringLiteral("caf\u00e9 = softbreak"));
    QCOMPARE(c->body(), QByteArray("caf\xe9 = softbreak\n"));
}

// The encoded body ends in an LF of its own, which is not data. The eight characters aGVsbG8K give
// six bytes, "hello" and an LF, and that decoded LF must survive in the bytes while the text loses
// it.
void TestDecodedContent::base64KeepsTrailingLF()
{
    auto c = parsed("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGVsbG8K\n");
    QCOMPARE(c->decodedContent(), QByteArray("hello\n"));
    QCOMPARE(c->body(), QByteArray("aGVsbG8K\n"));
    QCOMPARE(c->decodedText(false, false), QStringLiteral("hello"));
    QCOMPARE(c->body(), QByteArray("hello\n"));
}

void TestDecodedContent::uuencodedBody()
{
    // "hello\n" uuencoded.
    auto c = parsed("Content-Type: application/octet-stream\nContent-Transfer-Encoding: x-uuencode\n\n"
                    "&:&5L;&\\*\n`\n");
    QCOMPARE(c->decodedContent(), QByteArray("hello\n"));
}

// Binary passes through unchanged, and the final LF counts as content just as it does for 7bit.
void TestDecodedContent::binaryBody()
{
    auto c = parsed("Content-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\nab\n");
    QCOMPARE(c->decodedContent(), QByteArray("ab\n"));
}

void TestDecodedContent::emptyBody_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("7bit") << QByteArray("7bit");
    QTest::newRow("quoted-printable") << QByteArray("quoted-printable");
    QTest::newRow("base64") << QByteArray("base64");
    QTest::newRow("x-uuencode") << QByteArray("x-uuencode");
    QTest::newRow("binary") << QByteArray("binary");
}

// With no body at all, each of the listed encodings must give no bytes and a size of zero. The
// type is not text and decodedText() is not called, so nothing here adds the final LF that
// decoding in place would add.
void TestDecodedContent::emptyBody()
{
    QFETCH(QByteArray, encoding);
    auto c = parsed("Content-Type: application/octet-stream\nContent-Transfer-Encoding: " + encoding + "\n\n");
    QVERIFY(c->body().isEmpty());
    QVERIFY(c->decodedContent().isEmpty());
    QCOMPARE(c->decodedSize(), 0);
}

void TestDecodedContent::strip_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("space");
    QTest::addColumn<bool>("newlines");
    QTest::addColumn<QString>("expected");
    // The flags act on the end of the text alone. With space set, the whole run of blanks, tabs
    // and LFs goes, whatever newlines says; with newlines alone, LFs go until another character
    // stops it, so "text \n\n\n" keeps its blank; with neither, one LF goes.
    QTest::newRow("space strips blanks, tabs and LFs")
        << QByteArray("text \t\n \n\n") << true << false << QStringLiteral("text");
    QTest::newRow("space wins over newlines") << QByteArray("text \t\n \n\n") << true << true << QStringLiteral("text");
    QTest::newRow("newlines stop at a space") << QByteArray("text \n\n\n") << false << true << QStringLiteral("text ");
    QTest::newRow("neither takes one LF") << QByteArray("text\n\n") << false << false << QStringLiteral("text\n");
    QTest::newRow("start is kept") << QByteArray("\n  text  ") << true << false << QStringLiteral("\n  text");
    // QCOMPARE takes a null and an empty QString as equal, so this row demands no characters but
    // does not settle whether the result is null.
    QTest::newRow("all blank") << QByteArray(" \n\t\n") << true << false << QString();
}

void TestDecodedContent::strip()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, space);
    QFETCH(bool, newlines);
    QFETCH(QString, expected);
    Content c;
    c.contentType(true)->setMimeType("text/plain");
    c.setBody(body);
    QCOMPARE(c.decodedText(space, newlines), expected);
}

// Covers the three outcomes of decodeBodyInPlace(): a text body is decoded and given a final LF if
// it has none, an empty body becomes a single LF, and a body that is not text is refused with
// false and left untouched.
void TestDecodedContent::decodeInPlaceAddsFinalLF()
{
    Content c;
    c.contentType(true)->setMimeType("text/plain");
    auto *cte = c.contentTransferEncoding(true);
    cte->setEncoding(Headers::EncBase64);
    // setDecoded(false) declares that the body set below is in its encoded form. The flag and the
    // bytes must agree, since the flag is what tells decoding that there is work left.
    cte->setDecoded(false);
    c.setBody("aGVsbG8="); // "hello", no LF
    QVERIFY(decodeBodyInPlace(&c));
    QCOMPARE(c.body(), QByteArray("hello\n"));
    QVERIFY(cte->isDecoded());
    QCOMPARE(cte->encoding(), Headers::EncBase64);

    // This node has no Content-Type, which counts as text, so even an empty body is decoded and
    // gets its LF.
    Content empty;
    empty.contentTransferEncoding(true)->setEncoding(Headers::EncQuotedPrintable);
    empty.contentTransferEncoding(true)->setDecoded(false);
    QVERIFY(decodeBodyInPlace(&empty));
    QCOMPARE(empty.body(), QByteArray("\n"));

    // The refusal has to leave both body and flag alone: an LF appended to image data would change
    // the data, and a flag set without decoding would present base64 characters as the image
    // itself.
    Content image;
    image.contentType(true)->setMimeType("image/png");
    image.contentTransferEncoding(true)->setEncoding(Headers::EncBase64);
    image.contentTransferEncoding(true)->setDecoded(false);
    image.setBody("AAAA");
    QVERIFY(!decodeBodyInPlace(&image));
    QCOMPARE(image.body(), QByteArray("AAAA"));
    QVERIFY(!image.contentTransferEncoding(false)->isDecoded());
}

void TestDecodedContent::unknownCharsetFallsBackToNamedEncoding()
{
    // The tests run under a UTF-8 locale, so the system encoding is UTF-8.
    auto c = parsed("Content-Type: text/plain; charset=x-no-such-charset\n\ngr\xc3\xbc\xc3\x9f\n");
    // The bytes C3 BC and C3 9F are valid UTF-8 for two letters, so the text reads correctly
    // although the label is useless. The call also replaces the label, which the next checks rely
    // on.
    QCOMPARE(c->decodedText(), QStringLiteral("gr\u00fc\u00df"));
    const QByteArray stored = c->contentType(false)->charset();
    QCOMPARE(stored, QByteArray("UTF-8"));
    // A decoder made from a name Qt cannot resolve is invalid, so this proves that the stored name
    // is usable by itself, not merely descriptive.
    QVERIFY(QStringDecoder(stored.constData()).isValid());

    // The name is one the library reads back from the written message.
    c->assemble();
    QVERIFY(!c->head().contains("Locale"));
    auto again = parsed(c->encodedContent());
    QCOMPARE(again->contentType(false)->charset().toUpper(), QByteArray("UTF-8"));
    QCOMPARE(again->decodedText(), QStringLiteral("gr\u00fc\u00df"));
}

// A charset Qt does not know: the bytes are read as in a body that names
// none, and the node then names the charset they were read in, so that the
// message written back reads the same.
void TestDecodedContent::unknownCharsetReadsAsUnlabelledText_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("named");
    // E9 followed by an LF is not valid UTF-8, so the body falls back to ISO-8859-1. In the next
    // row C3 A9 is valid and gives UTF-8; pure ASCII in the last row is valid UTF-8 too, hence
    // that name and not US-ASCII.
    QTest::newRow("unknown-8bit, Latin-1") << QByteArray("unknown-8bit") << QByteArray("caf\xe9\n")
                                           << QStringLiteral("caf\u00e9") << QByteArray("ISO-8859-1");
    QTest::newRow("x-unknown, UTF-8") << QByteArray("x-unknown") << QByteArray("caf\xc3\xa9\n")
                                      << QStringLiteral("caf\u00e9") << QByteArray("UTF-8");
    QTest::newRow("x-unknown, ASCII") << QByteArray("x-unknown") << QByteArray("cafe\n") << QStringLiteral("cafe")
                                      << QByteArray("UTF-8");
}

void TestDecodedContent::unknownCharsetReadsAsUnlabelledText()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(QByteArray, named);
    auto c = parsed("Content-Type: text/plain; charset=" + charset + "\n\n" + body);
    // The view comes first because it must find the unknown label and leave it in place.
    // decodedText() then renames the charset, so after it the first charset check could no longer
    // pass.
    QCOMPARE(c->decodedTextView(), text);
    QCOMPARE(c->contentType(false)->charset(), charset);
    QCOMPARE(c->decodedText(), text);
    QCOMPARE(c->contentType(false)->charset(), named);
    c->assemble();
    auto again = parsed(c->encodedContent());
    QCOMPARE(again->decodedText(), text);
}

// A body that needs no decoding is read where it stands: the message writes
// back as it was read, with no field added.
void TestDecodedContent::readingPlainTextChangesNothingWritten_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text");
    QTest::newRow("no final LF") << QByteArray("Subject: x\n\nline") << QStringLiteral("line");
    QTest::newRow("no Content-Type") << QByteArray("Subject: x\n\nline\n") << QStringLiteral("line");
    QTest::newRow("8bit utf-8") << QByteArray("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
                                              "caf\xc3\xa9")
                                << QStringLiteral("caf\u00e9");
    QTest::newRow("binary") << QByteArray("Content-Type: text/plain\nContent-Transfer-Encoding: binary\n\na\n\n")
                            << QStringLiteral("a\n");
}

// Parses a whole message, reads its text and demands the input back byte for byte. That rules out
// storing a decoded body here: a body without a final LF, as in the first row, would gain one.
void TestDecodedContent::readingPlainTextChangesNothingWritten()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, text);
    Message message;
    message.setContent(input);
    message.parse();
    // Counted after parse(), so that the comparison measures what reading the text adds and not
    // what parsing did.
    const qsizetype fields = message.headers().size();
    QCOMPARE(message.decodedText(false, false), text);
    QCOMPARE(message.headers().size(), fields);
    message.assemble();
    QCOMPARE(message.encodedContent(), input);
}

void TestDecodedContent::textViewLeavesNodeAsItIs_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text");

    QTest::newRow("quoted-printable")
        << QByteArray("Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
                      "caf=E9 =\nsoft\n")
        << QStringLiteral("caf\u00e9 soft");
    // Y2Fmw6k= gives five bytes, 63 61 66 C3 A9, with no LF at the end. The view therefore has
    // nothing to trim, and the missing LF must not appear in the node either.
    QTest::newRow("base64 without final LF")
        << QByteArray("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nY2Fmw6k=\n")
        << QStringLiteral("caf\u00e9");
    QTest::newRow("charset Qt does not know")
        << QByteArray("Content-Type: text/plain; charset=x-no-such-charset\n\ngr\xc3\xbc\n") << QStringLiteral("gr\u00fc");
    QTest::newRow("7bit, two final LFs") << QByteArray("Content-Type: text/plain\n\nline\n\n") << QStringLiteral("line\n");
    // A null string is expected, not just an empty one; the test checks isNull() separately
    // because QCOMPARE does not tell the two apart.
    QTest::newRow("not text") << QByteArray("Content-Type: image/png\nContent-Transfer-Encoding: base64\n\nAAAA\n")
                              << QString();
}

// The view gives what decodedText() gives, and the node still writes and
// decodes as it did: the body stays encoded, the charset as it was named.
void TestDecodedContent::textViewLeavesNodeAsItIs()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, text);
    auto c = parsed(input);
    // These three snapshots are taken before the first view, so they describe the node as parsed.
    // The rows all have a Content-Type, so contentType(true) finds a field and need not create
    // one.
    const QByteArray written = c->encodedContent();
    const QByteArray decoded = c->decodedContent();
    const QByteArray charset = c->contentType(true)->charset();

    QCOMPARE(c->decodedTextView(), text);
    QCOMPARE(c->decodedTextView().isNull(), text.isNull());
    QCOMPARE(c->encodedContent(), written);
    QCOMPARE(c->decodedContent(), decoded);
    QCOMPARE(c->contentType(true)->charset(), charset);
    c->assemble();
    // The reference is a second parse that was assembled without being read. Comparing with the
    // input instead would also catch changes that assemble() itself makes to the head.
    auto untouched = parsed(input);
    untouched->assemble();
    QCOMPARE(c->encodedContent(), untouched->encodedContent());

    // decodedText() gets a node of its own, since it may decode the body and rename the charset.
    auto mutating = parsed(input);
    QCOMPARE(mutating->decodedText(), text);
}

void TestDecodedContent::fromUnicodeString_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // The null QByteArray means that the test sets no charset, which leaves the default in force:
    // one byte E9 for the accented letter, against C3 A9 in the UTF-8 row.
    QTest::newRow("default latin-1") << QByteArray() << QStringLiteral("caf\u00e9") << QByteArray("caf\xe9");
    QTest::newRow("utf-8") << QByteArray("utf-8") << QStringLiteral("caf\u00e9") << QByteArray("caf\xc3\xa9");
    QTest::newRow("koi8-r") << QByteArray("koi8-r") << QStringLiteral("\u0434\u0430") << QByteArray("\xc4\xc1");
    // Read back under ISO-8859-1, 0x95 would be windows-1252's bullet.
    QTest::newRow("C1 control under latin-1 goes in utf-8")
        << QByteArray("iso-8859-1") << QString(QChar(0x95)) << QByteArray("\xc2\x95");
}

// Text stored with fromUnicodeString() goes in as raw charset bytes, not in the transfer encoding:
// the body holds E9 and not =E9. The flag starts as false so that finding it true shows the call
// set it, with the encoding name kept.
void TestDecodedContent::fromUnicodeString()
{
    QFETCH(QByteArray, charset);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    Content c;
    if (!charset.isNull()) {
        c.contentType(true)->setCharset(charset);
    }
    auto *cte = c.contentTransferEncoding(true);
    cte->setEncoding(Headers::EncQuotedPrintable);
    cte->setDecoded(false);
    c.fromUnicodeString(text);
    QCOMPARE(c.body(), expected);
    QVERIFY(cte->isDecoded());
    QCOMPARE(cte->encoding(), Headers::EncQuotedPrintable);
    QCOMPARE(c.decodedText(), text);
}

// With no codec for the named charset the text is stored in UTF-8, and the label must change with
// it, or the bytes could not be read back. The image type shows that storing, unlike
// decodedText(), does not depend on the node being text.
void TestDecodedContent::fromUnicodeStringUnknownCharset()
{
    Content c;
    c.contentType(true)->setMimeType("image/png"); // need not be text
    c.contentType(true)->setCharset("x-bogus");
    c.fromUnicodeString(QStringLiteral("\u00e9"));
    QCOMPARE(c.body(), QByteArray("\xc3\xa9"));
    QCOMPARE(c.contentType(false)->charset(), QByteArray("UTF-8"));
}

// The node is built by hand and not parsed, so contentType(false) is null at first. Reading the
// text brings the field into being, and E9 before an LF, not being valid UTF-8, is read as
// ISO-8859-1.
void TestDecodedContent::noContentTypeIsLatin1Text()
{
    Content c;
    c.setBody("caf\xe9\n");
    QVERIFY(!c.contentType(false));
    QCOMPARE(c.decodedText(), QStringLiteral("caf\u00e9"));
    QVERIFY(c.contentType(false));
    QCOMPARE(c.contentType(false)->charset(), QByteArray("ISO-8859-1"));
}

// A null result means "not text", as distinct from a text that is empty. The refused read must not
// decode the body on the way.
void TestDecodedContent::nonTextGivesNullString()
{
    auto c = parsed("Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0K\n");
    QVERIFY(c->decodedText().isNull());
    QCOMPARE(c->body(), QByteArray("iVBORw0K\n"));
    QVERIFY(!c->contentTransferEncoding(false)->isDecoded());
}

void TestDecodedContent::textContent_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("expectedBody");
    // The LF before a boundary line belongs to the boundary, so the part's body is "plain" with no
    // LF.
    QTest::newRow("alternative gives first text")
        << QByteArray("Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\nplain\n"
                      "--b\nContent-Type: text/html\n\nhtml\n--b--\n")
        << QByteArray("plain");
    // The inner multipart is searched to its end before the outer one moves on: the image is
    // passed over and the inner HTML part is found, although a plain part follows later. Order
    // decides, not a preference for text/plain.
    QTest::newRow("mixed searches depth first")
        << QByteArray("Content-Type: multipart/mixed; boundary=o\n\n--o\n"
                      "Content-Type: multipart/alternative; boundary=i\n\n--i\nContent-Type: image/png\n\nx\n"
                      "--i\nContent-Type: text/html\n\nhtml\n--i--\n"
                      "--o\nContent-Type: text/plain\n\nlater\n--o--\n")
        << QByteArray("html");
    QTest::newRow("into an encapsulated message")
        << QByteArray("Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: image/png\n\nx\n"
                      "--o\nContent-Type: message/rfc822\n\nSubject: in\n\ninner text\n--o--\n")
        << QByteArray("inner text");
    // The null QByteArray marks a tree without any text part. The test checks isNull(), so an
    // empty but non-null value would instead mean a text part with an empty body.
    QTest::newRow("none") << QByteArray("Content-Type: multipart/mixed; boundary=o\n\n--o\n"
                                        "Content-Type: image/png\n\nx\n--o--\n")
                          << QByteArray();
}

void TestDecodedContent::textContent()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expectedBody);
    auto c = parsed(raw);
    Content *text = c->textContent();
    if (expectedBody.isNull()) {
        QVERIFY(!text);
    } else {
        QVERIFY(text);
        QCOMPARE(text->body(), expectedBody);
    }
}

void TestDecodedContent::malformedInputGivesCodecResult_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("base64 junk") << QByteArray("base64") << QByteArray("!!!*&^%$=\n==A\n");
    // Five characters are one full group of four, giving three bytes, and one left over that
    // cannot make a byte.
    QTest::newRow("base64 truncated") << QByteArray("base64") << QByteArray("aGVsb");
    QTest::newRow("qp broken escapes") << QByteArray("quoted-printable") << QByteArray("=Z=\n=4=\n=");
    QTest::newRow("uuencode junk") << QByteArray("x-uuencode") << QByteArray("\x7f\xff\n~~~~\nM");
    // M stands for 77 - 32 = 45 bytes, but two characters follow, so a decoder that trusted the
    // count would read past the line.
    QTest::newRow("uuencode overlong count") << QByteArray("x-uuencode") << QByteArray("Mab\n");
}

// Broken input has no single right result, so the exact bytes are not checked. What must hold is
// that the calls return, that the text is not null since the type is text, and that the body, even
// if nothing could be decoded, ends in the LF added by decoding in place.
void TestDecodedContent::malformedInputGivesCodecResult()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    auto c = parsed("Content-Type: text/plain\nContent-Transfer-Encoding: " + encoding + "\n\n" + body);
    const QByteArray bytes = c->decodedContent();
    Q_UNUSED(bytes);
    const QString text = c->decodedText();
    QVERIFY(!text.isNull());
    QVERIFY(c->body().endsWith('\n'));
}

void TestDecodedContent::largeBodyDecodes()
{
    // 20 MB of quoted-printable text: linear decoding finishes at once.
    QByteArray line("abc=3Ddef ghi=\n");
    QByteArray body;
    // The loop stops at the first size not below 20 MB and so overshoots by less than one line;
    // the extra line.size() spares a reallocation at the end.
    body.reserve(20 * 1024 * 1024 + line.size());
    while (body.size() < 20 * 1024 * 1024) {
        body.append(line);
    }
    auto c = parsed("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n" + body);
    const QString text = c->decodedText();
    // Each line is 15 bytes and gives 11 characters, "abc=def ghi", because =3D shrinks to one and
    // the soft break vanishes. That makes 1398102 lines and 15379122 characters. The LF that
    // decoding adds to the body is the one decodedText() drops.
    QCOMPARE(text.size(), qsizetype(body.size() / line.size() * 11));
    QVERIFY(text.startsWith(QStringLiteral("abc=def ghiabc=def")));
}

// A body that begins with an empty line: the split keeps one LF more in the
// body for writing back; the decoded views hold the body alone.
void TestDecodedContent::leadingEmptyLine_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("decoded");
    const auto head = [](const char *encoding) {
        return "Content-Type: text/plain\nContent-Transfer-Encoding: " + QByteArray(encoding) + '\n';
    };
    QTest::newRow("7bit") << head("7bit") << QByteArray("\nsecond line\n") << QByteArray("\nsecond line\n");
    QTest::newRow("8bit, two empty lines")
        << head("8bit") << QByteArray("\n\nthird\n") << QByteArray("\n\nthird\n");
    QTest::newRow("quoted-printable") << head("quoted-printable") << QByteArray("\nA=3D=\nB\n")
                                      << QByteArray("\nA=B\n");
    // In base64 a line break carries no data, so the empty line disappears on decoding, whereas in
    // 7bit, 8bit and quoted-printable it is content and stays.
    QTest::newRow("base64") << head("base64") << QByteArray("\naGVsbG8K\n") << QByteArray("hello\n");
    QTest::newRow("no empty line") << head("7bit") << QByteArray("first\n") << QByteArray("first\n");
    // An entity without a head begins with its empty line; what follows it
    // is all body (a part of a multipart may be so).
    QTest::newRow("no head, one empty line") << QByteArray() << QByteArray("\nsecond\n") << QByteArray("\nsecond\n");
    QTest::newRow("no head, two empty lines")
        << QByteArray() << QByteArray("\n\nthird\n") << QByteArray("\n\nthird\n");
    QTest::newRow("no head, only empty lines") << QByteArray() << QByteArray("\n\n\n") << QByteArray("\n\n\n");
}

void TestDecodedContent::leadingEmptyLine()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, decoded);
    // The LF added here is the separator that ends the head, so any LF at the start of body is
    // content. With an empty head, raw simply begins with that separator.
    const QByteArray raw = head + '\n' + body;
    auto c = parsed(raw);
    QCOMPARE(c->decodedSize(), decoded.size()); // counted, not made, for 7bit and 8bit
    QCOMPARE(c->decodedContent(), decoded);
    // This check has to stand before decodedText(), which may decode the body in place; until then
    // the entity must write back exactly the bytes it was parsed from.
    QCOMPARE(c->encodedContent(false), raw);
    // chopped(1) mirrors the one LF that decodedText() drops, so a decoded column has to end in an
    // LF. A row added without one would lose a real character from its expected text.
    QCOMPARE(c->decodedText(), QString::fromLatin1(decoded.chopped(1)));
    QCOMPARE(c->decodedContent(), decoded); // the same once held decoded
    QCOMPARE(c->decodedSize(), decoded.size());
    // Written back from the decoded body, it is read the same again.
    auto again = parsed(c->encodedContent(false));
    QCOMPARE(again->decodedContent(), decoded);
}

// A text body that names no charset or US-ASCII but holds 8-bit bytes:
// valid UTF-8 is read as UTF-8, anything else in the fallback charset.
void TestDecodedContent::undeclaredEightBit_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("no Content-Type, UTF-8")
        << QByteArray("Subject: x\n") << QByteArray("J\xc3\xb6rg\n") << QStringLiteral("J\u00f6rg");
    QTest::newRow("no charset, UTF-8") << QByteArray("Content-Type: text/plain\n") << QByteArray("GA.com\xc3\xb4\n")
                                       << QStringLiteral("GA.com\u00f4");
    QTest::newRow("us-ascii, UTF-8") << QByteArray("Content-Type: text/plain; charset=US-ASCII\n")
                                     << QByteArray("\xe2\x82\xac 10\n") << QStringLiteral("\u20ac 10");
    QTest::newRow("no charset, Latin-1") << QByteArray("Content-Type: text/plain\n") << QByteArray("J\xf6rg\n")
                                         << QStringLiteral("J\u00f6rg");
    QTest::newRow("us-ascii, Latin-1") << QByteArray("Content-Type: text/plain; charset=us-ascii\n")
                                       << QByteArray("caf\xe9\n") << QStringLiteral("caf\u00e9");
    QTest::newRow("ANSI_X3.4-1968, Latin-1") << QByteArray("Content-Type: text/plain; charset=ANSI_X3.4-1968\n")
                                             << QByteArray("caf\xe9\n") << QStringLiteral("caf\u00e9");
    QTest::newRow("ansi_x3.4-1968, UTF-8") << QByteArray("Content-Type: text/plain; charset=ansi_x3.4-1968\n")
                                           << QByteArray("caf\xc3\xa9\n") << QStringLiteral("caf\u00e9");
    // C3 opens a two-byte UTF-8 sequence that the body does not finish. The whole body then counts
    // as not UTF-8, and the byte is read as Latin-1, U+00C3.
    QTest::newRow("UTF-8 cut at the end")
        << QByteArray("Content-Type: text/plain\n") << QByteArray("ab\xc3") << QStringLiteral("ab\u00c3");
    // C3 B6 would be valid UTF-8 for one letter, but the check for UTF-8 applies only where no
    // charset or US-ASCII is named. Under ISO-8859-2 the same bytes are two letters.
    QTest::newRow("declared charset wins") << QByteArray("Content-Type: text/plain; charset=iso-8859-2\n")
                                           << QByteArray("\xc3\xb6\n") << QStringLiteral("\u0102\u015b");
}

void TestDecodedContent::undeclaredEightBit()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    auto c = parsed(head + "\n" + body);
    // Taken before decodedText() to show that the guess stays out of the field: unlike a charset
    // Qt does not know, a missing or US-ASCII label is left as it was. The pointer is used
    // unchecked because a parsed entity has a Content-Type object even in the row whose head lacks
    // the field.
    const QByteArray charsetBefore = c->contentType(false)->charset();
    QCOMPARE(c->decodedText(), text);
    QCOMPARE(c->contentType(false)->charset(), charsetBefore);
}

// Labels read as the mailers that write them mean them, both by the body
// held decoded and by the view of the raw body.
void TestDecodedContent::declaredCharset_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // U+B620 (HANGUL SYLLABLE DDOM) exists only in Windows' Unified Hangul Code.
    QTest::newRow("cp949 is Windows' Unified Hangul Code")
        << QByteArray("cp949") << QByteArray("\x8c\x63\xb9\xe6\n") << QStringLiteral("\ub620\ubc29");
    QTest::newRow("gb2312") << QByteArray("gb2312") << QByteArray("\xd6\xd0\xce\xc4\n")
                            << QStringLiteral("\u4e2d\u6587");
    // U+6E2C and U+8A66 are traditional characters outside GB 2312.
    QTest::newRow("gb2312 holding GBK characters")
        << QByteArray("GB2312") << QByteArray("\xd6\xd0\x9c\x79\xd4\x87\n") << QStringLiteral("\u4e2d\u6e2c\u8a66");
    QTest::newRow("euc-cn holding GBK characters")
        << QByteArray("euc-cn") << QByteArray("\x9c\x79\n") << QStringLiteral("\u6e2c");
    QTest::newRow("chinese") << QByteArray("chinese") << QByteArray("\xd6\xd0\xce\xc4\n")
                             << QStringLiteral("\u4e2d\u6587");
}

void TestDecodedContent::declaredCharset()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    auto c = parsed("Content-Type: text/plain; charset=" + charset + "\n\n" + body);
    // The view decodes from the raw body and decodedText() from the body it holds decoded, so both
    // must map the label to the same codec. The charset check after them shows that the wider
    // reading does not rewrite the label.
    QCOMPARE(c->decodedTextView(), text);
    QCOMPARE(c->decodedText(), text);
    QCOMPARE(c->contentType(false)->charset(), charset);
}

// The class is defined in a .cpp file, so the .moc include that follows is needed to bring in its
// meta-object code. Without it the Q_OBJECT class would not link, and Qt Test would have no slots
// to find.
QUORVEL_TEST(TestDecodedContent)
#include "tst_decodedcontent.moc"
