#include <quorvel/content.h>
#include <quorvel/headers.h>

namespace Quorvel
{

Headers::ContentID *Content::contentID(bool create)
{
    return header<Headers::ContentID>(create);
}

} // namespace Quorvel
