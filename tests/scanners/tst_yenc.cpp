// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the yEnc scanner: keyword values, single
// and several files, parts and rejected blocks.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include "scanners/yencscanner_p.h"

#include <quorvel/content.h>

#include <QTest>

using namespace Quorvel;

namespace
{

// Bytes follow (i * 13 + seed) mod 256. Since 13 is odd, 256 consecutive bytes take each value
// once, so data of 256 bytes or more holds all four bytes that yencLines() has to escape. The
// result depends on size and seed alone, so a test can build the same data again for its
// comparison.
QByteArray testData(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        data[i] = char((i * 13 + seed) & 0xff);
    }
    return data;
}

// yEnc data lines of at most lineLength characters, escapes counting as one
// character each; eol is what ends each line.
QByteArray yencLines(const QByteArray &data, int lineLength, const QByteArray &eol = "\n")
{
    QByteArray out;
    int column = 0;
    for (const char byte : data) {
        // The sum wraps modulo 256: byte 214 becomes 256, which is NUL and needs an escape. The
        // casts through uchar keep negative char values out of the arithmetic.
        const char c = char(uchar(byte) + 42);
        if (c == '\0' || c == '\n' || c == '\r' || c == '=') {
            out += '=';
            // An escaped character is shifted by another 64: byte 19 gives 61, which is '=', and
            // is written as '=' followed by 125, '}'.
            out += char(uchar(c) + 64);
        } else {
            out += c;
        }
        // The column grows once per data byte, not per written character, so a line of 64 bytes
        // with one escape is 65 characters long.
        if (++column == lineLength) {
            out += eol;
            column = 0;
        }
    }
    // Ends a short last line. Data that fills its last line exactly has had its eol already and
    // must not get an empty line on top; empty data gives no output at all.
    if (column != 0) {
        out += eol;
    }
    return out;
}

// The size in both control lines counts the bytes before encoding, not the characters written. The
// 64 in the header has to match the length passed to yencLines(). The "=yend" lands at a line
// start because yencLines() ends its last line with eol.
QByteArray yencFile(const QByteArray &name, const QByteArray &data)
{
    const QByteArray size = QByteArray::number(data.size());
    return "=ybegin line=64 size=" + size + " name=" + name + "\n" + yencLines(data, 64) + "=yend size=" + size + "\n";
}

} // namespace

// Qt Test calls each _data() slot before the slot of the same name and then runs that slot once
// per row. The tests go from the number parser through YencScanner on its own to parsed(), where
// the scanner's result shows up as a content tree. Each test builds its own input, so none depends
// on another having run.
class TestYenc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keywordValue_data();
    void keywordValue();
    void singleFile();
    void twoFiles();
    void rejected_data();
    void rejected();
    void crlfLines();
    void endLineEndsBody_data();
    void endLineEndsBody();
    void endLineEndsMimePart();
    void wholeFileAsOnePart();
    void piece();
    void convertFile();
    void convertPiece();
};

// The rows separate "not found" from "found, but unusable". A value needs a digit right after its
// '=' and a space, tab, CR or LF somewhere behind it, otherwise the call returns false. Once that
// holds, a number that cannot be read, such as "12ab" or one past the qint64 range, returns true
// with 0. The value column is ignored where found is false.
void TestYenc::keywordValue_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << QByteArray("=ybegin line=128 size=123 name=x\n") << QByteArray("size") << true
                           << qint64(123);
    QTest::newRow("ended by CR") << QByteArray("size=7\r\n") << QByteArray("size") << true << qint64(7);
    QTest::newRow("ended by tab") << QByteArray("size=7\tx") << QByteArray("size") << true << qint64(7);
    QTest::newRow("no end") << QByteArray("size=7") << QByteArray("size") << false << qint64(0);
    QTest::newRow("missing") << QByteArray("line=7 ") << QByteArray("size") << false << qint64(0);
    QTest::newRow("empty value") << QByteArray("size= x") << QByteArray("size") << false << qint64(0);
    QTest::newRow("not a digit") << QByteArray("size=x1 ") << QByteArray("size") << false << qint64(0);
    QTest::newRow("junk after digits") << QByteArray("size=12ab ") << QByteArray("size") << true << qint64(0);
    QTest::newRow("overflow") << QByteArray("size=99999999999999999999 ") << QByteArray("size") << true << qint64(0);
    QTest::newRow("past INT_MAX") << QByteArray("size=3000000000 ") << QByteArray("size") << true << qint64(3000000000);
    QTest::newRow("after the last =") << QByteArray("size=a=5 ") << QByteArray("size") << true << qint64(5);
}

