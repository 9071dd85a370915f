// The RFC 2822 address grammar (section 3.4), read liberally: CFWS between
// all parts, the obsolete forms of section 4.4, and a comment after an
// address taken as its display name.
//
// Every function here calls only functions below it, never itself or a
// caller, so the call depth is fixed; the loops consume at least one byte per
// pass, and a failed attempt is retried at most once from a remembered
// position, so reading stays linear in the length of the field. For that the
// public functions start one ScanState and every function hands it down: the
// end of an encoded word that never closes, "(=?a?b?c) a@b, ...", is then
// searched for once per field rather than once per address.

#include "parsing/address_p.h"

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
bool parseTrailingComment(const char *&scursor, const char *const send, QString &comment, bool isCRLF, ScanState &state)
{
    skipBlanks(scursor, send);
    if (scursor != send && *scursor == '(') {
        ++scursor;
        return parseComment(scursor, send, comment, isCRLF, true, state);
    }
    return true;
}

} // namespace

bool parseDomain(const char *&scursor, const char *const send, QString &result, bool isCRLF, ScanState &state)
{
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }

    if (*scursor == '[') {
        // Domain literal: quoted-pair and folding as in quoted strings. An
        // inner '[' stops parseGenericQuotedString too; it is kept as text.
        QString literal;
        ++scursor;
        while (parseGenericQuotedString(scursor, send, literal, isCRLF, '[', ']', state)) {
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
    if (!parseDotAtom(scursor, send, dotAtom, isCRLF, state)) {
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

bool parseObsRoute(
    const char *&scursor, const char *const send, QList<QString> &result, bool isCRLF, bool save, ScanState &state)
{
    while (scursor != send) {
        eatCFWS(scursor, send, isCRLF, state);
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
        if (!parseDomain(scursor, send, domain, isCRLF, state)) {
            return false;
        }
        if (save) {
            result.append(domain);
        }

        eatCFWS(scursor, send, isCRLF, state);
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

bool parseAddrSpec(const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF, ScanState &state)
{
    if (scursor == send) {
        return false;
    }

    // The obsolete local part (RFC 2822 4.4) allows CFWS between its words;
    // it is dropped, and dots may stand anywhere.
    QString localPart;
    QString quoted;
    while (scursor != send) {
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return false;
        }

        const char ch = *scursor++;
        switch (ch) {
        case '"':
            quoted.clear();
            if (!parseGenericQuotedString(scursor, send, quoted, isCRLF, '"', '"', state)) {
                return false;
            }
            localPart += quoted;
            break;
        case '.':
            localPart += u'.';
            break;
        case '@': {
            QString domain;
            if (!parseDomain(scursor, send, domain, isCRLF, state)) {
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

bool parseAngleAddr(
    const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF, ScanState &state)
{
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send || *scursor != '<') {
        return false;
    }
    ++scursor;

    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }

    if (*scursor == '@' || *scursor == ',') {
        qCDebug(QUORVEL_LOG) << "Tokenizer Warning:"
                             << "obsolete source route found! ignoring.";
        QList<QString> route;
        if (!parseObsRoute(scursor, send, route, isCRLF, false, state)) {
            return false;
        }
        if (scursor == send) {
            return false;
        }
    }

    Types::AddrSpec addrSpec;
    if (!parseAddrSpec(scursor, send, addrSpec, isCRLF, state)) {
        return false;
    }

    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send || *scursor != '>') {
        return false;
    }
    ++scursor;

    result = addrSpec;
    return true;
}

bool parseMailbox(const char *&scursor, const char *const send, Types::Mailbox &result, bool isCRLF, ScanState &state)
{
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }
    const char *const start = scursor;

    Types::AddrSpec addrSpec;
    if (parseAddrSpec(scursor, send, addrSpec, isCRLF, state)) {
        result.setAddress(addrSpec);
        QString comment;
        if (!parseTrailingComment(scursor, send, comment, isCRLF, state)) {
            return false;
        }
        result.setName(unquoted(comment));
        return true;
    }

    scursor = start;
    QString displayName;
    if (parsePhrase(scursor, send, displayName, isCRLF, state)) {
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return false;
        }
    } else {
        displayName.clear();
        scursor = start;
    }

    Types::AddrSpec angleAddr;
    if (!parseAngleAddr(scursor, send, angleAddr, isCRLF, state)) {
        return false;
    }

    if (displayName.isEmpty()) {
        if (!parseTrailingComment(scursor, send, displayName, isCRLF, state)) {
            return false;
        }
    }

    result.setName(unquoted(displayName));
    result.setAddress(angleAddr);
    return true;
}

bool parseGroup(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF, ScanState &state)
{
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }

    QString displayName;
    if (!parsePhrase(scursor, send, displayName, isCRLF, state)) {
        return false;
    }

    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send || *scursor != ':') {
        return false;
    }
    result.groupName = stripEmbeddingControls(displayName);

    ++scursor;
    if (scursor == send) {
        return false;
    }

    while (scursor != send) {
        eatCFWS(scursor, send, isCRLF, state);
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
        if (!parseMailbox(scursor, send, mailbox, isCRLF, state)) {
            return false;
        }
        result.members.append(mailbox);

        eatCFWS(scursor, send, isCRLF, state);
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

bool parseAddress(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF, ScanState &state)
{
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }
    const char *const start = scursor;

    Types::Mailbox mailbox;
    if (parseMailbox(scursor, send, mailbox, isCRLF, state)) {
        result.groupName = QString();
        result.members.append(mailbox);
        return true;
    }

    scursor = start;
    Types::Address group;
    if (!parseGroup(scursor, send, group, isCRLF, state)) {
        return false;
    }
    result.groupName = group.groupName;
    result.members = group.members;
    return true;
}

bool parseAddressList(
    const char *&scursor, const char *const send, QList<Types::Address> &result, bool isCRLF, ScanState &state)
{
    while (scursor != send) {
        // Empty list elements and stray semicolons are skipped.
        while (scursor != send) {
            eatCFWS(scursor, send, isCRLF, state);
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
        if (!parseAddress(scursor, send, address, isCRLF, state)) {
            return false;
        }
        result.append(address);

        eatCFWS(scursor, send, isCRLF, state);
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

bool parseDomain(const char *&scursor, const char *const send, QString &result, bool isCRLF)
{
    ScanState state;
    return parseDomain(scursor, send, result, isCRLF, state);
}

bool parseObsRoute(const char *&scursor, const char *const send, QList<QString> &result, bool isCRLF, bool save)
{
    ScanState state;
    return parseObsRoute(scursor, send, result, isCRLF, save, state);
}

bool parseAddrSpec(const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF)
{
    ScanState state;
    return parseAddrSpec(scursor, send, result, isCRLF, state);
}

bool parseAngleAddr(const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF)
{
    ScanState state;
    return parseAngleAddr(scursor, send, result, isCRLF, state);
}

bool parseMailbox(const char *&scursor, const char *const send, Types::Mailbox &result, bool isCRLF)
{
    ScanState state;
    return parseMailbox(scursor, send, result, isCRLF, state);
}

bool parseGroup(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF)
{
    ScanState state;
    return parseGroup(scursor, send, result, isCRLF, state);
}

bool parseAddress(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF)
{
    ScanState state;
    return parseAddress(scursor, send, result, isCRLF, state);
}

bool parseAddressList(const char *&scursor, const char *const send, QList<Types::Address> &result, bool isCRLF)
{
    ScanState state;
    return parseAddressList(scursor, send, result, isCRLF, state);
}

} // namespace HeaderParsing
} // namespace Quorvel
