#include "testregistry.h"

#include <quorvel/headerparsing.h>

#include <QTest>

using namespace Quorvel;

class TestHeadBody : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("single-lf") << QByteArray("\n") << QByteArray() << QByteArray();
        QTest::newRow("no-head-keeps-later-empty-lines")
            << QByteArray("\ntext\n\nmore") << QByteArray() << QByteArray("text\n\nmore");
        QTest::newRow("field-then-body") << QByteArray("A: b\n\ntext") << QByteArray("A: b\n") << QByteArray("text");
        QTest::newRow("extra-empty-line-kept")
            << QByteArray("A: b\n\n\ntext") << QByteArray("A: b\n") << QByteArray("\n\ntext");
        QTest::newRow("many-empty-lines-one-lf-added")
            << QByteArray("A: b\n\n\n\n\ntext") << QByteArray("A: b\n") << QByteArray("\n\n\n\ntext");
        QTest::newRow("empty-body") << QByteArray("A: b\n\n") << QByteArray("A: b\n") << QByteArray();
        QTest::newRow("head-only") << QByteArray("A: b\nC: d\n") << QByteArray("A: b\nC: d\n") << QByteArray();
        QTest::newRow("crlf-not-a-separator")
            << QByteArray("A: b\r\n\r\nbody") << QByteArray("A: b\r\n\r\nbody") << QByteArray();
    }

    void split()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QByteArray h = "stale";
        QByteArray b = "stale";
        HeaderParsing::extractHeaderAndBody(input, h, b);
        QCOMPARE(h, head);
        QCOMPARE(b, body);
    }
};

QUORVEL_TEST(TestHeadBody)
#include "tst_headbody.moc"
