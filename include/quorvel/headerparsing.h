#ifndef QUORVEL_HEADERPARSING_H
#define QUORVEL_HEADERPARSING_H

// The header grammar: cursor functions over a byte range. Every function
// takes the read cursor by reference and the end of the input, never reads at
// or past the end, and gives a boolean result; crlf says whether line ends
// in the input are CRLF.

#include <quorvel/headers.h>
#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFlags>
#include <QMap>
#include <QString>

#include <memory>
#include <utility>

namespace Quorvel
{
namespace HeaderParsing
{

/// Cuts a raw entity (LF line ends) at its first empty line into head and body.
QUORVEL_EXPORT void extractHeaderAndBody(const QByteArray &content, QByteArray &head, QByteArray &body);

/// The header object of the first field of head, or null; head moves past it.
QUORVEL_EXPORT std::unique_ptr<Headers::Base> parseNextHeader(QByteArrayView &head);

// @@ parsing: lexical scanner

/// Options of parseToken; the empty set reads a strict RFC 2045 token.
enum ParseTokenFlag {
    TokenAccept8Bit = 1, ///< bytes 128 to 255 count as token characters
    TokenAcceptSlash = 2, ///< '/' counts as a token character
};
Q_DECLARE_FLAGS(ParseTokenFlags, ParseTokenFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ParseTokenFlags)

/// Skips blanks (space, tab, CR, LF) and comments. An unclosed comment is
/// left in place: the cursor stops on its '('.
QUORVEL_EXPORT void eatCFWS(const char *&scursor, const char *const send, bool isCRLF);

/// Reads an RFC 2822 atom; allow8Bit lets bytes 128 to 255 in.
QUORVEL_EXPORT bool parseAtom(const char *&scursor, const char *const send, QByteArray &result, bool allow8Bit = false);
/// As above, but gives (start, length) into the input. The view is set even on
/// failure (length 0).
QUORVEL_EXPORT bool parseAtom(const char *&scursor, const char *const send, std::pair<const char *, int> &result,
                              bool allow8Bit = false);

/// Reads an RFC 2045 token.
QUORVEL_EXPORT bool parseToken(const char *&scursor, const char *const send, QByteArray &result,
                               ParseTokenFlags flags = {});
QUORVEL_EXPORT bool parseToken(const char *&scursor, const char *const send, std::pair<const char *, int> &result,
                               ParseTokenFlags flags = {});

/// Reads the body of a quoted construct; the cursor stands after the opening
/// character. Text is appended to result, also on failure. Stops after either
/// the closing or the opening character: look at scursor[-1] to tell them apart.
QUORVEL_EXPORT bool parseGenericQuotedString(const char *&scursor, const char *const send, QString &result,
                                             bool isCRLF, const char openChar = '"', const char closeChar = '"');

/// Reads a comment, nested ones included; the cursor stands after the opening
/// '('. With reallySave the text is appended to result (outer parentheses
/// dropped, inner ones kept).
QUORVEL_EXPORT bool parseComment(const char *&scursor, const char *const send, QString &result, bool isCRLF = false,
                                 bool reallySave = true);

/// Reads an RFC 2822 phrase (atoms, quoted strings, encoded words, obsolete
/// dots) into text, appending to result. Must start on a non-blank byte.
QUORVEL_EXPORT bool parsePhrase(const char *&scursor, const char *const send, QString &result, bool isCRLF = false);

/// Skips CFWS and reads a dot-atom, appending it to result.
QUORVEL_EXPORT bool parseDotAtom(const char *&scursor, const char *const send, QByteArray &result,
                                 bool isCRLF = false);

// @@ parsing: encoded words

/// Reads one RFC 2047 encoded word (also with an RFC 2231 language,
/// =?charset*lang?enc?text?=); the cursor stands right after the '='. On
/// success the cursor is after "?=", result holds the text, language the
/// language part and usedCS an interned charset name.
QUORVEL_EXPORT bool parseEncodedWord(const char *&scursor, const char *const send, QString &result,
                                     QByteArray &language, QByteArray &usedCS,
                                     const QByteArray &defaultCS = QByteArray());

// @@ parsing: parameter lists

/// Reads a parameter list (RFC 2045, RFC 2231 extended and continued values,
/// encoded words in quoted values) into result, keyed by lower-case name.
/// charset receives the charset of the last extended or encoded value read.
QUORVEL_EXPORT bool parseParameterListWithCharset(const char *&scursor, const char *const send,
                                                  QMap<QString, QString> &result, QByteArray &charset,
                                                  bool isCRLF = false);
QUORVEL_EXPORT bool parseParameterList(const char *&scursor, const char *const send, QMap<QString, QString> &result,
                                       bool isCRLF = false);

// @@ parsing: address grammar

/// Reads a domain: a dot-atom (a final dot is taken too) or a domain literal,
/// whose text is given without the brackets.
QUORVEL_EXPORT bool parseDomain(const char *&scursor, const char *const send, QString &result, bool isCRLF = false);

/// Reads an obsolete source route (at-sign domains separated by commas, ended
/// by a colon); with save the domains are appended to result.
QUORVEL_EXPORT bool parseObsRoute(const char *&scursor, const char *const send, QList<QString> &result,
                                  bool isCRLF = false, bool save = false);

/// Reads local part, at sign and domain; blanks and comments between the
/// pieces of the local part are dropped.
QUORVEL_EXPORT bool parseAddrSpec(const char *&scursor, const char *const send, Types::AddrSpec &result,
                                  bool isCRLF = false);

/// Reads an addr-spec between '<' and '>'; an obsolete source route is skipped.
QUORVEL_EXPORT bool parseAngleAddr(const char *&scursor, const char *const send, Types::AddrSpec &result,
                                   bool isCRLF = false);

/// Reads a mailbox: a bare addr-spec with an optional comment as display
/// name, or an optional phrase and an angle address.
QUORVEL_EXPORT bool parseMailbox(const char *&scursor, const char *const send, Types::Mailbox &result,
                                 bool isCRLF = false);

/// Reads a group (display name, colon, mailboxes, semicolon); the members are
/// appended to result.members.
QUORVEL_EXPORT bool parseGroup(const char *&scursor, const char *const send, Types::Address &result,
                               bool isCRLF = false);

/// Reads a mailbox or a group.
QUORVEL_EXPORT bool parseAddress(const char *&scursor, const char *const send, Types::Address &result,
                                 bool isCRLF = false);

/// Reads a list of addresses, appending them to result; empty elements and
/// missing commas are tolerated.
QUORVEL_EXPORT bool parseAddressList(const char *&scursor, const char *const send, QList<Types::Address> &result,
                                     bool isCRLF = false);

// @@ parsing: date-time grammar

/// Reads a run of decimal digits into result; gives the number of digits read
/// (0 when none). A value that does not fit an int gives 0 and leaves the
/// cursor where it was.
QUORVEL_EXPORT int parseDigits(const char *&scursor, const char *const send, int &result);

/// Reads hh:mm[:ss] and an optional zone (numeric or named).
QUORVEL_EXPORT bool parseTime(const char *&scursor, const char *const send, int &hour, int &min, int &sec,
                              long &secsEastOfGMT, bool &timeZoneKnown, bool isCRLF = false);

/// Reads an RFC 2822 date-time, with obsolete years and zones and the asctime
/// order.
QUORVEL_EXPORT bool parseDateTime(const char *&scursor, const char *const send, QDateTime &result,
                                  bool isCRLF = false);

/// Reads the numeric form "dd/MM/yy HH:mm:ss" (local time, years 2000-2099).
QUORVEL_EXPORT bool parseQDateTime(const char *&scursor, const char *const send, QDateTime &result,
                                   bool isCRLF = false);

} // namespace HeaderParsing
} // namespace Quorvel

#endif
