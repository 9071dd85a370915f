// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the free-text fields: Generic (a field with no class of
// its own) and the plain text fields (Subject, Organization, User-Agent,
// Content-Description, Content-Location).

#include "headers/base_p.h"

#include <climits>
#include <cstring>

namespace Quorvel
{
namespace Headers
{

Generic::Generic()
    : Generics::Unstructured(new GenericPrivate)
{
}

Generic::Generic(const char *name, int length)
    : Generic()
{
    setType(name, length);
}

Generic::~Generic() = default;

void Generic::clear()
{
    Q_D(Generic);
    d->type.reset();
    Unstructured::clear();
}

bool Generic::isEmpty() const
{
    Q_D(const Generic);
    return !d->type || Unstructured::isEmpty();
}

const char *Generic::type() const
{
    Q_D(const Generic);
    return d->type.get();
}

void Generic::setType(const char *name, int length)
{
    Q_D(Generic);
    d->type.reset();
    if (!name) {
        return;
    }
    const size_t len = length < 0 ? std::strlen(name) : static_cast<size_t>(length);
    // At most len bytes are read: the name may lie inside a head with no
    // NUL after it, and an earlier NUL ends it as in a C string.
    const size_t n = qstrnlen(name, static_cast<uint>(qMin<size_t>(len, UINT_MAX)));
    d->type.reset(new char[n + 1]);
    std::memcpy(d->type.get(), name, n);
    d->type[n] = '\0';
}

#define QUORVEL_TEXT_HEADER(Class)                                                                                     \
    Class::Class()                                                                                                     \
        : Generics::Unstructured()                                                                                     \
    {                                                                                                                  \
    }                                                                                                                  \
    Class::~Class() = default;

QUORVEL_TEXT_HEADER(Subject)
QUORVEL_TEXT_HEADER(Organization)
QUORVEL_TEXT_HEADER(UserAgent)
QUORVEL_TEXT_HEADER(ContentDescription)
QUORVEL_TEXT_HEADER(ContentLocation)

#undef QUORVEL_TEXT_HEADER

} // namespace Headers
} // namespace Quorvel
