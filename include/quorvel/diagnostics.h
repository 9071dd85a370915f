// This file contains the parse options and the diagnostics a parse can
// collect: what it found malformed, per node.
// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DIAGNOSTICS_H
#define QUORVEL_DIAGNOSTICS_H

#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QList>
#include <QSharedDataPointer>

namespace Quorvel
{

// @@ diagnostics: codes

/// What a parse found malformed. The values and their names (see
/// diagnosticCodeName()) are stable: new codes are only ever added at the end.
/// Parsing never fails on any of them; each tells what the library read
/// around, so that an archive can flag the message or a program warn.
enum class DiagnosticCode : int {
    /// A multipart body whose closing delimiter line never comes: the last
    /// part runs to the end of the body. Item: the boundary.
    UnclosedMultipart = 1,
    /// A multipart Content-Type without a boundary parameter; the node is read
    /// as text/plain. Item: the MIME type.
    MissingBoundary = 2,
    /// A multipart body in which the boundary never starts a line; the node is
    /// read as text/plain. Item: the boundary.
    NoMultipartParts = 3,
    /// The node stands Content::MaxNestingDepth levels deep: its body is kept
    /// raw and not split any further. Item: the MIME type.
    DepthLimitReached = 4,
    /// A head line that is no field (no colon), where the head stops being
    /// read. Item: the start of the line.
    MalformedHeaderLine = 5,
    /// Bytes above 127 in a header field, which RFC 5322 does not allow
    /// outside RFC 6532 UTF-8 mail. Offset: the first such byte. Item: the
    /// field name.
    EightBitHeader = 6,
    /// A quoted string, comment or domain literal that is not closed before
    /// the end of the field.
    UnterminatedQuotedString = 7,
    /// "=?" that does not make a whole RFC 2047 encoded word; it is read as
    /// text.
    UnterminatedEncodedWord = 8,
    /// An encoded word whose encoding is neither B nor Q. Item: the encoding.
    UnknownEncodedWordEncoding = 9,
    /// A charset the library cannot decode (encoded word or RFC 2231
    /// parameter). Item: the charset name.
    UnknownCharset = 10,
    /// An address field value, or a part of one, that is no RFC 5322 address.
    InvalidAddress = 11,
    /// A Message-ID, References, In-Reply-To or Content-ID value that is no
    /// msg-id.
    InvalidMessageId = 12,
    /// A CR that is not part of a CRLF, or a line break in a field value that
    /// is no fold.
    StrayLineBreak = 13,
    /// A date with a time zone the library does not know; read as UTC.
    /// Item: the zone.
    UnknownTimeZone = 14,
    /// An RFC 2231 parameter value that breaks the extended form (no charset
    /// or language part, "*" with a quoted or empty value). Item: the
    /// parameter name where known.
    MalformedParameter = 15,
    /// A base64 body holding bytes outside the Base64 alphabet, or data that
    /// ends in the middle of a group. Offset: the first bad byte.
    BadBase64 = 16,
    /// A yEnc block whose data does not match the size its header or end
    /// line declares (or is cut short); the block stays in the text. Item:
    /// the file name.
    YencSizeMismatch = 17,
    /// More diagnostics than a node keeps (Diagnostic::MaxPerNode); the
    /// rest were dropped. Always the last one of its node.
    TooManyDiagnostics = 18,
    /// Any other structured field whose value the grammar could not read
    /// (a Content-Type, Content-Transfer-Encoding, Date ...). Item: the field
    /// name.
    MalformedField = 19,
};

/// The stable name of code, as the JSON form and the tool show it:
/// "unclosed-multipart", "missing-boundary", "no-multipart-parts",
/// "depth-limit-reached", "malformed-header-line", "8bit-header",
/// "unterminated-quoted-string", "unterminated-encoded-word",
/// "unknown-encoded-word-encoding", "unknown-charset", "invalid-address",
/// "invalid-message-id", "stray-line-break", "unknown-time-zone",
/// "malformed-parameter", "bad-base64", "yenc-size-mismatch",
/// "too-many-diagnostics", "malformed-field"; "unknown" for a value outside
/// the list.
QUORVEL_EXPORT const char *diagnosticCodeName(DiagnosticCode code);

// @@ diagnostics: one finding

/// One thing a parse found malformed in one node.
struct QUORVEL_EXPORT Diagnostic
{
    /// At most this many diagnostics are kept per node (then one
    /// TooManyDiagnostics), so hostile input with a fault in every byte
    /// cannot make the list grow with it.
    static constexpr int MaxPerNode = 64;
    /// At most this many bytes of an item are kept.
    static constexpr int MaxItemLength = 80;

    DiagnosticCode code = DiagnosticCode::TooManyDiagnostics;
    /// The byte offset in the parsed message (the bytes given to the
    /// top-level node's setContent(), after any CRLF to LF conversion the
    /// caller made), or -1 where it is not known: for text the library had to
    /// copy (an unfolded header value, a decoded uuencode or yEnc block) it
    /// is the start of the field, or -1.
    qint64 offset = -1;
    /// The piece of input concerned (a field name, a boundary, a charset ...),
    /// raw bytes cut to MaxItemLength; may be empty.
    QByteArray item;
};

// @@ diagnostics: parse options

class ParseOptionsPrivate;

/// How Content::parse(const ParseOptions &) reads a message. Implicitly
/// shared; the defaults are those of Content::parse().
///
/// The options reach the header grammar through a record of the running
/// thread, set for the duration of one parse: several threads can parse at
/// the same time with different options, and nothing process-wide changes.
class QUORVEL_EXPORT ParseOptions
{
public:
    /// Collect nothing; fall back to ISO-8859-1.
    ParseOptions();
    ParseOptions(const ParseOptions &other);
    ParseOptions &operator=(const ParseOptions &other);
    ~ParseOptions();

    /// Whether the parse stores what it finds malformed on each node
    /// (Content::diagnostics()). Off by default; when off, a parse costs what
    /// it always did and no node holds any diagnostic.
    bool collectDiagnostics() const;
    /// See collectDiagnostics().
    void setCollectDiagnostics(bool collect);

    /// The charset that header text in raw 8-bit bytes (no RFC 2047 encoded
    /// word) is read in when it is not valid UTF-8. "ISO-8859-1" by default;
    /// an empty name restores the default. A name Qt does not know behaves as
    /// an unknown charset does elsewhere in the library.
    QByteArray fallbackCharset() const;
    /// See fallbackCharset().
    void setFallbackCharset(const QByteArray &charset);

    /// Whether the parse reads the head of the top node only, for an
    /// indexer or a listing that needs no body: its fields are found (and,
    /// as always, each is read into its header object when first asked for)
    /// and the body is left unread, as one raw body without parts, which is
    /// written back as it came. Off by default.
    bool headOnly() const;
    /// See headOnly().
    void setHeadOnly(bool headOnly);

private:
    QSharedDataPointer<ParseOptionsPrivate> d;
};

} // namespace Quorvel

#endif
