// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of MultipartSplitter, including bodies with
// many parts and many lines that nearly match the boundary.

#include "testregistry.h"

#include "support/collectingsplitter.h"

#include <QTest>

using namespace Quorvel;

// Splits bodies at a boundary with CollectingSplitter and compares the result of parse(), the
// parts, the preamble and the epilogue with what is expected. The small cases are rows of
// split_data(), which split() runs one at a time; they fix where a delimiter line may begin, what
// may follow it and which line ends belong to it. The remaining slots build bodies of up to tens
// of megabytes with many parts or many lines that almost are delimiters. Those check only how the
// body was split, so a slow search shows as running time and not as a failed comparison.
class TestMultipartSplitter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data()
    {
        // Each row below streams its values in the order of these columns, and split() fetches
        // them by the same names and types; a change to one needs the others changed too.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("boundary");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("preamble");
        QTest::addColumn<QList<QByteArray>>("parts");
        QTest::addColumn<QByteArray>("epilogue");

        const QByteArray b("b");
        // The LF before a delimiter belongs to the delimiter, so the parts are "A" and "B" without
        // a line end. The epilogue starts after the LF of the closing line.
        QTest::newRow("parts and epilogue") << QByteArray("--b\nA\n--b\nB\n--b--\nE") << b << true << QByteArray()
                                            << QList<QByteArray> { "A", "B" } << QByteArray("E");
        QTest::newRow("preamble, no LF after closing")
            << QByteArray("pre\n--b\nA\n--b--") << b << true << QByteArray("pre") << QList<QByteArray> { "A" }
            << QByteArray();
        QTest::newRow("delimiter after text on its line")
            << QByteArray("x--b\nA\nx--b--\n") << b << false << QByteArray() << QList<QByteArray> {} << QByteArray();
        // The end of the body ends the open part, and parse() still succeeds.
        QTest::newRow("no closing delimiter")
            << QByteArray("--b\nA\nB") << b << true << QByteArray() << QList<QByteArray> { "A\nB" } << QByteArray();
        // One LF both ends the first delimiter line and stands before the second, which leaves an
        // empty part and not a missing one.
        QTest::newRow("two delimiters in a row") << QByteArray("--b\n--b\nC\n--b--\n") << b << true << QByteArray()
                                                 << QList<QByteArray> { "", "C" } << QByteArray();
        QTest::newRow("transport padding skipped") << QByteArray("--b  \nA\n--b--\n") << b << true << QByteArray()
                                                   << QList<QByteArray> { "A" } << QByteArray();
        // "--bb" starts with "--b", but the next byte is neither padding nor the "--" of a closing
        // delimiter, so the line falls to the preamble.
        QTest::newRow("longer token is no delimiter")
            << QByteArray("--bb\nA\n--b\nB\n--b--\n") << b << true << QByteArray("--bb\nA") << QList<QByteArray> { "B" }
            << QByteArray();
        QTest::newRow("body line extending the boundary stays in the part")
            << QByteArray("--b1\nA\n--b10\nB\n--b1--\n") << QByteArray("b1") << true << QByteArray()
            << QList<QByteArray> { "A\n--b10\nB" } << QByteArray();
        // The inner delimiters begin with the whole outer one and must stay in the first part. Of
        // the two LFs after the inner closing line, the part keeps one and the outer delimiter
        // takes the other.
        QTest::newRow("inner boundary extending the outer one")
            << QByteArray("--=_7==_\nContent-Type: multipart/related; boundary=\"=_7==_.REL\"\n\n"
                          "--=_7==_.REL\nR\n--=_7==_.REL--\n\n--=_7==_\nT\n--=_7==_--\n")
            << QByteArray("=_7==_") << true << QByteArray()
            << QList<QByteArray> { "Content-Type: multipart/related; boundary=\"=_7==_.REL\"\n\n"
                                   "--=_7==_.REL\nR\n--=_7==_.REL--\n",
                   "T" }
            << QByteArray();
        QTest::newRow("text after the delimiter makes it no delimiter")
            << QByteArray("--p\nA\n--p junk-after-boundary\nB\n--p--\n") << QByteArray("p") << true << QByteArray()
            << QList<QByteArray> { "A\n--p junk-after-boundary\nB" } << QByteArray();
        QTest::newRow("blanks, tabs and CR are padding")
            << QByteArray("--b \t \r\nA\n--b\t\nB\n--b--\n") << b << true << QByteArray()
            << QList<QByteArray> { "A", "B" } << QByteArray();
        // A last delimiter with nothing after it ends part "A" but opens no empty second part.
        QTest::newRow("delimiter ending the body without LF")
            << QByteArray("--b\nA\n--b  ") << b << true << QByteArray() << QList<QByteArray> { "A" } << QByteArray();
        QTest::newRow("closing delimiter first") << QByteArray("--b--\ntext\n--b\nA\n") << b << false << QByteArray()
                                                 << QList<QByteArray> {} << QByteArray();
        QTest::newRow("no delimiter at all")
            << QByteArray("just text\n") << b << false << QByteArray() << QList<QByteArray> {} << QByteArray();
        // The preamble is set even though parse() returns false, because the delimiter was found
        // but no part follows it.
        QTest::newRow("first delimiter line without LF")
            << QByteArray("pre\n--b") << b << false << QByteArray("pre") << QList<QByteArray> {} << QByteArray();
        QTest::newRow("leading empty line is no preamble") << QByteArray("\n--b\nA\n--b--\n") << b << true
                                                           << QByteArray() << QList<QByteArray> { "A" } << QByteArray();
        // Only LF ends a line: the CR after "--b" is padding, while the one after "A" is content
        // and stays.
        QTest::newRow("CRLF stays in the part") << QByteArray("--b\r\nA\r\n--b--\r\nE\r\n") << b << true << QByteArray()
                                                << QList<QByteArray> { "A\r" } << QByteArray("E\r\n");
        QTest::newRow("blank lines of a part kept")
            << QByteArray("--b\n\nhead: x\n\nbody\n\n--b--\n") << b << true << QByteArray()
            << QList<QByteArray> { "\nhead: x\n\nbody\n" } << QByteArray();
        QTest::newRow("delimiter inside a line is text")
            << QByteArray("--b\nA --b B\n--b--\n") << b << true << QByteArray() << QList<QByteArray> { "A --b B" }
            << QByteArray();
        QTest::newRow("case-sensitive") << QByteArray("--B\nA\n--b\nC\n--b--\n") << b << true << QByteArray("--B\nA")
                                        << QList<QByteArray> { "C" } << QByteArray();
        // Unlike an opening delimiter, a closing one may have text after it on its line, which is
        // dropped. From there on "--b" is plain epilogue text.
        QTest::newRow("closing delimiter alone ends the parts, epilogue is the rest")
            << QByteArray("--b\nA\n--b--padding\nE1\n--b\nE2\n") << b << true << QByteArray()
            << QList<QByteArray> { "A" } << QByteArray("E1\n--b\nE2\n");
        // The delimiter "--a\nb" spans two lines here, so the search can't work on single lines.
        QTest::newRow("boundary holding an LF") << QByteArray("x\n--a\nb\nA\n--a\nb--\n") << QByteArray("a\nb") << true
                                                << QByteArray("x") << QList<QByteArray> { "A" } << QByteArray();
        QTest::newRow("boundary holding an LF, matched as a whole line")
            << QByteArray("--a\nbc\nA\n--a\nb\nB\n--a\nb--\n") << QByteArray("a\nb") << true << QByteArray("--a\nbc\nA")
            << QList<QByteArray> { "B" } << QByteArray();
    }
    void split()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, boundary);
        QFETCH(bool, result);
        QFETCH(QByteArray, preamble);
        QFETCH(QList<QByteArray>, parts);
        QFETCH(QByteArray, epilogue);
        CollectingSplitter splitter(body, boundary);
        QCOMPARE(splitter.parse(), result);
        QCOMPARE(splitter.parts(), parts);
        QCOMPARE(splitter.preamble(), preamble);
        // The epilogue is compared only after a successful parse, whereas the preamble has an
        // expected value in failing rows too.
        if (result) {
            QCOMPARE(splitter.epilogue(), epilogue);
        }
    }

    void manyParts()
    {
        const int count = 100000;
        QByteArray body("preamble\n");
        for (int i = 0; i < count; ++i) {
            body += "--sep\nContent-Type: text/plain\n\npart " + QByteArray::number(i) + '\n';
        }
        body += "--sep--\nepilogue\n";
        CollectingSplitter splitter(body, "sep");
        QVERIFY(splitter.parse());
        const QList<QByteArray> parts = splitter.parts();
        QCOMPARE(parts.size(), count);
        QCOMPARE(parts.first(), QByteArray("Content-Type: text/plain\n\npart 0"));
        QCOMPARE(parts.last(), "Content-Type: text/plain\n\npart " + QByteArray::number(count - 1));
        QCOMPARE(splitter.preamble(), QByteArray("preamble"));
        QCOMPARE(splitter.epilogue(), QByteArray("epilogue\n"));
    }

    // Lines that match all of a long boundary but its last byte: a search
    // that compared the whole boundary at every offset would be quadratic.
    void nearBoundaryLines_data()
    {
        QTest::addColumn<QByteArray>("boundary");
        QTest::newRow("long boundary") << QByteArray(20000, 'x');
        // The near misses then match the complete first line of the delimiter and differ only at
        // the end of the second.
        QTest::newRow("long boundary holding an LF") << QByteArray(10000, 'x') + '\n' + QByteArray(10000, 'x');
    }
    void nearBoundaryLines()
    {
        QFETCH(QByteArray, boundary);
        const QByteArray delimiter = "--" + boundary;
        const QByteArray nearMiss = delimiter.chopped(1) + "y\n";
        QByteArray body = delimiter + "\nA\n";
        // For the first row a near miss has 20003 bytes, giving 1999 copies, about 40 MB. qMax
        // keeps at least one copy should the boundary ever outgrow that total.
        body += nearMiss.repeated(qMax<qsizetype>(1, 40000000 / nearMiss.size()));
        // In a run of dashes nearly every offset starts with the "--" of the delimiter, the worst
        // case for a search that stops at each candidate.
        body += QByteArray(20000000, '-') + '\n';
        body += delimiter + "--\n";
        CollectingSplitter splitter(body, boundary);
        QVERIFY(splitter.parse());
        QCOMPARE(splitter.parts().size(), 1);
        // Together with the count of one, this shows that the near misses stayed inside the part.
        QVERIFY(splitter.parts().first().startsWith("A\n"));
    }

    // Delimiter lines with long padding and then text: each line's padding
    // is read once, so 20 MB of them split at once.
    void paddedNearDelimiterLines()
    {
        // The final "y" turns the line into text, which is known only after all 2000 blanks are
        // read. At 2005 bytes a line, 9975 lines are made.
        const QByteArray line = "--x" + QByteArray(2000, ' ') + "y\n";
        QByteArray body("--x\n");
        body += line.repeated(20000000 / line.size());
        // Equally long padding that ends in an LF is a real delimiter, so the second part starts
        // here.
        body += "--x" + QByteArray(2000, '\t') + "\n";
        body += "B\n--x--\n";
        CollectingSplitter splitter(body, "x");
        QVERIFY(splitter.parse());
        QCOMPARE(splitter.parts().size(), 2);
        QCOMPARE(splitter.parts().at(1), QByteArray("B"));
    }

    // Lines that hold the whole delimiter and more are text: 50,000 of them
    // give one part, not 50,001, and each is looked at once.
    void extendedDelimiterLines()
    {
        const int count = 50000;
        QByteArray body("--x\n");
        body += QByteArray("--xy\n").repeated(count);
        body += "--x--\n";
        CollectingSplitter splitter(body, "x");
        QVERIFY(splitter.parse());
        QCOMPARE(splitter.parts().size(), 1);
        // Each "--xy\n" has 5 bytes and the last LF goes to the closing delimiter: 250000 - 1 =
        // 249999.
        QCOMPARE(splitter.parts().first().size(), 5 * count - 1);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class, hence the
// include that follows.
QUORVEL_TEST(TestMultipartSplitter)
#include "tst_multipartsplitter.moc"
