// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_WRITEPROPERTIES_P_H
#define QUORVEL_WRITEPROPERTIES_P_H

// This file contains the checks of what writing a message must keep: stable
// output, no header field added by a value, and the line limits of RFC 5322
// and RFC 2047. Tests and the fuzz target call them on every input.

#include <QByteArray>
#include <QString>

namespace Quorvel
{
namespace WriteProperties
{

// Each check gives an empty string when the property holds, otherwise a
// short description of the first violation found. Inputs are raw message
// bytes with LF line ends (other bytes, CR and NUL included, are allowed).

// Writing is a fixed point: with w(x) the output of parse() and
// encodedContent(), w(w(x)) == w(x); and the same with assemble() between
// parse() and encodedContent().
QString checkStableWriting(const QByteArray &input);

// After parse() and assemble(), reading the output back gives, node for node,
// exactly the field names that were written.
QString checkNoInjection(const QByteArray &input);

// After parse() and assemble(), every field that was written reads back,
// node for node, with the same text (asUnicodeString()).
QString checkValuesSurvive(const QByteArray &input);

// Setting text through the API (Subject, a display name, a file name and a
// Content-Type name) and writing the message adds no field, and each value
// reads back as it was set.
QString checkSettersNoInjection(const QString &text);

// Setting bytes (as UTF-8 and as Latin-1 text through fromUnicodeString(),
// and raw through from7BitString()) into one header of every class and
// writing the message adds no field and loses none.
QString checkHeaderClassesNoInjection(const QByteArray &bytes);

// After parse() and assemble(), every line of every assembled head stays
// within 998 bytes wherever a fold point exists, and every encoded word
// within 75 characters.
QString checkLineLimits(const QByteArray &input);

// All of the above that take message bytes, on one input (the bytes also
// set into every header class); the first violation.
QString checkAll(const QByteArray &input);

} // namespace WriteProperties
} // namespace Quorvel

#endif
