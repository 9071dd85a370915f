// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the uuencode scanner: complete files,
// several files, pieces of split files and rejected blocks.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include "content/binaryconversion_p.h"
#include "content/content_p.h"
#include "scanners/mediatypeguess_p.h"
#include "scanners/uuencodescanner_p.h"
#include "scanners/yencscanner_p.h"

#include <quorvel/content.h>

#include <QRandomGenerator>
#include <QTest>

using namespace Quorvel;

namespace
{

// One uuencoded line: length character, then groups of four characters.
QByteArray uuLine(const QByteArray &bytes)
{
    // Maps a value from 0 to 63 to a printable character. Zero becomes a backquote instead of a
    // blank; the others are shifted by 32, so the length 45 becomes 77, the letter M that full
    // data lines begin with.
    auto enc = [](int v) { return char(v == 0 ? '`' : v + 32); };
    QByteArray line(1, enc(int(bytes.size())));
    // Three bytes become four characters. A last group that is short is filled with zero bytes,
    // and the length character tells a reader how many bytes count: a line of 20 bytes has 7
    // groups and starts with 4, which is 20 + 32 = 52.
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const uchar a = uchar(bytes.at(i));
        const uchar b = i + 1 < bytes.size() ? uchar(bytes.at(i + 1)) : 0;
        const uchar c = i + 2 < bytes.size() ? uchar(bytes.at(i + 2)) : 0;
        // The 24 bits are cut into four groups of six. The bytes 1, 8, 15 give the values 0, 16,
        // 32, 15 and so the characters `0@/.
        line += enc(a >> 2);
        line += enc(((a & 3) << 4) | (b >> 4));
        line += enc(((b & 15) << 2) | (c >> 6));
        line += enc(c & 63);
    }
    return line + '\n';
}

// The same size and seed give the same bytes, so a test can call this again in place of keeping a
// copy. As 7 is odd, the pattern runs through all 256 byte values before it repeats; the seed
// shifts its start.
QByteArray testData(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        data[i] = char((i * 7 + seed) & 0xff);
    }
    return data;
}

// The data lines of a file, without begin and end lines.
QByteArray uuLines(const QByteArray &data)
{
    QByteArray lines;
    // 45 bytes make one full line: the length character, 60 data characters and the LF, 62 bytes
    // in all. mid() stops at the end of the data, so the last line may be shorter.
    for (qsizetype i = 0; i < data.size(); i += 45) {
        lines += uuLine(data.mid(i, 45));
    }
    // The line with the lone backquote, a data line of length zero, is part of the result. Tests
    // that need a middle piece of a split file cut it off with chopped(2).
    return lines + "`\n";
}

// The block that the scanner should report is exactly the uuLines() part, without the begin and
// end lines added here.
QByteArray uuFile(const QByteArray &name, const QByteArray &data)
{
    return "begin 644 " + name + "\n" + uuLines(data) + "end\n";
}

} // namespace

class TestUuencode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void completeFile();
    void twoFiles();
    void splitPiece_data();
    void splitPiece();
    void beginNotAtLineStart();
    void fourDigitMode();
    void tooFewDataLines();
    void oneFullDataLine_data();
    void oneFullDataLine();
    void manyBeginLines();
    void guessMediaType_data();
    void guessMediaType();
    void convertCompleteFile();
    void convertPiece_data();
    void convertPiece();
    void nothingFoundLeavesNode();
    void preCheck_data();
    void preCheck();
    void preCheckSeesYencLines_data();
    void preCheckSeesYencLines();
    void preCheckOnRandomBodies();
};

void TestUuencode::completeFile()
{
    const QByteArray data = testData(200, 1);
    const QByteArray source = "Hello,\nhere it is:\n" + uuFile("pic.JPG", data) + "bye\n";
    UuencodeScanner scanner(source, QByteArray());
    QVERIFY(scanner.scan());
    // The lines from begin to end are cut out and the text on both sides is joined, with no empty
    // line left in their place.
    QCOMPARE(scanner.text(), QByteArray("Hello,\nhere it is:\nbye\n"));
    QCOMPARE(scanner.fileNames(), QList<QByteArray> { "pic.JPG" });
    QCOMPARE(scanner.mediaTypes(), QList<QByteArray> { "image/jpeg" });
    QCOMPARE(scanner.blocks(), QList<QByteArray> { uuLines(data) });
    // Both numbers are -1 for a complete file; only a piece of a split file can have them.
    QCOMPARE(scanner.pieceNumber(), -1);
    QCOMPARE(scanner.pieceTotal(), -1);
}

