// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains DateFormatter, which writes dates for people in one of
// its formats: ctime, localized, fancy ("Today 12:00") or a custom pattern.

#include "dates/dateformatter_p.h"

#include "util/translation_p.h"

#include <QLocale>

#include <cstdlib>

namespace Quorvel
{

// Turns a QDateTime into text for people through one settings record, which holds the style, the
// custom pattern and a cached end of today. The static helpers build a temporary formatter and go
// through dateString(), which picks the routine for the stored style. Copies duplicate the record,
// while moves swap it, so each formatter keeps a record of its own.
DateFormatter::DateFormatter(FormatType formatType)
    : d_ptr(new DateFormatterPrivate)
{
    d_ptr->formatType = formatType;
}

DateFormatter::DateFormatter(const DateFormatter &other)
    : d_ptr(new DateFormatterPrivate(*other.d_ptr))
{
}

DateFormatter &DateFormatter::operator=(const DateFormatter &other)
{
    if (this != &other) {
        *d_ptr = *other.d_ptr;
    }
    return *this;
}

// A moved-from formatter gets a fresh record rather than none, so every
// operation on it stays safe.
DateFormatter::DateFormatter(DateFormatter &&other) noexcept
    : d_ptr(new DateFormatterPrivate)
{
    d_ptr.swap(other.d_ptr);
}

// The source ends up with this formatter's former record, so it stays usable and moving onto
// itself changes nothing.
DateFormatter &DateFormatter::operator=(DateFormatter &&other) noexcept
{
    d_ptr.swap(other.d_ptr);
    return *this;
}

DateFormatter::~DateFormatter() = default;

DateFormatter::FormatType DateFormatter::format() const
{
    return d_ptr->formatType;
}

void DateFormatter::setFormat(FormatType formatType)
{
    d_ptr->formatType = formatType;
}

QString DateFormatter::customFormat() const
{
    return d_ptr->customPattern;
}

// Setting a pattern also switches the style, so a later setFormat() is needed to leave the custom
// style; the pattern is kept then.
void DateFormatter::setCustomFormat(const QString &pattern)
{
    d_ptr->customPattern = pattern;
    d_ptr->formatType = FormatCustom;
}

// Only the localized style looks at language and shortFormat. Although this method is const, the
// fancy style may fill the cached end of today in the record.
QString DateFormatter::dateString(const QDateTime &when, const QString &language, bool shortFormat) const
{
    switch (d_ptr->formatType) {
    case FormatCTime:
        return d_ptr->cTime(when);
    case FormatLocalized:
        return d_ptr->localized(when, language, shortFormat);
    case FormatFancy:
        return d_ptr->fancy(when);
    case FormatCustom:
        return d_ptr->custom(when);
    }
    return QString();
}

// The meaning of data depends on the type: the pattern for FormatCustom, the language for
// FormatLocalized; the other styles ignore it.
QString DateFormatter::formatDate(FormatType type, const QDateTime &when, const QString &data, bool shortFormat)
{
    DateFormatter formatter(type);
    if (type == FormatCustom) {
        formatter.setCustomFormat(data);
    }
    return formatter.dateString(when, data, shortFormat);
}

QString DateFormatter::formatCurrentDate(FormatType type, const QString &data, bool shortFormat)
{
    return formatDate(type, QDateTime::currentDateTime(), data, shortFormat);
}

QString DateFormatterPrivate::cTime(const QDateTime &when) const
{
    // A pattern is written with the C locale, so the names are English.
    return when.toString(QStringLiteral("ddd MMM dd hh:mm:ss yyyy"));
}

QString DateFormatterPrivate::localized(const QDateTime &when, const QString &language, bool shortFormat) const
{
    // An empty language selects the application's default locale.
    const QLocale locale = language.isEmpty() ? QLocale() : QLocale(QStringView(language));
    return locale.toString(when, shortFormat ? QLocale::ShortFormat : QLocale::LongFormat);
}

QString DateFormatterPrivate::fancy(const QDateTime &when)
{
    if (!when.isValid()) {
        return Translation::translate("invalid time specified", "unknown");
    }
    if (!endOfToday.isValid()) {
        endOfToday = QDateTime(QDate::currentDate(), QTime(23, 59, 59, 0));
    }

    const QLocale locale;
    // Ages are counted back from 23:59:59, so the limits are whole days less one second. Noon
    // yesterday gives 43199 + 86400 = 129599, above 86399 but within 172799, hence "Yesterday".
    // Times after the end of today, or a week or more back, get the short date format.
    if (when <= endOfToday) {
        const qint64 before = when.secsTo(endOfToday);
        const QString time = locale.toString(when.time(), QLocale::ShortFormat);
        if (before <= 86399) {
            return Translation::translate(nullptr, "Today %1", { time });
        }
        if (before <= 172799) {
            return Translation::translate(nullptr, "Yesterday %1", { time });
        }
        if (before <= 604799) {
            const QString day = locale.dayName(when.date().dayOfWeek(), QLocale::LongFormat);
            return Translation::translate("1. weekday, 2. time", "%1 %2", { day, time });
        }
    }
    return locale.toString(when, QLocale::ShortFormat);
}

QString DateFormatterPrivate::custom(const QDateTime &when) const
{
    if (customPattern.isEmpty()) {
        return QString();
    }
    QString pattern = customPattern;
    const qsizetype zone = pattern.indexOf(u'Z');
    // The first Z becomes the numeric UTC offset before Qt reads the pattern. The sign is split
    // off so that the divisions work on a positive number: -12600 seconds gives 3 hours and 30
    // minutes, written "-0330".
    if (zone >= 0) {
        const int offset = when.offsetFromUtc();
        const int magnitude = std::abs(offset);
        const QString numeric
            = QString::asprintf("%c%.2d%.2d", offset >= 0 ? '+' : '-', magnitude / 3600, (magnitude % 3600) / 60);
        pattern.replace(zone, 1, numeric);
    }
    return when.toString(pattern);
}

} // namespace Quorvel
