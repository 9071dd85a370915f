// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DATETIME_P_H
#define QUORVEL_DATETIME_P_H

// This file contains the two readers of a date that parseDateTime() tries in
// turn, for the tests that hold one against the other.

#include <QDateTime>

namespace Quorvel
{
namespace HeaderParsing
{

// Reads the form nearly every Date field has, "Sat, 2 Jan 2027 11:15:01
// +0100" (day name optional, single spaces, a numeric zone), in one pass:
// what parseDateTimeFully() reads from it. False, with scursor and result
// untouched, for any other text.
bool readCanonicalDateTime(const char *&scursor, const char *const send, QDateTime &result);
// The whole RFC 2822 date grammar, with the obsolete forms and the
// mistakes real mail makes.
bool parseDateTimeFully(const char *&scursor, const char *const send, QDateTime &result, bool isCRLF);

} // namespace HeaderParsing
} // namespace Quorvel

#endif