void TestUuencode::twoFiles()
{
    const QByteArray a = testData(100, 2);
    const QByteArray b = testData(300, 3);
    // The source starts with a begin line and ends in text without an LF, which covers a file at
    // offset 0 and a tail that must not be lost.
    const QByteArray source = uuFile("a.gif", a) + "between\n" + uuFile("b.txt", b) + "after";
    UuencodeScanner scanner(source, QByteArray());
    QVERIFY(scanner.scan());
    QCOMPARE(scanner.text(), QByteArray("between\nafter"));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in the list would split it into two macro arguments. Names, types and blocks belong
    // together by index.
    QCOMPARE(scanner.fileNames(), (QList<QByteArray> { "a.gif", "b.txt" }));
    QCOMPARE(scanner.mediaTypes(), (QList<QByteArray> { "image/gif", "text/plain" }));
    QCOMPARE(scanner.blocks(), (QList<QByteArray> { uuLines(a), uuLines(b) }));
}

void TestUuencode::splitPiece_data()
{
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("total");
    QTest::newRow("subject 2/5") << QByteArray("pics [2/5] yes") << 20 << true << 2 << 5;
    // A null subject lets the piece through without numbers. A subject that is set but holds no
    // numbers, even an empty one, has it refused, so QByteArray() and QByteArray("") are not
    // interchangeable in these rows.
    QTest::newRow("no subject") << QByteArray() << 20 << true << -1 << -1;
    QTest::newRow("subject without numbers") << QByteArray("pics") << 20 << false << -1 << -1;
    QTest::newRow("empty subject") << QByteArray("") << 20 << false << -1 << -1;
    // The 12 has no slash after it, so the search goes on and finds 3/4.
    QTest::newRow("first digits without slash") << QByteArray("part 12 of 3/4") << 20 << true << 3 << 4;
    // The first line is not counted, so 16 lines leave the 15 that are required. The next row has
    // 15 lines, which leave 14, and is refused.
    QTest::newRow("fifteen M lines after the first") << QByteArray("1/2") << 16 << true << 1 << 2;
    QTest::newRow("fourteen are too few") << QByteArray("1/2") << 15 << false << -1 << -1;
}

void TestUuencode::splitPiece()
{
    QFETCH(QByteArray, subject);
    QFETCH(int, lines);
    QFETCH(bool, taken);
    QFETCH(int, number);
    QFETCH(int, total);
    // A middle piece: full data lines only, no begin or end line.
    const QByteArray source = uuLines(testData(45 * lines, 4)).chopped(2);
    UuencodeScanner scanner(source, subject);
    QCOMPARE(scanner.scan(), taken);
    QCOMPARE(scanner.pieceNumber(), number);
    QCOMPARE(scanner.pieceTotal(), total);
    if (taken) {
        // The whole source is the block, as there are no begin and end lines to cut away.
        QCOMPARE(scanner.blocks(), QList<QByteArray> { source });
        // A piece without a begin line has no name, but an empty entry is still added, so that
        // names, types and blocks keep the same length.
        QCOMPARE(scanner.fileNames(), QList<QByteArray> { QByteArray() });
        QCOMPARE(scanner.mediaTypes(), QList<QByteArray> { "application/octet-stream" });
    } else {
        // When nothing is taken, text() gives back the source unchanged.
        QCOMPARE(scanner.text(), source);
    }
}

void TestUuencode::beginNotAtLineStart()
{
    // The first match is not at a line start, so the pass looks for a piece
    // without begin line, finds too few lines and ends; the real begin line
    // further down is not looked for.
    const QByteArray source = "see: begin 644 a.jpg\n" + uuFile("b.jpg", testData(100, 5));
    // The 100 bytes of b.jpg make two full lines and one of 10 bytes, far fewer than the 15 lines
    // needed for a piece.
    UuencodeScanner scanner(source, QByteArray());
    QVERIFY(!scanner.scan());
    QCOMPARE(scanner.text(), source);
}

void TestUuencode::fourDigitMode()
{
    const QByteArray source = "begin 0644 file.png\n" + uuLines(testData(90, 6)) + "end\n";
    UuencodeScanner scanner(source, QByteArray());
    QVERIFY(scanner.scan());
    // The name keeps a leading blank: "begin 644 " is 10 characters long, and with a fourth digit
    // "begin 0644" already fills those 10. The media type is not affected, as it depends on the
    // suffix.
    QCOMPARE(scanner.fileNames(), QList<QByteArray> { " file.png" });
    QCOMPARE(scanner.mediaTypes(), QList<QByteArray> { "image/png" });
}

