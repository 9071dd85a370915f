// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the editing of a content tree: adding, removing, taking
// and replacing child nodes, which turns a single part into a multipart node
// and back.

#include "content/content_p.h"

#include <quorvel/utils.h>

#include "content/classification_p.h"

#include <utility>
#include <vector>

namespace Quorvel
{

namespace
{

// Whether a single-part node holds anything of its own that addContent()
// must keep in a first part: a body, an encapsulated message, or a Content-*
// header with a value.
bool hasOwnContent(ContentPrivate *d)
{
    if (!d->bodyBytes.isEmpty() || d->encapsulated()) {
        return true;
    }
    if (d->plainTypePending) {
        return true; // the text/plain Content-Type parse() stood in for
    }
    for (qsizetype i = 0; i < d->fields().size(); ++i) {
        const Headers::Base *header = d->headerAt(i);
        if (header->isMimeHeader() && !header->isEmpty()) {
            return true;
        }
    }
    return false;
}

} // namespace

void Content::addContent(Content *node, bool atFront)
{
    if (!node) {
        return;
    }
    ContentPrivate *d = d_func();
    if (d->children().isEmpty() && !contentType(true)->isMediatype("multipart") && !hasOwnContent(d)) {
        // Nothing to move down (a fresh node): it becomes multipart at once,
        // without an empty first part that readers would show as an
        // attachment.
        Headers::ContentType *contentType = this->contentType(true);
        contentType->setMimeType("multipart/mixed");
        contentType->setBoundary(multiPartBoundary());
        contentType->setCategory(Headers::CatContainer);
    } else if (d->children().isEmpty() && !contentType(true)->isMediatype("multipart")) {
        // The node's own content becomes its first part: the Content-*
        // headers and the body move down, the other headers stay here.
        auto *main = new Content(this);
        ContentPrivate *md = main->d_func();
        d->allHeaders(); // each field is looked at by its name
        HeadFields &fields = d->editFields();
        HeadFields kept;
        kept.reserve(fields.size());
        for (const HeadField &field : std::as_const(fields)) {
            if (field.header->isMimeHeader()) {
                main->setHeader(field.header);
                d->fieldsEdited = d->fieldsEdited || field.hasBytes();
            } else {
                kept.append(field);
            }
        }
        fields = kept;
        main->contentType(true)->setCategory(Headers::CatMixedChild);
        md->bodyBytes = d->bodyBytes;
        md->separatorMissing = d->separatorMissing;
        d->bodyBytes.clear();
        d->separatorMissing = false;
        // A message/rfc822 node holds its body as the encapsulated message;
        // it moves with the body, or the new part would write nothing.
        if (d->encapsulated()) {
            md->extras().encapsulated = d->extra()->encapsulated;
            md->extras().encodedMessage = d->extra()->encodedMessage;
            md->encapsulated()->d_func()->parentNode = main;
            d->dropEncapsulated();
        }
        d->editChildren().append(main);

        Headers::ContentType *contentType = this->contentType(true);
        contentType->setMimeType("multipart/mixed");
        contentType->setBoundary(multiPartBoundary());
        contentType->setCategory(Headers::CatContainer);
        Headers::ContentTransferEncoding *encoding = contentTransferEncoding(true);
        encoding->setEncoding(Headers::Enc7Bit);
        encoding->setDecoded(true);
    }
    if (atFront) {
        d->editChildren().prepend(node);
    } else {
        d->editChildren().append(node);
    }
    if (node->parent() != this) {
        node->setParent(this);
    }
}

void Content::appendContent(Content *node)
{
    if (!node) {
        return;
    }
    d_func()->editChildren().append(node);
    if (node->parent() != this) {
        node->setParent(this);
    }
}

void Content::prependContent(Content *node)
{
    if (!node) {
        return;
    }
    d_func()->editChildren().prepend(node);
    if (node->parent() != this) {
        node->setParent(this);
    }
}

void Content::removeContent(Content *node, bool deleteNode)
{
    ContentPrivate *d = d_func();
    if (!node || !d->children().contains(node)) {
        return;
    }
    d->editChildren().removeAll(node);
    if (deleteNode) {
        delete node;
    } else {
        node->d_func()->parentNode = nullptr;
    }

    if (d->children().size() != 1) {
        return;
    }
    // Back to a single part: the last child's headers replace ours of the
    // same name, and its body becomes ours. A child that is itself a
    // container hands up its parts, preamble and epilogue too, and an
    // encapsulated message comes up with its message/rfc822 type, so that
    // nothing below the child is lost.
    Content *child = d->editChildren().takeFirst();
    ContentPrivate *cd = child->d_func();
    const QList<Headers::Base *> headers = cd->allHeaders();
    if (cd->lists) {
        cd->lists->fields.clear(); // the headers are ours now
    }
    for (Headers::Base *header : headers) {
        setHeader(header);
    }
    d->bodyBytes = cd->bodyBytes;
    d->separatorMissing = false;
    if (!cd->children().isEmpty()) {
        d->editChildren() = std::exchange(cd->editChildren(), {});
        for (Content *grandChild : d->children()) {
            grandChild->d_func()->parentNode = this;
        }
        d->extras().preambleBytes = cd->preambleBytes();
        d->extras().epilogueBytes = cd->epilogueBytes();
    }
    if (cd->encapsulated()) {
        d->extras().encapsulated = cd->extra()->encapsulated;
        d->extras().encodedMessage = cd->extra()->encodedMessage;
        cd->dropEncapsulated();
        d->encapsulated()->d_func()->parentNode = this;
    }
    delete child;
}

Content *Content::takeContent(Content *node)
{
    ContentPrivate *d = d_func();
    if (!node || !d->children().contains(node)) {
        return nullptr;
    }
    d->editChildren().removeAll(node);
    node->d_func()->parentNode = nullptr;
    return node;
}

void Content::replaceContent(Content *oldNode, Content *newNode)
{
    ContentPrivate *d = d_func();
    // Replacing a node by itself would delete the node that is put back.
    if (!oldNode || oldNode == newNode || !d->children().contains(oldNode)) {
        return;
    }
    d->editChildren().removeAll(oldNode);
    delete oldNode;
    appendContent(newNode);
}

void Content::setParent(Content *newParent)
{
    ContentPrivate *d = d_func();
    Content *oldParent = d->parentNode;
    bool sharedByOldParent = false;
    if (oldParent) {
        const QList<Content *> siblings = oldParent->contents();
        if (siblings.contains(this)) {
            oldParent->takeContent(this);
        }
        // An encapsulated message belongs to the shared pointer of the node
        // it was parsed from; listing it as a child elsewhere as well would
        // give it two owners, and it would be deleted twice.
        sharedByOldParent = oldParent->d_func()->encapsulated() == this;
    }
    d->parentNode = newParent;
    if (newParent && !sharedByOldParent) {
        const QList<Content *> siblings = newParent->contents();
        if (!siblings.isEmpty() && !siblings.contains(this)) {
            newParent->appendContent(this);
        }
    }
}

Content *Content::parent() const
{
    return d_func()->parentNode;
}

bool Content::isTopLevel() const
{
    return !d_func()->parentNode;
}

Content *Content::topLevel() const
{
    const Content *node = this;
    while (Content *up = node->d_func()->parentNode) {
        node = up;
    }
    return const_cast<Content *>(node);
}

ContentIndex Content::index() const
{
    return topLevel()->indexForContent(const_cast<Content *>(this));
}

ContentIndex Content::indexForContent(Content *node) const
{
    // Each level is first searched among its own nodes, then below them one
    // by one, in order. The walk keeps its own stack, as a tree built by a
    // program may be deeper than the call stack allows.
    struct Level
    {
        QList<Content *> nodes;
        qsizetype next; // the node below which the search goes on
    };
    std::vector<Level> levels;
    levels.push_back({ contents(), 0 });
    qsizetype found = levels.back().nodes.indexOf(node);
    while (found < 0) {
        Level &level = levels.back();
        if (level.next >= level.nodes.size()) {
            levels.pop_back();
            if (levels.empty()) {
                return ContentIndex();
            }
            continue;
        }
        Content *below = level.nodes.at(level.next++);
        levels.push_back({ below->contents(), 0 });
        found = levels.back().nodes.indexOf(node);
    }

    ContentIndex result;
    result.push(static_cast<unsigned int>(found + 1));
    for (auto it = levels.rbegin() + 1; it != levels.rend(); ++it) {
        result.push(static_cast<unsigned int>(it->next)); // next was advanced past the node taken
    }
    return result;
}

Content *Content::content(const ContentIndex &address) const
{
    const Content *node = this;
    ContentIndex rest = address;
    while (rest.isValid()) {
        const unsigned int number = rest.pop();
        const QList<Content *> nodes = node->contents();
        if (number < 1 || number > static_cast<quint64>(nodes.size())) {
            return nullptr;
        }
        node = nodes.at(number - 1);
    }
    return const_cast<Content *>(node);
}

QList<Content *> Content::attachments()
{
    QList<Content *> result;
    if (!holdsAttachmentParts(this)) {
        return result;
    }
    // Depth first in order, with a stack of its own. Every entry knows the
    // top-level node of its nodes, so the attachment test need not climb.
    struct Level
    {
        QList<Content *> nodes;
        qsizetype next;
        Content *parent;
        Content *top;
    };
    AttachmentTest test;
    std::vector<Level> levels;
    levels.push_back({ contents(), 0, this, topLevel() });
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next >= level.nodes.size()) {
            levels.pop_back();
            continue;
        }
        Content *node = level.nodes.at(level.next++);
        Content *top = node->parent() == level.parent ? level.top : nullptr;
        if (test.isAttachment(node, top)) {
            result.append(node);
        } else if (holdsAttachmentParts(node)) {
            Content *nodeTop = top ? top : node->topLevel();
            levels.push_back({ node->contents(), 0, node, nodeTop }); // level is not used after this
        }
    }
    return result;
}

} // namespace Quorvel
