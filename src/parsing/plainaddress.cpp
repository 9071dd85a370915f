// SPDX-License-Identifier: LGPL-2.1-or-later

// The address lists nearly all mail carries, read in one pass: addr-specs
// and display names in the plain form, with nothing the full grammar would
// have to weigh (comments, quoted pairs, encoded words, dots in names,
// obsolete forms, groups, 8-bit text). The full grammar tries an addr-spec
// first and then reads a display name again from the start; here each byte
// is looked at once. Anything else is left to the full grammar.

#include "parsing/address_p.h"

#include <QVarLengthArray>

namespace Quorvel
{
namespace HeaderParsing
{

namespace
{

// The end of a dot-atom of ASCII atext at p (atoms joined by single dots,
// none at either end), or null.
const char *plainDotAtomEnd(const char *p, const char *const send)
{
    while (true) {
        const char *const atomStart = p;
        while (p != send && isAtomChar(*p)) {
            ++p;
        }
        if (p == atomStart) {
            return nullptr;
        }
        if (p == send || *p != '.') {
            return p;
        }
        ++p;
    }
}

// An addr-spec local@domain of two plain dot-atoms at p; on success p is
// after it.
bool readPlainAddrSpec(const char *&p, const char *const send, Types::AddrSpec &spec)
{
    const char *const at = plainDotAtomEnd(p, send);
    if (!at || at == send || *at != '@') {
        return false;
    }
    const char *const end = plainDotAtomEnd(at + 1, send);
    if (!end) {
        return false;
    }
    spec.localName = QString::fromLatin1(p, at - p);
    spec.domainName = QString::fromLatin1(at + 1, end - (at + 1));
    p = end;
    return true;
}

// Whether p stands at the end of a list entry: blanks, then a separator or
// the end of the value.
bool atEntryEnd(const char *p, const char *const send)
{
    skipBlanks(p, send);
    return p == send || *p == ',' || *p == ';';
}

// One mailbox: an addr-spec alone, or a display name of atoms and plain
// quoted strings before an angle address.
bool readPlainMailbox(const char *&scursor, const char *const send, Types::Mailbox &mailbox)
{
    const char *p = scursor;
    Types::AddrSpec spec;
    if (readPlainAddrSpec(p, send, spec)) {
        // A comment or an angle address after it is the full grammar's.
        if (!atEntryEnd(p, send)) {
            return false;
        }
        mailbox.setAddress(spec);
        scursor = p;
        return true;
    }
    // The display name: its words joined by one space, as the phrase
    // grammar joins them.
    QVarLengthArray<char, 64> name;
    bool anyWord = false;
    while (true) {
        skipBlanks(p, send);
        if (p == send) {
            return false;
        }
        const char *wordStart = p;
        const char *wordEnd = nullptr;
        if (*p == '<') {
            break;
        }
        if (*p == '"') {
            wordStart = ++p;
            while (p != send && *p != '"') {
                const unsigned char c = static_cast<unsigned char>(*p);
                if (c < 0x20 || c > 0x7E || c == '\\' || (c == '=' && p + 1 != send && p[1] == '?')) {
                    return false;
                }
                ++p;
            }
            if (p == send) {
                return false;
            }
            wordEnd = p++;
        } else {
            // '=' may begin an encoded word, which the full grammar reads.
            while (p != send && isAtomChar(*p) && *p != '=') {
                ++p;
            }
            if (p == wordStart) {
                return false;
            }
            wordEnd = p;
        }
        // An empty quoted string is a word too, and a space joins it.
        if (anyWord) {
            name.append(' ');
        }
        anyWord = true;
        name.append(wordStart, wordEnd - wordStart);
    }
    ++p; // '<'
    if (!readPlainAddrSpec(p, send, spec) || p == send || *p != '>') {
        return false;
    }
    ++p;
    // Without a name, a comment after the address would become it.
    if (!atEntryEnd(p, send)) {
        return false;
    }
    if (!name.isEmpty()) {
        mailbox.setName(QString::fromLatin1(name.constData(), name.size()));
    }
    mailbox.setAddress(spec);
    scursor = p;
    return true;
}

} // namespace

bool readPlainAddressList(const char *&scursor, const char *const send, QList<Types::Address> &result)
{
    const char *p = scursor;
    QList<Types::Address> read;
    while (true) {
        while (p != send && (isBlank(*p) || *p == ',' || *p == ';')) {
            ++p;
        }
        if (p == send) {
            break;
        }
        Types::Address address;
        address.members.resize(1);
        if (!readPlainMailbox(p, send, address.members.first())) {
            return false;
        }
        read.append(std::move(address));
    }
    if (result.isEmpty()) {
        result = std::move(read);
    } else {
        result += read;
    }
    scursor = p;
    return true;
}

} // namespace HeaderParsing
} // namespace Quorvel
