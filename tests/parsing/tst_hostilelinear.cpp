// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests that hostile address lists, parameter lists
// and date comments are read in linear time.

#include "testregistry.h"

#include <quorvel/headerparsing.h>
#include <quorvel/mimeheaders.h>
#include <quorvel/types.h>

#include <QTest>

using namespace Quorvel;

// An encoded word that never closes, "=?a?b?c", makes the scanner look for
// "?=" up to the end of the value. Repeated over one value, each try must not
// search the rest of the value again: these inputs are sized so that doing so
// would take minutes, not to be timed.

namespace
{

// This is both the number of repeats and the count the tests expect back, so the inputs and the
// expected sizes change together. "(=?a?b?c) a@b, " is 15 bytes, which makes a list of 1.5 million
// bytes. Searching the rest of it again at each entry would read about 75 billion bytes.
constexpr int hostileCount = 100000;

// Puts the unit hostileCount times between a head and a tail that appear once. The head and tail
// let a test wrap the repeats in something that must open and close, as groupMembers() does with a
// group.
QByteArray repeated(const QByteArray &head, const QByteArray &unit, const QByteArray &tail = QByteArray())
{
    QByteArray result;
    // The final size is known beforehand, so the buffer is allocated once instead of growing
    // during the appends.
    result.reserve(head.size() + unit.size() * hostileCount + tail.size());
    result += head;
    for (int i = 0; i < hostileCount; ++i) {
        result += unit;
    }
    result += tail;
    return result;
}

} // namespace

// The tests check results and read no clock: a parser that falls back to searching the rest of the
// input shows up as a run that does not finish in reasonable time. Qt Test runs a slot once for
// each row of the slot with the same name and the suffix _data.
class TestHostileLinear : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressList_data();
    void addressList();
    void groupMembers();
    void badEntries_data();
    void badEntries();
    void parameterList_data();
    void parameterList();
    void plainParametersOfAHeader();
    void dateTimeComments();
};

// Each unit is one whole entry with its comma, and the rows move the broken word through the
// places where the address grammar can meet it. In the expected results an unclosed word is
// ordinary text: it is kept as it stands where text counts and dropped with the comment where it
// does not.
void TestHostileLinear::addressList_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("name");

    QTest::newRow("comment before each address") << QByteArray("(=?a?b?c) a@b, ") << QByteArray("a@b") << QString();
    // A comment after a bare address serves as its display name, while the comment before the
    // address in the row above leaves the name empty.
    QTest::newRow("comment as display name")
        << QByteArray("a@b (=?a?b?c), ") << QByteArray("a@b") << QStringLiteral("=?a?b?c");
    QTest::newRow("broken word in display name")
        << QByteArray("=?a?b?c x <a@b>, ") << QByteArray("a@b") << QStringLiteral("=?a?b?c x");
    QTest::newRow("broken word in quoted display name")
        << QByteArray("\"=?a?b?c\" <a@b>, ") << QByteArray("a@b") << QStringLiteral("=?a?b?c");
    QTest::newRow("comment inside angle address") << QByteArray("<(=?a?b?c) a@b>, ") << QByteArray("a@b") << QString();
    // The expected address has no quotes around the local part, and in the next row no brackets
    // around the domain: both are compared as bare text.
    QTest::newRow("broken word in quoted local part")
        << QByteArray("\"=?a?b?c\"@b, ") << QByteArray("=?a?b?c@b") << QString();
    QTest::newRow("broken word in domain literal")
        << QByteArray("a@[=?a?b?c], ") << QByteArray("a@=?a?b?c") << QString();
    // The route "@x:" inside the angle brackets is read and thrown away, leaving a@b alone.
    QTest::newRow("comment in obsolete route") << QByteArray("<@(=?a?b?c)x:a@b>, ") << QByteArray("a@b") << QString();
}

