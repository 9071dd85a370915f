// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the accessor of a node's Content-ID field. It is apart
// from the other accessors because it is the one that needs the identifier
// headers.

#include <quorvel/content.h>
#include <quorvel/headers.h>

namespace Quorvel
{

Headers::ContentID *Content::contentID(bool create)
{
    return header<Headers::ContentID>(create);
}

} // namespace Quorvel
