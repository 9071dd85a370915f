// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DIAGNOSTICS_H
#define QUORVEL_DIAGNOSTICS_H

// This file contains the parse options and the diagnostics a parse can
// collect: what it found malformed, per node.

#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSharedDataPointer>

namespace Quorvel
{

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
    /// An address field value, or a part of one, that is no RFC 5322 address;
    /// also what an address field holds beyond what it may: a group in a
    /// mailbox list, more than one mailbox where one is allowed, a display
    /// name or trailing text in Return-Path, an obsolete source route (which
    /// is dropped). Item: the field name, or the text concerned.
    InvalidAddress = 11,
    /// A Message-ID, References, In-Reply-To or Content-ID value that is no
    /// msg-id, or more than one msg-id where one is allowed.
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
    /// (a Content-Type, Content-Transfer-Encoding, Date ...), or one with
    /// text after the one token or dot-atom it holds. Item: the field name.
    MalformedField = 19,
    /// A UTF-8 byte order mark before the first field of a head; the fields
    /// are read after it, and it stays in the head as read. Offset: the mark.
    ByteOrderMark = 20,
    /// A multipart nested in a part of a multipart with the same boundary:
    /// each delimiter line of that boundary closes the part it stands in, so
    /// that no part is lost. Item: the boundary.
    ReusedBoundary = 21,
    /// A date read in a form RFC 5322 does not have: a word before the comma
    /// that is no day name, a 12-hour time with AM or PM, a numeric zone of
    /// three digits. Item: the piece concerned.
    NonStandardDate = 22,
    /// Text read in another charset than its label names, as browsers read
    /// it: ISO-8859-1 or US-ASCII holding bytes 0x80 to 0x9F as
    /// windows-1252, a charset the library does not know as UTF-8 when the
    /// bytes are valid UTF-8 (ParseOptions::setRelabelCharsets()). Item: the
    /// label, " as " and the charset read.
    CharsetRelabelled = 23,
    /// Text without a charset label, or labelled US-ASCII, holding 8-bit
    /// bytes that are not UTF-8, read in the charset a detector guessed
    /// (ParseOptions::setCharsetDetector()). Item: the charset, a blank and
    /// the confidence from 0 to 100.
    CharsetGuessed = 24,
    /// A multipart body with more parts than the parse takes
    /// (ParseOptions::maxParts(), counted over the whole message): the
    /// rest of the body, up to its closing delimiter, stays unsplit in the
    /// last part. Offset: the delimiter line before that part. Item: the
    /// boundary. Also a text part holding more uuencoded or yEnc files
    /// than parts are left: it stays text, whole (no item).
    TooManyParts = 25,
    /// An encoded word in a structured field whose text holds a "?" that
    /// does not close it, which RFC 2047 does not allow in encoded text; the
    /// word is decoded with the "?" in its text.
    MalformedEncodedWord = 26,
};

/// The stable name of code, as the JSON form and the tool show it:
/// "unclosed-multipart", "missing-boundary", "no-multipart-parts",
/// "depth-limit-reached", "malformed-header-line", "8bit-header",
/// "unterminated-quoted-string", "unterminated-encoded-word",
/// "unknown-encoded-word-encoding", "unknown-charset", "invalid-address",
/// "invalid-message-id", "stray-line-break", "unknown-time-zone",
/// "malformed-parameter", "bad-base64", "yenc-size-mismatch",
/// "too-many-diagnostics", "malformed-field", "byte-order-mark",
/// "reused-boundary", "nonstandard-date", "charset-relabelled",
/// "charset-guessed", "too-many-parts", "malformed-encoded-word";
/// "unknown" for a value outside the list.
QUORVEL_EXPORT const char *diagnosticCodeName(DiagnosticCode code);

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

/// What a charset detector makes of some text: a charset name Qt knows, and
/// how sure the detector is, from 0 to 100. An empty name says it cannot
/// tell.
struct QUORVEL_EXPORT CharsetGuess
{
    QByteArray charset;
    int confidence = 0;
};

