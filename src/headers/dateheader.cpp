// SPDX-License-Identifier: LGPL-2.1-or-later

// The Date header: an RFC 2822 date-time, with a numeric fall-back form.

#include "headers/dateheader_p.h"

#include <quorvel/headerparsing.h>

#include <QLocale>

#include <limits>

namespace Quorvel
{
namespace Headers
{

Date::Date()
    : Generics::Structured(new DatePrivate)
{
}

Date::~Date() = default;

QByteArray Date::as7BitString(bool withFieldName) const
{
    if (isEmpty()) {
        return {};
    }
    const DatePrivate *d = d_func();
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    // Qt's RFC 2822 form has no weekday; the C locale gives the English
    // abbreviation whatever the user's locale is. The date-time keeps its own
    // offset: RFC 2822 wants the sender's local offset, not UTC.
    result += QLocale(QLocale::C).toString(d->when, QStringLiteral("ddd, ")).toLatin1();
    result += d->when.toString(Qt::RFC2822Date).toLatin1();
    return result;
}

void Date::clear()
{
    d_func()->when = QDateTime();
}

bool Date::isEmpty() const
{
    const DatePrivate *d = d_func();
    return d->when.isNull() || !d->when.isValid();
}

QDateTime Date::dateTime() const
{
    return d_func()->when;
}

void Date::setDateTime(const QDateTime &dateTime)
{
    d_func()->when = dateTime;
}

int Date::ageInDays() const
{
    const qint64 days = d_func()->when.date().daysTo(QDate::currentDate());
    // QDate spans far more days than an int holds.
    if (days > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (days < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(days);
}

bool Date::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    DatePrivate *d = d_func();
    const char *const start = scursor;
    if (HeaderParsing::parseDateTime(scursor, send, d->when, isCRLF)) {
        return true;
    }
    // The fall-back reads from the start again, on a copy, so the caller's
    // cursor shows where the RFC 2822 reading stopped.
    const char *retry = start;
    return HeaderParsing::parseQDateTime(retry, send, d->when, isCRLF);
}

} // namespace Headers
} // namespace Quorvel
