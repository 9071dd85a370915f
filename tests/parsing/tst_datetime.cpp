// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the date-time grammar, its obsolete forms
// and the bound of every read by the end of the input.

#include "testregistry.h"

#include "debugcapture.h"
#include "parsing/datetime_p.h"
#include "parsing/exactbuffer.h"

#include <quorvel/headerparsing.h>

#include <QRandomGenerator>
#include <QTest>

using namespace Quorvel;
using namespace Quorvel::HeaderParsing;

// Runs the readers for digits, times, whole dates and a numeric slash form over tables of byte
// strings; each reader moves a cursor towards an end pointer and writes its result through
// references. Qt Test pairs a slot with the slot of the same name plus _data, whose columns QFETCH
// reads by name, so column names and types must match on both sides. Several tests preset the
// outputs to values the reader must replace, so one left untouched shows up. The last tests walk
// fragments of dates through the readers, then compare the one-pass reader with the full grammar
// on seeded random input.
class TestDateTime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Here count is the number of digits consumed and stop the cursor's distance from the start. A
    // refused run gives 0 for count, value and stop alike, so the caller finds the cursor where it
    // was.
    void digits_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stop");

        // Leading zeros count as consumed digits but add nothing to the value: four characters are
        // taken, the value is 42 and the cursor rests on the x.
        QTest::newRow("leading-zeros") << QByteArray("0042x") << 4 << 42 << 4;
        QTest::newRow("no-digit") << QByteArray("x1") << 0 << 0 << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 0 << 0;
        QTest::newRow("no-cfws-skipped") << QByteArray(" 1") << 0 << 0 << 0;
        QTest::newRow("int-max") << QByteArray("2147483647") << 10 << 2147483647 << 10;
        // One more than an int holds. The run is refused as a whole; returning a shortened or
        // wrapped number with a moved cursor would fail this row.
        QTest::newRow("one-past-int-max-not-read") << QByteArray("2147483648") << 0 << 0 << 0;
        QTest::newRow("long-run-not-read") << QByteArray(1000, '9') << 0 << 0 << 0;
        // The limit is on the value, not on the length: 1000 zeros and a 7 make 1001 digits, all
        // consumed, with the value 7.
        QTest::newRow("many-zeros-fit") << QByteArray(1000, '0') + '7' << 1001 << 7 << 1001;
    }

    void digits()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, count);
        QFETCH(int, value);
        QFETCH(int, stop);

        const char *cursor = input.constData();
        // Starts at -1 so that the rows expecting 0 prove that parseDigits stores a value even
        // when it finds no digit.
        int result = -1;
        QCOMPARE(parseDigits(cursor, input.constData() + input.size(), result), count);
        QCOMPARE(result, value);
        QCOMPARE(cursor - input.constData(), stop);
    }

    // The offset is in seconds east of UTC, so zones west of it are negative. In rows with ok
    // false the remaining columns are fillers that time() does not compare.
    void time_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("zoneKnown");

        QTest::newRow("numeric-zone") << QByteArray("09:55:06 -0600") << true << 9 << 55 << 6 << -21600 << true;
        QTest::newRow("no-seconds") << QByteArray("09:55") << true << 9 << 55 << 0 << 0 << false;
        // Comments and blanks may stand before the hour, around the colons and before the zone,
        // unlike in parseDigits, which skips nothing.
        QTest::newRow("comments-between")
            << QByteArray(" 09 (h) : (m) 55 : 06 (z) +0100") << true << 9 << 55 << 6 << 3600 << true;
        // Both zero offsets give 0 seconds; the sign alone decides whether the zone counts as
        // known. A caller that looks at the offset only cannot tell this row from the next.
        QTest::newRow("minus-zero-unknown") << QByteArray("10:00:00 -0000") << true << 10 << 0 << 0 << 0 << false;
        QTest::newRow("plus-zero-known") << QByteArray("10:00:00 +0000") << true << 10 << 0 << 0 << 0 << true;
        // The colon inside the zone is accepted: 5 * 3600 + 30 * 60 = 19800.
        QTest::newRow("colon-zone") << QByteArray("10:00 +05:30") << true << 10 << 0 << 0 << 19800 << true;
        // With three digits the first is the hour and the last two are the minutes, so +530 is 5 h
        // 30 min, the same 19800 seconds as +05:30.
        QTest::newRow("three-digit-zone") << QByteArray("10:00 +530") << true << 10 << 0 << 0 << 19800 << true;
        QTest::newRow("three-digit-zone-west") << QByteArray("10:00 -600") << true << 10 << 0 << 0 << -21600 << true;
        // A sign followed by too few digits fails the whole time, whereas an absent zone or an
        // unknown zone name does not.
        QTest::newRow("one-digit-zone") << QByteArray("10:00 +5") << false << 0 << 0 << 0 << 0 << false;
        // PM adds 12 to the hour, 6 + 12 = 18, and the zone is still read after the marker: EDT is
        // 4 hours west, -14400 seconds.
        QTest::newRow("pm") << QByteArray("06:09:22 PM EDT") << true << 18 << 9 << 22 << -14400 << true;
        QTest::newRow("am-lower-case-no-zone") << QByteArray("06:09 am") << true << 6 << 9 << 0 << 0 << false;
        // Hour 12 is the special case of the 12-hour clock: with AM it becomes 0, and with PM, in
        // the next row, it stays 12 instead of becoming 24.
        QTest::newRow("twelve-am-is-midnight") << QByteArray("12:30:00 AM +0000") << true << 0 << 30 << 0 << 0 << true;
        QTest::newRow("twelve-pm-is-noon") << QByteArray("12:30:00 PM") << true << 12 << 30 << 0 << 0 << false;
        QTest::newRow("pm-after-hour-13-fails") << QByteArray("13:00 PM") << false << 0 << 0 << 0 << 0 << false;
        // AM counts as a marker only as a whole word. AMT is taken as a zone name, and one that is
        // not recognised, hence success with offset 0 and zoneKnown false.
        QTest::newRow("zone-beginning-with-am-is-a-zone")
            << QByteArray("10:00 AMT") << true << 10 << 0 << 0 << 0 << false;
        QTest::newRow("named-zone") << QByteArray("10:00 EDT") << true << 10 << 0 << 0 << -14400 << true;
        QTest::newRow("named-zone-lower-case") << QByteArray("10:00 edt") << true << 10 << 0 << 0 << -14400 << true;
        QTest::newRow("mst") << QByteArray("10:00 MST") << true << 10 << 0 << 0 << -25200 << true;
        // Single letters are zones too: M is 12 hours west, -12 * 3600 = -43200, and U in the next
        // row is 8 hours east, 8 * 3600 = 28800.
        QTest::newRow("military-m") << QByteArray("10:00 M") << true << 10 << 0 << 0 << -43200 << true;
        QTest::newRow("military-u") << QByteArray("10:00 U") << true << 10 << 0 << 0 << 28800 << true;
        QTest::newRow("quoted-zone") << QByteArray("10:00 \"CEST\"") << true << 10 << 0 << 0 << 7200 << true;
        // A number without a sign is not a zone. The time must still succeed here, because asctime
        // dates put the year after the time.
        QTest::newRow("year-follows") << QByteArray("10:00:01 1997") << true << 10 << 0 << 1 << 0 << false;
        QTest::newRow("no-colon") << QByteArray("10 00") << false << 0 << 0 << 0 << 0 << false;
        QTest::newRow("ends-after-colon") << QByteArray("10:") << false << 0 << 0 << 0 << 0 << false;
        QTest::newRow("ends-after-sign") << QByteArray("10:00 +") << false << 0 << 0 << 0 << 0 << false;
    }

    void time()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, second);
        QFETCH(int, offset);
        QFETCH(bool, zoneKnown);

        const char *cursor = input.constData();
        int h = -1;
        int m = -1;
        int sec = -1;
        long secsEast = -1;
        // Preset to the opposite of the expected flag, so a reader that never writes it fails in
        // both the true and the false rows.
        bool known = !zoneKnown;
        QCOMPARE(parseTime(cursor, input.constData() + input.size(), h, m, sec, secsEast, known, false), ok);
        if (ok) {
            QCOMPARE(h, hour);
            QCOMPARE(m, minute);
            QCOMPARE(sec, second);
            QCOMPARE(secsEast, long(offset));
            QCOMPARE(known, zoneKnown);
        }
    }

    // An unrecognised zone name does not fail the time. It falls back to offset 0 with the zone
    // marked unknown, and a warning tells the two cases apart in the log.
    void unknownZone()
    {
        const QByteArray input("10:00 CDT");
        const char *cursor = input.constData();
        int h = 0;
        int m = 0;
        int sec = 0;
        long secsEast = -1;
        bool known = true;
        // Must exist before parseTime runs, or the warning would be missed.
        DebugCapture capture;
        QVERIFY(parseTime(cursor, input.constData() + input.size(), h, m, sec, secsEast, known, false));
        QCOMPARE(secsEast, 0L);
        QVERIFY(!known);
        // Compares the whole list, so a second message or a change in the wording or the spaces
        // around the quotes fails as well.
        QCOMPARE(
            capture.messages(), QStringList { QStringLiteral("Tokenizer Warning: unknown time zone: \" \"CDT\" \"") });
    }

    void dateTime_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QDateTime>("expected"); // invalid: the read fails

        // The shared expectation of the rows that spell this one moment differently. It has a
        // fixed offset of -6 hours, so a row that loses its zone cannot match it.
        const QDateTime fri(QDate(1997, 11, 21), QTime(9, 55, 6), Qt::OffsetFromUTC, -6 * 3600);
        const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
        };

        QTest::newRow("rfc2822") << QByteArray("Fri, 21 Nov 1997 09:55:06 -0600") << fri;
        QTest::newRow("no-day-name") << QByteArray("21 Nov 1997 09:55:06 -0600") << fri;
        QTest::newRow("day-name-lower-case") << QByteArray("fri, 21 nov 1997 09:55:06 -0600") << fri;
        QTest::newRow("comments-between-parts")
            << QByteArray("(a) Fri (b) , (c) 21 (d) Nov (e) 1997 (f) 09:55:06 (g) -0600 (h)") << fri;
        // Short years are completed: 97 + 1900 = 1997, while 05 in the next row becomes 2005.
        // Three digits count from 1900 as well, so 102 gives 1900 + 102 = 2002.
        QTest::newRow("two-digit-year-90s") << QByteArray("21 Nov 97 09:55:06 GMT") << utc(1997, 11, 21, 9, 55, 6);
        QTest::newRow("two-digit-year-2000s") << QByteArray("21 Nov 05 09:55:06 GMT") << utc(2005, 11, 21, 9, 55, 6);
        QTest::newRow("three-digit-year") << QByteArray("21 Nov 102 09:55:06 GMT") << utc(2002, 11, 21, 9, 55, 6);
        QTest::newRow("year-1850-fails") << QByteArray("21 Nov 1850 09:55:06 GMT") << QDateTime();
        // The asctime order puts the month before the day and the year last. Without a zone the
        // time is taken as UTC, not as local time.
        QTest::newRow("asctime") << QByteArray("Fri Nov 21 09:55:06 1997") << utc(1997, 11, 21, 9, 55, 6);
        QTest::newRow("asctime-zone-after-year") << QByteArray("Fri Nov 21 09:55:06 1997 -0600") << fri;
        QTest::newRow("asctime-named-zone-after-year")
            << QByteArray("Fri Nov 21 09:55:06 1997 CST") << fri;
        // Here the zone stands between time and year, in the row above after the year; both places
        // must lead to the same offset.
        QTest::newRow("asctime-zone-before-year") << QByteArray("Fri Nov 21 09:55:06 CST 1997") << fri;
        QTest::newRow("no-seconds") << QByteArray("21 Nov 1997 09:55") << utc(1997, 11, 21, 9, 55, 0);
        // A date without a time is accepted and means midnight UTC.
        QTest::newRow("date-only") << QByteArray("21 Nov 1997") << utc(1997, 11, 21, 0, 0, 0);
        QTest::newRow("date-only-short-year") << QByteArray("21 Nov 97") << utc(1997, 11, 21, 0, 0, 0);
        QTest::newRow("comma-after-day") << QByteArray("21,Nov 1997 10:00 GMT") << utc(1997, 11, 21, 10, 0, 0);
        QTest::newRow("dashes") << QByteArray("21-Nov-1997 09:55:06 -0600") << fri;
        QTest::newRow("dashes-short-year") << QByteArray("Fri, 21-Nov-97 10:00:00 GMT") << utc(1997, 11, 21, 10, 0, 0);
        QTest::newRow("comma-after-year") << QByteArray("Fri, 21 Nov 1997, 09:55:06 -0600") << fri;
        QTest::newRow("date-only-comma-after-year") << QByteArray("21 Nov 1997,") << utc(1997, 11, 21, 0, 0, 0);
        // A comma after the day number reads when the month follows at once, as in the
        // comma-after-day row; with a blank after that comma the date fails.
        QTest::newRow("no-blank-after-day-comma") << QByteArray("21, Nov 1997 10:00 GMT") << QDateTime();
        QTest::newRow("minus-zero-is-utc") << QByteArray("21 Nov 1997 10:00 -0000") << utc(1997, 11, 21, 10, 0, 0);
        QTest::newRow("unknown-zone-is-utc") << QByteArray("21 Nov 1997 10:00 XYZ") << utc(1997, 11, 21, 10, 0, 0);
        QTest::newRow("named-zone") << QByteArray("21 Nov 1997 10:00 EDT")
                                    << QDateTime(QDate(1997, 11, 21), QTime(10, 0), Qt::OffsetFromUTC, -4 * 3600);
        // Offsets are accepted up to 16 hours either way. The rows below test the edge: -1600
        // passes, and +1601, one minute more, fails the whole date.
        QTest::newRow("fifteen-hours") << QByteArray("21 Nov 1997 10:00 +1500")
                                       << QDateTime(QDate(1997, 11, 21), QTime(10, 0), Qt::OffsetFromUTC, 15 * 3600);
        QTest::newRow("sixteen-hours-west") << QByteArray(
            "21 Nov 1997 10:00 -1600") << QDateTime(QDate(1997, 11, 21), QTime(10, 0), Qt::OffsetFromUTC, -16 * 3600);
        QTest::newRow("beyond-sixteen-hours") << QByteArray("21 Nov 1997 10:00 +1601") << QDateTime();
        // Has the right form but names no calendar day, so the read must fail instead of rolling
        // over into March.
        QTest::newRow("february-31") << QByteArray("31 Feb 2001 10:00:00 GMT") << QDateTime();
        QTest::newRow("hour-25") << QByteArray("21 Nov 1997 25:00:00 GMT") << QDateTime();
        QTest::newRow("long-month-name") << QByteArray("21 November 1997 10:00 GMT") << utc(1997, 11, 21, 10, 0, 0);
        QTest::newRow("long-day-name") << QByteArray("Friday, 21 Nov 1997 09:55:06 -0600") << fri;
        QTest::newRow("long-day-and-month-names")
            << QByteArray("friday, 21 NOVEMBER 1997 09:55:06 -0600") << fri;
        QTest::newRow("long-may") << QByteArray("Thursday, 1 May 2003 10:00 GMT") << utc(2003, 5, 1, 10, 0, 0);
        QTest::newRow("long-names-asctime") << QByteArray("Friday November 21 09:55:06 1997")
                                            << utc(1997, 11, 21, 9, 55, 6);
        // A word before the comma need not be a day name. It is passed over, and the date after it
        // is read as usual.
        QTest::newRow("word-before-comma-no-day-name")
            << QByteArray("RANDOM_Wed, 21 Nov 1997 09:55:06 -0600") << fri;
        QTest::newRow("foreign-day-name") << QByteArray("Fr, 21 Nov 1997 09:55:06 -0600") << fri;
        QTest::newRow("12-hour-time-and-zone")
            << QByteArray("Fri, 21 Nov 1997 06:09:22 PM EDT")
            << QDateTime(QDate(1997, 11, 21), QTime(18, 9, 22), Qt::OffsetFromUTC, -4 * 3600);
        QTest::newRow("three-digit-zone") << QByteArray("Fri, 21 Nov 1997 09:55:06 -600") << fri;
        QTest::newRow("day-name-with-dot") << QByteArray("Fri., 21 Nov 1997 09:55:06 -0600") << fri;
        QTest::newRow("no-month") << QByteArray("21 1997 10:00 GMT") << QDateTime();
        // Twenty digits exceed an int, the case digits_data refuses. The next row's year just fits
        // an int, so it gets past that check and must still fail.
        QTest::newRow("overlong-year") << QByteArray("21 Nov 99999999999999999999 10:00 GMT") << QDateTime();
        QTest::newRow("int-max-year") << QByteArray("21 Nov 2147483647 10:00 GMT") << QDateTime();
        QTest::newRow("overlong-hour") << QByteArray("21 Nov 1997 99999999999:00 GMT") << QDateTime();
        QTest::newRow("empty") << QByteArray() << QDateTime();
        QTest::newRow("blanks-only") << QByteArray("  (x) ") << QDateTime();
        QTest::newRow("day-name-only") << QByteArray("Fri,") << QDateTime();
    }

    void dateTime()
    {
        QFETCH(QByteArray, input);
        QFETCH(QDateTime, expected);

        const char *cursor = input.constData();
        // Starts as a valid time so that the failing rows show that parseDateTime resets the
        // result rather than leaving the caller's old value.
        QDateTime result = QDateTime::currentDateTime();
        const bool ok = parseDateTime(cursor, input.constData() + input.size(), result, false);
        QCOMPARE(ok, expected.isValid());
        if (ok) {
            QCOMPARE(result, expected);
            // QDateTime equality compares moments: 09:55:06 -0600 equals 15:55:06 UTC. The offset
            // and the time spec are therefore checked on their own, or a lost zone would pass.
            QCOMPARE(result.offsetFromUtc(), expected.offsetFromUtc());
            QCOMPARE(result.timeSpec(), expected.timeSpec());
        } else {
            QVERIFY(!result.isValid());
        }
    }

    void qDateTime_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QDateTime>("expected");

        // Day, month and year in that order, after a skipped blank. The short year becomes 2097
        // here, whereas parseDateTime reads 97 as 1997; the two readers do not share that rule.
        QTest::newRow("numeric") << QByteArray(" 21/11/97 09:55:06") << QDateTime(QDate(2097, 11, 21), QTime(9, 55, 6));
        QTest::newRow("not-the-format") << QByteArray("21 Nov 1997 09:55:06") << QDateTime();
        // The date alone is refused; unlike parseDateTime, this reader needs the time too.
        QTest::newRow("too-short") << QByteArray("21/11/97") << QDateTime();
        QTest::newRow("empty") << QByteArray() << QDateTime();
    }

    void qDateTime()
    {
        QFETCH(QByteArray, input);
        QFETCH(QDateTime, expected);

        const char *cursor = input.constData();
        QDateTime result;
        QCOMPARE(parseQDateTime(cursor, input.constData() + input.size(), result, false), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(result, expected);
            // No zone is part of this form, so the result is in local time, as the expected value
            // is when built without a time spec.
            QCOMPARE(result.timeSpec(), Qt::LocalTime);
        }
    }

    void neverReadsPastEnd_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("rfc2822") << QByteArray("Fri, 21 Nov 1997 09:55:06 +05:30 (c)");
        QTest::newRow("asctime-quoted-zone") << QByteArray("Fri Nov 21 09:55:06 \"EDT\" 1997");
        QTest::newRow("numeric") << QByteArray("21/11/97 09:55:06");
    }

    // Every prefix of the input, in a buffer of exactly its size.
    void neverReadsPastEnd()
    {
        QFETCH(QByteArray, input);
        for (qsizetype length = 0; length <= input.size(); ++length) {
            const ExactBuffer buffer(QByteArrayView(input).first(length));
            // Starting at each position as well, end included, tries every piece of the input and
            // the empty range. An input of 3 bytes gives 1 + 2 + 3 + 4 = 10 runs.
            for (const char *start = buffer.begin(); start <= buffer.end(); ++start) {
                const char *cursor = start;
                QDateTime result;
                // The return value is ignored, since many fragments are no dates. What counts is
                // that the cursor stays between start and end.
                parseDateTime(cursor, buffer.end(), result, false);
                QVERIFY(cursor >= start && cursor <= buffer.end());
                // Each reader moves the cursor, so it goes back to start before the next one;
                // otherwise that reader would see only what was left over.
                cursor = start;
                parseQDateTime(cursor, buffer.end(), result, false);
                cursor = start;
                int h, m, sec;
                long secsEast;
                bool known;
                parseTime(cursor, buffer.end(), h, m, sec, secsEast, known, false);
                QVERIFY(cursor >= start && cursor <= buffer.end());
                cursor = start;
                parseDigits(cursor, buffer.end(), h);
            }
        }
    }

    // The one-pass reader of the usual form takes it...
    void canonicalFormTaken_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("with day name") << QByteArray("Sat, 02 Jan 2027 11:15:01 +0100");
        QTest::newRow("one-digit day") << QByteArray("2 Jan 2027 11:15:01 -0500");
        QTest::newRow("utc, comment after") << QByteArray(" Mon, 31 Dec 1999 23:59:59 +0000 (UTC)");
    }

    void canonicalFormTaken()
    {
        QFETCH(QByteArray, input);
        const char *cursor = input.constData();
        QDateTime read;
        // Refusal must fail here, because canonicalReaderAgreesWithFullGrammar skips refused input
        // and would not notice a usual form no longer being taken.
        QVERIFY(HeaderParsing::readCanonicalDateTime(cursor, input.constData() + input.size(), read));
        QVERIFY(read.isValid());
    }

    // ...and whatever it takes, it reads as the full grammar does: the same
    // date, time and offset, the cursor left at the same place. Dates are
    // made at random, in the usual form and in forms one step from it.
    void canonicalReaderAgreesWithFullGrammar()
    {
        // The empty string stands twice, so 2 of 8 draws have no day name. The others vary case,
        // comma, blank and length, and one is no day at all.
        static const char *const days[] = { "Sat, ", "sun, ", "Mon,", "Tue ", "Thursday, ", "", "", "Xyz, " };
        static const char *const months[] = { "Jan", "feb", "MAR", "Apr", "Jun", "June", "Sep", "Dec", "Foo" };
        static const char *const zones[] = { "+0100", "-0500", "+0000", "-0000", "+1600", "+1700", "+01", "+01000",
            "GMT", "+0530", "-1230" };
        static const char *const tails[] = { "", " (UTC)", "x", "0", "\n" };
        // The fixed seed gives the same inputs on every run, so a failure can be repeated.
        QRandomGenerator random(5322);
        int taken = 0;
        for (int round = 0; round < 20000; ++round) {
            QByteArray input = days[random.bounded(int(std::size(days)))];
            // The upper bound is exclusive, so days run from 0 to 32 and include both invalid
            // neighbours of 1 to 31. Day 5 comes out as 5 or 05; 17 stays 17 at either width.
            input += QByteArray::number(random.bounded(0, 33)).rightJustified(random.bounded(2) ? 2 : 1, '0');
            input += random.bounded(10) ? " " : "  ";
            input += months[random.bounded(int(std::size(months)))];
            input += ' ';
            // Nine in ten years lie in 1890 to 2099. The rest are 0 to 119 without padding, which
            // brings in one-, two- and three-digit years.
            input += QByteArray::number(random.bounded(10) ? random.bounded(1890, 2100) : random.bounded(0, 120));
            input += ' ';
            const auto two = [&](int bound) { return QByteArray::number(random.bounded(bound)).rightJustified(2, '0'); };
            // Hours reach 24, minutes 60 and seconds 61, just past the ordinary ranges. One time
            // in ten lacks its seconds.
            input += two(25) + ':' + two(61) + (random.bounded(10) ? ":" + two(62) : QByteArray());
            input += random.bounded(10) ? " " : "";
            input += zones[random.bounded(int(std::size(zones)))];
            input += tails[random.bounded(int(std::size(tails)))];
            // Taken after the last append, since growing the array may move its data and leave
            // earlier pointers dangling.
            const char *const end = input.constData() + input.size();
            const char *fastCursor = input.constData();
            QDateTime fast;
            // Refusing is allowed and proves nothing, so only input the one-pass reader takes is
            // compared. The agreement is tested in that direction alone.
            if (!HeaderParsing::readCanonicalDateTime(fastCursor, end, fast)) {
                continue;
            }
            ++taken;
            const char *cursor = input.constData();
            QDateTime full;
            // If the one-pass reader takes something the full grammar rejects, this fails and
            // prints the generated input.
            QVERIFY2(HeaderParsing::parseDateTimeFully(cursor, end, full, false), input.constData());
            QCOMPARE(fast, full);
            QCOMPARE(fast.offsetFromUtc(), full.offsetFromUtc());
            QCOMPARE(fast.timeSpec(), full.timeSpec());
            // The tails matter here: both readers must agree on how much of a trailing comment,
            // letter, digit or line feed they consume.
            QCOMPARE(fastCursor - input.constData(), cursor - input.constData());
        }
        // Without this lower bound, a reader refusing everything would pass with no comparison
        // made. It asks for just over 5 percent of the 20000 rounds.
        QVERIFY(taken > 1000); // the generator reaches the one-pass reader at all
    }
};

QUORVEL_TEST(TestDateTime)
#include "tst_datetime.moc"
