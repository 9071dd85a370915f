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

// @@ utils: transfer-encoding choice

/// The transfer encodings that can carry data, best first; never empty.
QUORVEL_EXPORT QList<Headers::contentEncoding> encodingsForData(const QByteArray &data);
/// A display name: "7bit", "8bit", "quoted-printable", "base64", "uuencode",
/// "binary", or "unknown" for any other value.
QUORVEL_EXPORT QString nameForEncoding(Headers::contentEncoding encoding);

// @@ utils: unique tokens, boundaries and line ends

/// "nextPart" followed by a fresh unique token.
QUORVEL_EXPORT QByteArray multiPartBoundary();
/// Replaces every CR LF pair by LF; a lone CR stays. Shares data without CR LF.
QUORVEL_EXPORT QByteArray CRLFtoLF(const QByteArray &data);
QUORVEL_EXPORT QByteArray CRLFtoLF(const char *data);
/// Replaces every LF by CR LF unless the first LF already follows a CR.
QUORVEL_EXPORT QByteArray LFtoCRLF(const QByteArray &data);

// @@ utils: message classification

} // namespace Quorvel

#endif
