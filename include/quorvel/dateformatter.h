// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DATEFORMATTER_H
#define QUORVEL_DATEFORMATTER_H

// Dates written for people: in a message list or a message view.

#include <quorvel/quorvel_export.h>

#include <QDateTime>
#include <QString>

#include <memory>

namespace Quorvel
{

class DateFormatterPrivate;

/// Formats a date-time in one of four styles. The fancy style measures days
/// from the end of the day on which the formatter first wrote a fancy date,
/// so a long-lived formatter keeps calling that day "today".
class QUORVEL_EXPORT DateFormatter
{
public:
    /// The style of the dates written.
    // A fixed underlying type keeps a value outside the four a valid one;
    // such a formatter writes the empty string.
    enum FormatType : int {
        FormatCTime = 0, ///< "ddd MMM dd hh:mm:ss yyyy"
        FormatLocalized = 1, ///< the locale's own date-time form
        FormatFancy = 2, ///< today, yesterday or a weekday with the time; else the short locale form
        FormatCustom = 3, ///< the pattern of setCustomFormat(); a first Z becomes the UTC offset
    };

    /// A formatter of that style, with no custom pattern.
    explicit DateFormatter(FormatType formatType);
    /// A copy: style, pattern and the day of the fancy style.
    DateFormatter(const DateFormatter &other);
    /// Copies style, pattern and the day of the fancy style.
    DateFormatter &operator=(const DateFormatter &other);
    /// Takes the state of other, which is left a fancy formatter, still usable.
    DateFormatter(DateFormatter &&other) noexcept;
    /// Swaps the states: other is left with this one's old state.
    DateFormatter &operator=(DateFormatter &&other) noexcept;
    ~DateFormatter();

    /// The style; any int value set is given back.
    FormatType format() const;
    /// Changes only the style; the pattern and the day of the fancy style stay.
    void setFormat(FormatType formatType);

    /// The pattern of FormatCustom; empty until set.
    QString customFormat() const;
    /// Stores pattern and switches to FormatCustom.
    void setCustomFormat(const QString &pattern);

    /// when in the stored style. language (a locale name; empty for the
    /// default locale) and shortFormat matter only to FormatLocalized.
    /// An invalid when gives "unknown" (translated) in the fancy style and an
    /// empty string in the others; an empty custom pattern gives an empty
    /// string too.
    QString dateString(const QDateTime &when, const QString &language = QString(), bool shortFormat = true) const;

    /// when in style type with a fresh formatter; data is the language for
    /// FormatLocalized and the pattern for FormatCustom.
    static QString formatDate(
        FormatType type, const QDateTime &when, const QString &data = QString(), bool shortFormat = true);
    /// formatDate() of the current date-time.
    static QString formatCurrentDate(FormatType type, const QString &data = QString(), bool shortFormat = true);

private:
    std::unique_ptr<DateFormatterPrivate> d_ptr;
};

} // namespace Quorvel

#endif