void TestHostileLinear::addressList()
{
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, address);
    QFETCH(QString, name);

    // The input ends in ", ", so the parser must also accept a list with nothing after its last
    // comma. The count below shows that this adds no entry.
    const QByteArray input = repeated(QByteArray(), unit);
    const char *cursor = input.constData();
    const char *const end = cursor + input.size();
    QList<Types::Address> result;
    QVERIFY(HeaderParsing::parseAddressList(cursor, end, result));
    QCOMPARE(cursor, end);
    QCOMPARE(result.size(), hostileCount);
    // With the count already checked, the two ends stand for the whole list. The last entry is the
    // one most exposed to anything the parser remembers from one entry to the next.
    for (const Types::Address &entry : { result.first(), result.last() }) {
        QVERIFY(entry.groupName.isEmpty());
        QCOMPARE(entry.members.size(), 1);
        QCOMPARE(entry.members.first().address(), address);
        QCOMPARE(entry.members.first().name(), name);
    }
}

void TestHostileLinear::groupMembers()
{
    // The group "g" opens once, holds 100000 members and closes with ";". The comment before the
    // colon must not become part of the group name, and the comma before ";" must not add a
    // member.
    const QByteArray input = repeated("g (=?a?b?c): ", "(=?a?b?c) a@b, ", ";");
    const char *cursor = input.constData();
    const char *const end = cursor + input.size();
    QList<Types::Address> result;
    QVERIFY(HeaderParsing::parseAddressList(cursor, end, result));
    QCOMPARE(cursor, end);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().groupName, QStringLiteral("g"));
    QCOMPARE(result.first().members.size(), hostileCount);
    QCOMPARE(result.first().members.last().address(), QByteArray("a@b"));
}

// A bad entry is skipped and reading goes on after it: the skip and the
// attempts before it must stay within the entry, or its quoted strings and
// comments, not run over the rest of the list each time.
void TestHostileLinear::badEntries_data()
{
    // The second column counts mailboxes over the whole list, not entries, because a unit can give
    // none, one or two of them.
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("mailboxes");
    QTest::addColumn<QByteArray>("address");

    // "x y" has no address and gives nothing, so each unit yields a@b alone.
    QTest::newRow("words between good entries") << QByteArray("x y, a@b, ") << hostileCount << QByteArray("a@b");
    // The missing ">" costs neither address: a@b and c@d both count, hence twice hostileCount.
    QTest::newRow("unclosed angle address") << QByteArray("<a@b, c@d, ") << 2 * hostileCount << QByteArray("c@d");
    // The comma in "a," is inside quotes, so it must not be taken for the end of the bad entry.
    QTest::newRow("quoted words in bad entries")
        << QByteArray("\"a,\" \"b\" x, a@b, ") << hostileCount << QByteArray("a@b");
    // No ";" closes a group here, and a single mailbox is expected from the whole list.
    QTest::newRow("groups never closed") << QByteArray("g: a@b, ") << 1 << QByteArray("a@b");
    // A word without "@" is accepted as a mailbox whose address is the local part alone, and the
    // comment is not part of it.
    QTest::newRow("lone local parts") << QByteArray("root (Cron), ") << hostileCount << QByteArray("root");
    // The address in angle brackets wins, and a@b before it is read as the name.
    QTest::newRow("display names like addresses")
        << QByteArray("a@b <c@d>, ") << hostileCount << QByteArray("c@d");
    QTest::newRow("junk after each mailbox") << QByteArray("a@b x y z, ") << hostileCount << QByteArray("a@b");
    // The first "(" opens a comment that no ")" ends, so all later addresses lie inside it and the
    // first a@b is the one mailbox found.
    QTest::newRow("comments never closed") << QByteArray("a@b, (, ") << 1 << QByteArray("a@b");
}

