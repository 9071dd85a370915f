// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_PARAMETRIZEDHEADER_H
#define QUORVEL_PARAMETRIZEDHEADER_H

// This file contains Generics::Parametrized, a value followed by an RFC 2045
// parameter list with RFC 2231 continuations, the family under
// Content-Type and Content-Disposition.

#include <quorvel/quorvel_export.h>
#include <quorvel/headerbase.h>

#include <QByteArray>
#include <QString>

namespace Quorvel
{
namespace Headers
{

namespace Generics
{

class ParametrizedPrivate;

/// A value that is, or ends with, a list of parameters. Names are held in
/// lower case and written in name order.
class QUORVEL_EXPORT Parametrized : public Structured
{
public:
    /// A header without parameters.
    Parametrized();
    ~Parametrized() override;

    /// The parameters joined by "; ": a US-ASCII value without line ends as
    /// name="value" (quoted, backslash escapes), any other as an RFC 2231
    /// extended value name*=charset''%XX in the header's charset; with no
    /// charset stored, the bytes are UTF-8 and no charset name is written.
    /// Empty (no field name either) when there are no parameters.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops every parameter.
    void clear() override;
    /// True when there are no parameters.
    bool isEmpty() const override;

    /// The value under the lower-cased name; null when there is none.
    QString parameter(const QString &key) const;
    /// Whether there is a value under the lower-cased name.
    bool hasParameter(const QString &key) const;
    /// Stores value under the lower-cased name, replacing an old one; an empty
    /// value is kept and written as "".
    void setParameter(const QString &key, const QString &value);
    /// Whether values that need an encoded form (text that is not US-ASCII,
    /// control characters) are written as RFC 2047 encoded words inside a
    /// quoted string (name="=?UTF-8?B?...?="), as older mail
    /// programs read file names, rather than in the RFC 2231 form
    /// (name*=UTF-8''...) that the standard asks for. Off by default; reading
    /// takes both forms.
    bool writesEncodedWordValues() const;
    /// See writesEncodedWordValues().
    void setWritesEncodedWordValues(bool encodedWords);

protected:
    /// For subclasses: takes ownership of dd.
    explicit Parametrized(ParametrizedPrivate *dd);
    /// Reads a parameter list, replacing the old parameters; the charset of
    /// the last extended or encoded value (as spelled; none when there was no
    /// such value) becomes the header's charset. An entry that is not a
    /// parameter (a name that is no token, or one without '=') is dropped,
    /// the parameters around it are kept, and the result is false.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Parametrized)
};

} // namespace Generics

} // namespace Headers
} // namespace Quorvel

#endif
