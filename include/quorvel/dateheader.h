// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DATEHEADER_H
#define QUORVEL_DATEHEADER_H

// This file contains the Date field, an RFC 2822 date-time. It has a file of
// its own because it is the one header class that needs QDateTime.

#include <quorvel/quorvel_export.h>
#include <quorvel/headerbase.h>

#include <QByteArray>
#include <QDateTime>

namespace Quorvel
{
namespace Headers
{

class DatePrivate;

/// The origination date of a message (RFC 2822).
class QUORVEL_EXPORT Date : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Date")
public:
    /// A field without a date-time.
    Date();
    ~Date() override;

    /// The RFC 2822 form with an English weekday, "Fri, 21 Nov 1997 09:55:06
    /// -0600", in the date-time's own offset; empty (no field name either)
    /// when the date-time is not valid.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops the date-time.
    void clear() override;
    /// True when the date-time is null or not valid.
    bool isEmpty() const override;

    /// The date-time as read (UTC or a fixed offset) or set; null when empty.
    QDateTime dateTime() const;
    /// Stores dateTime as given; an invalid one empties the field.
    void setDateTime(const QDateTime &dateTime);
    /// Days from the stored date to today's local date; positive for the past.
    /// Clamped to the int range; 0 for an empty field.
    int ageInDays() const;

protected:
    /// Reads an RFC 2822 date-time; when that fails, reads the value again as
    /// "dd/MM/yy HH:mm:ss" (the cursor stays where the first reading stopped).
    /// When both fail the field is left empty.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Date)
};

} // namespace Headers
} // namespace Quorvel

#endif
