// Content::parse: from the raw head and body of a node to header objects
// and, by Content-Type, child nodes, an encapsulated message or the files
// found in a text body.

#include "content/content_p.h"
#include "headers/fieldreader_p.h"
#include "scanners/binaryconversion_p.h"
#include "scanners/multipartsplitter_p.h"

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

// Turns the uuencoded or yEnc files of a text body into child nodes, and
// keeps the text they came from for output while the tree is unchanged.
void convertFoundFiles(ContentData *d, Content *node)
{
    const QByteArray body = d->bodyBytes;
    if (convertUuencodedBody(d, node) || convertYencBody(d, node)) {
        d->convertedBody = body.isNull() ? QByteArray("") : body;
        d->convertedChildren = d->children;
    }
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
        ct->setMimeType("text/plain");
        ct->setCharset("us-ascii");
    }

    // The one place that bounds the depth of a parsed tree. A node at the
    // limit is split no further: it keeps its body raw, so its bytes are all
    // still there and are written back as they came.
    if (nestingDepth(this) >= MaxNestingDepth) {
        return;
    }

    if (ct->isEmpty() || ct->isMediatype("text")) {
        convertFoundFiles(d, this);
    } else if (ct->isMediatype("multipart")) {
        if (!readMultipartParts(d, this)) {
            ct->setMimeType("text/plain");
            ct->setCharset("US-ASCII");
            // Read as any text is, so that the tree does not change once the
            // head, assembled, says text/plain.
            convertFoundFiles(d, this);
        }
    } else if (bodyIsMessage()) {
        // The parent is set before the message parses, so that its own
        // depth is counted from here.
        auto *message = new Message(this);
        d->encapsulated.reset(message);
        message->setContent(d->bodyBytes);
        message->setFrozen(d->frozenFlag);
        d->bodyBytes.clear();
        message->parse();
    }
}

} // namespace Quorvel
