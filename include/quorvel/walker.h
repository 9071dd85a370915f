// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_WALKER_H
#define QUORVEL_WALKER_H

// This file contains ContentWalker, a depth-first walk over every node of a
// content tree without recursion.

#include <quorvel/quorvel_export.h>

#include <QString>

#include <memory>

namespace Quorvel
{

class Content;
class ContentIndex;
class ContentWalkerPrivate;

/// Visits a node and every node below it in depth-first order, each node
/// before its parts, parts in order; the encapsulated message of a
/// message/rfc822 node counts as its one part (as Content::contents() gives
/// it), so nested messages are walked too.
///
/// The walk keeps its own stack instead of recursing, so a tree of any depth
/// is safe, and each node costs constant work plus its child list:
/// \code
/// for (Quorvel::ContentWalker walker(message); walker.next();) {
///     qDebug() << walker.address() << walker.current()->contentType()->mimeType();
/// }
/// \endcode
/// The tree must not change during the walk, except below the current node
/// before next() is called (its parts are read by the next call). Not
/// copyable.
class QUORVEL_EXPORT ContentWalker
{
public:
    /// A walk over root and everything below it; null walks nothing.
    explicit ContentWalker(Content *root);
    ~ContentWalker();

    /// Moves to the next node: the first call gives the root. False when the
    /// walk is over, current() is then null.
    bool next();
    /// Leaves out the parts of the current node: the next call to next()
    /// goes on after them.
    void skipChildren();

    /// The node reached by the last next(); null before the first call and
    /// after the end. Owned by its tree.
    Content *current() const;
    /// How many levels the current node is below the root (0 for the root).
    int depth() const;
    /// The child number of the current node in its parent, counted from 1;
    /// 0 for the root.
    int childNumber() const;
    /// The address of the current node from the root: "" for the root, then
    /// "1", "1.2", ... as Content::index() would write it for a top-level
    /// root. Costs O(depth).
    QString address() const;
    /// address() as a ContentIndex; invalid for the root.
    ContentIndex index() const;

private:
    Q_DISABLE_COPY(ContentWalker)
    std::unique_ptr<ContentWalkerPrivate> d;
};

} // namespace Quorvel

#endif