void TestYenc::keywordValue()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, keyword);
    QFETCH(bool, found);
    QFETCH(qint64, value);
    // Starting at -1, which no row expects, shows up a call that returns true without storing a
    // value.
    qint64 result = -1;
    QCOMPARE(yencKeywordValue(text, keyword, result), found);
    if (found) {
        QCOMPARE(result, value);
    }
    // As a number that is no size, a value past the int range reads as 0.
    int narrow = -1;
    QCOMPARE(yencKeywordValue(text, keyword, narrow), found);
    if (found) {
        // For 3000000000, above INT_MAX (2147483647), the qint64 call gives the number itself
        // while the int call has to give 0, not a truncated value.
        QCOMPARE(narrow, value <= INT_MAX ? int(value) : 0);
    }
}

void TestYenc::singleFile()
{
    const QByteArray data = testData(1000, 1);
    YencScanner scanner("before\n" + yencFile("image.gif", data) + "after\n");
    QVERIFY(scanner.scan());
    QCOMPARE(scanner.text(), QByteArray("before\nafter\n"));
    QCOMPARE(scanner.fileNames(), QList<QByteArray> { "image.gif" });
    QCOMPARE(scanner.mediaTypes(), QList<QByteArray> { "image/gif" });
    // The blocks of this scanner hold the decoded bytes, whereas those of UuencodeScanner hold the
    // lines still encoded.
    QCOMPARE(scanner.blocks(), QList<QByteArray> { data });
    QCOMPARE(scanner.pieceNumber(), -1);
    QCOMPARE(scanner.pieceTotal(), -1);
}

void TestYenc::twoFiles()
{
    const QByteArray a = testData(300, 2);
    const QByteArray b = testData(5, 3);
    YencScanner scanner(yencFile("a.png", a) + "mid\n" + yencFile("b", b));
    QVERIFY(scanner.scan());
    QCOMPARE(scanner.text(), QByteArray("mid\n"));
    QCOMPARE(scanner.blocks(), (QList<QByteArray> { a, b }));
    // The name "b" has no extension to guess from, so its type falls back to
    // application/octet-stream.
    QCOMPARE(scanner.mediaTypes(), (QList<QByteArray> { "image/png", "application/octet-stream" }));
}

// Most rows change one thing in a block that would otherwise be accepted: 200 bytes in lines of
// 64, 64, 64 and 8, with size=200 in both control lines.
void TestYenc::rejected_data()
{
    const QByteArray data = testData(200, 4);
    const QByteArray lines = yencLines(data, 64);
    QTest::addColumn<QByteArray>("source");
    // Header and end line agree on 201 here, so only the count of the decoded bytes can refuse the
    // block. The third row is the reverse: the data fits the header and the end line differs.
    QTest::newRow("size larger than the data")
        << QByteArray("=ybegin line=64 size=201 name=x\n" + lines + "=yend size=201\n");
    QTest::newRow("size smaller than the data")
        << QByteArray("=ybegin line=64 size=199 name=x\n" + lines + "=yend size=199\n");
    QTest::newRow("end line with another size")
        << QByteArray("=ybegin line=64 size=200 name=x\n" + lines + "=yend size=201\n");
    QTest::newRow("end line without size") << QByteArray("=ybegin line=64 size=200 name=x\n" + lines + "=yend\n");
    QTest::newRow("no end line") << QByteArray("=ybegin line=64 size=200 name=x\n" + lines);
    QTest::newRow("no name") << QByteArray("=ybegin line=64 size=200\n" + lines + "=yend size=200\n");
    QTest::newRow("no line length") << QByteArray("=ybegin size=200 name=x\n" + lines + "=yend size=200\n");
    QTest::newRow("not at a line start") << QByteArray(
        "x=ybegin line=64 size=200 name=x\n" + lines + "=yend size=200\n");
    QTest::newRow("header without LF") << QByteArray("=ybegin line=64 size=200 name=x");
    // 2000000000 still fits an int, so no range check on the number catches it; the 200 bytes that
    // follow are what contradicts it.
    QTest::newRow("lying size of 2 GB") << QByteArray(
        "=ybegin line=64 size=2000000000 name=x\n" + lines + "=yend size=2000000000\n");
    QTest::newRow("size beyond int") << QByteArray(
        "=ybegin line=64 size=99999999999 name=x\n" + lines + "=yend size=99999999999\n");
    QTest::newRow("piece span of 2 GB") << QByteArray(
        "=ybegin part=1 line=64 size=3000000000 name=x\n=ypart begin=1 end=2000000000\n" + lines
        + "=yend size=2000000000\n");
    // Read as an int, such a size was 0, and a block without data an empty file.
    QTest::newRow("size past 2 GiB, no data")
        << QByteArray("=ybegin line=64 size=3000000000 name=x\n=yend size=3000000000\n");
    QTest::newRow("piece past 2 GiB, no data")
        << QByteArray("=ybegin part=1 line=64 size=3000000000 name=x\n=ypart begin=1 end=3000000000\n"
                      "=yend size=3000000000\n");
    // Both limits fit a qint64, but the length of the span, end - begin + 1, would be
    // 9223372036854775807 - 0 + 1 and overflow.
    QTest::newRow("piece span of the whole qint64 range")
        << QByteArray("=ybegin part=1 line=64 size=1 name=x\n=ypart begin=0 end=9223372036854775807\n" + lines
               + "=yend size=9223372036854775807\n");
    // The first ten bytes of this data need no escape, so the CR comes at column 10 of 64, where
    // the line is neither full nor at the last byte.
    QTest::newRow("CR inside a line") << QByteArray(
        "=ybegin line=64 size=200 name=x\n" + lines.left(10) + "\r" + lines.mid(10) + "=yend size=200\n");
    // The source stops right after the escape character, so there is no following byte to decode.
    QTest::newRow("escape at the very end") << QByteArray("=ybegin line=64 size=200 name=x\n=");
}

