// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains NewsArticle, the top of a news tree, with the accessors
// of the RFC 1036 fields and the assembling of its head.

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
    // Lines takes its place before Date, From and MIME-Version; left empty,
    // it is not written. A read article's head gains none of them.
    if (!d_func()->rawHead) {
        lines(true);
    }
    return Message::assembleHeaders();
}

Headers::Newsgroups *NewsArticle::newsgroups(bool create)
{
    return header<Headers::Newsgroups>(create);
}

Headers::FollowUpTo *NewsArticle::followUpTo(bool create)
{
    return header<Headers::FollowUpTo>(create);
}

Headers::Control *NewsArticle::control(bool create)
{
    return header<Headers::Control>(create);
}

Headers::Supersedes *NewsArticle::supersedes(bool create)
{
    return header<Headers::Supersedes>(create);
}

Headers::MailCopiesTo *NewsArticle::mailCopiesTo(bool create)
{
    return header<Headers::MailCopiesTo>(create);
}

Headers::Lines *NewsArticle::lines(bool create)
{
    return header<Headers::Lines>(create);
}

} // namespace Quorvel
