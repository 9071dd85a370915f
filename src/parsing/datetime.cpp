// SPDX-License-Identifier: LGPL-2.1-or-later

// RFC 2822 date-time with its obsolete forms (two- and three-digit years,
// named and military zones), the asctime order, and a numeric fall-back.

#include "parsing/datetime_p.h"
#include "parsing/scanner_p.h"

#include "diagnostics/parsecontext_p.h"
#include "util/bytesearch_p.h"

#include <QDate>
#include <QLatin1String>
#include <QTime>
#include <QTimeZone>

#include <climits>
#include <cstring>

namespace Quorvel
{
namespace HeaderParsing
{

namespace
{

const char *const dayNames[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
const char *const monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
// The same written out, as some mailers and gateways do ("Tuesday, 1 July").
const char *const fullDayNames[] = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
const char *const fullMonthNames[] = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };

struct TimeZone
{
    const char *name;
    long secsEastOfGMT;
};

// Searched in this order. The single letters are the military zones with the
// signs of RFC 822 (A to M west, N to Y east, no J), which RFC 2822 section
// 4.3 notes were got backwards; they are kept as RFC 822 wrote them.
const TimeZone timeZones[] = {
    { "GMT", 0 },
    { "UT", 0 },
    { "EDT", -4 * 3600 },
    { "EST", -5 * 3600 },
    { "CST", -6 * 3600 },
    { "MDT", -6 * 3600 },
    { "MST", -7 * 3600 },
    { "PDT", -7 * 3600 },
    { "PST", -8 * 3600 },
    { "CET", 1 * 3600 },
    { "MET", 1 * 3600 },
    { "UTC", 0 },
    { "CEST", 2 * 3600 },
    { "BST", 1 * 3600 },
    { "Z", 0 },
    { "A", -1 * 3600 },
    { "B", -2 * 3600 },
    { "C", -3 * 3600 },
    { "D", -4 * 3600 },
    { "E", -5 * 3600 },
    { "F", -6 * 3600 },
    { "G", -7 * 3600 },
    { "H", -8 * 3600 },
    { "I", -9 * 3600 },
    { "K", -10 * 3600 },
    { "L", -11 * 3600 },
    { "M", -12 * 3600 },
    { "N", 1 * 3600 },
    { "O", 2 * 3600 },
    { "P", 3 * 3600 },
    { "Q", 4 * 3600 },
    { "R", 5 * 3600 },
    { "S", 6 * 3600 },
    { "T", 7 * 3600 },
    { "U", 8 * 3600 },
    { "V", 9 * 3600 },
    { "W", 10 * 3600 },
    { "X", 11 * 3600 },
    { "Y", 12 * 3600 },
};

// Offsets beyond 16 hours either way make no valid zone.
constexpr long maxOffset = 16 * 3600;

bool startsWithName(const char *scursor, const char *const send, const char *name)
{
    return send - scursor >= 3 && equalsIgnoringAsciiCase(scursor, name, 3);
}

// The number of the day or month name at the cursor (0-based), or -1.
template<size_t N> int findName(const char *scursor, const char *const send, const char *const (&names)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (startsWithName(scursor, send, names[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Moves past the name whose first three letters are at the cursor: its
// full form when that is written out, else the three letters.
void skipName(const char *&scursor, const char *const send, const char *fullName)
{
    const qsizetype length = static_cast<qsizetype>(std::strlen(fullName));
    if (send - scursor >= length && equalsIgnoringAsciiCase(scursor, fullName, length)) {
        scursor += length;
    } else {
        scursor += 3;
    }
}

bool parseTimeZoneName(const char *&scursor, const char *const send, long &secsEastOfGMT, bool &timeZoneKnown)
{
    if (*scursor == '"') {
        ++scursor;
        if (scursor == send) {
            return false;
        }
    }
    std::pair<const char *, int> token;
    if (!parseToken(scursor, send, token, {})) {
        return false;
    }
    for (const TimeZone &zone : timeZones) {
        if (static_cast<size_t>(token.second) == std::strlen(zone.name)
            && qstrnicmp(token.first, zone.name, token.second) == 0) {
            secsEastOfGMT = zone.secsEastOfGMT;
            if (scursor != send && *scursor == '"') {
                ++scursor;
            }
            return true;
        }
    }
    const QByteArrayView zone(token.first, token.second);
    tokenizerWarning(DiagnosticCode::UnknownTimeZone, token.first, zone, "unknown time zone: \"", zone, "\"");
    secsEastOfGMT = 0;
    timeZoneKnown = false;
    return true;
}

bool parseNumericTimeZone(const char *&scursor, const char *const send, long &secsEastOfGMT, bool &timeZoneKnown)
{
    const bool negative = *scursor++ == '-';
    if (scursor == send) {
        return false;
    }
    int value = 0;
    int hours = 0;
    int minutes = 0;
    const char *const digits = scursor;
    const int count = parseDigits(scursor, send, value);
    if (count == 4) {
        hours = value / 100;
        minutes = value % 100;
    } else if (count == 3) {
        // "-600": the leading zero of the hour left out.
        reportMalformed(DiagnosticCode::NonStandardDate, digits - 1, QByteArrayView(digits - 1, 4));
        hours = value / 100;
        minutes = value % 100;
    } else if (count == 2 && scursor != send && *scursor == ':') {
        ++scursor;
        hours = value;
        if (parseDigits(scursor, send, minutes) != 2) {
            return false;
        }
    } else {
        return false;
    }
    secsEastOfGMT = (hours * 60L + minutes) * 60L;
    if (negative) {
        secsEastOfGMT = -secsEastOfGMT;
        // RFC 2822 section 3.3: -0000 says the local zone is unknown.
        if (secsEastOfGMT == 0) {
            timeZoneKnown = false;
        }
    }
    return true;
}

// The length of the word at the cursor when it is followed by a comma (after
// blanks) and is no day name, in full, short or with a dot; else 0.
qsizetype junkDayWordLength(const char *scursor, const char *const send)
{
    const char *end = scursor;
    while (end != send && *end != ',' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n'
        && *end != '(') {
        ++end;
    }
    const qsizetype length = end - scursor;
    const char *comma = end;
    while (comma != send && (*comma == ' ' || *comma == '\t')) {
        ++comma;
    }
    if (length == 0 || comma == send || *comma != ',' || isDigit(*scursor)) {
        return 0;
    }
    const int day = findName(scursor, send, dayNames);
    if (day >= 0) {
        const qsizetype full = static_cast<qsizetype>(std::strlen(fullDayNames[day]));
        const qsizetype named = length > 3 && scursor[length - 1] == '.' ? length - 1 : length;
        if (named == 3 || (named == full && equalsIgnoringAsciiCase(scursor, fullDayNames[day], full))) {
            return 0;
        }
    }
    return length;
}

// The digits at p as a number, when all n of them are digits; else -1.
int fixedDigits(const char *p, int n)
{
    int value = 0;
    for (int i = 0; i < n; ++i) {
        if (!isDigit(p[i])) {
            return -1;
        }
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

// The form nearly every Date field has, "Sat, 2 Jan 2027 11:15:01 +0100"
// (day name optional, one or two digits for the day, four for the year and
// the zone, single spaces), read in one pass: what the full grammar reads
// from it, with no complaint to make. False, with the cursor where it was,
// for anything else, which the full grammar then reads.
} // namespace

bool readCanonicalDateTime(const char *&scursor, const char *const send, QDateTime &result)
{
    const char *p = scursor;
    while (p != send && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    // The longest form: "Sat, 02 Jan 2027 11:15:01 +0100".
    if (send - p < 25) {
        return false;
    }
    if (!isDigit(*p)) {
        if (findName(p, send, dayNames) < 0 || p[3] != ',' || p[4] != ' ') {
            return false;
        }
        p += 5;
    }
    const qsizetype dayDigits = isDigit(p[0]) && p + 1 != send && isDigit(p[1]) ? 2 : 1;
    // Day, space, month, space, year, space, time, space, zone.
    if (send - p < dayDigits + 1 + 3 + 1 + 4 + 1 + 8 + 1 + 5) {
        return false;
    }
    const int day = fixedDigits(p, int(dayDigits));
    p += dayDigits;
    if (day < 0 || *p++ != ' ') {
        return false;
    }
    const int month = findName(p, send, monthNames);
    p += 3;
    if (month < 0 || *p++ != ' ') {
        return false;
    }
    const int year = fixedDigits(p, 4);
    p += 4;
    if (year < 1900 || *p++ != ' ') {
        return false;
    }
    const int hour = fixedDigits(p, 2);
    const int minute = fixedDigits(p + 3, 2);
    const int second = fixedDigits(p + 6, 2);
    if (hour < 0 || minute < 0 || second < 0 || p[2] != ':' || p[5] != ':' || p[8] != ' ') {
        return false;
    }
    p += 9;
    const char sign = *p++;
    const int zone = fixedDigits(p, 4);
    p += 4;
    if ((sign != '+' && sign != '-') || zone < 0 || (p != send && isDigit(*p))) {
        return false;
    }
    const QDate date(year, month + 1, day);
    const QTime time(hour, minute, second, 0);
    const long offset = (zone / 100 * 60L + zone % 100) * 60L * (sign == '-' ? -1 : 1);
    if (!date.isValid() || !time.isValid() || offset < -maxOffset || offset > maxOffset) {
        return false;
    }
    QDateTime read = offset == 0 ? QDateTime(date, time, Qt::UTC) : QDateTime(date, time, Qt::OffsetFromUTC, int(offset));
    if (!read.isValid()) {
        return false;
    }
    result = std::move(read);
    scursor = p;
    return true;
}

int parseDigits(const char *&scursor, const char *const send, int &result)
{
    // Checked for overflow: a long run of digits in a Lines or Date field
    // must not wrap an int. Such a number is not read at all.
    const char *const start = scursor;
    result = 0;
    int value = 0;
    int count = 0;
    const char *p = scursor;
    for (; p != send && isDigit(*p); ++p) {
        const int digit = *p - '0';
        if (value > (INT_MAX - digit) / 10) {
            scursor = start;
            return 0;
        }
        value = value * 10 + digit;
        ++count;
    }
    scursor = p;
    result = value;
    return count;
}

bool parseTime(const char *&scursor, const char *const send, int &hour, int &min, int &sec, long &secsEastOfGMT,
    bool &timeZoneKnown, bool isCRLF)
{
    ScanState state;
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }
    if (!parseDigits(scursor, send, hour)) {
        return false;
    }

    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send || *scursor != ':') {
        return false;
    }
    ++scursor;
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }
    if (!parseDigits(scursor, send, min)) {
        return false;
    }

    eatCFWS(scursor, send, isCRLF, state);
    if (scursor != send && *scursor == ':') {
        ++scursor;
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send || !parseDigits(scursor, send, sec)) {
            return false;
        }
    } else {
        sec = 0;
    }

    eatCFWS(scursor, send, isCRLF, state);
    // A 12-hour time: "06:09:22 PM EDT".
    if (send - scursor >= 2 && (scursor[0] == 'A' || scursor[0] == 'a' || scursor[0] == 'P' || scursor[0] == 'p')
        && (scursor[1] == 'M' || scursor[1] == 'm')
        && (send - scursor == 2 || !isAsciiLetter(scursor[2]))) {
        reportMalformed(DiagnosticCode::NonStandardDate, scursor, QByteArrayView(scursor, 2));
        const bool afternoon = scursor[0] == 'P' || scursor[0] == 'p';
        if (hour < 1 || hour > 12) {
            return false;
        }
        hour = hour % 12 + (afternoon ? 12 : 0);
        scursor += 2;
        eatCFWS(scursor, send, isCRLF, state);
    }
    if (scursor == send || isDigit(*scursor)) {
        // No zone; a digit here is the year of the asctime order.
        secsEastOfGMT = 0;
        timeZoneKnown = false;
        return true;
    }

    timeZoneKnown = true;
    if (*scursor == '+' || *scursor == '-') {
        return parseNumericTimeZone(scursor, send, secsEastOfGMT, timeZoneKnown);
    }
    return parseTimeZoneName(scursor, send, secsEastOfGMT, timeZoneKnown);
}

bool parseDateTime(const char *&scursor, const char *const send, QDateTime &result, bool isCRLF)
{
    return readCanonicalDateTime(scursor, send, result) || parseDateTimeFully(scursor, send, result, isCRLF);
}

bool parseDateTimeFully(const char *&scursor, const char *const send, QDateTime &result, bool isCRLF)
{
    result = QDateTime();
    ScanState state;
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }

    // A word before the comma that is no day name ("RANDOM_Wed, 21 Sep
    // 2016", a day name in another language) stands where the day name
    // would, and is read past as one.
    if (const qsizetype junk = junkDayWordLength(scursor, send); junk > 0) {
        reportMalformed(DiagnosticCode::NonStandardDate, scursor, QByteArrayView(scursor, junk));
        scursor += junk;
        eatCFWS(scursor, send, isCRLF, state);
        ++scursor; // the comma
        eatCFWS(scursor, send, isCRLF, state);
    }

    // The day name is optional and not checked against the date; it may be
    // written out or end with a dot ("Tue., 1 Jul").
    const int dayName = findName(scursor, send, dayNames);
    if (dayName >= 0) {
        skipName(scursor, send, fullDayNames[dayName]);
        if (scursor != send && *scursor == '.') {
            ++scursor;
        }
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return false;
        }
        if (*scursor == ',') {
            ++scursor;
            eatCFWS(scursor, send, isCRLF, state);
        }
    }

    // asctime order: "Fri Nov 21 09:55:06 1997".
    int month = -1;
    bool monthFirst = false;
    if (scursor != send && !isDigit(*scursor)) {
        month = findName(scursor, send, monthNames);
        if (month >= 0) {
            skipName(scursor, send, fullMonthNames[month]);
            eatCFWS(scursor, send, isCRLF, state);
            monthFirst = true;
        }
    }

    if (scursor == send) {
        return false;
    }
    int day = 0;
    if (!parseDigits(scursor, send, day)) {
        return false;
    }

    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }
    // "21,Nov" and, as in the dates of some gateways, "21-Nov-1997".
    if (*scursor == ',' || (!monthFirst && *scursor == '-')) {
        ++scursor;
    }

