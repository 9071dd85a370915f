// The RFC 2822 address grammar (section 3.4), read liberally: CFWS between
// all parts, the obsolete forms of section 4.4, and a comment after an
// address taken as its display name.
//
// Every function here calls only functions below it, never itself or a
// caller, so the call depth is fixed; the loops consume at least one byte per
// pass, and a failed attempt is retried at most once from a remembered
// position, so reading stays linear in the length of the field.

#include <quorvel/headerparsing.h>
#include <quorvel/types.h>

#include "util/headerwords_p.h"
#include "util/logging_p.h"

namespace Quorvel
{
namespace HeaderParsing
{

namespace
{

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

void skipBlanks(const char *&scursor, const char *const send)
{
    while (scursor != send && isBlank(*scursor)) {
        ++scursor;
    }
}

// A display name taken from a quoted phrase or comment loses one pair of
// enclosing double quotes.
QString unquoted(const QString &name)
{
    if (name.startsWith(u'"') && name.endsWith(u'"')) {
        return name.size() >= 2 ? name.mid(1, name.size() - 2) : QString();
    }
    return name;
}

// Reads an optional comment after an address; comment stays empty when
// there is none. False only when a comment starts but cannot be read.
bool parseTrailingComment(const char *&scursor, const char *const send, QString &comment, bool isCRLF)
{
    skipBlanks(scursor, send);
    if (scursor != send && *scursor == '(') {
        ++scursor;
        return parseComment(scursor, send, comment, isCRLF, true);
    }
    return true;
}

} // namespace

bool parseDomain(const char *&scursor, const char *const send, QString &result, bool isCRLF)
{
    eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }

    if (*scursor == '[') {
        // Domain literal: quoted-pair and folding as in quoted strings. An
        // inner '[' stops parseGenericQuotedString too; it is kept as text.
        QString literal;
        ++scursor;
        while (parseGenericQuotedString(scursor, send, literal, isCRLF, '[', ']')) {
            if (scursor == send) {
                if (scursor[-1] == ']') {
                    result = literal;
                    return true;
                }
                return false;
            }
            if (scursor[-1] == '[') {
                literal += u'[';
                continue;
            }
            result = literal;
            return true;
        }
        return false;
    }

    QByteArray dotAtom;
    if (!parseDotAtom(scursor, send, dotAtom, isCRLF)) {
        return false;
    }
    // A fully qualified name may end with a dot.
    if (scursor != send && *scursor == '.') {
        dotAtom += '.';
        ++scursor;
    }
    result = QString::fromLatin1(dotAtom);
    return true;
}

bool parseObsRoute(const char *&scursor, const char *const send, QList<QString> &result, bool isCRLF, bool save)
{
    while (scursor != send) {
        eatCFWS(scursor, send, isCRLF);
        if (scursor == send) {
            return false;
        }

        if (*scursor == ',') {
            ++scursor;
            if (save) {
                result.append(QString());
            }
            continue;
        }
        if (*scursor == ':') {
            ++scursor;
            if (save) {
                result.append(QString());
            }
            return true;
        }
        if (*scursor != '@') {
            return false;
        }
        ++scursor;

        QString domain;
        if (!parseDomain(scursor, send, domain, isCRLF)) {
            return false;
        }
        if (save) {
            result.append(domain);
        }

        eatCFWS(scursor, send, isCRLF);
        if (scursor == send) {
            return false;
        }
        if (*scursor == ':') {
            ++scursor;
            return true;
        }
        if (*scursor == ',') {
            ++scursor;
        }
    }
    return false;
}

bool parseAddrSpec(const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF)
{
    if (scursor == send) {
        return false;
    }

    // The obsolete local part (RFC 2822 4.4) allows CFWS between its words;
    // it is dropped, and dots may stand anywhere.
    QString localPart;
    QString quoted;
    while (scursor != send) {
        eatCFWS(scursor, send, isCRLF);
        if (scursor == send) {
            return false;
        }

        const char ch = *scursor++;
        switch (ch) {
        case '"':
            quoted.clear();
            if (!parseGenericQuotedString(scursor, send, quoted, isCRLF, '"', '"')) {
                return false;
            }
            localPart += quoted;
            break;
        case '.':
            localPart += u'.';
            break;
        case '@': {
            QString domain;
            if (!parseDomain(scursor, send, domain, isCRLF)) {
                return false;
            }
            result.localName = localPart;
            result.domainName = domain;
            return true;
        }
        default: {
            --scursor;
            std::pair<const char *, int> atom;
            if (!parseAtom(scursor, send, atom, false)) {
                return false;
            }
            localPart += QLatin1String(atom.first, atom.second);
            break;
        }
        }
    }
    return false;
}

bool parseAngleAddr(const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF)
{
    eatCFWS(scursor, send, isCRLF);
    if (scursor == send || *scursor != '<') {
        return false;
    }
    ++scursor;

    eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }

