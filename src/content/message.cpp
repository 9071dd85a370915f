#include "content/content_p.h"

namespace Quorvel
{

Message::Message(Content *parent)
    : Content(parent)
{
}

Message::~Message() = default;

QByteArray Message::assembleHeaders()
{
    return Content::assembleHeaders();
}

} // namespace Quorvel