void TestUuencode::tooFewDataLines()
{
    // No line after the first begins with "M", and the lines are text, not
    // uuencoded data: neither is a file.
    for (const QByteArray &source : { QByteArray("begin 644 x.txt\nhello\nworld\nend\n"),
             QByteArray("begin 644 x.txt\n#86)C\nplain text\nend\n"), QByteArray("begin 644 x.txt\n`\nend\n") }) {
        UuencodeScanner scanner(source, QByteArray());
        QVERIFY2(!scanner.scan(), source.constData());
        QCOMPARE(scanner.text(), source);
    }
}

// The first data line after the begin line counts as a line of "M": a file
// of one full line (45 bytes), with or without a short line after it, is a
// file. A file under 45 bytes has no "M" line at all; between a begin and
// an end line, lines that are uuencoded data through and through make one.
void TestUuencode::oneFullDataLine_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("45 bytes, one full line") << 45;
    QTest::newRow("60 bytes, one full line and a short one") << 60;
    QTest::newRow("1 byte") << 1;
    QTest::newRow("2 bytes, padded group") << 2;
    QTest::newRow("44 bytes, one short line") << 44;
}

void TestUuencode::oneFullDataLine()
{
    QFETCH(int, size);
    const QByteArray data = testData(size, 9);
    UuencodeScanner scanner("text\n" + uuFile("one.bin", data), QByteArray());
    QVERIFY(scanner.scan());
    QCOMPARE(scanner.blocks(), QList<QByteArray> { uuLines(data) });
    QCOMPARE(scanner.text(), QByteArray("text\n"));

    // At the end of a MIME part the end line has no LF.
    auto c = parsed("Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n" + uuFile("one.bin", data).chopped(1)
        + "\n--b--\n");
    // The LF before the closing delimiter belongs to the delimiter, so the body of this part stops
    // right after the word end. The part is itself turned into a container holding the text and
    // the file.
    Content *part = c->contents().first();
    QCOMPARE(part->contents().size(), 2);
    QCOMPARE(part->contents().at(1)->decodedContent(), data);
}

void TestUuencode::manyBeginLines()
{
    // A body of nothing but begin lines is scanned once, not once per line.
    QByteArray source;
    const QByteArray line("begin 644 file.bin\n");
    // 400,000 lines of 19 bytes are 7.6 MB; reserving them at once avoids growing the buffer
    // during the loop.
    source.reserve(line.size() * 400000);
    for (int i = 0; i < 400000; ++i) {
        source += line;
    }
    UuencodeScanner scanner(source, QByteArray());
    QVERIFY(!scanner.scan());
    // Only the sizes are compared, which is enough to show that no line was cut out.
    QCOMPARE(scanner.text().size(), source.size());

    // The same body is then parsed as a message, where the scan must also find nothing and leave
    // the node without children.
    auto c = parsed("Subject: x\n\n" + source);
    QVERIFY(c->contents().isEmpty());
}

void TestUuencode::guessMediaType_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("jpeg lower") << QByteArray("a.jpeg") << QByteArray("image/jpeg");
    QTest::newRow("jpeg mixed case") << QByteArray("a.JpEg") << QByteArray("image/jpeg");
    QTest::newRow("jpg") << QByteArray("a.jpg") << QByteArray("image/jpeg");
    QTest::newRow("tif") << QByteArray("scan.tif") << QByteArray("image/tiff");
    QTest::newRow("xpm") << QByteArray("i.xpm") << QByteArray("image/x-xpixmap");
    QTest::newRow("xbm") << QByteArray("i.xbm") << QByteArray("image/x-xbitmap");
    QTest::newRow("bmp") << QByteArray("i.bmp") << QByteArray("image/bmp");
    QTest::newRow("c source") << QByteArray("main.c") << QByteArray("text/plain");
    QTest::newRow("cpp source") << QByteArray("main.cpp") << QByteArray("text/plain");
    QTest::newRow("asc") << QByteArray("key.asc") << QByteArray("text/plain");
    QTest::newRow("htm") << QByteArray("index.htm") << QByteArray("text/html");
    // Only the last suffix counts, and gz is not among the known ones, so the general type is
    // returned. Names with no suffix at all, as in the next rows, get the same answer.
    QTest::newRow("tar.gz") << QByteArray("src.tar.gz") << QByteArray("application/octet-stream");
    QTest::newRow("no dot") << QByteArray("README") << QByteArray("application/octet-stream");
    QTest::newRow("empty") << QByteArray() << QByteArray("application/octet-stream");
    QTest::newRow("trailing dot") << QByteArray("x.") << QByteArray("application/octet-stream");
}

void TestUuencode::guessMediaType()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);
    QCOMPARE(Quorvel::guessMediaType(name), type);
}

