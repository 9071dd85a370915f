// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DATEFORMATTER_P_H
#define QUORVEL_DATEFORMATTER_P_H

// This file contains DateFormatterPrivate, the private record of
// DateFormatter.

#include <quorvel/dateformatter.h>

namespace Quorvel
{

class DateFormatterPrivate
{
public:
    DateFormatter::FormatType formatType = DateFormatter::FormatFancy;
    QDateTime endOfToday; // invalid until the fancy style first needs it
    QString customPattern;

    QString cTime(const QDateTime &when) const;
    QString localized(const QDateTime &when, const QString &language, bool shortFormat) const;
    QString fancy(const QDateTime &when);
    QString custom(const QDateTime &when) const;
};

} // namespace Quorvel

#endif
