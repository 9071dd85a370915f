#include "content/content_p.h"

namespace Quorvel
{

NewsArticle::NewsArticle(Content *parent)
    : Message(parent)
{
}

NewsArticle::~NewsArticle() = default;

QByteArray NewsArticle::assembleHeaders()
{
    return Message::assembleHeaders();
}

} // namespace Quorvel
