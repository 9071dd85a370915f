// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_UTILS_H
#define QUORVEL_UTILS_H

// Utilities: header text checks, transfer-encoding choice, boundaries, line
// ends and message classification.

#include <quorvel/headers.h>
#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace Quorvel
{
class Content;
class Message;

/// True when text is empty or every character lies in U+0001..U+007F.
QUORVEL_EXPORT bool isUsAscii(const QString &text);

/// The transfer encodings that can carry data, best first; never empty.
/// 7bit and 8bit need lines of at most 988 bytes, consistent LF or CRLF line
/// ends and at most a fifth control bytes, 7bit also no byte above 127;
/// data with a NUL, or 8-bit data that fails those tests, gets base64 alone.
/// Quoted-printable comes before base64 when more than 5/6 of the bytes are
/// printable.
QUORVEL_EXPORT QList<Headers::contentEncoding> encodingsForData(const QByteArray &data);
/// A display name: "7bit", "8bit", "quoted-printable", "base64", "uuencode",
/// "binary", or "unknown" for any other value.
QUORVEL_EXPORT QString nameForEncoding(Headers::contentEncoding encoding);

/// "nextPart" followed by a fresh unique token.
/// The token is the process id plus a time-derived number, a dot and ten
/// random letters and digits.
QUORVEL_EXPORT QByteArray multiPartBoundary();
/// Replaces every CR LF pair by LF; a lone CR stays. Shares data without CR LF.
/// Data without CR costs one memchr pass and is handed back shared, so
/// `setContent(CRLFtoLF(bytes))` is the way to hand over a stored message
/// whatever its line ends; CRLF data is copied once, a line at a time.
QUORVEL_EXPORT QByteArray CRLFtoLF(const QByteArray &data);
/// As above, for a NUL-terminated string; null gives an empty array.
QUORVEL_EXPORT QByteArray CRLFtoLF(const char *data);
/// Replaces every LF by CR LF unless the first LF already follows a CR.
/// Shares data that is left as it is (no LF, or CRLF already); otherwise two
/// memchr passes, one to size the result and one to copy it a line at a time.
QUORVEL_EXPORT QByteArray LFtoCRLF(const QByteArray &data);

/// An application part that carries signature or encryption data (PGP,
/// S/MIME, or an octet stream named msg.asc or encrypted.asc).
/// Never creates a header. content must not be null.
QUORVEL_EXPORT bool isCryptoPart(Content *content);
/// A part a reader would save: an encapsulated message, or a part with a file
/// name, a name or an attachment disposition; never a multipart node, the
/// main text of its message or a crypto part. False for null.
/// Finding the main text (Content::textContent() of the top-level node) may
/// give nodes of the tree an empty Content-Type.
QUORVEL_EXPORT bool isAttachment(Content *content);
/// Whether content or a part below it, outside multipart/related, is an
/// attachment. False for null.
QUORVEL_EXPORT bool hasAttachment(Content *content);
/// A text/calendar part. False for null.
QUORVEL_EXPORT bool isInvitation(Content *content);
/// Whether content or a part below it is an invitation. A node without a
/// Content-Type gets an empty one. False for null.
QUORVEL_EXPORT bool hasInvitation(Content *content);
/// A signed message, or one whose main body part is signature machinery.
/// A message without a Content-Type gets an empty one. False for null.
QUORVEL_EXPORT bool isSigned(Message *message);
/// As isSigned(), for encryption.
QUORVEL_EXPORT bool isEncrypted(Message *message);

} // namespace Quorvel

#endif
