// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERPARSING_H
#define QUORVEL_HEADERPARSING_H

// The header grammar: cursor functions over a byte range. Every function
// takes the read cursor by reference and the end of the input, never reads at
// or past the end, and gives a boolean result; crlf says whether line ends
// in the input are CRLF.
//
// On success the cursor stands right after what was read. On failure each
// function says where it leaves the cursor; several leave it moved, so a
// caller that wants to try another reading saves and restores it. Outputs are
// written only on success unless a function says otherwise. Problems with the
// input never change a result. Each is told once, in one way: to a parse that
// collects diagnostics (ParseOptions::setCollectDiagnostics()) as a
// Diagnostic of the node being read, and, to the same report, as a
// "Tokenizer Warning:" line of the library's debug log (off unless switched
// on).

#include <quorvel/headers.h>
#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <utility>

namespace Quorvel
{
/// The header grammar of RFC 2822, RFC 2045, RFC 2047 and RFC 2231: cursor
/// functions over the raw bytes of a field value.
namespace HeaderParsing
{

/// Cuts a raw entity (LF line ends) at its first empty line into head and body.
/// head keeps the LF of its last line; an entity starting with LF has an
/// empty head. When more empty lines follow the first, body starts with one
/// LF more, which Content::encodedContent() drops again as the separator. A
/// head that runs straight into its body ends before the first line that is
/// neither a field line nor a continuation line (a first line "From " or
/// ">From " counts as head); an entity of field lines only is all head. Both
/// outputs are cleared first.
QUORVEL_EXPORT void extractHeaderAndBody(const QByteArray &content, QByteArray &head, QByteArray &body);

/// The header object of the first field of head, or null; head moves past it.
/// The field is unfolded and read by the class registered for its name (a
/// Generic for other names). Null when no colon follows; head is then, and
/// after its last field, the empty view. The caller owns the header.
QUORVEL_EXPORT std::unique_ptr<Headers::Base> parseNextHeader(QByteArrayView &head);

/// Each field of head as it stands, name and folding included, without the LF
/// that ends it: cut where Content::parse() cuts them, so that the list goes
/// with the headers() of a node parsed from that head, one by one. A UTF-8
/// byte order mark and an mbox separator line at the top are no field; a
/// line without a colon ends the list. The views point into head.
QUORVEL_EXPORT QList<QByteArrayView> splitFields(QByteArrayView head);

/// Options of parseToken; the empty set reads a strict RFC 2045 token.
enum ParseTokenFlag {
    TokenAccept8Bit = 1, ///< bytes 128 to 255 count as token characters
    TokenAcceptSlash = 2, ///< '/' counts as a token character
};
Q_DECLARE_FLAGS(ParseTokenFlags, ParseTokenFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ParseTokenFlags)

/// Skips blanks (space, tab, CR, LF) and comments. An unclosed comment is
/// left in place: the cursor stops on its '('.
/// Otherwise the cursor stops on the first other byte, or at the end.
QUORVEL_EXPORT void eatCFWS(const char *&scursor, const char *const send, bool isCRLF);

/// Reads an RFC 2822 atom; allow8Bit lets bytes 128 to 255 in. Without it,
/// well-formed UTF-8 characters are still taken (RFC 6532 atext).
/// Fails, cursor unmoved and result untouched, when the first byte is no
/// atom character. A run is cut at INT_MAX bytes.
QUORVEL_EXPORT bool parseAtom(const char *&scursor, const char *const send, QByteArray &result, bool allow8Bit = false);
/// As above, but gives (start, length) into the input. The view is set even on
/// failure (length 0).
/// The view points into the caller's input and lives as long as it does.
QUORVEL_EXPORT bool parseAtom(
    const char *&scursor, const char *const send, std::pair<const char *, int> &result, bool allow8Bit = false);

/// Reads an RFC 2045 token; well-formed UTF-8 characters are taken as in atoms.
/// flags may let in bytes 128 to 255 and '/'. Fails, cursor unmoved and result
/// untouched, when the first byte is no token character.
QUORVEL_EXPORT bool parseToken(
    const char *&scursor, const char *const send, QByteArray &result, ParseTokenFlags flags = {});
/// As above, but gives (start, length) into the input; the view is set even
/// on failure (length 0) and lives as long as the input.
QUORVEL_EXPORT bool parseToken(
    const char *&scursor, const char *const send, std::pair<const char *, int> &result, ParseTokenFlags flags = {});

/// Reads the body of a quoted construct; the cursor stands after the opening
/// character. Text is appended to result, also on failure. Stops after either
/// the closing or the opening character: look at scursor[-1] to tell them apart.
/// Backslash pairs are unescaped, folds unfolded and encoded words decoded;
/// adjacent words in one charset are joined before their characters are
/// decoded, and a run of 8-bit bytes is read as UTF-8 when it is valid UTF-8,
/// else as Latin-1.
/// Fails, with the cursor at the end, when the input ends first.
QUORVEL_EXPORT bool parseGenericQuotedString(const char *&scursor, const char *const send, QString &result, bool isCRLF,
    const char openChar = '"', const char closeChar = '"');

/// Reads a comment, nested ones included; the cursor stands after the opening
/// '('. With reallySave the text is appended to result (outer parentheses
/// dropped, inner ones kept).
/// Fails when the comment is never closed: the cursor goes back after the
/// last nested comment that closed, else to where it started, and result may
/// hold the text of the closed nested comments.
QUORVEL_EXPORT bool parseComment(
    const char *&scursor, const char *const send, QString &result, bool isCRLF = false, bool reallySave = true);

/// Reads an RFC 2822 phrase (atoms, quoted strings, encoded words, obsolete
/// dots) into text, appending to result. Must start on a non-blank byte.
/// Words are joined by one space, adjacent encoded words by none (and as bytes
/// when they share a charset, so a character split between them is whole);
/// comments are dropped. 8-bit atoms are read as in quoted strings. Once a word is read it succeeds, stopping before what it cannot
/// read (an unclosed quoted string is taken to the end). Fails when no word
/// can be read; the cursor may then have moved.
QUORVEL_EXPORT bool parsePhrase(const char *&scursor, const char *const send, QString &result, bool isCRLF = false);

/// Skips CFWS and reads a dot-atom, appending it to result.
/// No blanks are allowed around the dots; a final dot is left unread, and
/// nothing after the dot-atom is skipped. Fails, the cursor after the skipped
/// CFWS, when no atom follows.
QUORVEL_EXPORT bool parseDotAtom(const char *&scursor, const char *const send, QByteArray &result, bool isCRLF = false);

/// Reads one RFC 2047 encoded word (also with an RFC 2231 language,
/// =?charset*lang?enc?text?=); the cursor stands right after the '='. On
/// success the cursor is after "?=", result holds the text, language the
/// language part and usedCS an interned charset name.
/// An empty charset part means defaultCS; an unknown charset is read as text
/// in no charset (UTF-8 when valid, else Latin-1) and never fails the word. Fails on a missing '?' (the cursor past
/// what was read), a missing "?=" (at the end) or an unknown encoding (after
/// the "?="); outputs are left alone then.
QUORVEL_EXPORT bool parseEncodedWord(const char *&scursor, const char *const send, QString &result,
    QByteArray &language, QByteArray &usedCS, const QByteArray &defaultCS = QByteArray());

/// Reads a parameter list (RFC 2045, RFC 2231 extended and continued values,
/// encoded words in quoted values, decoded once) into result, keyed by
/// lower-case name. A quoted extended value (filename*="utf-8''...") is
/// decoded as if unquoted; raw 8-bit values are read as UTF-8 when valid.
/// charset receives the charset of the last extended or encoded value read.
/// Entries go into result without clearing it. Leading, doubled and missing
/// ';' are tolerated, and a value that cannot be read drops its parameter;
/// it fails, result untouched and the cursor moved, on a name that is no
/// token or lacks its '='.
QUORVEL_EXPORT bool parseParameterListWithCharset(const char *&scursor, const char *const send,
    QMap<QString, QString> &result, QByteArray &charset, bool isCRLF = false);
/// As parseParameterListWithCharset(), without the charset.
QUORVEL_EXPORT bool parseParameterList(
    const char *&scursor, const char *const send, QMap<QString, QString> &result, bool isCRLF = false);

/// Reads a domain: atoms separated by dots, CFWS around the dots allowed and
/// dropped (RFC 5322 4.4 obs-domain; a final dot is taken too), or a domain
/// literal, whose text is given without the brackets.
/// Skips CFWS first. Fails on anything else or an unclosed literal; the
/// cursor may then have moved.
QUORVEL_EXPORT bool parseDomain(const char *&scursor, const char *const send, QString &result, bool isCRLF = false);

/// Reads an obsolete source route (at-sign domains separated by commas, ended
/// by a colon); with save the domains are appended to result.
/// Empty elements are saved as empty strings. Fails, having appended what it
/// read and with the cursor moved, on an element that is no at-sign domain or
/// when the colon never comes.
QUORVEL_EXPORT bool parseObsRoute(
    const char *&scursor, const char *const send, QList<QString> &result, bool isCRLF = false, bool save = false);

/// Reads local part, at sign and domain; blanks and comments between the
/// pieces of the local part are dropped.
/// Quoted pieces are unquoted. Fails without an at sign and domain; the
/// cursor may then have moved.
QUORVEL_EXPORT bool parseAddrSpec(
    const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF = false);

/// Reads an addr-spec between '<' and '>'; an obsolete source route is skipped.
/// CFWS is allowed before and inside the brackets. Fails when either bracket
/// or the addr-spec is missing; the cursor may then have moved.
QUORVEL_EXPORT bool parseAngleAddr(
    const char *&scursor, const char *const send, Types::AddrSpec &result, bool isCRLF = false);

/// Reads a mailbox: a bare addr-spec with an optional comment as display
/// name, or an optional phrase and an angle address. An addr-spec right
/// before an angle address is its display name; "@domain" alone is no mailbox.
/// Without a phrase, a comment after the angle address gives the name; a name
/// loses one pair of enclosing quotes and its embedding controls. Fails
/// when neither form can be read (the cursor may have moved); an unclosed
/// comment after an addr-spec fails with the address already set in result.
QUORVEL_EXPORT bool parseMailbox(
    const char *&scursor, const char *const send, Types::Mailbox &result, bool isCRLF = false);

/// Reads a group (display name, colon, mailboxes, semicolon); the members are
/// appended to result.members.
/// The name, stripped of embedding controls, goes to result.groupName. Fails
/// without a name, the colon or the semicolon, or on a bad member, keeping
/// what was stored; the cursor has moved then.
QUORVEL_EXPORT bool parseGroup(
    const char *&scursor, const char *const send, Types::Address &result, bool isCRLF = false);

/// Reads a mailbox or a group.
/// A mailbox is appended to result.members with an empty group name; a group
/// replaces name and members. Fails when neither can be read.
QUORVEL_EXPORT bool parseAddress(
    const char *&scursor, const char *const send, Types::Address &result, bool isCRLF = false);

/// Reads a list of addresses, appending them to result; empty elements and
/// missing commas are tolerated.
/// Stray semicolons are skipped too; an empty value succeeds with nothing.
/// An element that is no address costs only itself: what is readable of it
/// is kept (a group cut off by the end of the field, an addr-spec before
/// junk, a lone local part such as "root" with an empty domain), and reading
/// goes on after the next comma outside quotes and comments. Fails only when
/// there were bad elements and nothing was read.
QUORVEL_EXPORT bool parseAddressList(
    const char *&scursor, const char *const send, QList<Types::Address> &result, bool isCRLF = false);

/// Reads a run of decimal digits into result; gives the number of digits read
/// (0 when none). A value that does not fit an int gives 0 and leaves the
/// cursor where it was.
QUORVEL_EXPORT int parseDigits(const char *&scursor, const char *const send, int &result);

/// Reads hh:mm[:ss] and an optional zone (numeric or named).
/// CFWS is allowed between the pieces; numbers are not range-checked here.
/// Without a zone (the end, or a digit that starts an asctime year) and for
/// "-0000" or an unknown zone name, timeZoneKnown is false and the offset 0.
/// Fails on a missing ':' or number or an unreadable zone; the outputs may
/// then hold what was read.
QUORVEL_EXPORT bool parseTime(const char *&scursor, const char *const send, int &hour, int &min, int &sec,
    long &secsEastOfGMT, bool &timeZoneKnown, bool isCRLF = false);

/// Reads an RFC 2822 date-time, with obsolete years and zones and the asctime
/// order.
/// result is UTC for a zero or unknown offset, else a fixed offset; a day
/// name is skipped unchecked; years below 50 count from 2000, other years
/// below 1000 from 1900 (1000 to 1899 are refused). result is set null first
/// and stays null on failure, also for a date, time or offset (beyond 16
/// hours) that is not valid; the cursor may then have moved.
QUORVEL_EXPORT bool parseDateTime(const char *&scursor, const char *const send, QDateTime &result, bool isCRLF = false);

/// Reads the numeric form "dd/MM/yy HH:mm:ss" (local time, years 2000-2099).
/// Only CFWS is stepped over: the cursor stays on the date even on success.
/// result is always written, invalid on failure; a day that exists only in
/// the 2000s year (29/02/00) is refused.
QUORVEL_EXPORT bool parseQDateTime(
    const char *&scursor, const char *const send, QDateTime &result, bool isCRLF = false);

} // namespace HeaderParsing
} // namespace Quorvel

#endif
