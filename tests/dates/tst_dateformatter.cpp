// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of DateFormatter in each of its formats.

#include "testregistry.h"

#include <quorvel/dateformatter.h>

#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace Quorvel;

namespace
{

// Checks the text DateFormatter gives for fixed and relative dates, through both its static calls
// and formatter objects. The whole run happens in one fixed time zone: initTestCase() puts it into
// the environment before the first test and cleanupTestCase() restores the old state after the
// last. Rows for the relative format are built from the current date, so their expected texts are
// worked out while the test runs, with the default locale. The other tests mostly compare with
// literal texts, some of which depend on the fixed zone.
QString shortTime(const QDateTime &when)
{
    return QLocale().toString(when.time(), QLocale::ShortFormat);
}

// A local date and time, counted in calendar days back from today rather than in spans of 24
// hours. A negative count goes forward, so -1 is tomorrow.
QDateTime daysAgo(int days, int h, int m, int s)
{
    return QDateTime(QDate::currentDate().addDays(-days), QTime(h, m, s));
}

} // namespace

// The slots ending in _data fill the table for the slot of the same name, which Qt Test then runs
// once for each row.
class TestDateFormatter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cTime();
    void localized();
    void fancy_data();
    void fancy();
    void fancyInvalid();
    void custom_data();
    void custom();
    void customEmpty();
    void setCustomFormatSwitchesStyle();
    void unknownType();
    void copiesAreIndependent();
    void currentDate();

private:
    // The value of TZ before the tests, kept as raw bytes so that it can be put back unchanged.
    QByteArray m_oldTz;
    // Tells an unset TZ from an empty one, since qgetenv() gives an empty array for both.
    bool m_hadTz = false;
};

void TestDateFormatter::initTestCase()
{
    // A fixed zone with daylight saving time, written in POSIX form so that
    // no zone database is needed.
    m_hadTz = qEnvironmentVariableIsSet("TZ");
    // The old value has to be read before the next line overwrites it.
    m_oldTz = qgetenv("TZ");
    // POSIX counts offsets westwards, so CET-1 is one hour ahead of UTC. Summer time runs from the
    // last Sunday of March to the last Sunday of October, which gives +0100 in November and +0200
    // in July, as custom_data() expects.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // The C library takes over a changed TZ reliably only once tzset() is called.
    tzset();
}

void TestDateFormatter::cleanupTestCase()
{
    if (m_hadTz) {
        qputenv("TZ", m_oldTz);
    } else {
        // Setting an empty value here would leave TZ present, which is not the state the run
        // started from.
        qunsetenv("TZ");
    }
    tzset();
}

void TestDateFormatter::cTime()
{
    // The value is in UTC while the local zone is an hour ahead in early March. A formatter that
    // converted to local time would print 10:05:03 instead of 09:05:03.
    const QDateTime when(QDate(2005, 3, 7), QTime(9, 5, 3), QTimeZone::utc());
    QCOMPARE(DateFormatter::formatDate(DateFormatter::FormatCTime, when), QStringLiteral("Mon Mar 07 09:05:03 2005"));
    DateFormatter formatter(DateFormatter::FormatCTime);
    QCOMPARE(formatter.dateString(when), QStringLiteral("Mon Mar 07 09:05:03 2005"));
}

void TestDateFormatter::localized()
{
    const QDateTime when(QDate(2005, 3, 7), QTime(9, 5, 3), QTimeZone::utc());
    const QLocale german(QStringLiteral("de_DE"));
    // With FormatLocalized the third argument names the locale, and the last one chooses the short
    // form (true) or the long form (false).
    QCOMPARE(DateFormatter::formatDate(DateFormatter::FormatLocalized, when, QStringLiteral("de_DE"), true),
        german.toString(when, QLocale::ShortFormat));
    QCOMPARE(DateFormatter::formatDate(DateFormatter::FormatLocalized, when, QStringLiteral("de_DE"), false),
        german.toString(when, QLocale::LongFormat));
    // An empty locale name stands for the default locale.
    QCOMPARE(DateFormatter::formatDate(DateFormatter::FormatLocalized, when, QString(), false),
        QLocale().toString(when, QLocale::LongFormat));
    // Makes sure that QLocale really has German names here. If it had fallen back to another
    // locale, the comparisons above would still pass without showing anything about German.
    QVERIFY(german.toString(when, QLocale::LongFormat).contains(QStringLiteral("März")));
}

