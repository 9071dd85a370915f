// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of ContentIndex: reading it from text, push
// and pop, equality and hashing, copy on write and moved-from indexes.

#include "testregistry.h"

#include <quorvel/content.h>

#include <QHash>
#include <QTest>

using namespace Quorvel;

// Pins down how a dotted index such as "1.2.3" behaves as a value. Text goes in through the
// constructor and comes back through toString; push and pop work at the front of the number list,
// up at its back. Text with one bad number gives the same invalid index as the default
// constructor, with nothing kept of the good numbers. Several later tests read their results
// through toString and so lean on what fromText checks. Each test builds its own indexes, so their
// order does not matter.
class TestContentIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromText_data();
    void fromText();
    void popUpPush();
    void invalidIndex();
    void equalityAndHash();
    void copyOnWrite();
    void movedFromIsSafe();
};

void TestContentIndex::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("written");

    QTest::newRow("three numbers") << QStringLiteral("1.2.3") << true << QStringLiteral("1.2.3");
    QTest::newRow("single number") << QStringLiteral("7") << true << QStringLiteral("7");
    QTest::newRow("zero is stored") << QStringLiteral("0") << true << QStringLiteral("0");
    QTest::newRow("largest 32-bit") << QStringLiteral("4294967295") << true << QStringLiteral("4294967295");
    // Numbers are stored, not their spelling, so writing an index does not always give back the
    // text it was read from.
    QTest::newRow("leading zeros") << QStringLiteral("01.002") << true << QStringLiteral("1.2");
    QTest::newRow("empty text") << QString() << false << QString();
    QTest::newRow("two dots in a row") << QStringLiteral("1..2") << false << QString();
    QTest::newRow("ends in a dot") << QStringLiteral("1.2.") << false << QString();
    QTest::newRow("starts with a dot") << QStringLiteral(".1") << false << QString();
    QTest::newRow("not a number") << QStringLiteral("1.a.3") << false << QString();
    QTest::newRow("negative") << QStringLiteral("1.-2") << false << QString();
    // The limit is 4294967295. The valid 1 in front does not save the index, because one bad
    // number rejects the whole text.
    QTest::newRow("one past 32 bits") << QStringLiteral("1.4294967296") << false << QString();
    QTest::newRow("huge number") << QStringLiteral("99999999999999999999999") << false << QString();
    // The base is fixed at ten; a conversion that detects prefixes would read this as 1.
    QTest::newRow("hex is not decimal") << QStringLiteral("0x1") << false << QString();
}

void TestContentIndex::fromText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, written);
    const ContentIndex index(text);
    QCOMPARE(index.isValid(), valid);
    QCOMPARE(index.toString(), written);
}

void TestContentIndex::popUpPush()
{
    ContentIndex a(u"1.2.3");
    QCOMPARE(a.pop(), 1u);
    QCOMPARE(a.toString(), QStringLiteral("2.3"));

    ContentIndex b(u"1.2.3");
    QCOMPARE(b.up(), 3u);
    QCOMPARE(b.toString(), QStringLiteral("1.2"));

    ContentIndex c(u"1.2.3");
    c.push(4);
    QCOMPARE(c.toString(), QStringLiteral("4.1.2.3"));

    // An index is built from its last number to its first, since push puts the new number in
    // front: 2, then 1, gives "1.2".
    ContentIndex d;
    d.push(2);
    d.push(1);
    QCOMPARE(d.toString(), QStringLiteral("1.2"));
    QCOMPARE(d.pop(), 1u);
    QCOMPARE(d.up(), 2u);
    QVERIFY(!d.isValid());
    // Past the end the callers should have checked; it still stays defined.
    QCOMPARE(d.pop(), 0u);
    // Zero is also a number an index can hold, so callers need isValid to tell an empty index from
    // a real 0.
    QCOMPARE(d.up(), 0u);
}

void TestContentIndex::invalidIndex()
{
    const ContentIndex index;
    QVERIFY(!index.isValid());
    QVERIFY(index.toString().isEmpty());
    QCOMPARE(index, ContentIndex(u"x"));
}

void TestContentIndex::equalityAndHash()
{
    const ContentIndex a(u"1.2.3");
    const ContentIndex b(u"1.2.3");
    QVERIFY(a == b);
    QVERIFY(!(a != b));
    // Equal indexes must hash alike under the same seed, or the lookup below by b, a separate
    // object, would miss the entry stored under a.
    QCOMPARE(qHash(a, 17), qHash(b, 17));
    QVERIFY(a != ContentIndex(u"1.2"));
    QVERIFY(a != ContentIndex());
    QVERIFY(ContentIndex() == ContentIndex());

    QHash<ContentIndex, int> table;
    table.insert(a, 1);
    table.insert(ContentIndex(u"2"), 2);
    QCOMPARE(table.value(b), 1);
    QCOMPARE(table.value(ContentIndex(u"2")), 2);
    QVERIFY(!table.contains(ContentIndex(u"1.2")));
}

void TestContentIndex::copyOnWrite()
{
    const ContentIndex original(u"1.2");
    ContentIndex copy = original;
    QCOMPARE(copy, original);
    // Changing the copy must detach it first; otherwise original would change with it.
    copy.push(3);
    QVERIFY(copy != original);
    QCOMPARE(original.toString(), QStringLiteral("1.2"));
    QCOMPARE(copy.toString(), QStringLiteral("3.1.2"));

    ContentIndex popped = original;
    popped.pop();
    QCOMPARE(original.toString(), QStringLiteral("1.2"));
}

void TestContentIndex::movedFromIsSafe()
{
    ContentIndex a(u"1.2");
    ContentIndex b(std::move(a));
    QCOMPARE(b.toString(), QStringLiteral("1.2"));
    // Assigning to a moved-from index must work although its data has gone to b.
    a = b;
    QCOMPARE(a.toString(), QStringLiteral("1.2"));
    ContentIndex c;
    c = std::move(b);
    QCOMPARE(c.toString(), QStringLiteral("1.2"));
    b.push(5); // a moved-from index gets fresh data
    QCOMPARE(b.toString(), QStringLiteral("5"));
}

QUORVEL_TEST(TestContentIndex)
#include "tst_contentindex.moc"
