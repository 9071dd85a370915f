// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TOKENHEADERS_H
#define QUORVEL_TOKENHEADERS_H

// This file contains the word families Generics::Token, Generics::PhraseList
// and Generics::DotAtom, and the fields built directly on the latter two,
// Keywords and MIME-Version.

#include <quorvel/quorvel_export.h>
#include <quorvel/headerbase.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Quorvel
{
namespace Headers
{

namespace Generics
{

class TokenPrivate;

/// One RFC 2045 token, kept as read.
class QUORVEL_EXPORT Token : public Structured
{
public:
    /// A header without a token.
    Token();
    ~Token() override;

    /// The token, after "Name: " when withFieldName is true; empty (no field
    /// name either) when there is no token.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops the token.
    void clear() override;
    /// True when there is no token.
    bool isEmpty() const override;

    /// The token as read or set; null when there is none.
    QByteArray token() const;
    /// Stores token unchanged, without any check.
    void setToken(const QByteArray &token);

protected:
    /// For subclasses: takes ownership of dd.
    explicit Token(TokenPrivate *dd);
    /// Reads one token between blanks and comments; anything after it is
    /// ignored (with a debug message). A value without a token leaves the
    /// header empty.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(Token)
};

class PhraseListPrivate;

/// A comma-separated list of phrases, held decoded.
class QUORVEL_EXPORT PhraseList : public Structured
{
public:
    /// An empty list.
    PhraseList();
    ~PhraseList() override;

    /// The phrases joined by ", ", each written unquoted with encoded words
    /// where needed, so a phrase holding a comma reads back as two. Empty (no
    /// field name either) when there are none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// The phrases joined by ", ".
    QString asUnicodeString() const override;
    /// Drops every phrase.
    void clear() override;
    /// True when there is no phrase.
    bool isEmpty() const override;

    /// The decoded phrases in field order (a shared copy).
    QStringList phrases() const;

protected:
    /// Reads the phrases, replacing the old ones; empty elements are skipped.
    /// On a bad element it fails and keeps the phrases read before it.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(PhraseList)
};

class DotAtomPrivate;

/// One dot-atom, set by from7BitString or fromUnicodeString.
class QUORVEL_EXPORT DotAtom : public Structured
{
public:
    /// A header without a value.
    DotAtom();
    ~DotAtom() override;

    /// The dot-atom; empty (no field name either) when there is none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// The dot-atom as Latin-1 text.
    QString asUnicodeString() const override;
    /// Drops the dot-atom.
    void clear() override;
    /// True when there is no dot-atom.
    bool isEmpty() const override;

protected:
    /// Reads one dot-atom after blanks and comments; anything after it is
    /// ignored (with a debug message). A value that is no dot-atom keeps the
    /// old one.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    QUORVEL_DECLARE_HEADER_PRIVATE(DotAtom)
};

} // namespace Generics

/// The Keywords field: a comma-separated list of phrases.
class QUORVEL_EXPORT Keywords : public Generics::PhraseList
{
    QUORVEL_HEADER_TYPE("Keywords")
public:
    /// An empty field.
    Keywords();
    ~Keywords() override;
};

/// The MIME-Version field, a dot-atom such as "1.0"; Message::assembleHeaders()
/// always sets "1.0".
class QUORVEL_EXPORT MIMEVersion : public Generics::DotAtom
{
    QUORVEL_HEADER_TYPE("MIME-Version")
public:
    /// An empty field.
    MIMEVersion();
    ~MIMEVersion() override;
};

} // namespace Headers
} // namespace Quorvel

#endif
