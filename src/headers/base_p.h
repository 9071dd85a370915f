// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_BASE_P_H
#define QUORVEL_HEADERS_BASE_P_H

// This file contains the private records of Base, Unstructured, Structured
// and Generic, the roots of the hierarchy of private records.

#include <quorvel/headers.h>

#include <memory>

namespace Quorvel
{
namespace Headers
{

// Private records form a hierarchy parallel to the header classes: a subclass
// hands a larger record to its base class, which owns it.
class BasePrivate
{
public:
    virtual ~BasePrivate() = default;
    QByteArray encCS; // the RFC 2047 charset; empty when none was set
};

namespace Generics
{

class UnstructuredPrivate : public BasePrivate
{
public:
    QString decoded;
};

class StructuredPrivate : public BasePrivate
{
};

} // namespace Generics

class GenericPrivate : public Generics::UnstructuredPrivate
{
public:
    std::unique_ptr<char[]> type; // NUL-terminated; null when no name was given
};

} // namespace Headers
} // namespace Quorvel

#endif
