// SPDX-License-Identifier: LGPL-2.1-or-later

// The identifier headers: Message-ID, Supersedes, Content-ID, In-Reply-To and
// References. Identifiers are msg-ids (RFC 2822 3.6.4) held as addr-specs.

#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>

#include "diagnostics/parsecontext_p.h"
#include "headers/identheaders_p.h"
#include "parsing/address_p.h"
#include "util/uniquetoken_p.h"

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

namespace
{

// Reads a list of identifiers separated by commas, blanks or comments:
// References separates them by white space alone, and empty elements
// (",,") are skipped. readOne reads the identifier at the cursor, which
// stands on neither CFWS nor a comma, and gives false when it cannot.
template<typename ReadOne>
bool readIdentifierList(
    const char *&scursor, const char *const send, bool isCRLF, HeaderParsing::ScanState &state, ReadOne readOne)
{
    while (scursor != send) {
        HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return true;
        }
        if (*scursor == ',') {
            ++scursor;
            continue;
        }
        if (!readOne()) {
            return false;
        }
    }
    return true;
}

// What mailers write for a msg-id at the cursor, which stands on its '<':
// an identifier without a domain ("<20030701105237.1234>") and one that the
// end of the field cuts off before its '>'.
bool readLooseMsgId(const char *&scursor, const char *const send, bool isCRLF, HeaderParsing::ScanState &state,
    Types::AddrSpec &msgId)
{
    ++scursor;
    HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
    const char *const specStart = scursor;
    Types::AddrSpec spec;
    if (!HeaderParsing::parseAddrSpec(scursor, send, spec, isCRLF, state) || spec.localName.isEmpty()) {
        scursor = specStart;
        spec = Types::AddrSpec();
        if (!HeaderParsing::parseLocalPart(scursor, send, spec.localName, isCRLF, state)) {
            return false;
        }
    }
    HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
    if (scursor != send) {
        if (*scursor != '>') {
            return false;
        }
        ++scursor;
    }
    msgId = spec;
    return true;
}

bool endsWord(char ch)
{
    switch (ch) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '<':
    case '"':
    case '(':
    case ',':
        return true;
    default:
        return false;
    }
}

// Steps over one word that is no msg-id: a quoted string, or the bytes up
// to the next blank, bracket, quote, comment or comma; at least one byte.
void skipWord(const char *&scursor, const char *const send, bool isCRLF, HeaderParsing::ScanState &state)
{
    if (*scursor == '"') {
        ++scursor;
        QString scratch;
        if (!HeaderParsing::parseGenericQuotedString(scursor, send, scratch, isCRLF, '"', '"', state)) {
            scursor = send;
        }
        return;
    }
    ++scursor;
    while (scursor != send && !endsWord(*scursor)) {
        ++scursor;
    }
}

// The text of a msg-id between its angle brackets, empty when nothing of it
// can be written (a local part of control characters alone). Text above
// ASCII goes out as UTF-8 (RFC 6532 3.2), which reads back as written; an
// empty local part is written quoted, as "<@domain>" would be read as the
// start of a route.
QByteArray msgIdText(const Types::AddrSpec &addr)
{
    if (addr.isEmpty()) {
        return QByteArray();
    }
    QByteArray text = addr.asString().toUtf8();
    if (text.startsWith('@')) {
        text.prepend("\"\"");
    }
    return text;
}

} // namespace

//-----<Ident>---------------------------------------------------------------

Ident::Ident()
    : Address(new IdentPrivate)
{
}

Ident::Ident(IdentPrivate *dd)
    : Address(dd)
{
}

Ident::~Ident() = default;

QByteArray Ident::as7BitString(bool withFieldName) const
{
    Q_D(const Ident);
    QByteArray ids;
    for (const Types::AddrSpec &addr : d->msgIdList) {
        const QByteArray text = msgIdText(addr);
        if (!text.isEmpty()) {
            ids += '<';
            ids += text;
            ids += "> ";
        }
    }
    if (ids.isEmpty()) {
        return QByteArray();
    }
    ids.chop(1);
    return withFieldName ? typeIntro() + ids : ids;
}

void Ident::clear()
{
    Q_D(Ident);
    d->msgIdList.clear();
    d->cachedIdentifier.clear();
}

bool Ident::isEmpty() const
{
    Q_D(const Ident);
    // An identifier of which nothing can be written does not count: a field
    // written as "<>" or as nothing would be gone when read again.
    for (const Types::AddrSpec &addr : d->msgIdList) {
        if (!msgIdText(addr).isEmpty()) {
            return false;
        }
    }
    return true;
}

void Ident::fromIdent(const Ident *other)
{
    Q_D(Ident);
    d->encCS = other->d_func()->encCS;
    d->msgIdList = other->d_func()->msgIdList;
    d->cachedIdentifier = other->d_func()->cachedIdentifier;
}

QList<QByteArray> Ident::identifiers() const
{
    Q_D(const Ident);
    QList<QByteArray> rv;
    rv.reserve(d->msgIdList.size());
    for (const Types::AddrSpec &addr : d->msgIdList) {
        if (!addr.isEmpty()) {
            const QString text = addr.asString();
            if (!text.isEmpty()) {
                rv.append(text.toLatin1());
            }
        }
    }
    return rv;
}

void Ident::appendIdentifier(const QByteArray &id)
{
    Q_D(Ident);
    QByteArray tmp = id;
    if (!tmp.startsWith('<')) {
        tmp.prepend('<');
    }
    if (!tmp.endsWith('>')) {
        tmp.append('>');
    }
    const char *cursor = tmp.constData();
    Types::AddrSpec msgId;
    if (HeaderParsing::parseAngleAddr(cursor, cursor + tmp.size(), msgId)) {
        d->msgIdList.append(msgId);
    } else {
        invalidValueWarning(DiagnosticCode::InvalidMessageId, nullptr, id, "Unable to parse address spec!");
    }
}

