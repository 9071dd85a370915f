// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_PARAMETRIZEDHEADER_P_H
#define QUORVEL_HEADERS_PARAMETRIZEDHEADER_P_H

// This file contains ParametrizedPrivate, the private record of the
// parametrized family.

#include "headers/base_p.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

// The parameters as one flat array of (lower-case name, value) pairs in the
// order of their names: a header holds a few, and a map would cost two
// allocations and a tree node per header for the usual single charset.
// Names and values that many headers share (charset, us-ascii, ...) are
// shared copies of one string.
class ParametrizedPrivate : public StructuredPrivate
{
public:
    using Parameter = QPair<QString, QString>;
    QList<Parameter> parameters; // sorted by name, names unique
    bool encodedWordValues = false; // non-ASCII values as quoted RFC 2047 words
    // Bit i: parameters[i] was read as a quoted string, and a plain value of
    // it is written quoted again, as the sender wrote it; beyond the bits,
    // and for parameters set anew, a value is quoted only where it must be.
    quint32 quotedAsRead = 0;
    static constexpr qsizetype kQuotedBits = 32;

    bool wasQuoted(qsizetype i) const { return i < kQuotedBits && (quotedAsRead >> i & 1u) != 0; }

    // The entry for the lower-case name, or null.
    const Parameter *find(const QString &lowerName) const;
    // Stores value under the lower-case name, keeping the order.
    void insert(const QString &lowerName, const QString &value);
    // Replaces every parameter by those of map (whose keys are ordered and
    // unique already).
    void assign(const QMap<QString, QString> &map);
    // Reads a list of plain parameters only (see readPlainParameterList())
    // into the parameters and their quoted bits; false, with scursor and the
    // parameters unspecified, for any other.
    bool assignPlain(const char *&scursor, const char *const send);
};

// A shared copy of text when it is one of the parameter names or values that
// most headers carry, else text itself: the same string either way.
QString sharedParameterText(const QString &text);
// The same for Latin-1 text, made into a string only when it is none of them.
QString sharedParameterText(QLatin1String text);
// The Latin-1 bytes of a parameter value: shared bytes, no copy, for the
// common charset names as read.
QByteArray parameterLatin1(const QString &text);
// The shared "charset".
const QString &charsetParameterName();

} // namespace Generics
} // namespace Headers
} // namespace Quorvel

#endif
