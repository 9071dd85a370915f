// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the bound on the parts of a message:
// counted over the whole message, the rest of a body kept whole in its last
// part with a too-many-parts diagnostic, and written back unchanged.

#include "testregistry.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>

#include <QTest>

using namespace Quorvel;

namespace
{

QByteArray flatMessage(int parts, const QByteArray &epilogue = "epilogue\n")
{
    QByteArray raw = "Content-Type: multipart/mixed; boundary=b\n\npreamble\n";
    for (int i = 1; i <= parts; ++i) {
        raw += "--b\n\npart " + QByteArray::number(i) + '\n';
    }
    return raw + "--b--\n" + epilogue;
}

// Two multipart bodies of three parts inside an outer one.
QByteArray nestedMessage()
{
    QByteArray raw = "Content-Type: multipart/mixed; boundary=outer\n\n";
    for (const char *inner : { "i1", "i2" }) {
        raw += QByteArray("--outer\nContent-Type: multipart/mixed; boundary=") + inner + "\n\n";
        for (int i = 1; i <= 3; ++i) {
            raw += QByteArray("--") + inner + "\n\n" + inner + '.' + QByteArray::number(i) + '\n';
        }
        raw += QByteArray("--") + inner + "--\n\n";
    }
    return raw + "--outer--\n";
}

int countNodes(Content *node)
{
    int count = 1;
    for (Content *child : node->contents()) {
        count += countNodes(child);
    }
    return count;
}

QByteArray codes(Content *node)
{
    QByteArray out;
    for (const Diagnostic &diagnostic : node->diagnostics()) {
        out += diagnosticCodeName(diagnostic.code);
        out += ' ';
    }
    for (Content *child : node->contents()) {
        out += codes(child);
    }
    return out;
}

} // namespace