void TestYenc::rejected()
{
    QFETCH(QByteArray, source);
    YencScanner scanner(source);
    QVERIFY(!scanner.scan());
    // A refused block has to stay in the text unchanged, with nothing cut out and no half-read
    // file left in blocks().
    QCOMPARE(scanner.text(), source);
    QVERIFY(scanner.blocks().isEmpty());

    auto c = parsed("Subject: x\n\n" + source);
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(c->body(), source);
}

// The end line as the last line of the body, with no LF after it.
void TestYenc::endLineEndsBody_data()
{
    QTest::addColumn<QByteArray>("endLine");
    QTest::newRow("size last") << QByteArray("=yend size=200");
    QTest::newRow("more keywords after size") << QByteArray("=yend size=200 crc32=0badcafe");
    QTest::newRow("CR at the end") << QByteArray("=yend size=200\r");
}

void TestYenc::endLineEndsBody()
{
    QFETCH(QByteArray, endLine);
    const QByteArray data = testData(200, 4);
    YencScanner scanner("before\n=ybegin line=64 size=200 name=x.bin\n" + yencLines(data, 64) + endLine);
    QVERIFY(scanner.scan());
    QCOMPARE(scanner.blocks(), QList<QByteArray> { data });
    QCOMPARE(scanner.text(), QByteArray("before\n"));

    // The missing LF must not switch off the size check: 201 against 200 decoded bytes is still
    // refused.
    YencScanner wrongSize("=ybegin line=64 size=200 name=x.bin\n" + yencLines(data, 64) + "=yend size=201");
    QVERIFY(!wrongSize.scan());
}

// A MIME part ends without LF (its last one belongs to the delimiter), so a
// yEnc file at the end of a part has such an end line.
void TestYenc::endLineEndsMimePart()
{
    const QByteArray data = testData(300, 6);
    auto c = parsed("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nfile:\n"
        + yencFile("pic.png", data).chopped(1) + "\n--b--\n");
    QCOMPARE(c->contents().size(), 1);
    Content *part = c->contents().first();
    // The part was declared text/plain; finding a file turns that part itself into a container,
    // while the outer message keeps its single child.
    QCOMPARE(part->contentType(false)->mimeType(), QByteArray("multipart/mixed"));
    QCOMPARE(part->contents().size(), 2);
    QCOMPARE(part->contents().at(1)->contentType(false)->mimeType(), QByteArray("image/png"));
    QCOMPARE(part->contents().at(1)->decodedContent(), data);
}

void TestYenc::crlfLines()
{
    // A CR is allowed where a line has its full length, or after the last
    // byte; escapes count as one character of the line.
    QByteArray data = testData(150, 5);
    // 61 - 42 is 19, which encodes to '='. This puts an escape into the first line, whose CR then
    // follows 65 characters that stand for 64 bytes. The third line has only 22 bytes and covers
    // the CR after the last byte.
    data[3] = char(uchar('=') - 42); // needs an escape
    const QByteArray lines = yencLines(data, 64, "\r\n");
    QVERIFY(lines.contains('='));
    YencScanner scanner("=ybegin line=64 size=150 name=crlf.bin\r\n" + lines + "=yend size=150\r\n");
    QVERIFY(scanner.scan());
    QCOMPARE(scanner.fileNames(), QList<QByteArray> { "crlf.bin" });
    QCOMPARE(scanner.blocks(), QList<QByteArray> { data });
}

