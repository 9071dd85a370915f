// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of unique tokens, boundaries and line-end
// conversion.

#include "testregistry.h"

#include "util/uniquetoken_p.h"

#include <quorvel/utils.h>

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cstdlib>

using namespace Quorvel;

// Checks two helpers that make random tokens and multipart boundaries, and two that convert line
// ends. Tokens are matched against a fixed shape, and the part after the dot is examined for
// repeats. The converters are tested with tables of edge cases, then against simple reference
// versions on every short input, and last on a large input where a slow method would be noticed.
// The two directions are not mirror images: CRLFtoLF looks at each pair, whereas LFtoCRLF lets the
// first line end decide for the whole text.
class TestBoundaries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokenShape()
    {
        // One to ten digits, a dot, then exactly ten characters out of 61: the digits and letters
        // without the small w.
        const QRegularExpression shape(QStringLiteral("^[0-9]{1,10}\\.[0-9a-vx-zA-Z]{10}$"));
        // The content is random, so one sample could miss a wrong character; the token is printed
        // on failure.
        for (int i = 0; i < 200; ++i) {
            const QByteArray token = uniqueToken();
            QVERIFY2(shape.match(QString::fromLatin1(token)).hasMatch(), token.constData());
        }
    }

    void boundaryShape()
    {
        const QByteArray boundary = multiPartBoundary();
        QVERIFY(boundary.startsWith("nextPart"));
        // A single dot is what lets the tests below take the random tail with split('.').last().
        QCOMPARE(boundary.count('.'), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^nextPart[0-9]{1,10}\\.[0-9a-vx-zA-Z]{10}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch());
    }

    void boundariesDiffer()
    {
        QSet<QByteArray> tails;
        for (int i = 0; i < 100; ++i) {
            // Just the tails are compared, since a changing number before the dot would hide
            // repeated ones. The set drops duplicates, so 100 entries means that all differ. With
            // 61 to the power of 10 possible tails, a chance repeat is negligible.
            tails.insert(multiPartBoundary().split('.').last());
        }
        QCOMPARE(tails.size(), 100);
    }

    // The random tail must not follow the C generator: every process starts
    // that one from the same seed, so processes would repeat each other.
    void tailIndependentOfCRandomSeed()
    {
        std::srand(1);
        const QByteArray first = uniqueToken().split('.').last();
        // Puts the C generator back to where it was before the first token; a tail drawn from it
        // would now come out the same.
        std::srand(1);
        const QByteArray second = uniqueToken().split('.').last();
        QVERIFY(first != second);
    }

    void crlfToLf_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("lone CR stays") << QByteArray("a\rb") << QByteArray("a\rb");
        QTest::newRow("LF only unchanged") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        QTest::newRow("CRLF pairs") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
        // Read from the left: a lone CR, a pair, a lone LF, a pair and a last CR. Each pair
        // shrinks to LF and the rest stays.
        QTest::newRow("mixed") << QByteArray("\r\r\n\n\r\n\r") << QByteArray("\r\n\n\n\r");
        // Just the CR next to the LF goes, so the result holds a CRLF again and a second
        // conversion would change it further.
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\nb");
        QTest::newRow("CR last") << QByteArray("a\r\nb\r") << QByteArray("a\nb\r");
        QTest::newRow("CRLF last") << QByteArray("a\rb\r\n") << QByteArray("a\rb\n");
        QTest::newRow("only CRLF") << QByteArray("\r\n") << QByteArray("\n");
    }
    void crlfToLf()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(CRLFtoLF(input), expected);
        // The overload for a plain pointer reads up to the first NUL. No row contains one, so both
        // overloads must agree.
        QCOMPARE(CRLFtoLF(input.constData()), expected);
    }

    void crlfToLfSharesUnchangedData()
    {
        const QByteArray data("one\ntwo\r");
        QCOMPARE(CRLFtoLF(data).constData(), data.constData());
    }

    void crlfToLfStopsAtNul() { QCOMPARE(CRLFtoLF("a\r\nb\0c\r\n"), QByteArray("a\nb")); }

    void lfToCrlf_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("no LF") << QByteArray("a\rb") << QByteArray("a\rb");
        QTest::newRow("LF lines") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
        // The first LF has no CR before it, so every LF gets one, even the LF that already had its
        // own: \r\n becomes \r\r\n.
        QTest::newRow("first line end decides, every LF converted")
            << QByteArray("a\nb\r\nc") << QByteArray("a\r\nb\r\r\nc");
        // The first line end is already CRLF, so the text is returned as it is and the later bare
        // LF stays bare.
        QTest::newRow("CRLF first: unchanged") << QByteArray("a\r\nb\n") << QByteArray("a\r\nb\n");
        // An LF at position 0 has no byte before it to look at and counts as bare.
        QTest::newRow("leading LF") << QByteArray("\na\r\n") << QByteArray("\r\na\r\r\n");
        QTest::newRow("empty lines") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
    }
    void lfToCrlf()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(LFtoCRLF(input), expected);
    }

    void lfToCrlfSharesUnchangedData()
    {
        const QByteArray data("one\r\ntwo\n");
        QCOMPARE(LFtoCRLF(data).constData(), data.constData());
    }

    // The converters search with memchr and copy runs; compared here with
    // the plain byte-by-byte rules on every short string of a, CR and LF, so
    // that every position of a CR, an LF and a pair at either end is tried.
    void convertersMatchByteByByteRules()
    {
        auto crlfToLfByBytes = [](const QByteArray &in) {
            QByteArray out;
            for (qsizetype i = 0; i < in.size(); ++i) {
                // The test for i + 1 has to come before the access, because a CR may be the last
                // byte.
                if (in.at(i) == '\r' && i + 1 < in.size() && in.at(i + 1) == '\n') {
                    continue; // the LF that follows is kept
                }
                out += in.at(i);
            }
            return out;
        };
        auto lfToCrlfByBytes = [](const QByteArray &in) {
            const qsizetype first = in.indexOf('\n');
            // Testing first > 0 keeps at(first - 1) from reading position -1 when the text begins
            // with LF.
            if (first < 0 || (first > 0 && in.at(first - 1) == '\r')) {
                return in;
            }
            QByteArray out;
            for (const char c : in) {
                if (c == '\n') {
                    out += '\r';
                }
                out += c;
            }
            return out;
        };
        static const char alphabet[] = { 'a', '\r', '\n' };
        // Lengths 0 to 7 give 1 + 3 + 9 and so on up to 2187, together 3280 inputs, the empty one
        // included.
        for (int length = 0; length <= 7; ++length) {
            int combinations = 1;
            for (int i = 0; i < length; ++i) {
                combinations *= 3;
            }
            for (int n = 0; n < combinations; ++n) {
                QByteArray input;
                // Reads n as a number in base 3, lowest digit first. For length 2 and n = 5 the
                // digits are 2 and 1, which gives LF, CR.
                for (int i = 0, rest = n; i < length; ++i, rest /= 3) {
                    input += alphabet[rest % 3];
                }
                QCOMPARE(CRLFtoLF(input), crlfToLfByBytes(input));
                QCOMPARE(LFtoCRLF(input), lfToCrlfByBytes(input));
            }
        }
    }

    // Would take minutes if each line end were converted by moving the rest.
    void largeInputs()
    {
        const QByteArray lf = QByteArray("x\n").repeated(2000000);
        const QByteArray crlf = LFtoCRLF(lf);
        // One CR is added for each of the two million lines, so four million bytes grow to six
        // million.
        QCOMPARE(crlf.size(), lf.size() + 2000000);
        QCOMPARE(CRLFtoLF(crlf), lf);
    }
};

QUORVEL_TEST(TestBoundaries)
#include "tst_boundaries.moc"
