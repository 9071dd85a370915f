#ifndef QUORVEL_BINARYCONVERSION_P_H
#define QUORVEL_BINARYCONVERSION_P_H

#include <QByteArray>

namespace Quorvel
{
class Content;
class ContentData;

// The media type that a file name's extension suggests;
// "application/octet-stream" when it suggests none.
QByteArray guessMediaType(const QByteArray &fileName);

// Run the scanner over the body of a text node. When it finds files, the
// node becomes a multipart/mixed container of a text part and one attachment
// per file, or, for one piece of a split file, a message/partial node; the
// result is true then. Otherwise nothing changes and the result is false.
bool convertUuencodedBody(ContentData *d, Content *node);
bool convertYencBody(ContentData *d, Content *node);

} // namespace Quorvel

#endif
