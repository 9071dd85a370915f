// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DECODEDCONTENT_P_H
#define QUORVEL_DECODEDCONTENT_P_H

// This file contains decodeBodyInPlace(), which the scanners of binary
// attachments call on a text node before they look into its body.

#include <quorvel/headers.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Quorvel
{
class Content;

// Brings the body of a text node into decoded form, ended by LF, and marks
// its Content-Transfer-Encoding decoded. False, changing nothing, for a node
// that is not text.
bool decodeBodyInPlace(Content *node);

// The characters of body, a decoded body of the text node node, in its
// charset (valid UTF-8 or the default charset where it names none). A
// charset Qt does not know is replaced by the system's when rewriteCharset
// is set.
QString textOfBody(Content *node, QByteArrayView body, bool rewriteCharset);
// The same with the Content-Type the node is read with, looked up already.
QString textOfBody(Content *node, const Headers::ContentType *ct, QByteArrayView body, bool rewriteCharset);

// A collecting parse of a text leaf: reports how its text will be read
// where its label lies or names none (relabelled, guessed).
void reportBodyCharset(Content *node);

// The message a message/rfc822 body in Base64 or quoted-printable carries,
// decoded but with its line ends as sent; null for any other encoding, which
// carries the message as it is.
QByteArray decodedMessageBody(Headers::contentEncoding encoding, const QByteArray &body);

} // namespace Quorvel

#endif
