// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_TOKENHEADERS_P_H
#define QUORVEL_HEADERS_TOKENHEADERS_P_H

// This file contains the private records of the token, phrase-list and
// dot-atom families.

#include "headers/base_p.h"

#include <QByteArray>
#include <QStringList>

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

class TokenPrivate : public StructuredPrivate
{
public:
    QByteArray token; // null when empty
};

class PhraseListPrivate : public StructuredPrivate
{
public:
    QStringList phraseList; // decoded, in field order
};

class DotAtomPrivate : public StructuredPrivate
{
public:
    QByteArray dotAtom;
};

} // namespace Generics
} // namespace Headers
} // namespace Quorvel

#endif