void TestYenc::wholeFileAsOnePart()
{
    const QByteArray data = testData(100, 6);
    YencScanner scanner("=ybegin part=1 line=64 size=100 name=one.bin\n=ypart begin=1 end=100\n" + yencLines(data, 64)
        + "=yend size=100 part=1\n");
    QVERIFY(scanner.scan());
    QCOMPARE(scanner.pieceNumber(), 1);
    // No total is given, but the span 1 to 100 covers the whole size of 100, so the total is 1.
    // The parse below therefore makes a multipart/mixed with the file in it, not a
    // message/partial.
    QCOMPARE(scanner.pieceTotal(), 1);
    QCOMPARE(scanner.blocks(), QList<QByteArray> { data });

    auto c = parsed("Subject: x\n\n=ybegin part=1 line=64 size=100 name=one.bin\n=ypart begin=1 end=100\n"
        + yencLines(data, 64) + "=yend size=100 part=1\n");
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("multipart/mixed"));
}

void TestYenc::piece()
{
    const QByteArray data = testData(50, 7);
    // The span counts from 1 and includes both ends: 100 - 51 + 1 = 50 bytes. The end line's size
    // is that of the piece, the header's 150 that of the whole file.
    YencScanner scanner("=ybegin part=2 total=3 line=64 size=150 name=p.bin\n=ypart begin=51 end=100\n"
        + yencLines(data, 64) + "=yend size=50 part=2\n");
    QVERIFY(scanner.scan());
    QCOMPARE(scanner.pieceNumber(), 2);
    QCOMPARE(scanner.pieceTotal(), 3);
    QCOMPARE(scanner.blocks(), QList<QByteArray> { data });

    YencScanner noTotal("=ybegin part=2 line=64 size=150 name=p.bin\n=ypart begin=51 end=100\n" + yencLines(data, 64)
        + "=yend size=50 part=2\n");
    QVERIFY(noTotal.scan());
    // Without a total keyword the number of pieces has to come from the sizes: 150 bytes in pieces
    // of 50 make 3.
    QCOMPARE(noTotal.pieceTotal(), 3);

    // Without the end of the span the block is refused, even though its data matches the size in
    // the end line.
    YencScanner noEnd("=ybegin part=2 line=64 size=150 name=p.bin\n=ypart begin=51\n" + yencLines(data, 64)
        + "=yend size=50 part=2\n");
    QVERIFY(!noEnd.scan());
}

void TestYenc::convertFile()
{
    const QByteArray data = testData(700, 8);
    auto c = parsed("Subject: x\n\nhi\n" + yencFile("notes.txt", data) + yencFile("pic.jpg", data));
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("multipart/mixed"));
    QCOMPARE(c->contents().size(), 3);
    QCOMPARE(c->contents().at(0)->body(), QByteArray("hi\n"));

    Content *text = c->contents().at(1);
    QCOMPARE(text->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(text->contentTransferEncoding(false)->encoding(), Headers::EncBase64);
    // Text and image files carry the same transfer encoding but differ in isDecoded();
    // decodedContent() has to return the same bytes for both.
    QVERIFY(text->contentTransferEncoding(false)->isDecoded());
    QCOMPARE(text->decodedContent(), data);

    Content *image = c->contents().at(2);
    QCOMPARE(image->contentType(false)->mimeType(), QByteArray("image/jpeg"));
    QCOMPARE(image->contentDisposition(false)->filename(), QStringLiteral("pic.jpg"));
    QCOMPARE(image->contentTransferEncoding(false)->encoding(), Headers::EncBase64);
    QVERIFY(!image->contentTransferEncoding(false)->isDecoded());
    QCOMPARE(image->decodedContent(), data);
}

void TestYenc::convertPiece()
{
    const QByteArray body = "=ybegin part=2 total=3 line=64 size=150 name=p.bin\n=ypart begin=51 end=100\n"
        + yencLines(testData(50, 9), 64) + "=yend size=50 part=2\n";
    auto c = parsed("Subject: x\n\n" + body);
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("message/partial"));
    QCOMPARE(c->contentType(false)->partialNumber(), 2);
    QCOMPARE(c->contentType(false)->partialCount(), 3);
    QCOMPARE(c->contentTransferEncoding(false)->encoding(), Headers::EncBase64);
    QVERIFY(!c->contentTransferEncoding(false)->isDecoded());
    // A piece keeps its whole yEnc source, control lines included, rather than the 50 decoded
    // bytes, because the part numbers and the span are needed to join it with the others. yEnc
    // lines contain 8-bit characters, so the encoding is base64, where a uuencoded piece stays
    // 7bit.
    QCOMPARE(c->decodedContent(), body);
    QVERIFY(c->contents().isEmpty());
}

QUORVEL_TEST(TestYenc)
#include "tst_yenc.moc"
