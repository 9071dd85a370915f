#ifndef QUORVEL_HEADERS_TOKEN_P_H
#define QUORVEL_HEADERS_TOKEN_P_H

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
