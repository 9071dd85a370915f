// Content::parse: from the raw head and body of a node to header objects
// and, by Content-Type, child nodes, an encapsulated message or the files
// found in a text body.

#include "content/content_p.h"
#include "content/decodedcontent_p.h"
#include "headers/fieldreader_p.h"
#include "scanners/binaryconversion_p.h"
#include "scanners/multipartsplitter_p.h"

#include <quorvel/utils.h>

#include <utility>

namespace Quorvel
{

namespace
{

// How many levels the node stands below the top of its tree, counted up to
// the limit only.
int nestingDepth(const Content *node)
{
    int depth = 0;
    for (const Content *p = node->parent(); p && depth < Content::MaxNestingDepth; p = p->parent()) {
        ++depth;
    }
    return depth;
}

// RFC 2046 5.1.5: in a multipart/digest a part without a Content-Type is a
// message/rfc822, not text.
bool isDigestPart(const Content *node)
{
    Content *parent = node->parent();
    if (!parent) {
        return false;
    }
    const Headers::ContentType *ct = parent->contentType(false);
    return ct && ct->isMediatype("multipart") && ct->isSubtype("digest");
}

// Cuts a multipart body into parsed children; false, changing nothing, when
// there is no boundary or no part.
bool readMultipartParts(ContentData *d, Content *node)
{
    Headers::ContentType *ct = node->contentType(true);
    const QByteArray boundary = ct->boundary();
    if (boundary.isEmpty()) {
        return false;
    }
    QList<QByteArray> parts;
    {
        MultipartSplitter splitter(d->bodyBytes, boundary);
        if (!splitter.parse()) {
            return false;
        }
        d->preambleBytes = splitter.preamble();
        d->epilogueBytes = splitter.epilogue();
        parts = splitter.parts();
    } // the splitter lets go of the body here

    const Headers::contentCategory category
        = ct->isSubtype("alternative") ? Headers::CatAlternativeChild : Headers::CatMixedChild;
    d->bodyBytes.clear();

    d->children.reserve(d->children.size() + parts.size());
    for (QByteArray &part : parts) {
        auto *child = new Content(node);
        child->setContent(part);
        part = QByteArray(); // the child holds its own copy now
        child->setFrozen(d->frozenFlag);
        child->parse();
        child->contentType(true)->setCategory(category);
        d->children.append(child);
    }
    return true;
}

} // namespace

void Content::parse()
{
    ContentData *d = d_func();

    const QList<Headers::Base *> oldHeaders = std::exchange(d->headerList, {});
    qDeleteAll(oldHeaders);
    d->headerList = parseHeaderBlock(d->headBytes);

    if (d->frozenFlag) {
        d->frozenCopy = d->bodyBytes;
    }
    clearContents(true);

    Headers::ContentType *ct = contentType(true);
    if (ct->isEmpty()) {
        if (isDigestPart(this)) {
            ct->setMimeType("message/rfc822");
        } else {
            ct->setMimeType("text/plain");
            ct->setCharset("us-ascii");
        }
    }

    // The one place that bounds the depth of a parsed tree. A node at the
    // limit is split no further: it keeps its body raw, so its bytes are all
    // still there and are written back as they came.
    if (nestingDepth(this) >= MaxNestingDepth) {
        return;
    }

    if (ct->isEmpty() || ct->isMediatype("text")) {
        if (!convertUuencodedBody(d, this)) {
            convertYencBody(d, this);
        }
    } else if (ct->isMediatype("multipart")) {
        if (!readMultipartParts(d, this)) {
            ct->setMimeType("text/plain");
            ct->setCharset("US-ASCII");
        }
    } else if (bodyIsMessage()) {
        // The parent is set before the message parses, so that its own
        // depth is counted from here.
        auto *message = new Message(this);
        d->encapsulated.reset(message);
        const Headers::ContentTransferEncoding *cte = contentTransferEncoding(false);
        const QByteArray decoded
            = cte && !cte->isDecoded() ? decodedMessageBody(cte->encoding(), d->bodyBytes) : QByteArray();
        if (decoded.isNull()) {
            message->setContent(d->bodyBytes);
        } else {
            // Read the message it carries, in the LF form the parser works
            // on; the body as read is kept to be written back.
            d->encodedMessage = d->bodyBytes;
            message->setContent(CRLFtoLF(decoded));
        }
        message->setFrozen(d->frozenFlag);
        d->bodyBytes.clear();
        message->parse();
    }
}

} // namespace Quorvel
