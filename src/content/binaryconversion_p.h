// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_BINARYCONVERSION_P_H
#define QUORVEL_BINARYCONVERSION_P_H

// This file contains the interface between the content parser and the
// conversion of uuencoded and yEnc files in a text body into attachments.

#include <QByteArray>

namespace Quorvel
{
class Content;
class ContentPrivate;

// Run the scanner over the body of a text node. When it finds files, the
// node becomes a multipart/mixed container of a text part and one attachment
// per file, or, for one piece of a split file, a message/partial node; the
// result is true then. Otherwise nothing changes and the result is false.
bool convertUuencodedBody(ContentPrivate *d, Content *node);
bool convertYencBody(ContentPrivate *d, Content *node);
// Both, uuencoded files first, after a quick look that tells most bodies
// without files from the others.
bool convertFoundFileBodies(ContentPrivate *d, Content *node);

} // namespace Quorvel

#endif
