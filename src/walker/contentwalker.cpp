// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains ContentWalker, the depth-first walk of a content tree
// on a stack of its own.

#include <quorvel/walker.h>

#include <quorvel/content.h>

#include <QList>

#include <vector>

namespace Quorvel
{

namespace
{

// One level of the walk: the parts of a node and the one visited last.
struct Level
{
    QList<Content *> parts;
    qsizetype next = 0; // the position of the part to visit next
};

} // namespace

class ContentWalkerPrivate
{
public:
    Content *root = nullptr;
    Content *current = nullptr;
    bool started = false;
    bool descend = true; // whether next() enters the parts of current
    // levels[i] holds the parts of the node at depth i on the path to
    // current; the last level is that of current's siblings.
    std::vector<Level> levels;
};

ContentWalker::ContentWalker(Content *root)
    : d(std::make_unique<ContentWalkerPrivate>())
{
    d->root = root;
}

ContentWalker::~ContentWalker() = default;

bool ContentWalker::next()
{
    if (!d->started) {
        d->started = true;
        d->current = d->root;
        d->descend = true;
        return d->current != nullptr;
    }
    if (!d->current) {
        return false;
    }
    if (d->descend) {
        QList<Content *> parts = d->current->contents();
        if (!parts.isEmpty()) {
            d->levels.push_back(Level { std::move(parts), 0 });
        }
    }
    d->descend = true;
    while (!d->levels.empty()) {
        Level &level = d->levels.back();
        if (level.next < level.parts.size()) {
            d->current = level.parts.at(level.next++);
            return true;
        }
        d->levels.pop_back();
    }
    d->current = nullptr;
    return false;
}

void ContentWalker::skipChildren()
{
    d->descend = false;
}

Content *ContentWalker::current() const
{
    return d->current;
}

int ContentWalker::depth() const
{
    return d->current && d->current != d->root ? int(d->levels.size()) : 0;
}

int ContentWalker::childNumber() const
{
    return d->current && d->current != d->root ? int(d->levels.back().next) : 0;
}

QString ContentWalker::address() const
{
    QString result;
    if (!d->current || d->current == d->root) {
        return result;
    }
    for (const Level &level : d->levels) {
        if (!result.isEmpty()) {
            result += QLatin1Char('.');
        }
        result += QString::number(level.next);
    }
    return result;
}

ContentIndex ContentWalker::index() const
{
    ContentIndex result;
    if (!d->current || d->current == d->root) {
        return result;
    }
    // push() adds at the top, so the deepest step goes in first.
    for (auto it = d->levels.rbegin(); it != d->levels.rend(); ++it) {
        result.push(static_cast<unsigned int>(it->next));
    }
    return result;
}

} // namespace Quorvel
