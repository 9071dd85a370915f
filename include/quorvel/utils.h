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

// @@ utils: unique tokens, boundaries and line ends

// @@ utils: message classification

} // namespace Quorvel

#endif
