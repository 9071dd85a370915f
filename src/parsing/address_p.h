// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_ADDRESS_P_H
#define QUORVEL_ADDRESS_P_H

// This file contains the address grammar over one shared ScanState, for the
// headers that read many addresses or identifiers from one value.

#include <quorvel/headerparsing.h>
#include <quorvel/types.h>

#include "parsing/scanner_p.h"

namespace Quorvel
{
namespace HeaderParsing
{

// The address grammar over one shared ScanState, for callers that read many
// addresses or identifiers from one value: with a fresh state per call, every
// broken encoded word "(=?a?b?c)" would rescan the rest of the value. The
// state belongs to that one value; never keep it for another buffer.
bool parseDomain(const char *&scursor, const char *const send, QString &result, bool isCRLF, ScanState &state);
bool parseObsRoute(
    const char *&scursor, const char *const send, QList<QString> &result, bool isCRLF, bool save, ScanState &state);
// A local part alone: atoms and quoted strings joined by dots, as a
// Content-ID without a domain is written ("<part1.abc>", "<\"a b\">").
bool parseLocalPart(const char *&scursor, const char *const send, QString &result, bool isCRLF, ScanState &state);
bool parseAddrSpec(
    const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF, ScanState &state);
bool parseAngleAddr(
    const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF, ScanState &state);
bool parseMailbox(const char *&scursor, const char *const send, Types::Mailbox &result, bool isCRLF, ScanState &state);
bool parseGroup(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF, ScanState &state);
bool parseAddress(const char *&scursor, const char *const send, Types::Address &result, bool isCRLF, ScanState &state);
bool parseAddressList(
    const char *&scursor, const char *const send, QList<Types::Address> &result, bool isCRLF, ScanState &state);
// parseAddressList() without the list of plain addresses read first.
bool parseAddressListFully(
    const char *&scursor, const char *const send, QList<Types::Address> &result, bool isCRLF, ScanState &state);
// Reads a list whose every entry is in the plain form, local@domain or a
// display name of atoms and plain quoted strings before <local@domain>
// (ASCII, no comments, quoted pairs, encoded words, groups, dots in names),
// appending exactly what parseAddressListFully() would append for it. False,
// with result and scursor untouched, for any other list.
bool readPlainAddressList(const char *&scursor, const char *const send, QList<Types::Address> &result);

} // namespace HeaderParsing
} // namespace Quorvel

#endif
