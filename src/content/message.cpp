// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains Message, the top of a mail tree: assembling its head
// with a MIME-Version, finding its main body part, and the accessors of the
// RFC 2822 fields.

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
    ContentPrivate *d = d_func();
    if (d->rawHead) {
        // A message that was read keeps its head as it was: nothing is
        // added but a MIME-Version, and that only when a Content-* field is
        // written anew into a head without a readable one (without it, a
        // reader may take the new field for no MIME field at all).
        const Headers::MIMEVersion *version = header<Headers::MIMEVersion>(false);
        if ((!version || version->isEmpty()) && headWrittenAnew(d, d->convertedBodyChanged(), true)) {
            header<Headers::MIMEVersion>(true)->from7BitString(QByteArrayLiteral("1.0"));
        }
        return Content::assembleHeaders();
    }
    // Date and From are only given their place here; left empty, they are
    // not written. MIME-Version is always written, as "1.0".
    date(true);
    from(true);
    header<Headers::MIMEVersion>(true)->from7BitString(QByteArrayLiteral("1.0"));
    return Content::assembleHeaders();
}

QString Message::mimeType()
{
    return QStringLiteral("message/rfc822");
}

Content *Message::mainBodyPart(const QByteArray &wantedType)
{
    Content *node = this;
    for (;;) {
        const Headers::ContentType *contentType = contentTypeForReading(node);
        if (!contentType->isMediatype("multipart")) {
            return wantedType.isEmpty() || wantedType == contentType->mimeType() ? node : nullptr;
        }
        const QList<Content *> parts = node->contents();
        if (parts.isEmpty()) {
            return nullptr;
        }
        if (contentType->subType() == "alternative") {
            if (wantedType.isEmpty()) {
                return parts.first();
            }
            for (Content *part : parts) {
                if (contentTypeForReading(part)->mimeType() == wantedType) {
                    return part;
                }
            }
            return nullptr;
        }
        node = parts.first();
    }
}

Headers::Date *Message::date(bool create)
{
    return header<Headers::Date>(create);
}

Headers::From *Message::from(bool create)
{
    return header<Headers::From>(create);
}

Headers::Sender *Message::sender(bool create)
{
    return header<Headers::Sender>(create);
}

Headers::ReplyTo *Message::replyTo(bool create)
{
    return header<Headers::ReplyTo>(create);
}

Headers::To *Message::to(bool create)
{
    return header<Headers::To>(create);
}

Headers::Cc *Message::cc(bool create)
{
    return header<Headers::Cc>(create);
}

Headers::Bcc *Message::bcc(bool create)
{
    return header<Headers::Bcc>(create);
}

Headers::Subject *Message::subject(bool create)
{
    return header<Headers::Subject>(create);
}

Headers::Organization *Message::organization(bool create)
{
    return header<Headers::Organization>(create);
}

Headers::MessageID *Message::messageID(bool create)
{
    return header<Headers::MessageID>(create);
}

Headers::References *Message::references(bool create)
{
    return header<Headers::References>(create);
}

Headers::InReplyTo *Message::inReplyTo(bool create)
{
    return header<Headers::InReplyTo>(create);
}

Headers::UserAgent *Message::userAgent(bool create)
{
    return header<Headers::UserAgent>(create);
}

} // namespace Quorvel
