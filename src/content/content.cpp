// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the core of Content: its raw head, body, preamble and
// epilogue (shared pieces of the parsed input, given a buffer of their own
// when handed out), its list of header objects, assembling the head, and
// storage size.

#include "codecs/charsetchoice_p.h"
#include "content/content_p.h"
#include "headers/fieldreader_p.h"

#include "util/headerwords_p.h"
#include "util/sharedbytes_p.h"

#include "parsing/headbody_p.h"

#include <QHash>
#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

namespace Quorvel
{

Content::Content(Content *parent)
    : d_ptr(new ContentPrivate)
{
    d_ptr->parentNode = parent;
}

Content::~Content()
{
    ContentPrivate *d = d_func();
    d->clearFields();
    // The subtree is taken apart one node at a time, each node's children
    // moved onto a work list before it is deleted, so that a tree of any
    // depth is destroyed without recursion. Encapsulated messages exist only
    // where parse() made them, whose depth is bounded.
    // A node added twice stands twice in a list; it is queued, and deleted,
    // once: a flag in its record says so, cheaper than a set of the nodes.
    // The work list is a deque of small blocks, each freed as it empties:
    // one large array, freed after the nodes, would make the allocator hand
    // the whole freed tree back to the system, and the next message parsed
    // would fault it all in again.
    if (!d->children().isEmpty()) { // a leaf, the most common node, needs no work list
        std::deque<Content *> pending;
        auto queue = [&pending](QList<Content *> &list) {
            for (auto it = list.crbegin(); it != list.crend(); ++it) {
                ContentPrivate *nd = (*it)->d_func();
                if (!nd->queuedForDeletion) {
                    nd->queuedForDeletion = true;
                    pending.push_back(*it);
                }
            }
            list.clear();
        };
        queue(d->editChildren());
        while (!pending.empty()) {
            Content *node = pending.back();
            pending.pop_back();
            if (node->d_func()->lists) {
                queue(node->d_func()->lists->children);
            }
            delete node;
        }
    }
    d->dropEncapsulated();
}

// Parsing leaves heads, bodies, preambles and epilogues as pieces of one
// shared buffer; each is given a NUL-terminated buffer of its own the first
// time it is handed out. That changes the representation, not the value, so
// the const accessors may do it (a tree is used by one thread at a time).
QByteArray Content::head() const
{
    return ensureTerminated(const_cast<ContentPrivate *>(d_func())->headBytes);
}

void Content::setHead(const QByteArray &head)
{
    ContentPrivate *d = d_func();
    d->detachFields();
    d->rawHead = true;
    d->headBytes = head;
    if (d->headBytes.isEmpty() || !d->headBytes.endsWith('\n')) {
        d->headBytes += '\n';
    }
}

QByteArray Content::body() const
{
    return ensureTerminated(const_cast<ContentPrivate *>(d_func())->bodyBytes);
}

void Content::setBody(const QByteArray &body)
{
    ContentPrivate *d = d_func();
    d->bodyBytes = body;
    d->separatorMissing = false;
    // A body set by the caller is written, not the text files were found in.
    d->dropConvertedBody();
}

QByteArray Content::preamble() const
{
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    return d->extra() ? ensureTerminated(d->extra()->preambleBytes) : QByteArray();
}

void Content::setPreamble(const QByteArray &preamble)
{
    d_func()->extras().preambleBytes = preamble;
}

QByteArray Content::epilogue() const
{
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    return d->extra() ? ensureTerminated(d->extra()->epilogueBytes) : QByteArray();
}

void Content::setEpilogue(const QByteArray &epilogue)
{
    d_func()->extras().epilogueBytes = epilogue;
}

void Content::setContent(const QByteArray &content)
{
    ContentPrivate *d = d_func();
    d->detachFields();
    d->rawHead = true;
    d->separatorMissing = !HeaderParsing::splitHeadAndBody(content, d->headBytes, d->bodyBytes);
}

bool Content::hasContent() const
{
    const ContentPrivate *d = d_func();
    return !d->headBytes.isEmpty() || !d->bodyBytes.isEmpty() || !contents().isEmpty();
}

QList<Content *> Content::contents() const
{
    const ContentPrivate *d = d_func();
    if (Message *message = d->encapsulated()) {
        return { message };
    }
    return d->children();
}

void Content::clear()
{
    ContentPrivate *d = d_func();
    d->plainTypePending = false;
    d->clearFields();
    clearContents(true);
    d->headBytes.clear();
    d->rawHead = false;
    d->bodyBytes.clear();
    d->separatorMissing = false;
}

void Content::clearContents(bool deleteNodes)
{
    ContentPrivate *d = d_func();
    if (deleteNodes && !d->children().isEmpty()) {
        // A node listed twice is deleted once. Sorting a copy finds the
        // repeats without the hash table a set would build on every parse.
        std::vector<Content *> distinct(d->children().cbegin(), d->children().cend());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        qDeleteAll(distinct);
    }
    if (d->lists) {
        d->lists->children.clear();
    }
    d->dropEncapsulated();
    d->dropConvertedBody();
}

void Content::setFrozen(bool frozen)
{
    d_func()->frozenFlag = frozen;
}

bool Content::isFrozen() const
{
    return d_func()->frozenFlag;
}

qsizetype Content::storageSize64() const
{
    qsizetype size = 0;
    QList<const Content *> pending { this };
    while (!pending.isEmpty()) {
        const Content *node = pending.takeLast();
        const ContentPrivate *d = node->d_func();
        size += d->headBytes.size();
        const QList<Content *> nodes = node->contents();
        if (nodes.isEmpty()) {
            size += d->bodyBytes.size();
        }
        for (const Content *c : nodes) {
            pending.append(c);
        }
    }
    return size;
}

int Content::storageSize() const
{
    return static_cast<int>(qMin<qsizetype>(storageSize64(), std::numeric_limits<int>::max()));
}

QByteArray Content::defaultCharset()
{
    // The header classes below the tree take it from the codecs; this is its
    // name in the public API.
    return Quorvel::defaultCharset();
}

QByteArray foldFieldLine(const QByteArray &line)
{
    // RFC 5322 2.1.1 and 2.2.3: lines of at most 78 characters where the
    // text allows, never more than 998 where a fold point exists.
    constexpr qsizetype kWanted = 78;
    const qsizetype size = line.size();
    if (size <= kWanted) {
        return line;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        return line;
    }

    // A fold goes before a single space that stands between two other
    // characters. Reading joins a fold into one space and drops the blanks
    // around it, so only such a space comes back as it was; and the
    // lines on both sides of the fold then hold more than blanks (a line of
    // blanks alone would end the field for many readers).
    const auto foldableAt = [&](qsizetype p) {
        return p > colon && p + 1 < size && line.at(p) == ' ' && !isFoldBlank(line.at(p - 1))
            && !isFoldBlank(line.at(p + 1));
    };

    // Where a line grows too long, it is folded at the preferred point if
    // there is one (right after the colon on the first line, after a comma
    // or semicolon outside quotes), else at the last fold point; a line with
    // no fold point before the limit is folded at its first one after it.
    QList<qsizetype> folds;
    qsizetype lineStart = 0;
    qsizetype candidate = -1;
    qsizetype preferred = -1;
    bool quoted = false;
    bool escaped = false;
    const auto foldAt = [&](qsizetype at) {
        folds.append(at);
        lineStart = at;
        if (candidate <= at) {
            candidate = -1;
        }
        preferred = -1;
    };
    for (qsizetype p = colon + 1; p < size; ++p) {
        const char c = line.at(p);
        if (c == '\n') {
            // Not written by the header classes, but never fold across one.
            lineStart = p + 1;
            candidate = -1;
            preferred = -1;
            continue;
        }
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            quoted = !quoted;
        }
        if (!foldableAt(p)) {
            continue;
        }
        if (p - lineStart > kWanted && preferred > lineStart) {
            foldAt(preferred);
        }
        if (p - lineStart > kWanted && candidate > lineStart) {
            foldAt(candidate);
        }
        if (p - lineStart > kWanted) {
            foldAt(p);
            continue;
        }
        candidate = p;
        if (p == colon + 1 || (!quoted && (line.at(p - 1) == ',' || line.at(p - 1) == ';'))) {
            preferred = p;
        }
    }
    if (size - lineStart > kWanted && preferred > lineStart) {
        foldAt(preferred);
    }
    if (size - lineStart > kWanted && candidate > lineStart) {
        foldAt(candidate);
    }

    if (folds.isEmpty()) {
        return line;
    }
    QByteArray out;
    out.reserve(size + folds.size());
    qsizetype from = 0;
    for (const qsizetype at : std::as_const(folds)) {
        out.append(line.constData() + from, at - from);
        out += '\n';
        from = at;
    }
    out.append(line.constData() + from, size - from);
    return out;
}

} // namespace Quorvel
