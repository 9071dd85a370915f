#ifndef QUORVEL_DECODEDCONTENT_P_H
#define QUORVEL_DECODEDCONTENT_P_H

namespace Quorvel
{
class Content;

// Brings the body of a text node into decoded form, ended by LF, and marks
// its Content-Transfer-Encoding decoded. False, changing nothing, for a node
// that is not text.
bool decodeBodyInPlace(Content *node);

} // namespace Quorvel

#endif