void TestDateFormatter::fancy_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    // The lambdas below hold this locale by reference, which is fine because they are called only
    // inside this function.
    const QLocale locale;
    const auto weekday = [&](const QDateTime &when) {
        return locale.dayName(when.date().dayOfWeek(), QLocale::LongFormat) + u' ' + shortTime(when);
    };
    const auto today = [](const QDateTime &when) { return QStringLiteral("Today ") + shortTime(when); };
    const auto yesterday = [](const QDateTime &when) { return QStringLiteral("Yesterday ") + shortTime(when); };
    const auto plain = [&](const QDateTime &when) { return locale.toString(when, QLocale::ShortFormat); };

    // The rows sit on the edges of each range: day 0 gives Today, day 1 Yesterday, days 2 to 6 the
    // weekday, and day 7 or a future day the plain short format. Times of 00:00:00 and 23:59:59
    // show that calendar days count, not elapsed hours: yesterday's first second can be almost 48
    // hours ago and is still Yesterday.
    QDateTime when = daysAgo(0, 10, 30, 0);
    QTest::newRow("today 10:30") << when << today(when);
    // Usually still ahead of the current time, yet the same calendar day, so it counts as today.
    when = daysAgo(0, 23, 59, 59);
    QTest::newRow("later today") << when << today(when);
    when = daysAgo(0, 0, 0, 0);
    QTest::newRow("today midnight") << when << today(when);
    when = daysAgo(1, 23, 59, 59);
    QTest::newRow("yesterday last second") << when << yesterday(when);
    when = daysAgo(1, 0, 0, 0);
    QTest::newRow("yesterday first second") << when << yesterday(when);
    when = daysAgo(2, 23, 59, 59);
    QTest::newRow("day before yesterday") << when << weekday(when);
    // The last day that gets a weekday name; one day further back the same name would also fit
    // today.
    when = daysAgo(6, 0, 0, 0);
    QTest::newRow("six days ago") << when << weekday(when);
    when = daysAgo(7, 23, 59, 59);
    QTest::newRow("seven days ago") << when << plain(when);
    // Midnight at the start of tomorrow is at most a day away but already has the plain format.
    when = daysAgo(-1, 0, 0, 0);
    QTest::newRow("tomorrow") << when << plain(when);
}

void TestDateFormatter::fancy()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    const QDate day = QDate::currentDate();
    DateFormatter formatter(DateFormatter::FormatFancy);
    const QString text = formatter.dateString(when);
    // The date is read before and after formatting. If it changed in between, the expected text
    // belongs to the old day, so the row is skipped rather than failed.
    if (QDate::currentDate() != day) {
        QSKIP("midnight passed during the test");
    }
    QCOMPARE(text, expected);
    QCOMPARE(DateFormatter::formatDate(DateFormatter::FormatFancy, when), expected);
}

void TestDateFormatter::fancyInvalid()
{
    // A default-made QDateTime is invalid and has no day to compare with today, so a fixed word is
    // expected.
    QCOMPARE(DateFormatter::formatDate(DateFormatter::FormatFancy, QDateTime()), QStringLiteral("unknown"));
}

void TestDateFormatter::custom_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    const QDate date(2021, 11, 2);
    const QTime time(8, 4, 0);
    // Offsets are given in seconds: -5 * 3600 is -18000, written as -0500 with a sign, two digits
    // of hours and two of minutes.
    QTest::newRow("minus five hours") << QStringLiteral("yyyy-MM-dd hh:mm Z")
                                      << QDateTime(date, time, Qt::OffsetFromUTC, -5 * 3600)
                                      << QStringLiteral("2021-11-02 08:04 -0500");
    // 5 * 3600 + 30 * 60 is 19800 seconds, which checks that the minutes are not lost: +0530.
    QTest::newRow("plus half hour") << QStringLiteral("hh:mm Z")
                                    << QDateTime(date, time, Qt::OffsetFromUTC, 5 * 3600 + 30 * 60)
                                    << QStringLiteral("08:04 +0530");
    QTest::newRow("utc is plus") << QStringLiteral("Z") << QDateTime(date, time, QTimeZone::utc())
                                 << QStringLiteral("+0000");
    // No zone is given, so the date is local and its offset comes from the TZ value set in
    // initTestCase().
    QTest::newRow("local zone") << QStringLiteral("dd.MM. Z") << QDateTime(date, time)
                                << QStringLiteral("02.11. +0100");
    QTest::newRow("local zone in summer")
        << QStringLiteral("Z") << QDateTime(QDate(2021, 7, 1), time) << QStringLiteral("+0200");
    QTest::newRow("fifteen hours") << QStringLiteral("Z") << QDateTime(date, time, Qt::OffsetFromUTC, -15 * 3600)
                                   << QStringLiteral("-1500");
    QTest::newRow("no zone letter") << QStringLiteral("yyyy") << QDateTime(date, time) << QStringLiteral("2021");
    // A small z is Qt's own pattern letter for the fraction of a second, so the expected text is
    // taken from Qt itself.
    QTest::newRow("lower-case z untouched")
        << QStringLiteral("hh:mm:ss.z") << QDateTime(date, time) << QDateTime(date, time).toString(u"hh:mm:ss.z");
}