    if (*scursor == '@' || *scursor == ',') {
        qCDebug(QUORVEL_LOG) << "Tokenizer Warning:"
                             << "obsolete source route found! ignoring.";
        QList<QString> route;
        if (!parseObsRoute(scursor, send, route, isCRLF, false)) {
            return false;
        }
        if (scursor == send) {
            return false;
        }
    }

    Types::AddrSpec addrSpec;
    if (!parseAddrSpec(scursor, send, addrSpec, isCRLF)) {
        return false;
    }

    eatCFWS(scursor, send, isCRLF);
    if (scursor == send || *scursor != '>') {
        return false;
    }
    ++scursor;

    result = addrSpec;
    return true;
}

bool parseMailbox(const char *&scursor, const char *const send, Types::Mailbox &result, bool isCRLF)
{
    eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }
    const char *const start = scursor;

    Types::AddrSpec addrSpec;
    if (parseAddrSpec(scursor, send, addrSpec, isCRLF)) {
        result.setAddress(addrSpec);
        QString comment;
        if (!parseTrailingComment(scursor, send, comment, isCRLF)) {
            return false;
        }
        result.setName(unquoted(comment));
        return true;
    }

    scursor = start;
    QString displayName;
    if (parsePhrase(scursor, send, displayName, isCRLF)) {
        eatCFWS(scursor, send, isCRLF);
        if (scursor == send) {
            return false;
        }
    } else {
        displayName.clear();
        scursor = start;
    }

    Types::AddrSpec angleAddr;
    if (!parseAngleAddr(scursor, send, angleAddr, isCRLF)) {
        return false;
    }

    if (displayName.isEmpty()) {
        if (!parseTrailingComment(scursor, send, displayName, isCRLF)) {
            return false;
        }
    }

    result.setName(unquoted(displayName));
    result.setAddress(angleAddr);
    return true;
}

bool parseGroup(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF)
{
    eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }

    QString displayName;
    if (!parsePhrase(scursor, send, displayName, isCRLF)) {
        return false;
    }

    eatCFWS(scursor, send, isCRLF);
    if (scursor == send || *scursor != ':') {
        return false;
    }
    result.groupName = stripEmbeddingControls(displayName);

    ++scursor;
    if (scursor == send) {
        return false;
    }

    while (scursor != send) {
        eatCFWS(scursor, send, isCRLF);
        if (scursor == send) {
            return false;
        }

        if (*scursor == ',') {
            ++scursor;
            continue;
        }
        if (*scursor == ';') {
            ++scursor;
            return true;
        }

        Types::Mailbox mailbox;
        if (!parseMailbox(scursor, send, mailbox, isCRLF)) {
            return false;
        }
        result.members.append(mailbox);

        eatCFWS(scursor, send, isCRLF);
        if (scursor == send) {
            return false;
        }
        if (*scursor == ';') {
            ++scursor;
            return true;
        }
        if (*scursor == ',') {
            ++scursor;
        }
    }
    return false;
}

bool parseAddress(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF)
{
    eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }
    const char *const start = scursor;

    Types::Mailbox mailbox;
    if (parseMailbox(scursor, send, mailbox, isCRLF)) {
        result.groupName = QString();
        result.members.append(mailbox);
        return true;
    }

    scursor = start;
    Types::Address group;
    if (!parseGroup(scursor, send, group, isCRLF)) {
        return false;
    }
    result.groupName = group.groupName;
    result.members = group.members;
    return true;
}

bool parseAddressList(const char *&scursor, const char *const send, QList<Types::Address> &result, bool isCRLF)
{
    while (scursor != send) {
        // Empty list elements and stray semicolons are skipped.
        while (scursor != send) {
            eatCFWS(scursor, send, isCRLF);
            if (scursor != send && (*scursor == ',' || *scursor == ';')) {
                ++scursor;
                continue;
            }
            break;
        }
        if (scursor == send) {
            return true;
        }

        Types::Address address;
        if (!parseAddress(scursor, send, address, isCRLF)) {
            return false;
        }
        result.append(address);

        eatCFWS(scursor, send, isCRLF);
        if (scursor == send) {
            return true;
        }
        // A missing comma between two addresses is tolerated.
        if (*scursor == ',') {
            ++scursor;
        }
    }
    return true;
}

} // namespace HeaderParsing
} // namespace Quorvel