class TestPartBound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void partBound_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("nodes"); // the message and every part below it
        QTest::addColumn<QByteArray>("lastBody"); // of the top node's last part
        QTest::addColumn<QByteArray>("diagnostics");
        QTest::newRow("at the bound") << flatMessage(3) << qint64(3) << 4 << QByteArray("part 3")
                                      << QByteArray();
        QTest::newRow("one past the bound")
            << flatMessage(4) << qint64(3) << 4 << QByteArray("part 3\n--b\n\npart 4")
            << QByteArray("too-many-parts ");
        QTest::newRow("far past the bound, unclosed")
            << QByteArray(flatMessage(50)).replace("--b--\nepilogue\n", "") << qint64(2) << 3
            << QByteArray(flatMessage(50).mid(flatMessage(50).indexOf("part 2"))).replace("\n--b--\nepilogue\n", "\n")
            << QByteArray("too-many-parts unclosed-multipart ");
        QTest::newRow("bound of one") << flatMessage(3) << qint64(1) << 2
                                      << QByteArray("part 1\n--b\n\npart 2\n--b\n\npart 3")
                                      << QByteArray("too-many-parts ");
        // 2 inner bodies of 3 parts: 8 parts in all. With a bound of 5 the
        // first body takes 1 + 3, the second the last one, unsplit; the
        // outer body has no part left but that one.
        QTest::newRow("counted over the message")
            << nestedMessage() << qint64(5) << 7 << QByteArray() << QByteArray("too-many-parts ");
    }
    void partBound()
    {
        QFETCH(QByteArray, raw);
        QFETCH(qint64, bound);
        QFETCH(int, nodes);
        QFETCH(QByteArray, lastBody);
        QFETCH(QByteArray, diagnostics);
        ParseOptions options;
        options.setCollectDiagnostics(true);
        options.setMaxParts(bound);
        QCOMPARE(options.maxParts(), bound);
        Message message;
        message.setContent(raw);
        message.parse(options);
        QCOMPARE(countNodes(&message), nodes);
        if (!lastBody.isNull()) {
            QCOMPARE(message.contents().last()->body(), lastBody);
        }
        QCOMPARE(codes(&message), diagnostics);
        // Nothing is lost: the unsplit rest goes out as it came (a body
        // never closed gets its closing delimiter, as any such body does).
        const QByteArray closing = diagnostics.contains("unclosed") ? "\n--b--\n" : "";
        QCOMPARE(message.encodedContent(false), raw + closing);
    }

    // Uuencoded files found in a text take parts from the same bound: a text
    // holding more than are left stays text, whole.
    void foundFilesCount_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("nodes");
        QTest::addColumn<QByteArray>("diagnostics");
        const QByteArray file = "begin 644 a.txt\nM86)C9&5F9VAI:FML;6YO<'!Q<G-T=79W>'EZ,#$R,S0U-C<X.3HQ,C,T-38W\n`\nend\n\n";
        const QByteArray text = "Subject: files\n\nhi\n\n" + file.repeated(4);
        QTest::newRow("room for the text and its files") << text << qint64(5) << 6 << QByteArray();
        QTest::newRow("one file too many") << text << qint64(4) << 1 << QByteArray("too-many-parts ");
        const QByteArray inMultipart = "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nfirst\n--b\n\n"
            + file.repeated(4) + "--b--\n";
        QTest::newRow("in a multipart, room") << inMultipart << qint64(7) << 8 << QByteArray();
        QTest::newRow("in a multipart, the parts before count")
            << inMultipart << qint64(6) << 3 << QByteArray("too-many-parts ");
    }
    void foundFilesCount()
    {
        QFETCH(QByteArray, raw);
        QFETCH(qint64, bound);
        QFETCH(int, nodes);
        QFETCH(QByteArray, diagnostics);
        ParseOptions options;
        options.setCollectDiagnostics(true);
        options.setMaxParts(bound);
        Message message;
        message.setContent(raw);
        message.parse(options);
        QCOMPARE(countNodes(&message), nodes);
        QCOMPARE(codes(&message), diagnostics);
    }

    // A message of tiny parts is split into no more parts than its size
    // allows (one per ParseOptions::BytesPerPart bytes of its multipart
    // body), but always into the floor's number, and never into more than
    // maxParts(): so a message of empty parts costs memory in proportion to
    // its size, and every real message is split whole.
    void boundBySize_data()
    {
        QTest::addColumn<QByteArray>("boundary"); // each part is its delimiter line and an empty line
        QTest::addColumn<int>("parts");
        QTest::addColumn<qint64>("maxParts");
        QTest::addColumn<int>("expected");
        const qint64 floor = ParseOptions::PartBudgetFloor;
        QCOMPARE(ParseOptions::BytesPerPart, 10);
        // "--b\n\n": 5 bytes a part.
        QTest::newRow("tiny, under the floor")
            << QByteArray("b") << int(floor) << ParseOptions::DefaultMaxParts << int(floor);
        QTest::newRow("tiny, past the floor")
            << QByteArray("b") << int(2 * floor) << ParseOptions::DefaultMaxParts << int(floor);
        // 40,000 parts of 5 bytes and the closing line: 200,006 bytes.
        QTest::newRow("tiny, many") << QByteArray("b") << 40000 << ParseOptions::DefaultMaxParts << 20000;
        QTest::newRow("tiny, maxParts smaller") << QByteArray("b") << 40000 << qint64(300) << 300;
        // 10 bytes a part: each is split.
        QTest::newRow("10 bytes each") << QByteArray(6, 'b') << 40000 << ParseOptions::DefaultMaxParts << 40000;
        // 9 bytes a part: 360,010 bytes.
        QTest::newRow("9 bytes each") << QByteArray(5, 'b') << 40000 << ParseOptions::DefaultMaxParts << 36001;
    }
    void boundBySize()
    {
        QFETCH(QByteArray, boundary);
        QFETCH(int, parts);
        QFETCH(qint64, maxParts);
        QFETCH(int, expected);
        const QByteArray body = ("--" + boundary + "\n\n").repeated(parts) + "--" + boundary + "--\n";
        const QByteArray raw = "Content-Type: multipart/mixed; boundary=" + boundary + "\n\n" + body;
        ParseOptions options;
        options.setCollectDiagnostics(true);
        options.setMaxParts(maxParts);
        Message message;
        message.setContent(raw);
        message.parse(options);
        QCOMPARE(message.contents().size(), qsizetype(expected));
        QCOMPARE(codes(&message).contains("too-many-parts"), expected < parts);
        QVERIFY(message.encodedContent(false) == raw);
        // Without options, the same bound by size.
        if (maxParts == ParseOptions::DefaultMaxParts) {
            Message plain;
            plain.setContent(raw);
            plain.parse();
            QCOMPARE(plain.contents().size(), qsizetype(expected));
        }
    }

    // Content::parse() without options splits no more than the default.
    void defaultBound()
    {
        QCOMPARE(ParseOptions().maxParts(), ParseOptions::DefaultMaxParts);
        const int parts = int(ParseOptions::DefaultMaxParts) + 10;
        // Parts large enough that the bound by size is not the one met.
        const QByteArray delimiter = "--" + QByteArray(ParseOptions::BytesPerPart, 'b');
        QByteArray raw = "Content-Type: multipart/mixed; boundary=" + delimiter.mid(2) + "\n\n";
        raw.reserve(parts * (delimiter.size() + 4) + 50);
        for (int i = 0; i < parts; ++i) {
            raw += delimiter + "\n\nx\n";
        }
        raw += delimiter + "--\n";
        Message message;
        message.setContent(raw);
        message.parse();
        QCOMPARE(message.contents().size(), qsizetype(ParseOptions::DefaultMaxParts));
        QCOMPARE(message.contents().last()->body(),
            "x\n" + delimiter + "\n\nx" + QByteArray("\n" + delimiter + "\n\nx").repeated(9));
        QVERIFY(message.encodedContent(false) == raw);
        ParseOptions bounded;
        bounded.setMaxParts(0);
        QCOMPARE(bounded.maxParts(), 1);
    }
};

QUORVEL_TEST(TestPartBound)

#include "tst_partbound.moc"
