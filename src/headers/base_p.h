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
    // Whether the value may differ from the bytes the field was read from
    // (or last written as): set by every write, cleared by the node that
    // holds the field once it has read or written those bytes.
    bool changed = true;
};

// The record of any header, for the node that holds it.
inline BasePrivate *basePrivateOf(Base *header)
{
    struct Access : Base {
        static BasePrivate *of(Base *h) { return (h->*(&Access::d_ptr)).get(); }
    };
    return Access::of(header);
}

// Whether header may write other bytes than those it was read from.
inline bool headerChanged(const Base *header)
{
    return basePrivateOf(const_cast<Base *>(header))->changed;
}

// Takes the value of header as the one its bytes hold.
inline void settleHeader(Base *header)
{
    basePrivateOf(header)->changed = false;
}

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