    if (monthFirst) {
        if (scursor == send) {
            return false;
        }
    } else {
        month = findName(scursor, send, monthNames);
        if (month < 0) {
            return false;
        }
        skipName(scursor, send, fullMonthNames[month]);
        if (scursor != send && *scursor == '-') {
            ++scursor;
        }
        if (scursor == send) {
            return false;
        }
    }

    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }
    int year = 0;
    bool yearRead = false;
    if (!(send - scursor >= 4 && (scursor[1] == ':' || scursor[2] == ':'))) {
        if (!parseDigits(scursor, send, year)) {
            return false;
        }
        yearRead = true;
        // A comma may part the date from the time: "1 Jul 2003, 10:52:37".
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor != send && *scursor == ',') {
            ++scursor;
        }
    }

    int hour = 0;
    int minute = 0;
    int second = 0;
    long secsEastOfGMT = 0;
    bool timeZoneKnown = false;
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor != send) {
        if (!parseTime(scursor, send, hour, minute, second, secsEastOfGMT, timeZoneKnown, isCRLF)) {
            return false;
        }
        if (!yearRead) {
            eatCFWS(scursor, send, isCRLF, state);
            if (scursor == send || !parseDigits(scursor, send, year)) {
                return false;
            }
            // The asctime order with the zone after the year, as date(1)
            // and some mailers write it: "Fri Nov 21 09:55:06 1997 -0600".
            // A zone that does not read leaves the date without one.
            eatCFWS(scursor, send, isCRLF, state);
            if (!timeZoneKnown && secsEastOfGMT == 0 && scursor != send) {
                const char *zone = scursor;
                long offset = 0;
                bool known = true;
                const bool numeric = *zone == '+' || *zone == '-';
                if (numeric ? parseNumericTimeZone(zone, send, offset, known)
                            : parseTimeZoneName(zone, send, offset, known)) {
                    scursor = zone;
                    secsEastOfGMT = offset;
                    timeZoneKnown = known;
                }
            }
        }
    } else if (!yearRead) {
        return false;
    }

    // Obsolete years (RFC 2822 section 4.3): two digits below 50 are 20xx,
    // other years below 1000 count from 1900.
    if (year < 50) {
        year += 2000;
    } else if (year < 1000) {
        year += 1900;
    } else if (year < 1900) {
        return false;
    }

    const QDate date(year, month + 1, day);
    const QTime time(hour, minute, second, 0);
    if (!date.isValid() || !time.isValid()) {
        return false;
    }

    if (secsEastOfGMT == 0) {
        result = QDateTime(date, time, Qt::UTC);
    } else if (secsEastOfGMT >= -maxOffset && secsEastOfGMT <= maxOffset) {
        // Qt 6.4 has no QTimeZone::fromSecondsAheadOfUtc, and QTimeZone(int)
        // is invalid beyond 14 hours; a plain offset takes all 16.
        result = QDateTime(date, time, Qt::OffsetFromUTC, static_cast<int>(secsEastOfGMT));
    } else {
        return false;
    }
    return result.isValid();
}

bool parseQDateTime(const char *&scursor, const char *const send, QDateTime &result, bool isCRLF)
{
    eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }
    const qsizetype length = std::min<qsizetype>(17, send - scursor);
    // Qt 6.4 reads "yy" as 1900 + yy; the field means 2000 to 2099.
    result = QDateTime::fromString(QString::fromLatin1(scursor, length), QStringLiteral("dd/MM/yy HH:mm:ss"));
    QDate date = result.date();
    date.setDate(date.year() + 100, date.month(), date.day());
    result.setDate(date);
    return result.isValid();
}

} // namespace HeaderParsing
} // namespace Quorvel
