#include "content/content_p.h"

#include "util/headerwords_p.h"
#include "util/sharedbytes_p.h"

#include "parsing/headbody_p.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace Quorvel
{

Content::Content(Content *parent)
    : d_ptr(new ContentData)
{
    d_ptr->parentNode = parent;
}

Content::~Content()
{
    ContentData *d = d_func();
    qDeleteAll(d->headerList);
    d->headerList.clear();
    // The subtree is taken apart one node at a time, each node's children
    // moved onto a work list before it is deleted, so that a tree of any
    // depth is destroyed without recursion. Encapsulated messages exist only
    // where parse() made them, whose depth is bounded.
    // A node added twice stands twice in a list; it is deleted once.
    QList<Content *> pending;
    pending.swap(d->children);
    std::reverse(pending.begin(), pending.end());
    QSet<Content *> deleted;
    while (!pending.isEmpty()) {
        Content *node = pending.takeLast();
        if (deleted.contains(node)) {
            continue;
        }
        deleted.insert(node);
        QList<Content *> &grandChildren = node->d_func()->children;
        for (auto it = grandChildren.crbegin(); it != grandChildren.crend(); ++it) {
            pending.append(*it);
        }
        grandChildren.clear();
        delete node;
    }
    d->encapsulated.reset();
}

// Parsing leaves heads, bodies, preambles and epilogues as pieces of one
// shared buffer; each is given a NUL-terminated buffer of its own the first
// time it is handed out. That changes the representation, not the value, so
// the const accessors may do it (a tree is used by one thread at a time).
QByteArray Content::head() const
{
    return ensureTerminated(const_cast<ContentData *>(d_func())->headBytes);
}

void Content::setHead(const QByteArray &head)
{
    ContentData *d = d_func();
    d->rawHead = true;
    d->headBytes = head;
    if (d->headBytes.isEmpty() || !d->headBytes.endsWith('\n')) {
        d->headBytes += '\n';
    }
}

QByteArray Content::body() const
{
    return ensureTerminated(const_cast<ContentData *>(d_func())->bodyBytes);
}

void Content::setBody(const QByteArray &body)
{
    ContentData *d = d_func();
    d->bodyBytes = body;
    d->separatorMissing = false;
}

QByteArray Content::preamble() const
{
    return ensureTerminated(const_cast<ContentData *>(d_func())->preambleBytes);
}

void Content::setPreamble(const QByteArray &preamble)
{
    d_func()->preambleBytes = preamble;
}

QByteArray Content::epilogue() const
{
    return ensureTerminated(const_cast<ContentData *>(d_func())->epilogueBytes);
}

void Content::setEpilogue(const QByteArray &epilogue)
{
    d_func()->epilogueBytes = epilogue;
}

void Content::setContent(const QByteArray &content)
{
    ContentData *d = d_func();
    d->rawHead = true;
    d->separatorMissing = !HeaderParsing::splitHeadAndBody(content, d->headBytes, d->bodyBytes);
}

bool Content::hasContent() const
{
    const ContentData *d = d_func();
    return !d->headBytes.isEmpty() || !d->bodyBytes.isEmpty() || !contents().isEmpty();
}

QList<Content *> Content::contents() const
{
    const ContentData *d = d_func();
    if (d->encapsulated) {
        return { d->encapsulated.data() };
    }
    return d->children;
}

void Content::clear()
{
    ContentData *d = d_func();
    qDeleteAll(d->headerList);
    d->headerList.clear();
    clearContents(true);
    d->headBytes.clear();
    d->rawHead = false;
    d->bodyBytes.clear();
    d->separatorMissing = false;
}

void Content::clearContents(bool deleteNodes)
{
    ContentData *d = d_func();
    if (deleteNodes && !d->children.isEmpty()) {
        // A node listed twice is deleted once. Sorting a copy finds the
        // repeats without the hash table a set would build on every parse.
        std::vector<Content *> distinct(d->children.cbegin(), d->children.cend());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        qDeleteAll(distinct);
    }
    d->children.clear();
    d->encapsulated.reset();
    d->encodedMessage.clear();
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
    return d_func()->headerList;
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
    for (Headers::Base *h : d_func()->headerList) {
        if (sameFieldName(h->type(), fieldName)) {
            return h;
        }
    }
    return nullptr;
}

QList<Headers::Base *> Content::headersByType(const char *fieldName) const
{
    QList<Headers::Base *> result;
    for (Headers::Base *h : d_func()->headerList) {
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
    d_func()->headerList.append(header);
}

bool Content::removeHeader(const char *fieldName)
{
    ContentData *d = d_func();
    for (qsizetype i = 0; i < d->headerList.size(); ++i) {
        if (sameFieldName(d->headerList.at(i)->type(), fieldName)) {
            delete d->headerList.takeAt(i);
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

QByteArray Content::assembleHeaders()
{
    QByteArray result;
    for (const Headers::Base *h : std::as_const(d_func()->headerList)) {
        if (h->isEmpty()) {
            continue;
        }
        result += foldFieldLine(h->as7BitString(true));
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
        const ContentData *d = node->d_func();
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

QByteArray Content::defaultCharset()
{
    // Looked up once: every header parse asks for it, and the cache entry,
    // once made, never changes.
    static const QByteArray charset = internCharset(QByteArrayLiteral("ISO-8859-1"));
    return charset;
}

QByteArray foldFieldLine(const QByteArray &line)
{
    constexpr qsizetype kMaxLine = 78;
    if (line.size() <= kMaxLine) {
        return line;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || colon == line.size() - 1) {
        return line;
    }

    // Positions below are positions in the folded copy. Every LF is inserted
    // at or after the start of the current line, so the bytes still to be
    // looked at all lie past the last insertion and are found in the input
    // at (position - inserted). The folds are only recorded; the copy is
    // written once at the end, which keeps long lines linear.
    QList<qsizetype> folds;
    qsizetype inserted = 0;
    qsizetype i = colon + 1;
    qsizetype lineStart = 0;
    qsizetype lastSpace = colon + 1;
    qsizetype preferred = colon + 1;
    bool escaped = false;
    bool quoted = false;

    auto byteAt = [&](qsizetype pos) -> char {
        if (!folds.isEmpty() && folds.constLast() == pos) {
            return '\n';
        }
        return line.at(pos - inserted);
    };

    for (;;) {
        while (i - lineStart >= kMaxLine + 1 && lastSpace != 0) {
            const qsizetype p = preferred != 0 ? preferred : lastSpace;
            folds.append(p);
            ++inserted;
            lastSpace = lastSpace > p ? lastSpace + 1 : 0;
            lineStart = p + 1;
            preferred = 0;
            ++i;
        }
        if (i >= line.size() + inserted) {
            break;
        }
        const char c = byteAt(i);
        if (c == '\n') {
            escaped = false;
            preferred = 0;
            lastSpace = 0;
            lineStart = i + 1;
        } else if (c == ' ' && !escaped) {
            const char before = byteAt(i - 1);
            if (before != '\n') {
                lastSpace = i;
                if ((before == ',' || before == ';') && !quoted) {
                    preferred = i;
                }
            }
        } else if (c == '\\') {
            escaped = !escaped;
        } else if (c == '"') {
            if (escaped) {
                escaped = false;
            } else {
                quoted = !quoted;
            }
        } else {
            escaped = false;
        }
        ++i;
    }

    if (folds.isEmpty()) {
        return line;
    }
    QByteArray out;
    out.reserve(line.size() + folds.size());
    qsizetype from = 0;
    for (qsizetype k = 0; k < folds.size(); ++k) {
        const qsizetype at = folds.at(k) - k; // the input offset the LF goes before
        out.append(line.constData() + from, at - from);
        out += '\n';
        from = at;
    }
    out.append(line.constData() + from, line.size() - from);
    return out;
}

} // namespace Quorvel