void TestHostileLinear::badEntries()
{
    QFETCH(QByteArray, unit);
    QFETCH(int, mailboxes);
    QFETCH(QByteArray, address);

    const QByteArray input = repeated(QByteArray(), unit);
    const char *cursor = input.constData();
    const char *const end = cursor + input.size();
    QList<Types::Address> result;
    QVERIFY(HeaderParsing::parseAddressList(cursor, end, result));
    QCOMPARE(cursor, end);
    qsizetype count = 0;
    // Summing the members gives the same count whether the parser returns mailboxes as single
    // entries or gathers them in a group.
    for (const Types::Address &entry : std::as_const(result)) {
        count += entry.members.size();
    }
    QCOMPARE(count, mailboxes);
    // The rows all expect at least one mailbox, so once the count has matched, the list is not
    // empty and last() may be called on it.
    QCOMPARE(result.last().members.last().address(), address);
}

// "%1" in a unit stands for the running number that parameterList() puts in.
void TestHostileLinear::parameterList_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QString>("value");

    QTest::newRow("broken word in quoted value") << QByteArray("; p%1=\"=?a?b?c\"") << QStringLiteral("=?a?b?c");
    QTest::newRow("comment before each name") << QByteArray("; (=?a?b?c) p%1=v") << QStringLiteral("v");
    QTest::newRow("comment after each value") << QByteArray("; p%1=v (=?a?b?c)") << QStringLiteral("v");
}

void TestHostileLinear::parameterList()
{
    QFETCH(QByteArray, unit);
    QFETCH(QString, value);

    // The names differ, so every parameter is kept.
    QByteArray input;
    for (int i = 0; i < hostileCount; ++i) {
        // replace() changes the array it is called on, so it works on a copy and the unit keeps
        // its "%1" for the next round.
        input += QByteArray(unit).replace("%1", QByteArray::number(i));
    }
    const char *cursor = input.constData();
    const char *const end = cursor + input.size();
    QMap<QString, QString> result;
    QVERIFY(HeaderParsing::parseParameterList(cursor, end, result));
    QCOMPARE(cursor, end);
    // A full count shows that no parameter was dropped or merged with another. The values are then
    // checked at both ends, p0 and p99999.
    QCOMPARE(result.size(), hostileCount);
    QCOMPARE(result.value(QStringLiteral("p0")), value);
    QCOMPARE(result.value(QStringLiteral("p%1").arg(hostileCount - 1)), value);
}

// Every parameter of the plain form, as a header reads them: names told
// apart as they come must not be checked against every earlier one.
void TestHostileLinear::plainParametersOfAHeader()
{
    // This goes through the Content-Type header instead of calling the list parser, so it also
    // covers how the header stores the parameters. The input reads "text/plain; p0=v; p1=v" and so
    // on up to p99999.
    QByteArray input("text/plain");
    for (int i = 0; i < hostileCount; ++i) {
        input += "; p" + QByteArray::number(i) + "=v";
    }
    Headers::ContentType type;
    type.from7BitString(input);
    QCOMPARE(type.mimeType(), QByteArray("text/plain"));
    QCOMPARE(type.parameter(QStringLiteral("p0")), QStringLiteral("v"));
    QCOMPARE(type.parameter(QStringLiteral("p%1").arg(hostileCount - 1)), QStringLiteral("v"));
}

void TestHostileLinear::dateTimeComments()
{
    // The run of 100000 comments is put in eight places, from before the day name to after the
    // zone, so each step of the date grammar that skips comments meets a full run.
    const QByteArray comments = repeated(QByteArray(), "(=?a?b?c) ");
    const QByteArray input = comments + "Mon, " + comments + "1 " + comments + "Jan " + comments + "2001 " + comments
        + "10:" + comments + "20:30 " + comments + "+0100 " + comments;
    const char *cursor = input.constData();
    const char *const end = cursor + input.size();
    QDateTime result;
    QVERIFY(HeaderParsing::parseDateTime(cursor, end, result));
    // 10:20:30 at +0100 is 09:20:30 UTC. The comparison is between moments in time, so the zone in
    // which the parser returns its result does not matter.
    QCOMPARE(result, QDateTime(QDate(2001, 1, 1), QTime(9, 20, 30), Qt::UTC));
}

QUORVEL_TEST(TestHostileLinear)
#include "tst_hostilelinear.moc"
