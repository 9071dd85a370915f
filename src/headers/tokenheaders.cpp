// SPDX-License-Identifier: LGPL-2.1-or-later

// Token, phrase-list and dot-atom headers: single words and lists of phrases.

#include "headers/tokenheaders_p.h"
#include "parsing/scanner_p.h"

#include "diagnostics/parsecontext_p.h"
#include "util/headerwords_p.h"

#include <quorvel/headerparsing.h>

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

Token::Token()
    : Structured(new TokenPrivate)
{
}

Token::Token(TokenPrivate *dd)
    : Structured(dd)
{
}

Token::~Token() = default;

QByteArray Token::as7BitString(bool withFieldName) const
{
    Q_D(const Token);
    if (d->token.isEmpty()) {
        return {};
    }
    if (withFieldName) {
        return typeIntro() + d->token;
    }
    return d->token;
}

void Token::clear()
{
    Q_D(Token);
    d->token = QByteArray();
}

bool Token::isEmpty() const
{
    Q_D(const Token);
    return d->token.isEmpty();
}

QByteArray Token::token() const
{
    Q_D(const Token);
    return d->token;
}

void Token::setToken(const QByteArray &token)
{
    Q_D(Token);
    d->token = token;
}

bool Token::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(Token);
    // A failed read leaves the header empty.
    clear();
    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }
    QByteArray token;
    if (!HeaderParsing::parseToken(scursor, send, token, {})) {
        return false;
    }
    d->token = token;

    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    if (scursor != send) {
        tokenizerWarning(DiagnosticCode::MalformedField, scursor, QByteArrayView(type()),
            "trailing garbage after token in header allowing only a single token!", Qt::endl);
    }
    return true;
}

PhraseList::PhraseList()
    : Structured(new PhraseListPrivate)
{
}

PhraseList::~PhraseList() = default;

QByteArray PhraseList::as7BitString(bool withFieldName) const
{
    Q_D(const PhraseList);
    if (isEmpty()) {
        return {};
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    // A phrase is written as a display name is: as it stands where it reads
    // back so, quoted where it holds specials (a comma would split it, a
    // colon end the list), encoded where it needs encoding.
    for (qsizetype i = 0; i < d->phraseList.size(); ++i) {
        if (i != 0) {
            result += ", ";
        }
        result += encodeDisplayName(d->phraseList.at(i), d->encCS);
    }
    return result;
}

QString PhraseList::asUnicodeString() const
{
    Q_D(const PhraseList);
    return d->phraseList.join(QLatin1String(", "));
}

void PhraseList::clear()
{
    Q_D(PhraseList);
    d->phraseList.clear();
}

bool PhraseList::isEmpty() const
{
    Q_D(const PhraseList);
    return d->phraseList.isEmpty();
}

QStringList PhraseList::phrases() const
{
    Q_D(const PhraseList);
    return d->phraseList;
}

bool PhraseList::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(PhraseList);
    d->phraseList.clear();

    // One state for the whole value: each "=?a?b?c" that never closes would
    // otherwise rescan the rest of the list.
    HeaderParsing::ScanState state;
    while (true) {
        // Empty elements (",,", a leading or trailing comma) are skipped.
        HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return true;
        }
        if (*scursor == ',') {
            ++scursor;
            continue;
        }

        QString phrase;
        if (!HeaderParsing::parsePhrase(scursor, send, phrase, isCRLF, state)) {
            return false;
        }
        d->phraseList.append(phrase);

        HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return true;
        }
        // Anything but a comma here makes the next phrase fail to read.
        if (*scursor == ',') {
            ++scursor;
        }
    }
}

DotAtom::DotAtom()
    : Structured(new DotAtomPrivate)
{
}

DotAtom::~DotAtom() = default;

QByteArray DotAtom::as7BitString(bool withFieldName) const
{
    Q_D(const DotAtom);
    if (d->dotAtom.isEmpty()) {
        return {};
    }
    if (withFieldName) {
        return typeIntro() + d->dotAtom;
    }
    return d->dotAtom;
}

QString DotAtom::asUnicodeString() const
{
    Q_D(const DotAtom);
    return QString::fromLatin1(d->dotAtom);
}

void DotAtom::clear()
{
    Q_D(DotAtom);
    d->dotAtom.clear();
}

bool DotAtom::isEmpty() const
{
    Q_D(const DotAtom);
    return d->dotAtom.isEmpty();
}

bool DotAtom::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(DotAtom);
    // Unlike Token, a rejected value keeps the old one.
    QByteArray dotAtom;
    if (!HeaderParsing::parseDotAtom(scursor, send, dotAtom, isCRLF)) {
        return false;
    }
    d->dotAtom = dotAtom;

    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    if (scursor != send) {
        tokenizerWarning(DiagnosticCode::MalformedField, scursor, QByteArrayView(type()),
            "trailing garbage after dot-atom in header allowing only a single dot-atom!", Qt::endl);
    }
    return true;
}

} // namespace Generics

Keywords::Keywords() = default;
Keywords::~Keywords() = default;

MIMEVersion::MIMEVersion() = default;
MIMEVersion::~MIMEVersion() = default;

} // namespace Headers
} // namespace Quorvel
