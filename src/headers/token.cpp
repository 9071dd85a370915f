// Token, phrase-list and dot-atom headers: single words and lists of phrases.

#include "headers/token_p.h"
#include "parsing/scanner_p.h"

#include "util/headerwords_p.h"
#include "util/logging_p.h"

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

bool Token::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(Token);
    // A failed read leaves the header empty.
    clear();
    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor == end) {
        return false;
    }
    QByteArray token;
    if (!HeaderParsing::parseToken(cursor, end, token, {})) {
        return false;
    }
    d->token = token;

    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor != end) {
        qCDebug(QUORVEL_LOG) << "Tokenizer Warning:"
                             << "trailing garbage after token in header allowing only a single token!" << Qt::endl;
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

bool PhraseList::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(PhraseList);
    d->phraseList.clear();

    // One state for the whole value: each "=?a?b?c" that never closes would
    // otherwise rescan the rest of the list.
    HeaderParsing::ScanState state;
    while (true) {
        // Empty elements (",,", a leading or trailing comma) are skipped.
        HeaderParsing::eatCFWS(cursor, end, crlf, state);
        if (cursor == end) {
            return true;
        }
        if (*cursor == ',') {
            ++cursor;
            continue;
        }

        QString phrase;
        if (!HeaderParsing::parsePhrase(cursor, end, phrase, crlf, state)) {
            return false;
        }
        d->phraseList.append(phrase);

        HeaderParsing::eatCFWS(cursor, end, crlf, state);
        if (cursor == end) {
            return true;
        }
        // Anything but a comma here makes the next phrase fail to read.
        if (*cursor == ',') {
            ++cursor;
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

bool DotAtom::parse(const char *&cursor, const char *const end, bool crlf)
{
    Q_D(DotAtom);
    // Unlike Token, a rejected value keeps the old one.
    QByteArray dotAtom;
    if (!HeaderParsing::parseDotAtom(cursor, end, dotAtom, crlf)) {
        return false;
    }
    d->dotAtom = dotAtom;

    HeaderParsing::eatCFWS(cursor, end, crlf);
    if (cursor != end) {
        qCDebug(QUORVEL_LOG) << "Tokenizer Warning:"
                             << "trailing garbage after dot-atom in header allowing only a single dot-atom!"
                             << Qt::endl;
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
