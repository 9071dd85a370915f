// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_IDENTIFIER_P_H
#define QUORVEL_HEADERS_IDENTIFIER_P_H

// This file contains the private records of the identifier families and of
// Content-ID.

#include "headers/address_p.h"

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

class IdentPrivate : public AddressPrivate
{
public:
    QList<Types::AddrSpec> msgIdList;
    // Filled lazily by SingleIdent::identifier(), which is const.
    mutable QByteArray cachedIdentifier;
};

class SingleIdentPrivate : public IdentPrivate
{
};

} // namespace Generics

class ContentIDPrivate : public Generics::SingleIdentPrivate
{
};

} // namespace Headers
} // namespace Quorvel

#endif
