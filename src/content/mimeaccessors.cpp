// SPDX-License-Identifier: LGPL-2.1-or-later

// The shortcuts of a node to its Content-* fields, and the body facts that
// rest on them.

#include "codecs/varnel_p.h"
#include "content/content_p.h"

#include <QtGlobal>

#include <limits>

namespace Quorvel
{

namespace
{

// The Content-* field T of node; with create, one made when missing. Made
// for a parsed node, it is one the message never held: it is written only
// once it is changed, so that asking for a field adds none.
template<typename T> T *mimeField(Content *node, ContentPrivate *d, bool create)
{
    T *h = node->header<T>(false);
    if (!h && create) {
        h = new T;
        d->appendField(h, d->rawHead);
    }
    return h;
}

} // namespace

Headers::ContentType *Content::contentType(bool create)
{
    return mimeField<Headers::ContentType>(this, d_func(), create);
}

Headers::ContentTransferEncoding *Content::contentTransferEncoding(bool create)
{
    return mimeField<Headers::ContentTransferEncoding>(this, d_func(), create);
}

Headers::ContentDisposition *Content::contentDisposition(bool create)
{
    return mimeField<Headers::ContentDisposition>(this, d_func(), create);
}

Headers::ContentDescription *Content::contentDescription(bool create)
{
    return mimeField<Headers::ContentDescription>(this, d_func(), create);
}

Headers::ContentLocation *Content::contentLocation(bool create)
{
    return mimeField<Headers::ContentLocation>(this, d_func(), create);
}

// The one place that says which types carry a whole message as their body:
// message/rfc822, message/global (RFC 6532: the same with UTF-8 in its head)
// and message/news (RFC 1036's name for a news article forwarded so, since
// retired in favour of message/rfc822 by RFC 5537), as other readers take
// them.
bool Content::bodyIsMessage() const
{
    const Headers::ContentType *ct = contentTypeView();
    return ct
        && (ct->isMimeType("message/rfc822") || ct->isMimeType("message/global") || ct->isMimeType("message/news"));
}

QSharedPointer<Message> Content::bodyAsMessage() const
{
    const ContentPrivate *d = d_func();
    if (bodyIsMessage() && d->encapsulated()) {
        return d->extra()->encapsulated;
    }
    return {};
}

qsizetype Content::size64() const
{
    const ContentPrivate *d = d_func();
    const qsizetype length = d->bodyBytes.size();
    const auto *cte = static_cast<const Headers::ContentTransferEncoding *>(
        headerByType(Headers::ContentTransferEncoding::staticType()));
    if (cte && cte->encoding() == Headers::EncBase64) {
        return Varnel::Codec::codecForName("base64")->encodedSizeBound(length, Varnel::LineEndLF);
    }
    return length;
}

int Content::size()
{
    // A body beyond 2 GiB cannot be told in an int; say the most it can.
    return int(qMin<qsizetype>(size64(), std::numeric_limits<int>::max()));
}

} // namespace Quorvel
