// SPDX-License-Identifier: LGPL-2.1-or-later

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
#include "diagnostics/parsecontext_p.h"

#include <quorvel/headerparsing.h>
#include <quorvel/types.h>

#include <QVarLengthArray>

#include <utility>

#include "codecs/varnel_p.h"
#include "util/headerwords_p.h"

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

// Where a comma-separated list stands after one of its entries.
enum class AfterEntry { End, Closed, More };

// Steps over the CFWS after an entry of a list that closer ends, and over
// the closer (Closed) or a comma (More; More too when neither follows, for
// the next entry to read or fail on); End when the input ends first.
AfterEntry stepAfterEntry(const char *&scursor, const char *const send, char closer, bool isCRLF, ScanState &state)
{
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return AfterEntry::End;
    }
    if (*scursor == closer) {
        ++scursor;
        return AfterEntry::Closed;
    }
    if (*scursor == ',') {
        ++scursor;
    }
    return AfterEntry::More;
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
        // An empty literal ("a@[]") names no domain: the address would be
        // written as its local part alone, which reads back as another.
        while (parseGenericQuotedString(scursor, send, literal, isCRLF, '[', ']', state)) {
            if (scursor == send) {
                if (scursor[-1] == ']' && !literal.isEmpty()) {
                    result = literal;
                    return true;
                }
                return false;
            }
            if (scursor[-1] == '[') {
                literal += u'[';
                continue;
            }
            if (literal.isEmpty()) {
                return false;
            }
            result = literal;
            return true;
        }
        return false;
    }

    // obs-domain (RFC 5322 4.4): CFWS may stand around the dots, as in
    // "jdoe@test   . example"; it is dropped. CFWS after the last atom is not
    // consumed.
    std::pair<const char *, int> atom;
    if (!parseAtom(scursor, send, atom, false)) {
        return false;
    }
    // Nearly every domain stands in the input as it is read, without CFWS:
    // it is read from there. Only one with blanks or comments around its
    // dots is put together in a buffer of its own.
    const char *const domainStart = atom.first;
    const char *domainEnd = atom.first + atom.second;
    QByteArray joined;
    const auto append = [&](const char *from, qsizetype length) {
        if (joined.isNull() && from == domainEnd) {
            domainEnd += length;
            return;
        }
        if (joined.isNull()) {
            joined = QByteArray(domainStart, domainEnd - domainStart);
        }
        joined.append(from, length);
    };
    while (scursor != send) {
        const char *const afterAtom = scursor;
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send || *scursor != '.') {
            scursor = afterAtom;
            break;
        }
        const char *const dot = scursor;
        ++scursor;
        const char *const afterDot = scursor;
        eatCFWS(scursor, send, isCRLF, state);
        if (!parseAtom(scursor, send, atom, false)) {
            // A fully qualified name may end with a dot.
            append(dot, 1);
            scursor = afterDot;
            break;
        }
        append(dot, 1);
        append(atom.first, atom.second);
    }
    // RFC 6532: an international domain may arrive in UTF-8 rather than in
    // its ASCII form.
    result = decodeRawText(joined.isNull() ? QByteArrayView(domainStart, domainEnd - domainStart) : QByteArrayView(joined));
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

        switch (stepAfterEntry(scursor, send, ':', isCRLF, state)) {
        case AfterEntry::End:
            return false;
        case AfterEntry::Closed:
            return true;
        case AfterEntry::More:
            break;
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
    // ASCII atoms and dots that follow each other in the input without CFWS
    // (all of "first.last") are taken as one run of bytes, read into the
    // local part at once; Latin-1 reads ASCII as each of its pieces would be
    // read alone.
    const char *runStart = nullptr;
    const char *runEnd = nullptr;
    const auto flushRun = [&]() {
        if (runStart != runEnd) {
            localPart += QLatin1String(runStart, runEnd - runStart);
        }
        runStart = runEnd = nullptr;
    };
    const auto extendRun = [&](const char *from, qsizetype length) {
        if (from != runEnd) {
            flushRun();
            runStart = from;
        }
        runEnd = from + length;
    };
    while (scursor != send) {
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return false;
        }

        const char ch = *scursor++;
        switch (ch) {
        case '"':
            flushRun();
            quoted.clear();
            if (!parseGenericQuotedString(scursor, send, quoted, isCRLF, '"', '"', state)) {
                return false;
            }
            localPart += quoted;
            break;
        case '.':
            extendRun(scursor - 1, 1);
            break;
        case '@': {
            flushRun();
            QString domain;
            if (!parseDomain(scursor, send, domain, isCRLF, state)) {
                return false;
            }
            result.localName = std::move(localPart);
            result.domainName = std::move(domain);
            return true;
        }
        default: {
            --scursor;
            std::pair<const char *, int> atom;
            if (!parseAtom(scursor, send, atom, false)) {
                return false;
            }
            const QByteArrayView text(atom.first, atom.second);
            if (Varnel::hasEightBit(text)) {
                flushRun();
                localPart += decodeRawText(text);
            } else {
                extendRun(atom.first, atom.second);
            }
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
        tokenizerWarning(DiagnosticCode::InvalidAddress, scursor, {}, "obsolete source route found! ignoring.");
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

    result = std::move(addrSpec);
    return true;
}

bool parseMailbox(const char *&scursor, const char *const send, Types::Mailbox &result, bool isCRLF, ScanState &state)
{
    eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }
    const char *const start = scursor;

    // "@domain" alone is no mailbox but the start of a source route that
    // lost its angle brackets ("@develop:sblab!att!nsb").
    Types::AddrSpec addrSpec;
    if (parseAddrSpec(scursor, send, addrSpec, isCRLF, state) && !addrSpec.localName.isEmpty()) {
        // An unquoted display name that itself reads as an addr-spec:
        // "jang.abcdef@xyzlinu <jang.abcdef@xyzlinux12345678.it>" is one
        // mailbox with that name, not two.
        const char *const afterSpec = scursor;
        skipBlanks(scursor, send);
        if (scursor != send && *scursor == '<') {
            Types::AddrSpec angleAddr;
            if (parseAngleAddr(scursor, send, angleAddr, isCRLF, state)) {
                result.setName(unquoted(decodeRawText(QByteArrayView(start, afterSpec - start))));
                result.setAddress(angleAddr);
                return true;
            }
        }
        scursor = afterSpec;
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
        result.members.append(std::move(mailbox));

        switch (stepAfterEntry(scursor, send, ';', isCRLF, state)) {
        case AfterEntry::End:
            return false;
        case AfterEntry::Closed:
            return true;
        case AfterEntry::More:
            break;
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
        result.members.append(std::move(mailbox));
        return true;
    }

    scursor = start;
    Types::Address group;
    if (!parseGroup(scursor, send, group, isCRLF, state)) {
        return false;
    }
    result.groupName = std::move(group.groupName);
    result.members = std::move(group.members);
    return true;
}

namespace
{

// A dot-atom local part, without blanks between its pieces.
// A local part of words, atoms or quoted strings (RFC 5322 obs-local-part),
// joined by dots: a lone local part is written back quoted when it is no
// atom, so that is read too.
bool readLocalPart(const char *&scursor, const char *const send, QString &localPart, bool isCRLF, ScanState &state)
{
    std::pair<const char *, int> atom;
    QString quoted;
    while (scursor != send) {
        if (*scursor == '"') {
            ++scursor;
            quoted.clear();
            if (!parseGenericQuotedString(scursor, send, quoted, isCRLF, '"', '"', state)) {
                return false;
            }
            localPart += quoted;
        } else if (parseAtom(scursor, send, atom, false)) {
            localPart += decodeRawText(QByteArrayView(atom.first, atom.second));
        } else {
            break;
        }
        if (scursor == send || *scursor != '.') {
            break;
        }
        localPart += u'.';
        ++scursor;
    }
    return !localPart.isEmpty();
}

} // namespace

bool parseLocalPart(const char *&scursor, const char *const send, QString &result, bool isCRLF, ScanState &state)
{
    QString localPart;
    if (!readLocalPart(scursor, send, localPart, isCRLF, state)) {
        return false;
    }
    result = localPart;
    return true;
}

namespace
{

// What can still be read of an entry that is no address, from its start:
// a group that the end of the field cut off before its semicolon (with the
// members read so far), an addr-spec followed by junk or by an unclosed
// comment, an angle address without its '>', and, right after a separator, a lone local part as local
// programs write it ("root (Cron Daemon)", "baz", "Cron Daemon <root>"),
// kept with an empty domain as peers keep it. Text of several words stays no
// address. The setters still insist on an addr-spec.
bool salvageAddress(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF,
    bool afterSeparator, ScanState &state)
{
    const char *const start = scursor;
    Types::Address group;
    if (!parseGroup(scursor, send, group, isCRLF, state) && scursor == send && !group.groupName.isEmpty()) {
        result = group;
        return true;
    }

    // An addr-spec with junk after it; not a bare "@domain", the start of a
    // source route left without its angle brackets.
    scursor = start;
    Types::AddrSpec addrSpec;
    if (parseAddrSpec(scursor, send, addrSpec, isCRLF, state) && !addrSpec.localName.isEmpty()) {
        Types::Mailbox mailbox;
        mailbox.setAddress(addrSpec);
        result.members.append(mailbox);
        return true;
    }

    // An angle address that the entry ends in before its '>', as a
    // mailer that cut the field writes it: "John Doe <john@example.com" at
    // the end of the field or before the next comma.
    scursor = start;
    QString name;
    if (parsePhrase(scursor, send, name, isCRLF, state)) {
        eatCFWS(scursor, send, isCRLF, state);
    } else {
        name.clear();
        scursor = start;
    }
    if (scursor != send && *scursor == '<') {
        ++scursor;
        addrSpec = Types::AddrSpec();
        if (parseAddrSpec(scursor, send, addrSpec, isCRLF, state) && !addrSpec.localName.isEmpty()) {
            eatCFWS(scursor, send, isCRLF, state);
            if (scursor == send || *scursor == ',') {
                Types::Mailbox mailbox;
                mailbox.setAddress(addrSpec);
                mailbox.setName(unquoted(name));
                result.members.append(mailbox);
                return true;
            }
        }
    }

    scursor = start;
    if (!afterSeparator) {
        return false;
    }
    name.clear();
    QString localPart;
    const auto atEntryEnd = [&]() {
        eatCFWS(scursor, send, isCRLF, state);
        return scursor == send || *scursor == ',' || *scursor == ';';
    };
    if (!readLocalPart(scursor, send, localPart, isCRLF, state) || !parseTrailingComment(scursor, send, name, isCRLF, state)
        || !atEntryEnd()) {
        // The same in angle brackets, behind an optional display name, as
        // such a mailbox is written back: "Cron Daemon <root>".
        scursor = start;
        name.clear();
        localPart.clear();
        if (parsePhrase(scursor, send, name, isCRLF, state)) {
            eatCFWS(scursor, send, isCRLF, state);
        } else {
            name.clear();
            scursor = start;
        }
        if (scursor == send || *scursor != '<') {
            return false;
        }
        ++scursor;
        eatCFWS(scursor, send, isCRLF, state);
        if (!readLocalPart(scursor, send, localPart, isCRLF, state)) {
            return false;
        }
        eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send || *scursor != '>') {
            return false;
        }
        ++scursor;
        if ((name.isEmpty() && !parseTrailingComment(scursor, send, name, isCRLF, state)) || !atEntryEnd()) {
            return false;
        }
    }
    Types::Mailbox mailbox;
    mailbox.setAddress(Types::AddrSpec { localPart, QString() });
    mailbox.setName(unquoted(name));
    result.members.append(mailbox);
    return true;
}

// Moves past the rest of a bad entry: up to and over the next comma outside
// quoted strings and comments. A quoted string or comment that never closes
// runs to the end of the field, as the grammar reads it, so every byte is
// skipped once.
void skipEntry(const char *&scursor, const char *const send, bool isCRLF, ScanState &state)
{
    QString scratch;
    while (scursor != send) {
        const char ch = *scursor++;
        if (ch == ',') {
            return;
        }
        if (ch == '"' || ch == '(') {
            scratch.clear();
            const bool closed = ch == '"' ? parseGenericQuotedString(scursor, send, scratch, isCRLF, '"', '"', state)
                                          : parseComment(scursor, send, scratch, isCRLF, false, state);
            if (!closed) {
                scursor = send;
                return;
            }
        }
    }
}

} // namespace

bool parseAddressList(
    const char *&scursor, const char *const send, QList<Types::Address> &result, bool isCRLF, ScanState &state)
{
    return readPlainAddressList(scursor, send, result) || parseAddressListFully(scursor, send, result, isCRLF, state);
}

bool parseAddressListFully(
    const char *&scursor, const char *const send, QList<Types::Address> &result, bool isCRLF, ScanState &state)
{
    // A bad entry costs only itself: what is readable of it is kept, and
    // reading goes on after it. The list fails only when it had bad entries
    // and gave nothing at all.
    bool readSome = false;
    bool sawBad = false;
    bool afterSeparator = true;
    // Where the bad entries begin and end, for the diagnostics of a list that
    // is read all the same; no more than a node keeps.
    QVarLengthArray<std::pair<const char *, const char *>, 4> badEntries;
    const char *firstBad = nullptr;
    while (scursor != send) {
        // Empty list elements and stray semicolons are skipped.
        while (scursor != send) {
            eatCFWS(scursor, send, isCRLF, state);
            if (scursor != send && (*scursor == ',' || *scursor == ';')) {
                ++scursor;
                afterSeparator = true;
                continue;
            }
            break;
        }
        if (scursor == send) {
            break;
        }

        const char *const entryStart = scursor;
        Types::Address address;
        if (parseAddress(scursor, send, address, isCRLF, state)) {
            result.append(std::move(address));
            readSome = true;
            eatCFWS(scursor, send, isCRLF, state);
            if (scursor == send) {
                break;
            }
            // A missing comma between two addresses is tolerated.
            afterSeparator = *scursor == ',';
            if (afterSeparator) {
                ++scursor;
            }
            continue;
        }

        sawBad = true;
        scursor = entryStart;
        Types::Address salvaged;
        if (salvageAddress(scursor, send, salvaged, isCRLF, afterSeparator, state)) {
            result.append(salvaged);
            readSome = true;
            if (!salvaged.groupName.isEmpty()) {
                break; // the group ran to the end of the field
            }
        }
        scursor = entryStart;
        skipEntry(scursor, send, isCRLF, state);
        if (!firstBad) {
            firstBad = entryStart;
        }
        if (badEntries.size() <= Diagnostic::MaxPerNode) {
            badEntries.append({ entryStart, scursor });
        }
        afterSeparator = true;
    }
    if (!readSome && sawBad) {
        scursor = firstBad; // where reading failed, for the caller's report
        return false;
    }
    // The list is kept, but what was dropped of it is still malformed.
    for (const auto &[begin, end] : badEntries) {
        const char *last = end;
        while (last != begin && (last[-1] == ',' || last[-1] == ' ' || last[-1] == '\t')) {
            --last;
        }
        reportMalformed(DiagnosticCode::InvalidAddress, begin, QByteArrayView(begin, last - begin));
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