bool Ident::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(Ident);
    d->msgIdList.clear();
    d->cachedIdentifier.clear();

    // One state for the whole value keeps a References of many
    // "(=?a?b?c) <a@b>" linear.
    HeaderParsing::ScanState state;
    if (!d->readsLooseForms) {
        return readIdentifierList(scursor, send, isCRLF, state, [&]() {
            Types::AddrSpec msgId;
            if (!HeaderParsing::parseAngleAddr(scursor, send, msgId, isCRLF, state)) {
                return false;
            }
            d->msgIdList.append(msgId);
            return true;
        });
    }

    // The obsolete In-Reply-To and References (RFC 5322 4.5.4) hold words
    // between their msg-ids, "Your message of \"1 Jul 2003\" <a@b>", and
    // mailers write words and broken identifiers there and in a Message-ID:
    // what is no identifier is stepped over, and the rest still read. The
    // field still counts as malformed, from where strict reading first
    // failed. A '<' that starts nothing readable is stepped over alone, so
    // every attempt starts further on.
    const char *firstBad = nullptr;
    readIdentifierList(scursor, send, isCRLF, state, [&]() {
        const char *const start = scursor;
        const char *failedAt = start;
        if (*scursor == '<') {
            Types::AddrSpec msgId;
            if (HeaderParsing::parseAngleAddr(scursor, send, msgId, isCRLF, state)) {
                d->msgIdList.append(msgId);
                return true;
            }
            failedAt = scursor;
            scursor = start;
            msgId = Types::AddrSpec();
            if (readLooseMsgId(scursor, send, isCRLF, state, msgId)) {
                d->msgIdList.append(msgId);
            } else {
                scursor = start + 1;
            }
        } else {
            skipWord(scursor, send, isCRLF, state);
        }
        if (!firstBad) {
            firstBad = failedAt;
        }
        return true;
    });
    if (firstBad) {
        scursor = firstBad;
        return false;
    }
    return true;
}

//-----<SingleIdent>---------------------------------------------------------

SingleIdent::SingleIdent()
    : Ident(new SingleIdentPrivate)
{
}

SingleIdent::SingleIdent(SingleIdentPrivate *dd)
    : Ident(dd)
{
}

SingleIdent::~SingleIdent() = default;

QByteArray SingleIdent::identifier() const
{
    Q_D(const SingleIdent);
    if (d->msgIdList.isEmpty()) {
        return QByteArray();
    }
    if (d->cachedIdentifier.isEmpty()) {
        const Types::AddrSpec &addr = d->msgIdList.first();
        if (!addr.isEmpty()) {
            const QString text = addr.asString();
            if (!text.isEmpty()) {
                d->cachedIdentifier = text.toLatin1();
            }
        }
    }
    return d->cachedIdentifier;
}

void SingleIdent::setIdentifier(const QByteArray &id)
{
    Q_D(SingleIdent);
    d->msgIdList.clear();
    d->cachedIdentifier.clear();
    appendIdentifier(id);
}

bool SingleIdent::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    if (!Ident::parse(scursor, send, isCRLF)) {
        return false;
    }
    Q_D(SingleIdent);
    if (d->msgIdList.size() > 1) {
        tokenizerWarning(DiagnosticCode::InvalidMessageId, nullptr, QByteArrayView(type()),
            "more than one msg-id in header ", "allowing only a single one!", Qt::endl);
    }
    return true;
}

} // namespace Generics

//-----<MessageID>-----------------------------------------------------------

MessageID::MessageID() = default;
MessageID::~MessageID() = default;

void MessageID::generate(const QByteArray &fqdn)
{
    setIdentifier('<' + uniqueToken() + '@' + fqdn + '>');
}

//-----<Supersedes>----------------------------------------------------------

Supersedes::Supersedes() = default;
Supersedes::~Supersedes() = default;

//-----<ContentID>-----------------------------------------------------------

ContentID::ContentID()
    : Generics::SingleIdent(new ContentIDPrivate)
{
}

ContentID::ContentID(ContentIDPrivate *dd)
    : Generics::SingleIdent(dd)
{
}

ContentID::~ContentID() = default;

bool ContentID::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    const char *const start = scursor;
    if (Generics::SingleIdent::parse(scursor, send, isCRLF)) {
        return true;
    }

    // Some mailers write a Content-ID without an at sign: "<" local-part ">".
    Q_D(ContentID);
    scursor = start;
    d->msgIdList.clear();
    d->cachedIdentifier.clear();

    HeaderParsing::ScanState state;
    return Generics::readIdentifierList(scursor, send, isCRLF, state, [&]() {
        if (*scursor != '<') {
            return false;
        }
        ++scursor;
        HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return false;
        }

        // A local part that is no atom is written back quoted, so quoted
        // strings are read too.
        QString localPart;
        if (!HeaderParsing::parseLocalPart(scursor, send, localPart, isCRLF, state)) {
            return false;
        }
        HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send || *scursor != '>') {
            return false;
        }
        ++scursor;

        Types::AddrSpec msgId;
        msgId.localName = localPart;
        d->msgIdList.append(msgId);
        return true;
    });
}

//-----<InReplyTo>-----------------------------------------------------------

InReplyTo::InReplyTo() = default;
InReplyTo::~InReplyTo() = default;

//-----<References>----------------------------------------------------------

References::References() = default;
References::~References() = default;

} // namespace Headers
} // namespace Quorvel
