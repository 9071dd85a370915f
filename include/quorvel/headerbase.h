// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERBASE_H
#define QUORVEL_HEADERBASE_H

// This file contains the root of the header classes, Headers::Base, the two
// abstract kinds of field value (Generics::Unstructured and
// Generics::Structured), QUORVEL_HEADER_TYPE and createHeader(), the
// registry's way from a field name to a new header object. Every other
// header family builds on it.

#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>

namespace Quorvel
{
class Content;

/// Declares the field name of a concrete header class: staticType() and type()
/// give the same static C string, which is never to be freed.
#define QUORVEL_HEADER_TYPE(name)                                                                                      \
public:                                                                                                                \
    static const char *staticType()                                                                                    \
    {                                                                                                                  \
        return name;                                                                                                   \
    }                                                                                                                  \
    const char *type() const override                                                                                  \
    {                                                                                                                  \
        return staticType();                                                                                           \
    }

/// Declares d_func() of a header class, as Q_DECLARE_PRIVATE does, with one
/// difference: reaching the record for writing notes that the value may have
/// changed, so that a parsed node writes the field anew instead of the bytes
/// it was read from. Reading through the const overload notes nothing.
#define QUORVEL_DECLARE_HEADER_PRIVATE(Class)                                                                          \
    inline Class##Private *d_func()                                                                                    \
    {                                                                                                                  \
        noteChange();                                                                                                  \
        return reinterpret_cast<Class##Private *>(d_ptr.get());                                                        \
    }                                                                                                                  \
    inline const Class##Private *d_func() const                                                                        \
    {                                                                                                                  \
        return reinterpret_cast<const Class##Private *>(d_ptr.get());                                                  \
    }                                                                                                                  \
    friend class Class##Private;

/// The header classes, the enumerations of the MIME fields and createHeader().
namespace Headers
{

class BasePrivate;

/// The root of every header class. Converts a field value in four directions:
/// raw 7-bit bytes in and out, unicode text in and out. Not copyable; a header
/// handed to a Content is owned by that node.
class QUORVEL_EXPORT Base
{
public:
    /// A header with no value and no charset of its own.
    Base();
    virtual ~Base();

    /// Reads the raw value; the bytes need to stay valid for the call only.
    /// Base hands them, uncopied, to the QByteArray overload.
    virtual void from7BitString(const char *data, size_t length);
    /// Reads the raw value (unfolded, LF line ends, without the field name).
    /// What an unreadable value leaves behind is said by each class's parse().
    virtual void from7BitString(const QByteArray &value) = 0;
    /// The value as 7-bit text, preceded by "Name: " when withFieldName is true.
    /// Never folded. It holds a line end only where the value itself does:
    /// free text set with an LF in it is written with that LF.
    virtual QByteArray as7BitString(bool withFieldName = true) const = 0;
    /// Sets the value from text; charset is the one non-US-ASCII text is to be
    /// written in, and is stored as the header's charset.
    virtual void fromUnicodeString(const QString &text, const QByteArray &charset) = 0;
    /// The value as text for display, encoded words decoded.
    virtual QString asUnicodeString() const = 0;
    /// Empties the value; the charset stays.
    virtual void clear() = 0;
    /// Whether the header has no value; Content::assembleHeaders() leaves such
    /// headers out.
    virtual bool isEmpty() const = 0;
    /// The field name; "" for Base. A static string, or one owned by the
    /// header (Generic); never to be freed by the caller.
    virtual const char *type() const;

    /// The stored RFC 2047 charset, or Content::defaultCharset() when none is set.
    QByteArray rfc2047Charset() const;
    /// Stores the shared upper-case copy of charset; an empty or null one
    /// brings back the default.
    void setRFC2047Charset(const QByteArray &charset);

    /// type() followed by ": "; ": " alone for a Generic without a name.
    QByteArray typeIntro() const;
    /// Whether name equals type(), ignoring ASCII case.
    bool is(const char *name) const;
    /// Whether type() begins with "Content-", ignoring case.
    bool isMimeHeader() const;

protected:
    /// For subclasses: takes ownership of dd, their larger private record.
    explicit Base(BasePrivate *dd);
    /// The private record of the whole class family; owned by the header.
    std::unique_ptr<BasePrivate> d_ptr;
    /// Notes that the value may have changed since it was read (d_func()
    /// calls it for every write).
    void noteChange();

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Base)
    Q_DISABLE_COPY(Base)
};

/// The value of a field for display: header->asUnicodeString(), or, where
/// that holds nothing because the value could not be read (an address
/// without a domain, a date in words, a message identifier without angle
/// brackets), the value as it stands in field, unfolded, trimmed and with its
/// encoded words decoded, so that nothing that was there is shown as empty.
/// field is the raw field header was read from, name included (one of
/// HeaderParsing::splitFields()); a field of another name is not used.
QUORVEL_EXPORT QString readableValue(const Base *header, QByteArrayView field);

/// The abstract families the concrete header classes are built on.
namespace Generics
{

class UnstructuredPrivate;

/// Free text in which RFC 2047 encoded words may stand anywhere; held decoded.
class QUORVEL_EXPORT Unstructured : public Base
{
public:
    /// An empty text header.
    Unstructured();
    ~Unstructured() override;

    using Base::from7BitString;
    /// Decodes the encoded words; bytes outside them are read as ISO-8859-1.
    /// The charset of the last encoded word, else "ISO-8859-1", becomes the
    /// header's charset. Never fails.
    void from7BitString(const QByteArray &value) override;
    /// The text, with the stretch of words from the first to the last that
    /// needs it written as one RFC 2047 encoded word in the stored charset (Q
    /// for ISO-8859 charsets, else B); UTF-8 when no charset is stored, Qt does
    /// not know it or it cannot hold the text. An empty header still gives
    /// "Name: " when withFieldName is true.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Stores text unchanged and the shared upper-case copy of charset.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// The decoded text.
    QString asUnicodeString() const override;
    /// Empties the text; the charset stays.
    void clear() override;
    /// True when the text is empty.
    bool isEmpty() const override;

protected:
    /// For subclasses: takes ownership of dd.
    explicit Unstructured(UnstructuredPrivate *dd);

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Unstructured)
};

class StructuredPrivate;

/// A value read with the header grammar; the families below fill in parse().
class QUORVEL_EXPORT Structured : public Base
{
public:
    /// An empty structured header.
    Structured();
    ~Structured() override;

    /// Runs parse() over the bytes (LF line ends), first giving the header the
    /// charset "ISO-8859-1" when it has none. The result of parse() is not
    /// passed on: what an unreadable value leaves is said by each parse().
    void from7BitString(const char *data, size_t length) override;
    /// As the pointer overload; a null array reads as an empty value.
    void from7BitString(const QByteArray &value) override;
    /// Stores the shared upper-case copy of charset, then reads text as
    /// Latin-1 bytes (other characters become '?') with from7BitString().
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// as7BitString(false) read as Latin-1.
    QString asUnicodeString() const override;

protected:
    /// For subclasses: takes ownership of dd.
    explicit Structured(StructuredPrivate *dd);
    /// Reads the value from scursor to send; isCRLF says whether line ends are CRLF.
    /// True when the value was read; the cursor is left where reading stopped.
    virtual bool parse(const char *&scursor, const char *const send, bool isCRLF = false) = 0;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Structured)
};

} // namespace Generics

/// A new, empty header object of the class registered for type, owned by the
/// caller; null when the name has no class of its own (also for "").
/// The name is compared ignoring ASCII case.
QUORVEL_EXPORT Base *createHeader(const QByteArray &type);

} // namespace Headers
} // namespace Quorvel

#endif
