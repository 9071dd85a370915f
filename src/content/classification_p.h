// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLASSIFICATION_P_H
#define QUORVEL_CLASSIFICATION_P_H

// This file contains AttachmentTest, which keeps the main text part of a tree
// between calls so that a walk over all nodes stays linear, and
// holdsAttachmentParts().

namespace Quorvel
{
class Content;

// isAttachment() for a walk over many nodes of one tree. Each test needs the
// main text part of the node's tree; looking it up afresh for every node
// would make a walk quadratic, so the last one found is kept with its
// top-level node.
class AttachmentTest
{
public:
    // top is node's top-level node when the caller knows it, else null.
    bool isAttachment(Content *node, Content *top = nullptr);

private:
    Content *m_top = nullptr;
    Content *m_mainText = nullptr;
};

// A multipart node other than multipart/related: the nodes that the
// attachment searches walk into. Never creates a Content-Type.
bool holdsAttachmentParts(Content *node);

} // namespace Quorvel

#endif