void TestUuencode::convertCompleteFile()
{
    const QByteArray data = testData(500, 7);
    auto c = parsed("Subject: a file\n\nText before.\n" + uuFile("photo.png", data) + "Text after.\n");
    Headers::ContentType *ct = c->contentType(false);
    QCOMPARE(ct->mimeType(), QByteArray("multipart/mixed"));
    QVERIFY(ct->boundary().startsWith("nextPart"));
    QCOMPARE(ct->category(), Headers::CatContainer);
    QCOMPARE(c->contentTransferEncoding(false)->encoding(), Headers::Enc7Bit);
    QVERIFY(c->contentTransferEncoding(false)->isDecoded());
    QVERIFY(c->body().isEmpty());
    QCOMPARE(c->contents().size(), 2);

    Content *text = c->contents().at(0);
    QCOMPARE(text->parent(), c.get());
    QCOMPARE(text->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(text->contentTransferEncoding(false)->encoding(), Headers::Enc7Bit);
    QCOMPARE(text->body(), QByteArray("Text before.\nText after.\n"));

    Content *file = c->contents().at(1);
    QCOMPARE(file->contentType(false)->mimeType(), QByteArray("image/png"));
    QCOMPARE(file->contentType(false)->name(), QStringLiteral("photo.png"));
    QCOMPARE(file->contentDisposition(false)->disposition(), Headers::DispositionAttachment);
    QCOMPARE(file->contentDisposition(false)->filename(), QStringLiteral("photo.png"));
    QCOMPARE(file->contentTransferEncoding(false)->encoding(), Headers::EncBase64);
    QVERIFY(!file->contentTransferEncoding(false)->isDecoded());
    QCOMPARE(file->decodedContent(), data);

    // Once the tree made of the text changes, the tree is written as a
    // MIME message.
    text->contentDescription()->fromUnicodeString(QStringLiteral("the text"), "us-ascii");
    c->assemble();
    auto again = parsed(c->encodedContent());
    QCOMPARE(again->contents().size(), 2);
    QCOMPARE(again->contents().at(1)->decodedContent(), data);
}

void TestUuencode::convertPiece_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("mimeType");
    QTest::newRow("subject 2/5") << QByteArray("Subject: file (2/5)\n") << QByteArray("message/partial");
    // A piece numbered 1 of 1 is the whole file, so it becomes an attachment and not a
    // message/partial.
    QTest::newRow("subject 1/1") << QByteArray("Subject: file (1/1)\n") << QByteArray("multipart/mixed");
    QTest::newRow("no subject") << QByteArray("X-Foo: bar\n") << QByteArray("multipart/mixed");
}

void TestUuencode::convertPiece()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, mimeType);
    // 20 full lines without the closing line of length zero: a middle piece, long enough to be
    // recognized without a begin line.
    const QByteArray body = uuLines(testData(45 * 20, 8)).chopped(2);
    auto c = parsed(head + "\n" + body);
    QCOMPARE(c->contentType(false)->mimeType(), mimeType);
    if (mimeType == "message/partial") {
        QCOMPARE(c->contentType(false)->partialNumber(), 2);
        QCOMPARE(c->contentType(false)->partialCount(), 5);
        QCOMPARE(c->contentTransferEncoding(false)->encoding(), Headers::Enc7Bit);
        // A numbered piece is only labelled: the body stays uuencoded as it came and no children
        // are made, unlike in the other branch.
        QCOMPARE(c->body(), body);
        QVERIFY(c->contents().isEmpty());
    } else {
        QCOMPARE(c->contents().size(), 2);
        Content *file = c->contents().at(1);
        QCOMPARE(file->contentType(false)->mimeType(), QByteArray("application/octet-stream"));
        QVERIFY(file->contentType(false)->name().isEmpty());
        // The expected bytes are generated anew, which works only while size and seed match those
        // used for the body above.
        QCOMPARE(file->decodedContent(), testData(45 * 20, 8));
    }
}

// With no uuencoded data the declared type, the charset and the body all have to stay as they were
// read.
void TestUuencode::nothingFoundLeavesNode()
{
    auto c = parsed("Subject: x\nContent-Type: text/plain; charset=utf-8\n\njust text\n");
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(c->contentType(false)->charset(), QByteArray("utf-8"));
    QCOMPARE(c->body(), QByteArray("just text\n"));
}