void TestDateFormatter::custom()
{
    QFETCH(QString, pattern);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QCOMPARE(DateFormatter::formatDate(DateFormatter::FormatCustom, when, pattern), expected);

    // Only the first Z is replaced; a second one goes to Qt as it stands.
    if (!pattern.contains(u'Z')) {
        // In a pattern without a Z, the one appended below would be the first and would be
        // replaced, so the expectation there would not hold.
        return;
    }
    const QString twice = DateFormatter::formatDate(DateFormatter::FormatCustom, when, pattern + QStringLiteral(" Z"));
    QCOMPARE(twice, expected + u' ' + when.toString(QStringLiteral("Z")));
}

void TestDateFormatter::customEmpty()
{
    const QDateTime when(QDate(2021, 11, 2), QTime(8, 4));
    // With FormatCustom the third argument is the pattern. An empty one gives an empty text rather
    // than a default format, and the short flag does not change that.
    QVERIFY(DateFormatter::formatDate(DateFormatter::FormatCustom, when, QString(), true).isEmpty());
    DateFormatter formatter(DateFormatter::FormatCustom);
    QVERIFY(formatter.customFormat().isEmpty());
    QVERIFY(formatter.dateString(when).isEmpty());
}

void TestDateFormatter::setCustomFormatSwitchesStyle()
{
    const QDateTime when(QDate(2021, 11, 2), QTime(8, 4), QTimeZone::utc());
    DateFormatter formatter(DateFormatter::FormatLocalized);
    // Setting a pattern also changes the style, here from FormatLocalized to FormatCustom, without
    // a call of setFormat().
    formatter.setCustomFormat(QStringLiteral("yyyy/MM/dd"));
    QCOMPARE(formatter.format(), DateFormatter::FormatCustom);
    QCOMPARE(formatter.customFormat(), QStringLiteral("yyyy/MM/dd"));
    QCOMPARE(formatter.dateString(when), QStringLiteral("2021/11/02"));

    // Going back to another style keeps the stored pattern but no longer uses it.
    formatter.setFormat(DateFormatter::FormatCTime);
    QCOMPARE(formatter.customFormat(), QStringLiteral("yyyy/MM/dd"));
    QCOMPARE(formatter.dateString(when), QStringLiteral("Tue Nov 02 08:04:00 2021"));
}

void TestDateFormatter::unknownType()
{
    const QDateTime when(QDate(2021, 11, 2), QTime(8, 4));
    // The pattern is passed on purpose: if an unknown type were treated as FormatCustom, the
    // result would be 2021 and not empty.
    QVERIFY(DateFormatter::formatDate(DateFormatter::FormatType(7), when, QStringLiteral("yyyy")).isEmpty());
    DateFormatter formatter(DateFormatter::FormatCTime);
    formatter.setFormat(DateFormatter::FormatType(-1));
    QVERIFY(formatter.dateString(when).isEmpty());
}

void TestDateFormatter::copiesAreIndependent()
{
    const QDateTime when(QDate(2021, 11, 2), QTime(8, 4), QTimeZone::utc());
    DateFormatter original(DateFormatter::FormatCTime);
    // The copy made below must take over both the style and the pattern, as this call has set
    // both.
    original.setCustomFormat(QStringLiteral("yyyy"));
    DateFormatter copy(original);
    copy.setCustomFormat(QStringLiteral("MM"));
    QCOMPARE(original.dateString(when), QStringLiteral("2021"));
    QCOMPARE(copy.dateString(when), QStringLiteral("11"));

    DateFormatter moved(std::move(copy));
    QCOMPARE(moved.dateString(when), QStringLiteral("11"));
    // Assigns to an object that was moved from, which must make it fully usable again.
    copy = original;
    QCOMPARE(copy.dateString(when), QStringLiteral("2021"));
}

void TestDateFormatter::currentDate()
{
    const QString text = DateFormatter::formatCurrentDate(DateFormatter::FormatCustom, QStringLiteral("yyyy"));
    // The text was made before this check, so at the turn of the year it may hold the year that
    // has just ended.
    QVERIFY(text == QString::number(QDate::currentDate().year())
        || text == QString::number(QDate::currentDate().year() - 1));
    QVERIFY(DateFormatter::formatCurrentDate(DateFormatter::FormatFancy).startsWith(QStringLiteral("Today ")));
}

QUORVEL_TEST(TestDateFormatter)
#include "tst_dateformatter.moc"
