#include "testregistry.h"

#include "util/uniquetoken_p.h"

#include <quorvel/utils.h>

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cstdlib>

using namespace Quorvel;

class TestBoundaries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokenShape()
    {
        const QRegularExpression shape(QStringLiteral("^[0-9]{1,10}\\.[0-9a-vx-zA-Z]{10}$"));
        for (int i = 0; i < 200; ++i) {
            const QByteArray token = uniqueToken();
            QVERIFY2(shape.match(QString::fromLatin1(token)).hasMatch(), token.constData());
        }
    }

    void boundaryShape()
    {
        const QByteArray boundary = multiPartBoundary();
        QVERIFY(boundary.startsWith("nextPart"));
        QCOMPARE(boundary.count('.'), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^nextPart[0-9]{1,10}\\.[0-9a-vx-zA-Z]{10}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch());
    }

    void boundariesDiffer()
    {
        QSet<QByteArray> tails;
        for (int i = 0; i < 100; ++i) {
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
        QTest::newRow("mixed") << QByteArray("\r\r\n\n\r\n\r") << QByteArray("\r\n\n\n\r");
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\nb");
    }
    void crlfToLf()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(CRLFtoLF(input), expected);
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
        QTest::newRow("first line end decides, every LF converted")
            << QByteArray("a\nb\r\nc") << QByteArray("a\r\nb\r\r\nc");
        QTest::newRow("CRLF first: unchanged") << QByteArray("a\r\nb\n") << QByteArray("a\r\nb\n");
        QTest::newRow("leading LF") << QByteArray("\na\r\n") << QByteArray("\r\na\r\r\n");
        QTest::newRow("empty lines") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
    }
    void lfToCrlf()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(LFtoCRLF(input), expected);
    }

    // Would take minutes if each line end were converted by moving the rest.
    void largeInputs()
    {
        const QByteArray lf = QByteArray("x\n").repeated(2000000);
        const QByteArray crlf = LFtoCRLF(lf);
        QCOMPARE(crlf.size(), lf.size() + 2000000);
        QCOMPARE(CRLFtoLF(crlf), lf);
    }
};

QUORVEL_TEST(TestBoundaries)
#include "tst_boundaries.moc"