/// A function that guesses the charset of 8-bit text. It must be safe to call
/// from several threads at once. The optional QuorvelCharsetDetection library
/// gives one (CharsetDetection::enable()); any other may be set.
using CharsetDetector = CharsetGuess (*)(QByteArrayView text);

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
    /// Whether text whose charset label lies in the usual way is read as it
    /// was meant, as the WHATWG Encoding Standard and browsers read it: text
    /// labelled ISO-8859-1 or US-ASCII (or read in an ISO-8859-1 fallback)
    /// that holds bytes 0x80 to 0x9F as windows-1252, so that the euro sign,
    /// curly quotes and dashes are not C1 controls; text labelled with a
    /// charset Qt does not know as UTF-8 when it is valid UTF-8 (else in the
    /// fallback charset). Each such reading is a CharsetRelabelled
    /// diagnostic. On by default; off, labels are taken as they stand and an
    /// unknown one means the fallback charset. Applies to header text and to
    /// the text bodies of the parsed tree (Content::decodedText()).
    bool relabelCharsets() const;
    /// See relabelCharsets().
    void setRelabelCharsets(bool relabel);

    /// The detector asked about 8-bit text that names no charset, or
    /// US-ASCII or one Qt does not know, and is not valid UTF-8 (a text body,
    /// raw header text, an encoded word): its guess is used when its
    /// confidence is at least minimumDetectionConfidence() and the text at
    /// least minimumDetectionLength() bytes long, else the fallback charset
    /// as without one. Every guess used is a CharsetGuessed diagnostic. A
    /// label that decodes the text is never overridden. Null (no detection)
    /// by default.
    CharsetDetector charsetDetector() const;
    /// See charsetDetector(); null switches detection off.
    void setCharsetDetector(CharsetDetector detector);
    /// The least confidence, from 0 to 100, at which a guess is used; 30 by
    /// default (ICU's detector reads back as many texts from there as with
    /// none, and a quarter fewer of the long ones from 50).
    int minimumDetectionConfidence() const;
    /// See minimumDetectionConfidence().
    void setMinimumDetectionConfidence(int confidence);
    /// The least length in bytes of a text whose charset is guessed; shorter
    /// text is read in the fallback charset. 12 by default.
    int minimumDetectionLength() const;
    /// See minimumDetectionLength().
    void setMinimumDetectionLength(int length);
    /// The parts of a message that Content::parse() without options splits
    /// at most, and maxParts() by default.
    static constexpr qint64 DefaultMaxParts = 100000;
    /// A message is split into no more parts than one for every
    /// BytesPerPart bytes of its outermost multipart body (of its text, for
    /// files found in a text outside any multipart), but always into
    /// PartBudgetFloor parts when it has them and maxParts() allows.
    /// A part costs about 120 bytes of memory, so a message of tiny parts
    /// costs no more than about 12 times its size (or some hundred KiB, a
    /// small message of very many parts). A real part holds a delimiter line
    /// and mostly a head: hundreds of bytes, far above the bound.
    static constexpr qint64 BytesPerPart = 10;
    /// See BytesPerPart.
    static constexpr qint64 PartBudgetFloor = 1000;
    /// The most parts the multipart bodies of one message are split into,
    /// counted over the whole message (DefaultMaxParts by default), and never
    /// more than the size of the message allows (BytesPerPart). A
    /// multipart body reached past it keeps the rest of its body unsplit in
    /// its last part, with a TooManyParts diagnostic; the bytes are all
    /// there and are written back as they came. A message of millions of
    /// empty parts would else cost hundreds of bytes of memory per byte.
    /// Like the depth bound (Content::MaxNestingDepth), it keeps the tree
    /// of any input in proportion to the input.
    qint64 maxParts() const;
    /// See maxParts(); a value below 1 counts as 1.
    void setMaxParts(qint64 parts);

private:
    QSharedDataPointer<ParseOptionsPrivate> d;
};

} // namespace Quorvel

#endif
