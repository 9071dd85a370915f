// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of Date, Lines, Newsgroups, Control and
// Mail-Copies-To.

#include "testregistry.h"

#include "headertesthelpers.h"

#include <quorvel/headers.h>

#include <QTest>
#include <QTimeZone>

using namespace Quorvel;

namespace
{

using TestDate = ParseOpen<Headers::Date>;
using TestLines = ParseOpen<Headers::Lines>;
using TestNewsgroups = ParseOpen<Headers::Newsgroups>;
using TestControl = ParseOpen<Headers::Control>;
using TestMailCopiesTo = ParseOpen<Headers::MailCopiesTo>;

} // namespace

// Exercises five news header fields by setting or parsing a value, then comparing the getters with
// the written form. Most fields have a pair of slots: Qt Test runs the one ending in _data first
// to fill a table, then calls its partner once per row, and QFETCH looks columns up by name, so
// names and types must match in both. The ParseOpen aliases are the ones handed to parseValue(),
// which reports success. Several tests store an old value before parsing, so that a leftover shows
// up as a mismatch.
class TestNewsHeaders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // as7BitString(true) puts the field name in front and as7BitString(false) gives the value
    // alone; asUnicodeString() matches the latter.
    void dateWritten()
    {
        Headers::Date d;
        // The zone is a fixed offset in seconds east of UTC, so 3600 becomes +0100 and the
        // expected text does not depend on the zone of the machine running the test.
        d.setDateTime(QDateTime(QDate(2024, 1, 15), QTime(10, 30, 0), QTimeZone(3600)));
        QCOMPARE(d.as7BitString(true), QByteArray("Date: Mon, 15 Jan 2024 10:30:00 +0100"));
        QCOMPARE(d.as7BitString(false), QByteArray("Mon, 15 Jan 2024 10:30:00 +0100"));
        QCOMPARE(d.asUnicodeString(), QStringLiteral("Mon, 15 Jan 2024 10:30:00 +0100"));
    }

    void dateEmpty()
    {
        // An empty date writes nothing at all, not even the field name, both when no value was set
        // and when the value set was invalid.
        Headers::Date d;
        QVERIFY(d.isEmpty());
        QCOMPARE(d.as7BitString(true), QByteArray());
        // 2001 has no 31 February, so Qt builds an invalid QDateTime. The setter takes it without
        // complaint and the header still counts as empty.
        d.setDateTime(QDateTime(QDate(2001, 2, 31), QTime(10, 0)));
        QVERIFY(d.isEmpty());
        QCOMPARE(d.as7BitString(true), QByteArray());
        // A valid date has to be in place here, or the clear() below would have nothing to remove
        // and prove nothing.
        d.setDateTime(QDateTime(QDate(2001, 2, 1), QTime(10, 0), QTimeZone::utc()));
        QVERIFY(!d.isEmpty());
        d.clear();
        QVERIFY(d.dateTime().isNull());
    }

    // The written column is compared as a prefix when ok is true. For the failing rows, expected
    // is just a filler that is not compared.
    void dateParse_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("rfc2822") << QByteArray("Fri, 21 Nov 1997 09:55:06 -0600") << true
                                 << QDateTime(QDate(1997, 11, 21), QTime(9, 55, 6), QTimeZone(-6 * 3600))
                                 << QByteArray("Date: Fri, 21 Nov 1997 09:55:06 -0600");
        // The two-digit year 97 is read as 1997 in this form, and the zone name GMT comes back as
        // the numeric +0000.
        QTest::newRow("utc") << QByteArray("21 Nov 97 09:55:06 GMT") << true
                             << QDateTime(QDate(1997, 11, 21), QTime(9, 55, 6), QTimeZone::utc())
                             << QByteArray("Date: Fri, 21 Nov 1997 09:55:06 +0000");
        // Here the same two digits give 2097, not 1997: the slashed form is read by another route,
        // as day, month, year. It carries no zone, so the expected value is in local time and the
        // expected text stops before the offset.
        QTest::newRow("numeric-fall-back")
            << QByteArray("21/11/97 09:55:06") << true << QDateTime(QDate(2097, 11, 21), QTime(9, 55, 6))
            << QByteArray("Date: Thu, 21 Nov 2097 09:55:06");
        QTest::newRow("garbage") << QByteArray("not a date") << false << QDateTime() << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QDateTime() << QByteArray();
    }

    void dateParse()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(QDateTime, expected);
        QFETCH(QByteArray, written);

        TestDate d;
        // A failed parse must leave the header empty, so the two comparisons are exact opposites
        // for a row.
        QCOMPARE(parseValue(d, value), ok);
        QCOMPARE(d.isEmpty(), !ok);
        // The failing rows need the exact comparison in the other branch: their written column is
        // empty, and startsWith() with an empty prefix is true for whatever text was produced.
        if (ok) {
            QCOMPARE(d.dateTime(), expected);
            // A local time is written with the machine's offset, whatever it is.
            QVERIFY2(d.as7BitString(true).startsWith(written), d.as7BitString(true).constData());
        } else {
            QCOMPARE(d.as7BitString(true), QByteArray());
        }
    }

    // A true result from parse() does not mean the input was used up. For the slashed date the
    // cursor stays short of the end although a date was stored, so a caller must go by the result
    // and not by the cursor position.
    void dateFallBackLeavesCursorWhereFirstReadingStopped()
    {
        TestDate d;
        const QByteArray value("21/11/97 09:55:06");
        // parse() moves this pointer, which points into the buffer of value. Calling it directly
        // instead of through parseValue() keeps the final position visible.
        const char *cursor = value.constData();
        QVERIFY(d.parse(cursor, value.constData() + value.size()));
        QVERIFY(cursor < value.constData() + value.size());
        QVERIFY(!d.isEmpty());
    }

    // Reading a date, writing it and reading it again must keep both the moment and the offset it
    // was expressed in.
    void dateRoundTrip()
    {
        Headers::Date d;
        d.from7BitString(QByteArray("Mon, 15 Jan 2024 10:30:00 +0100"));
        QCOMPARE(d.dateTime(), QDateTime(QDate(2024, 1, 15), QTime(10, 30), QTimeZone(3600)));
        Headers::Date back;
        back.from7BitString(d.as7BitString(false));
        QCOMPARE(back.dateTime(), d.dateTime());
        // Comparing two QDateTime values compares moments: 10:30 at +0100 equals 09:30 UTC. A lost
        // offset would pass the comparison above, so it is checked separately.
        QCOMPARE(back.dateTime().offsetFromUtc(), 3600);
    }

    // Ages are counted from today towards the past, which makes a date in the future negative:
    // tomorrow is -1.
    void ageInDays_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::newRow("today") << 0;
        QTest::newRow("yesterday") << 1;
        QTest::newRow("last-year") << 365;
        QTest::newRow("tomorrow") << -1;
    }

    void ageInDays()
    {
        QFETCH(int, daysAgo);
        Headers::Date d;
        // Built from the current date, so the rows do not age. For daysAgo = -1 this adds one day
        // and gives tomorrow at noon, local time.
        d.setDateTime(QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(12, 0)));
        QCOMPARE(d.ageInDays(), daysAgo);
    }

    // Nine million years are about 3.29 billion days, more than the 2147483647 a 32-bit int holds.
    // Cut down to an int, the count would turn negative and make an ancient date look like one in
    // the future. The test asks for a positive age, not for a particular number.
    void ageInDaysOfFarDateDoesNotWrap()
    {
        Headers::Date d;
        d.setDateTime(QDateTime(QDate(-9000000, 1, 1), QTime(0, 0), QTimeZone::utc()));
        QVERIFY(d.ageInDays() > 0);
    }

    // A count of -1 stands for "no number" and goes with an empty written form.
    void lines_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("number") << QByteArray("42") << true << 42 << QByteArray("Lines: 42");
        // Blanks and a comment in front of the number are skipped and the blank after it does no
        // harm. None of them is kept, so the field is written as plain 7.
        QTest::newRow("cfws-first") << QByteArray(" (c) 7 ") << true << 7 << QByteArray("Lines: 7");
        QTest::newRow("not-a-number") << QByteArray("abc") << false << -1 << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << -1 << QByteArray();
        // Twenty digits do not fit an int. The parse fails and leaves -1 instead of storing a
        // truncated count.
        QTest::newRow("beyond-int") << QByteArray("99999999999999999999") << false << -1 << QByteArray();
    }

    void lines()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(int, count);
        QFETCH(QByteArray, written);

        TestLines l;
        // With 3 stored beforehand, the failing rows show that a failed parse also discards the
        // old count: it becomes -1 and does not stay 3.
        l.setNumberOfLines(3);
        QCOMPARE(parseValue(l, value), ok);
        QCOMPARE(l.numberOfLines(), count);
        QCOMPARE(l.isEmpty(), count == -1);
        QCOMPARE(l.as7BitString(true), written);
        QCOMPARE(l.asUnicodeString(), count == -1 ? QString() : QString::number(count));
    }

    // Zero is a real count and is written as "Lines: 0". Negative numbers are not rejected either:
    // -5 is stored and written, while -1 is the marker that makes the header empty.
    void linesSetter()
    {
        Headers::Lines l;
        QVERIFY(l.isEmpty());
        QCOMPARE(l.asUnicodeString(), QString());
        l.setNumberOfLines(0);
        QCOMPARE(l.as7BitString(true), QByteArray("Lines: 0"));
        l.setNumberOfLines(-5);
        QCOMPARE(l.as7BitString(false), QByteArray("-5"));
        l.setNumberOfLines(-1);
        QVERIFY(l.isEmpty());
        QCOMPARE(l.as7BitString(true), QByteArray());
    }

    // The written column holds the value without the field name. What is read and what is written
    // can differ in the number of groups: "a\x01b" is one name when read, but its control byte
    // ends the name in the written form, so "a\x01b,c" gives two groups and goes out as three. The
    // literals are split after \x01 because the b that follows is a hex digit and would be taken
    // into the escape.
    void newsgroups_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QList<QByteArray>>("groups");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("comma-and-blank") << QByteArray("a.b, c.d") << QList<QByteArray> { "a.b", "c.d" }
                                         << QByteArray("a.b,c.d");
        // Nothing between two commas counts as a group with an empty name, and the writer keeps
        // its place.
        QTest::newRow("empty-element") << QByteArray("a.b,,c.d") << QList<QByteArray> { "a.b", "", "c.d" }
                                       << QByteArray("a.b,,c.d");
        // A comma before the first name adds no empty group, unlike the doubled comma in the row
        // above.
        QTest::newRow("leading-comma") << QByteArray(" ,a") << QList<QByteArray> { "a" } << QByteArray("a");
        // White space ends a name just as a comma does, and the writer turns it into a comma.
        QTest::newRow("tab-separates") << QByteArray("a\tb") << QList<QByteArray> { "a", "b" } << QByteArray("a,b");
        QTest::newRow("comment-between") << QByteArray("a (x), b") << QList<QByteArray> { "a", "b" }
                                         << QByteArray("a,b");
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>() << QByteArray();
        // Written, a name that begins with '(' would start a comment.
        QTest::newRow("unclosed-comment")
            << QByteArray("a, (b") << QList<QByteArray> { "a", "(b" } << QByteArray("a,_b");
        // No empty element is read after the last name: none is written.
        QTest::newRow("trailing-empty-element")
            << QByteArray("a,b,,") << QList<QByteArray> { "a", "b", "" } << QByteArray("a,b");
        // A list too long for a line can be folded after its commas.
        QTest::newRow("long-list")
            << QByteArray("comp.lang.c++.moderated,comp.lang.c++,comp.std.c++,comp.lang.c")
            << QList<QByteArray> { "comp.lang.c++.moderated", "comp.lang.c++", "comp.std.c++", "comp.lang.c" }
            << QByteArray("comp.lang.c++.moderated, comp.lang.c++, comp.std.c++, comp.lang.c");
        // Controls go out as blanks, which end a name when read again.
        QTest::newRow("control-inside-name")
            << QByteArray("a\x01" "b,c") << QList<QByteArray> { "a\x01" "b", "c" } << QByteArray("a,b,c");
        // Control bytes that the comment skipper does not take must not stop
        // the reader in one place (it used to loop for ever here).
        QTest::newRow("vertical-tab-and-cr")
            << QByteArray("a\x0b b,\rc\n") << QList<QByteArray> { "a", "b", "c" } << QByteArray("a,b,c");
    }

    void newsgroups()
    {
        QFETCH(QByteArray, value);
        QFETCH(QList<QByteArray>, groups);
        QFETCH(QByteArray, written);

        TestNewsgroups n;
        // The old group must be gone after the parse, also in the row with empty input, where the
        // list ends up empty.
        n.setGroups({ "old" });
        // Unlike a date or a line count, a group list has no failing row: empty input parses
        // successfully as an empty list.
        QVERIFY(parseValue(n, value));
        QCOMPARE(n.groups(), groups);
        // Empty names count here too. "a.b,,c.d" holds three elements, and "a,b,," is crossposted
        // with three, although it is written with two.
        QCOMPARE(n.isCrossposted(), groups.size() > 1);
        QCOMPARE(n.isEmpty(), groups.isEmpty());
        QCOMPARE(n.as7BitString(false), written);
        QCOMPARE(n.as7BitString(true), written.isEmpty() ? QByteArray() : "Newsgroups: " + written);
    }

    void newsgroupsManyCommasIsLinear()
    {
        // Each round of the reader moves on: a long run of commas neither
        // hangs nor takes quadratic time.
        TestNewsgroups n;
        // 200000 commas split the text into 200001 elements: a, then 199999 empty names, then b.
        QVERIFY(parseValue(n, "a" + QByteArray(200000, ',') + "b"));
        QCOMPARE(n.groups().size(), 200001);
    }

    // Group names are kept as UTF-8 whatever charset the caller passes. ISO-8859-1 is given here,
    // yet the stored bytes and the reported charset are both UTF-8.
    void newsgroupsUnicode()
    {
        Headers::Newsgroups n;
        n.fromUnicodeString(QStringLiteral("de.äöü,de.test"), "ISO-8859-1");
        // The parentheses around the expected list are needed because the preprocessor does not
        // treat braces as grouping: the comma between the two names would otherwise split the
        // macro argument.
        QCOMPARE(n.groups(), (QList<QByteArray> { QStringLiteral("de.äöü").toUtf8(), "de.test" }));
        QCOMPARE(n.rfc2047Charset(), QByteArray("UTF-8"));
        QCOMPARE(n.asUnicodeString(), QStringLiteral("de.äöü,de.test"));
        n.clear();
        QVERIFY(n.isEmpty());
    }

    // This header shares the list interface of the newsgroups header but writes its own field
    // name. The word poster gets no special treatment here and is read as an ordinary group name.
    void followUpTo()
    {
        Headers::FollowUpTo f;
        QCOMPARE(QByteArray(f.type()), QByteArray("Followup-To"));
        QCOMPARE(QByteArray(Headers::FollowUpTo::staticType()), QByteArray("Followup-To"));
        f.from7BitString(QByteArray("poster"));
        QCOMPARE(f.groups(), QList<QByteArray> { "poster" });
        QCOMPARE(f.as7BitString(true), QByteArray("Followup-To: poster"));
    }

    // The first word is the type and the rest is the parameter. The row with the NUL byte passes
    // an explicit length of 3, because a QByteArray built from the bare literal would end at the
    // NUL and be empty.
    void control_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("parameter");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("cancel") << QByteArray("cancel <id@example.org>") << true << QByteArray("cancel")
                                << QByteArray("<id@example.org>") << true
                                << QByteArray("Control: cancel <id@example.org>");
        // The keyword is recognised in either case but stored and written as spelled. The blanks
        // around it are dropped and a single one is written before the parameter.
        QTest::newRow("cancel-upper-case") << QByteArray(" CANCEL  <a@b>") << true << QByteArray("CANCEL")
                                           << QByteArray("<a@b>") << true << QByteArray("Control: CANCEL <a@b>");
        QTest::newRow("type-alone") << QByteArray("newgroup") << true << QByteArray("newgroup") << QByteArray() << false
                                    << QByteArray("Control: newgroup");
        QTest::newRow("parameter-kept-as-is")
            << QByteArray("rmgroup\ta.b  x  ") << true << QByteArray("rmgroup") << QByteArray("a.b  x  ") << false
            << QByteArray("Control: rmgroup a.b  x  ");
        // A control before the argument goes out as a blank, which the
        // reader would skip: the argument is written without it.
        QTest::newRow("control-before-parameter")
            << QByteArray("rmgroup \x01" "a.b") << true << QByteArray("rmgroup") << QByteArray("\x01" "a.b") << false
            << QByteArray("Control: rmgroup a.b");
        // A NUL is no blank when read, so it begins the type; written as a
        // blank it would leave "()" to begin the field, a comment when read
        // again, and the field would be gone the next time.
        QTest::newRow("control-then-parenthesis-as-type")
            << QByteArray("\0()", 3) << true << QByteArray("\0()", 3) << QByteArray() << false
            << QByteArray("Control: _)");
        // The whole type is compared, so a longer word that merely begins with cancel does not
        // count as one.
        QTest::newRow("cancelled-is-not-cancel") << QByteArray("cancelled x") << true << QByteArray("cancelled")
                                                 << QByteArray("x") << false << QByteArray("Control: cancelled x");
        // Blanks and comments alone contain no type, and without a type the parse fails.
        QTest::newRow("blank") << QByteArray("  (c) ") << false << QByteArray() << QByteArray() << false
                               << QByteArray();
    }

    void control()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, parameter);
        QFETCH(bool, cancel);
        QFETCH(QByteArray, written);

        TestControl c;
        // Starting from a complete cancel message shows that parsing replaces both parts:
        // "newgroup" must not keep <old@x> as its parameter, and the failing row must end with
        // neither.
        c.setCancel("<old@x>");
        QCOMPARE(parseValue(c, value), ok);
        QCOMPARE(c.controlType(), type);
        QCOMPARE(c.parameter(), parameter);
        QCOMPARE(c.isCancel(), cancel);
        // The type alone decides whether the header is empty; a missing parameter does not make it
        // so.
        QCOMPARE(c.isEmpty(), type.isEmpty());
        QCOMPARE(c.as7BitString(true), written);
    }

    // setCancel() fills in both the type and the parameter, and clear() has to reset both.
    void controlSetCancel()
    {
        Headers::Control c;
        QVERIFY(c.isEmpty());
        c.setCancel("<id@x>");
        QVERIFY(c.isCancel());
        QCOMPARE(c.as7BitString(true), QByteArray("Control: cancel <id@x>"));
        c.clear();
        QVERIFY(c.isEmpty());
        QVERIFY(c.parameter().isEmpty());
    }

    // Two spellings exist for each keyword, and one of them is written: always becomes poster and
    // never becomes nobody, in lower case. An address also counts as a request for copies, so its
    // always column is true.
    void mailCopiesTo_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("never");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("Poster") << QByteArray("Poster") << true << false << QByteArray("Mail-Copies-To: poster");
        QTest::newRow("always") << QByteArray("always") << true << false << QByteArray("Mail-Copies-To: poster");
        QTest::newRow("never") << QByteArray("NEVER") << false << true << QByteArray("Mail-Copies-To: nobody");
        QTest::newRow("nobody") << QByteArray("nobody") << false << true << QByteArray("Mail-Copies-To: nobody");
        QTest::newRow("address") << QByteArray("joe@example.org") << true << false
                                 << QByteArray("Mail-Copies-To: joe@example.org");
        // Six bytes, like the keywords, but an address all the same.
        QTest::newRow("six-byte-address")
            << QByteArray("a@b.cd") << true << false << QByteArray("Mail-Copies-To: a@b.cd");
    }

    void mailCopiesTo()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, always);
        QFETCH(bool, never);
        QFETCH(QByteArray, written);

        TestMailCopiesTo m;
        QVERIFY(parseValue(m, value));
        QCOMPARE(m.alwaysCopy(), always);
        QCOMPARE(m.neverCopy(), never);
        QVERIFY(!m.isEmpty());
        QCOMPARE(m.as7BitString(true), written);
        // "Mail-Copies-To: " is 16 characters long, so mid(16) leaves the value alone, which must
        // equal the Unicode form.
        QCOMPARE(m.asUnicodeString().toLatin1(), written.mid(16));
    }

    void mailCopiesToSetters()
    {
        Headers::MailCopiesTo m;
        QVERIFY(m.isEmpty());
        // When empty, this header still writes its name, a colon and a blank if the name is asked
        // for, and nothing if it is not.
        QCOMPARE(m.as7BitString(true), QByteArray("Mail-Copies-To: "));
        QCOMPARE(m.as7BitString(false), QByteArray());
        QCOMPARE(m.asUnicodeString(), QString());
        m.from7BitString(QByteArray("joe@example.org"));
        // An address is stored first to show that choosing "never" removes it. If it stayed, the
        // header would ask for copies and refuse them at once.
        m.setNeverCopy();
        QVERIFY(m.neverCopy());
        QVERIFY(!m.alwaysCopy());
        QVERIFY(m.mailboxes().isEmpty());
        // The two states exclude each other, so each setter has to undo the other. With no address
        // left, the value is written as the keyword poster.
        m.setAlwaysCopy();
        QVERIFY(m.alwaysCopy());
        QVERIFY(!m.neverCopy());
        QCOMPARE(m.as7BitString(false), QByteArray("poster"));
        m.clear();
        QVERIFY(m.isEmpty());
    }
};

QUORVEL_TEST(TestNewsHeaders)
#include "tst_newsheaders.moc"
