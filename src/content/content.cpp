// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the core of Content: its raw head, body, preamble and
// epilogue (shared pieces of the parsed input, given a buffer of their own
// when handed out), its list of header objects, assembling the head, and
// storage size.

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
    if (d->lists) {
        qDeleteAll(d->lists->headers);
        d->lists->headers.clear();
    }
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
    if (d->lists) {
        qDeleteAll(d->lists->headers);
        d->lists->headers.clear();
    }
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

QList<Headers::Base *> Content::headers() const
{
    // The pending Content-Type is made here, as it would be for a change:
    // the list handed out is the whole of it.
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    return d->plainTypePending ? d->headerList() : d->storedHeaders();
}

namespace
{

// qstricmp(type, fieldName) == 0, quicker for the usual cases: the type
// strings of the header classes are compared by address first, and two
// names whose first bytes are different ASCII letters differ.
bool sameFieldName(const char *type, const char *fieldName)
{
    if (type == fieldName) {
        return true;
    }
    if (type && fieldName) {
        const auto a = static_cast<unsigned char>(type[0]);
        const auto b = static_cast<unsigned char>(fieldName[0]);
        if (a < 0x80 && b < 0x80 && (a | 0x20) != (b | 0x20)) {
            return false;
        }
    }
    return qstricmp(type, fieldName) == 0;
}

} // namespace

Headers::Base *Content::headerByType(const char *fieldName) const
{
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    d->prepareLookup(fieldName);
    for (Headers::Base *h : d->storedHeaders()) {
        if (sameFieldName(h->type(), fieldName)) {
            return h;
        }
    }
    return nullptr;
}

namespace
{

// The fields contentTypeView() gives for the parts that have none, one for
// each category. They are made once and kept for the life of the process:
// threads still reading them at exit find them there.
const Headers::ContentType *plainContentType(quint8 category)
{
    static const Headers::ContentType *const *types = [] {
        auto **made = new const Headers::ContentType *[4];
        for (int i = 0; i < 4; ++i) {
            auto *ct = new Headers::ContentType;
            ct->setMimeType(QByteArrayLiteral("text/plain"));
            ct->setCharset(QByteArrayLiteral("us-ascii"));
            ct->setCategory(Headers::contentCategory(i));
            made[i] = ct;
        }
        return made;
    }();
    return types[category < 4 ? category : 0];
}

} // namespace

const Headers::ContentType *Content::contentTypeView() const
{
    const ContentPrivate *d = d_func();
    if (d->plainTypePending) {
        return plainContentType(d->plainTypeCategory);
    }
    for (const Headers::Base *h : d->storedHeaders()) {
        if (sameFieldName(h->type(), Headers::ContentType::staticType())) {
            return static_cast<const Headers::ContentType *>(h);
        }
    }
    return nullptr;
}

QList<Headers::Base *> Content::headersByType(const char *fieldName) const
{
    QList<Headers::Base *> result;
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    d->prepareLookup(fieldName);
    for (Headers::Base *h : d->storedHeaders()) {
        if (sameFieldName(h->type(), fieldName)) {
            result.append(h);
        }
    }
    return result;
}

bool Content::hasHeader(const char *fieldName) const
{
    return headerByType(fieldName) != nullptr;
}

void Content::appendHeader(Headers::Base *header)
{
    QList<Headers::Base *> &list = d_func()->headerList();
    if (list.capacity() == 0) {
        // A list of exactly one slot: most parts get no more than their
        // Content-Type here, and a growing append would make room for more.
        list = QList<Headers::Base *> { header };
        return;
    }
    list.append(header);
}

bool Content::removeHeader(const char *fieldName)
{
    QList<Headers::Base *> &list = d_func()->headerList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (sameFieldName(list.at(i)->type(), fieldName)) {
            delete list.takeAt(i);
            return true;
        }
    }
    return false;
}

void Content::setHeader(Headers::Base *header)
{
    removeHeader(header->type());
    appendHeader(header);
}

namespace
{

// For each header, whether it is the first of its name, empty, and followed
// by a namesake that is not: the first of a name is the one read, so dropping the empty
// one would bring the later value to light. Linear in the number of headers.
std::vector<bool> emptyFieldsHidingLater(const QList<Headers::Base *> &headers)
{
    std::vector<bool> result(size_t(headers.size()), false);
    QHash<QByteArray, qsizetype> firstOfName; // the index of the first, -1 once a written namesake came
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const char *name = headers.at(i)->type();
        const QByteArray key = QByteArray(name ? name : "").toLower();
        const auto it = firstOfName.find(key);
        if (it == firstOfName.end()) {
            firstOfName.insert(key, i);
        } else if (*it >= 0 && !headers.at(i)->isEmpty()) {
            result[size_t(*it)] = headers.at(*it)->isEmpty();
            *it = -1;
        }
    }
    return result;
}

} // namespace

QByteArray Content::assembleHeaders()
{
    QByteArray result;
    const QList<Headers::Base *> &headers = d_func()->headerList();
    std::vector<bool> keepEmpty;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const Headers::Base *h = headers.at(i);
        if (h->isEmpty()) {
            if (keepEmpty.empty()) {
                keepEmpty = emptyFieldsHidingLater(headers);
            }
            if (keepEmpty[size_t(i)]) {
                // Written with no value, it still hides the later one.
                const char *name = h->type();
                result += writtenFieldName(name ? name : "");
                result += ":\n";
            }
            continue;
        }
        const QByteArray field = h->as7BitString(true);
        // A header with nothing it can write gives no line at all: an empty
        // line would end the head there.
        if (field.isEmpty()) {
            continue;
        }
        result += foldFieldLine(field);
        result += '\n';
    }
    return result;
}

void Content::assemble()
{
    // Depth first, each head before the heads below it, without recursion.
    QList<Content *> pending { this };
    while (!pending.isEmpty()) {
        Content *node = pending.takeLast();
        if (node->isFrozen()) {
            continue;
        }
        node->d_func()->headBytes = node->assembleHeaders();
        // A head made anew is a whole head: the empty line after it is
        // written, whether or not the message as read had one.
        node->d_func()->separatorMissing = false;
        // The head now describes the tree parse() made of found files; the
        // tree is written from here on, not the text it came from.
        node->d_func()->dropConvertedBody();
        const QList<Content *> nodes = node->contents();
        for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
            pending.append(*it);
        }
    }
}

int Content::storageSize() const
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
    return static_cast<int>(qMin<qsizetype>(size, std::numeric_limits<int>::max()));
}

void ContentPrivate::makePlainType()
{
    plainTypePending = false;
    auto *ct = new Headers::ContentType;
    // Literals: every part without a Content-Type shares their bytes.
    ct->setMimeType(QByteArrayLiteral("text/plain"));
    ct->setCharset(QByteArrayLiteral("us-ascii"));
    ct->setCategory(Headers::contentCategory(plainTypeCategory));
    QList<Headers::Base *> &list = record().headers;
    if (list.capacity() == 0) {
        list = QList<Headers::Base *> { ct }; // one slot, as appendHeader() makes
    } else {
        list.append(ct);
    }
}

bool ContentPrivate::looksForContentType(const char *fieldName)
{
    return sameFieldName(Headers::ContentType::staticType(), fieldName);
}

QByteArray Content::defaultCharset()
{
    // Looked up once: every header parse asks for it, and the cache entry,
    // once made, never changes.
    static const QByteArray charset = internCharset(QByteArrayLiteral("ISO-8859-1"));
    return charset;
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
