// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_IDENTHEADERS_P_H
#define QUORVEL_HEADERS_IDENTHEADERS_P_H

// This file contains the private records of the identifier families and of
// Content-ID.

#include "headers/addressheaders_p.h"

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
    // Whether parse() also reads what mailers write besides msg-ids: the
    // words of an obsolete phrase between them, an identifier without a
    // domain, one cut off before its '>'. Content-ID keeps its own forms.
    bool readsLooseForms = true;
    // Filled lazily by SingleIdent::identifier(), which is const.
    mutable QByteArray cachedIdentifier;
};

class SingleIdentPrivate : public IdentPrivate
{
};

} // namespace Generics

class ContentIDPrivate : public Generics::SingleIdentPrivate
{
public:
    ContentIDPrivate()
    {
        readsLooseForms = false;
    }
};

} // namespace Headers
} // namespace Quorvel

#endif
