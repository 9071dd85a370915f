// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TEXTHEADERS_H
#define QUORVEL_TEXTHEADERS_H

// This file contains the free-text fields: Generic (a field with no class of
// its own), Subject, Organization, User-Agent, Content-Description and
// Content-Location. They only name Generics::Unstructured and are kept
// apart from the structured families.

#include <quorvel/quorvel_export.h>
#include <quorvel/headerbase.h>

namespace Quorvel
{
namespace Headers
{

class GenericPrivate;

/// A field whose name has no class of its own; keeps the name as it appeared.
/// Its value is free text, as in Generics::Unstructured.
class QUORVEL_EXPORT Generic : public Generics::Unstructured
{
public:
    /// A field without a name: type() is null until setType().
    Generic();
    /// A negative length takes the whole NUL-terminated name.
    /// The name is copied as by setType().
    Generic(const char *name, int length = -1);
    ~Generic() override;

    /// Empties the text and also drops the name.
    void clear() override;
    /// True when there is no name or no text.
    bool isEmpty() const override;
    /// The stored name; null when there is none.
    /// Owned by the header and valid until the next setType() or clear().
    const char *type() const override;
    /// Stores a NUL-terminated copy of the first length bytes of name (all of
    /// it for a negative length; a NUL in name ends it sooner). A null name
    /// drops the stored one.
    void setType(const char *name, int length = -1);

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Generic)
};

/// The Subject field: free text.
class QUORVEL_EXPORT Subject : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Subject")
public:
    /// An empty field.
    Subject();
    ~Subject() override;
};

/// The Organization field: free text naming the sender's organization.
class QUORVEL_EXPORT Organization : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Organization")
public:
    /// An empty field.
    Organization();
    ~Organization() override;
};

/// The User-Agent field: free text naming the program that wrote the message.
class QUORVEL_EXPORT UserAgent : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("User-Agent")
public:
    /// An empty field.
    UserAgent();
    ~UserAgent() override;
};

/// The Content-Description field: free text describing an entity.
class QUORVEL_EXPORT ContentDescription : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Content-Description")
public:
    /// An empty field.
    ContentDescription();
    ~ContentDescription() override;
};

/// The Content-Location field, held as free text (the URI is not checked).
class QUORVEL_EXPORT ContentLocation : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Content-Location")
public:
    /// An empty field.
    ContentLocation();
    ~ContentLocation() override;
};

} // namespace Headers
} // namespace Quorvel

#endif
