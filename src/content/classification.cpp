// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the classification of nodes and messages: attachment,
// crypto part, invitation, signed and encrypted, each decided by one rule
// over the MIME headers.

#include <quorvel/content.h>
#include <quorvel/utils.h>

#include "content/classification_p.h"
#include "content/content_p.h"

#include <vector>

namespace Quorvel
{

namespace
{

// Compares the subtype alone, so the caller decides whether the media type before the slash
// matters. contentType is used unchecked and must not be null.
bool hasSubtypeIn(const Headers::ContentType *contentType, std::initializer_list<const char *> subtypes)
{
    for (const char *subtype : subtypes) {
        if (contentType->isSubtype(subtype)) {
            return true;
        }
    }
    return false;
}

// The shape shared by isSigned() and isEncrypted(): a top-level subtype,
// else a part of one of the types that mainBodyPart() can find.
bool isWrapped(
    Message *message, std::initializer_list<const char *> subtypes, std::initializer_list<const char *> partTypes)
{
    if (!message) {
        return false;
    }
    // The message's own header is asked first, so a message that is multipart/signed at the top is
    // settled without a search of its parts.
    if (hasSubtypeIn(contentTypeForReading(message), subtypes)) {
        return true;
    }
    for (const char *type : partTypes) {
        if (message->mainBodyPart(type)) {
            return true;
        }
    }
    return false;
}

} // namespace

// False for a node without a Content-Type. Since multipart/related is left out, hasAttachment()
// never looks at the parts of such a container, for instance the images of an HTML body. node must
// not be null.
bool holdsAttachmentParts(Content *node)
{
    const Headers::ContentType *contentType = node->contentTypeView();
    return contentType && contentType->isMediatype("multipart") && !contentType->isSubtype("related");
}

// The order of the tests decides. Containers are ruled out and embedded messages accepted first;
// then the main text and crypto parts are ruled out, even when they carry a file name; only then
// do names and the disposition count. A text part named "notes.txt" is thus no attachment as the
// main text, but is one elsewhere.
bool AttachmentTest::isAttachment(Content *node, Content *top)
{
    if (!node) {
        return false;
    }
    const Headers::ContentType *contentType = node->contentTypeView();
    if (contentType) {
        if (contentType->isMediatype("multipart")) {
            return false;
        }
        if (node->bodyIsMessage()) {
            return true;
        }
    }
    // A node without a parent skips the main text test, so a single-part message with a file name
    // can itself be an attachment.
    if (node->parent()) {
        if (!top) {
            top = node->topLevel();
        }
        // The main text is looked up once per top-level node and reused while top stays the same.
        // Only the pointer is compared, so a change to the tree between calls goes unnoticed; use
        // a new AttachmentTest after one.
        if (top != m_top || !m_top) {
            m_top = top;
            m_mainText = top->textContent();
        }
        if (node == m_mainText) {
            return false;
        }
    }
    if (isCryptoPart(node)) {
        return false;
    }
    const Headers::ContentDisposition *disposition = node->contentDisposition(false);
    if (disposition && !disposition->filename().isEmpty()) {
        return true;
    }
    if (contentType && !contentType->name().isEmpty()) {
        return true;
    }
    // Reached only by parts without a name: an explicit attachment disposition is now the sole
    // thing that counts.
    return disposition && disposition->disposition() == Headers::DispositionAttachment;
}

bool isCryptoPart(Content *node)
{
    if (!node) {
        return false;
    }
    const Headers::ContentType *contentType = node->contentTypeView();
    if (!contentType || !contentType->isMediatype("application")) {
        return false;
    }
    const QByteArray subtype = contentType->subType().toLower();
    if (subtype == "pkcs7-mime" || subtype == "x-pkcs7-mime" || subtype == "pgp-encrypted" || subtype == "pgp-signature"
        || subtype == "pkcs7-signature" || subtype == "x-pkcs7-signature") {
        return true;
    }
    // This type says nothing about the content, so the file name of the disposition decides, in
    // any case: "MSG.ASC" matches, "report.asc" does not.
    if (subtype == "octet-stream") {
        const Headers::ContentDisposition *disposition = node->contentDisposition(false);
        if (!disposition) {
            return false;
        }
        const QString filename = disposition->filename().toLower();
        return filename == QLatin1String("msg.asc") || filename == QLatin1String("encrypted.asc");
    }
    return false;
}

bool isAttachment(Content *node)
{
    return AttachmentTest().isAttachment(node);
}

bool hasAttachment(Content *node)
{
    if (!node) {
        return false;
    }
    // Depth first with a stack of its own: a tree built by a program can be
    // deeper than any call stack. Each entry carries its top-level node,
    // known from its parent, so no test climbs the tree again.
    struct Pending
    {
        Content *node;
        Content *top;
    };
    AttachmentTest test;
    // Starting from the real top-level node keeps the main text that of the whole message, even
    // when node is a part deep inside it.
    std::vector<Pending> pending { { node, node->topLevel() } };
    while (!pending.empty()) {
        const Pending current = pending.back();
        pending.pop_back();
        if (test.isAttachment(current.node, current.top)) {
            return true;
        }
        if (holdsAttachmentParts(current.node)) {
            const QList<Content *> parts = current.node->contents();
            // Pushed last to first, since the stack is popped from the back: parts A, B, C are
            // tested in that order.
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
                // A part whose parent is another node may belong to another tree, so null makes
                // isAttachment() find its top itself.
                pending.push_back({ *it, (*it)->parent() == current.node ? current.top : nullptr });
            }
        }
    }
    return false;
}

bool isInvitation(Content *node)
{
    if (!node) {
        return false;
    }
    const Headers::ContentType *contentType = node->contentTypeView();
    return contentType && contentType->isMediatype("text") && contentType->isSubtype("calendar");
}

bool hasInvitation(Content *node)
{
    if (!node) {
        return false;
    }
    std::vector<Content *> pending { node };
    while (!pending.empty()) {
        Content *current = pending.back();
        pending.pop_back();
        if (isInvitation(current)) {
            return true;
        }
        // Asked with creation: a node without a Content-Type gains an empty one.
        if (contentTypeForReading(current)->isMediatype("multipart")) {
            // Unlike hasAttachment(), this goes into every multipart, multipart/related included.
            const QList<Content *> parts = current->contents();
            pending.insert(pending.end(), parts.rbegin(), parts.rend());
        }
    }
    return false;
}

bool isSigned(Message *message)
{
    return isWrapped(message, { "signed", "pgp-signature", "pkcs7-signature", "x-pkcs7-signature" },
        { "multipart/signed", "application/pgp-signature", "application/pkcs7-signature",
            "application/x-pkcs7-signature" });
}

bool isEncrypted(Message *message)
{
    return isWrapped(message, { "encrypted", "pgp-encrypted", "pkcs7-mime", "x-pkcs7-mime" },
        { "multipart/encrypted", "application/pgp-encrypted", "application/pkcs7-mime", "application/x-pkcs7-mime" });
}

} // namespace Quorvel
