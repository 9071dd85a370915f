// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TRANSLATION_P_H
#define QUORVEL_TRANSLATION_P_H

// This file contains the internal interface of the translation of the
// library's texts.

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace Quorvel
{
namespace Translation
{

// The catalogue domain of every text the library shows to people.
inline constexpr char domain[] = "libquorvel6";

// The translation of the English text (UTF-8) in the library's domain, told
// apart from equal texts by context (null for none). Without a catalogue for
// the domain the English text itself comes back.
QString translate(const char *context, const char *text);

// As above, then each "%1", "%2", ... of the translation is replaced by the
// argument of that number, padded to no width.
QString translate(const char *context, const char *text, std::initializer_list<QStringView> arguments);

// Replaces "%n" (n from 1 to 99) by arguments[n - 1] in one pass, so text
// that an argument brings in is never substituted again. A marker without a
// matching argument stays as it is.
QString substituteArguments(QStringView pattern, std::initializer_list<QStringView> arguments);

} // namespace Translation
} // namespace Quorvel

#endif