// The quick look that spares most text bodies the scan: it may let through
// what the scan refuses, never the other way round.
void TestUuencode::preCheck_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("mayFind");
    QTest::addColumn<bool>("found");
    const QByteArray lines = uuLines(testData(45 * 20, 3));
    QByteArray text;
    for (int i = 0; i < 40; ++i) {
        text += "Some text of a reply, line " + QByteArray::number(i) + "\n";
    }
    QTest::newRow("text") << text << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("file at the start") << uuFile("a.bin", testData(100, 1)) << true << true;
    QTest::newRow("file after text") << text + uuFile("a.bin", testData(100, 1)) << true << true;
    // The first "begin" counts, and one inside a line means no begin line:
    // the quick look lets it through all the same.
    QTest::newRow("file after a mid-line begin") << "see begin 644 x\n" + text + uuFile("a.bin", testData(100, 1))
                                                 << true << false;
    QTest::newRow("piece without begin line") << "x\n" + lines << true << true;
    QTest::newRow("piece, ended by an end line") << "x\n" + lines + "end\n" << true << true;
    // Ten lines not starting with "M" at most, the first line and the
    // data's own last lines ("`" and the empty one after it) included.
    QTest::newRow("piece after nine text lines") << QByteArray("a\nb\nc\nd\ne\nf\ng\nh\ni\n") + lines << true
                                                 << true;
    QTest::newRow("piece after ten text lines") << QByteArray("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n") + lines << false
                                                << false;
    QTest::newRow("lines of M after the first end line") << text.left(30) + "\nend\n" + lines << false << false;
    QTest::newRow("fourteen lines of M") << "x\n" + QByteArray("Mxxxx\n").repeated(14) << false << false;
    QTest::newRow("fifteen lines of M") << "x\n" + QByteArray("Mxxxx\n").repeated(15) << true << true;
    QTest::newRow("begin line without data") << QByteArray("begin 644 x\nhello\nend\n") << true << false;
}

// The same look tells whether a line begins "=ybegin ", which a yEnc file
// needs: the parse finds the file after it, and no file without it.
void TestUuencode::preCheckSeesYencLines_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("yencLine");
    QTest::addColumn<int>("parts");
    // "abc" shifted by 42.
    const QByteArray file("=ybegin line=128 size=3 name=a.bin\n\x8b\x8c\x8d\n=yend size=3\n");
    QTest::newRow("file after text") << "Some text\n" + file << true << 2;
    QTest::newRow("file at the start") << file << true << 2;
    QTest::newRow("keyword inside a line") << "see " + file << false << 0;
    QTest::newRow("no keyword") << QByteArray("just text\n") << false << 0;
}

void TestUuencode::preCheckSeesYencLines()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, yencLine);
    QFETCH(int, parts);
    bool seen = !yencLine;
    QVERIFY(!UuencodeScanner::mayFindFiles(body, seen));
    QCOMPARE(seen, yencLine);
    auto c = parsed("Subject: x\n\n" + body);
    QCOMPARE(c->contents().size(), parts);
}

void TestUuencode::preCheck()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, mayFind);
    QFETCH(bool, found);
    bool yencLine = false;
    QCOMPARE(UuencodeScanner::mayFindFiles(body, yencLine), mayFind);
    QVERIFY(mayFind || !yencLine);
    QCOMPARE(UuencodeScanner(body, QByteArray()).scan(), found);
    QCOMPARE(UuencodeScanner(body, QByteArray("[2/5]")).scan(), found);
}

// Bodies of random lines of the kinds the scanner tells apart: whenever
// the quick look refuses a body, the scan finds nothing in it either.
void TestUuencode::preCheckOnRandomBodies()
{
    const QByteArray kinds[] = { "M" + QByteArray(60, 'A'), "text", "", "begin 644 f.bin", "end", "see begin 644 f",
        "`", "Mtext", "endless", "=ybegin line=128 size=3 name=f" };
    QRandomGenerator random(2047);
    int refused = 0;
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray body;
        const int count = random.bounded(60);
        for (int i = 0; i < count; ++i) {
            // Lines of M most of the time, so that pieces and files occur.
            const int kind = random.bounded(3) ? 0 : random.bounded(int(std::size(kinds)));
            body += kinds[kind];
            if (i + 1 < count || random.bounded(2)) {
                body += '\n';
            }
        }
        bool yencLine = true;
        const bool may = UuencodeScanner::mayFindFiles(body, yencLine);
        const bool takes = UuencodeScanner(body, QByteArray()).scan();
        if (!may) {
            QVERIFY2(!takes, body.constData());
            ++refused;
            if (!yencLine) {
                QVERIFY2(!YencScanner(body).scan(), body.constData());
            }
        }
        found += takes ? 1 : 0;
    }
    // Both sides of the property occur.
    QVERIFY(refused > 100);
    QVERIFY(found > 100);
}

QUORVEL_TEST(TestUuencode)
#include "tst_uuencode.moc"
