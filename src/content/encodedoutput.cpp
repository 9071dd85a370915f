// SPDX-License-Identifier: LGPL-2.1-or-later

// A node and its subtree written as a MIME entity in transfer encoding.
//
// The output is gathered as a list of shared pieces (heads and bodies as
// held, encoded bodies, delimiter lines) and joined once at the end, so a
// body deep down a nested tree is copied once, not once per level above it.

#include "codecs/varnel_p.h"
#include "content/content_p.h"
#include "content/decodedcontent_p.h"
#include "util/sharedbytes_p.h"

#include <quorvel/utils.h>

#include <QSet>

namespace Quorvel
{

namespace
{

// The pieces in order, kept in blocks of a fixed size: a list of millions
// of them (a multipart of many tiny parts) grows without being copied, and
// so without the old and the new array held at once. Pieces put in front
// (the top's head and empty line, at the end of a write) are kept apart.
class Pieces
{
public:
    void append(const QByteArray &bytes)
    {
        if (m_blocks.isEmpty() || m_blocks.last().size() == BlockSize) {
            // The first block grows as a list does: most messages are a few
            // dozen pieces.
            m_blocks.append(QList<QByteArray>());
            if (m_blocks.size() > 1) {
                m_blocks.last().reserve(BlockSize);
            }
        }
        m_blocks.last().append(bytes);
        ++m_size;
    }
    void prepend(const QByteArray &bytes)
    {
        m_front.append(bytes);
        ++m_size;
    }
    qsizetype size() const { return m_size; }
    const QByteArray &at(qsizetype i) const
    {
        if (i < m_front.size()) {
            return m_front.at(m_front.size() - 1 - i);
        }
        i -= m_front.size();
        return m_blocks.at(i / BlockSize).at(i % BlockSize);
    }
    QByteArray &operator[](qsizetype i)
    {
        if (i < m_front.size()) {
            return m_front[m_front.size() - 1 - i];
        }
        i -= m_front.size();
        return m_blocks[i / BlockSize][i % BlockSize];
    }
    // Calls f on each piece in order.
    template<typename F> void forEach(F f) const
    {
        for (qsizetype i = m_front.size() - 1; i >= 0; --i) {
            f(m_front.at(i));
        }
        for (const QList<QByteArray> &block : m_blocks) {
            for (const QByteArray &piece : block) {
                f(piece);
            }
        }
    }

private:
    static constexpr qsizetype BlockSize = 1024;
    QList<QByteArray> m_front; // last prepended first
    QList<QList<QByteArray>> m_blocks;
    qsizetype m_size = 0;
};

void appendPiece(Pieces &pieces, const QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        pieces.append(bytes);
    }
}

void appendPieceFront(Pieces &pieces, const QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        pieces.prepend(bytes);
    }
}

// Whether the bytes of pieces[from..] begin with prefix (empty pieces count
// for nothing).
bool piecesStartWith(const Pieces &pieces, qsizetype from, QByteArrayView prefix)
{
    qsizetype matched = 0;
    for (qsizetype i = from; i < pieces.size() && matched < prefix.size(); ++i) {
        const QByteArray &piece = pieces.at(i);
        for (qsizetype j = 0; j < piece.size() && matched < prefix.size(); ++j, ++matched) {
            if (piece.at(j) != prefix.at(matched)) {
                return false;
            }
        }
    }
    return matched == prefix.size();
}

bool piecesEmpty(const Pieces &pieces, qsizetype from)
{
    for (qsizetype i = from; i < pieces.size(); ++i) {
        if (!pieces.at(i).isEmpty()) {
            return false;
        }
    }
    return true;
}

// What goes between a head and the body that starts at pieces[from]. A
// parsed body that begins with LF already holds the empty line (the reader
// leaves it there when more empty lines follow). A head without its final LF
// (a head that ran to the end of its entity) is ended and given the empty
// line: written with one LF only, it would read back as a head with an empty
// body, which is then written with the empty line, and the output would
// change from one round to the next. An entity with neither head nor body is
// written as nothing, as it was read. An entity read without an empty line
// after its head (a head that ran into its body, or one that is all there
// is) is written without one while it keeps the body it was read with.
// The body of a message/rfc822 node written as its message is the message's
// own text (messageBody): an empty line at its start is the message's, a
// message without a head, and never stands for the node's empty line.
QByteArray separatorFor(
    const QByteArray &head, const Pieces &pieces, qsizetype from, bool separatorMissing, bool messageBody = false)
{
    if (separatorMissing) {
        return QByteArray();
    }
    if (head.isEmpty()) {
        return piecesEmpty(pieces, from) ? QByteArray() : QByteArrayLiteral("\n");
    }
    const bool bodyHoldsEmptyLine = !messageBody && piecesStartWith(pieces, from, "\n");
    if (!head.endsWith('\n')) {
        return bodyHoldsEmptyLine ? QByteArrayLiteral("\n") : QByteArrayLiteral("\n\n");
    }
    if (head.endsWith("\n\n") || bodyHoldsEmptyLine) {
        return QByteArray();
    }
    return QByteArrayLiteral("\n");
}

QByteArray joinPieces(Pieces &pieces)
{
    if (pieces.size() == 1) {
        return ensureTerminated(pieces[0]); // shared, not copied, unless a piece of a larger buffer
    }
    qsizetype total = 0;
    pieces.forEach([&total](const QByteArray &piece) { total += piece.size(); });
    QByteArray result;
    result.reserve(total);
    pieces.forEach([&result](const QByteArray &piece) { result.append(piece); });
    return result;
}

// Whether a holds the very bytes b holds (the same shared buffer), not only
// equal ones.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// Whether a holds the bytes b holds, null and empty told apart (a body set
// empty is no body never set).
bool sameValue(const QByteArray &a, const QByteArray &b)
{
    return a.isNull() == b.isNull() && (sameBytes(a, b) || a == b);
}

// The head a node is written with: as held or, where asked for, assembled
// from the header objects when the node has none of its own.
QByteArray headOf(Content *node, ContentPrivate *d, bool assembleMissing)
{
    if (assembleMissing && d->headBytes.isEmpty() && !d->rawHead && !d->frozenFlag
        && (d->plainTypePending || !d->fields().isEmpty())) {
        return node->assembleHeaders();
    }
    return d->headBytes;
}

// The tree is walked with a stack of tasks instead of recursion, so that a
// tree of any depth, however it was built, is written without running out of
// stack. The writer is handed a function made inside a member of Content,
// which reaches the private record of every node.
struct Writer
{
    explicit Writer(ContentPrivate *(*reach)(Content *), bool handBuilt)
        : dataOf(reach)
        , assembleMissingHeads(handBuilt)
    {
    }

    ContentPrivate *(*dataOf)(Content *); // reaches the private record of a node
    // A tree made by hand (its top never given raw bytes) is written with a
    // head assembled for each node that has header objects but no head yet,
    // so that it needs no assemble() first. A parsed tree is written exactly
    // as held.
    bool assembleMissingHeads;

    enum Kind { Entity, Body, Children, NextChild, Separator };
    struct Task
    {
        Kind kind;
        Content *node;
        qsizetype slot;
        QByteArray bytes;
    };

    Pieces pieces;
    QList<Task> tasks;
    // The nodes whose body went out as their encapsulated message.
    QSet<const Content *> messageBodies;

    void push(Kind kind, Content *node, qsizetype slot = -1, const QByteArray &bytes = QByteArray())
    {
        tasks.append(Task { kind, node, slot, bytes });
    }

    void run(Content *top)
    {
        push(Body, top);
        while (!tasks.isEmpty()) {
            const Task task = tasks.takeLast();
            ContentPrivate *d = task.node ? dataOf(task.node) : nullptr;
            switch (task.kind) {
            case Entity: {
                if (d->convertedBodyChanged()) {
                    task.node->assemble();
                }
                const QByteArray head = headOf(task.node, d, assembleMissingHeads);
                appendPiece(pieces, head);
                // A slot for the empty line between head and body, which
                // depends on how the body begins.
                pieces.append(QByteArray());
                push(Separator, task.node, pieces.size() - 1, head);
                push(Body, task.node);
                break;
            }
            case Body:
                writeBody(task.node, d);
                break;
            case Children:
                writeChildren(task.node, d);
                break;
            case NextChild:
                writeNextChild(task, d);
                break;
            case Separator: {
                pieces[task.slot] = separatorFor(
                    task.bytes, pieces, task.slot + 1, d->separatorMissing, messageBodies.contains(task.node));
                break;
            }
            }
        }
    }

    void writeBody(Content *node, ContentPrivate *d)
    {
        if (d->frozenFlag) {
            appendPiece(pieces, d->frozenCopy().isEmpty() ? d->bodyBytes : d->frozenCopy());
            return;
        }
        if (const QByteArray &converted = d->unchangedConvertedBody(); !converted.isNull()) {
            appendPiece(pieces, converted);
            return;
        }
        push(Children, node); // after the body or the encapsulated message
        if (node->bodyIsMessage() && d->encapsulated()) {
            if (!writeEncodedMessage(node, d)) {
                messageBodies.insert(node);
                push(Entity, d->encapsulated());
            }
        } else if (!d->bodyBytes.isEmpty()) {
            // Read, not made: a part without the field is written as held.
            const Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(false);
            if (cte && cte->isDecoded() && cte->encoding() == Headers::EncQuotedPrintable) {
                appendPiece(pieces, Varnel::quotedPrintableEncode(d->bodyBytes, false));
            } else if (cte && cte->isDecoded() && cte->encoding() == Headers::EncBase64) {
                QByteArray encoded;
                Varnel::base64Encode(d->bodyBytes, encoded, true);
                appendPiece(pieces, encoded);
                pieces.append(QByteArrayLiteral("\n"));
            } else {
                pieces.append(d->bodyBytes);
            }
        }
    }

    // A message/rfc822 body under Base64 or quoted-printable goes out so:
    // as read while the message gives what was decoded, else the message
    // encoded anew (also when the body read was empty, and the message was
    // made or assembled since). False when the message is to be written as
    // it is.
    bool writeEncodedMessage(Content *node, ContentPrivate *d)
    {
        const Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(false);
        if (!cte || cte->isDecoded()
            || (cte->encoding() != Headers::EncBase64 && cte->encoding() != Headers::EncQuotedPrintable)) {
            return false;
        }
        const QByteArray message = d->encapsulated()->encodedContent(false);
        bool crlf = false;
        if (!d->encodedMessage().isEmpty()) {
            const QByteArray sent = decodedMessageBody(cte->encoding(), d->encodedMessage());
            if (sent.isNull()) {
                return false;
            }
            const QByteArray lf = CRLFtoLF(sent);
            if (message == lf) {
                pieces.append(d->encodedMessage());
                return true;
            }
            crlf = lf.size() != sent.size();
        } else if (message.isEmpty()) {
            return true;
        }
        if (cte->encoding() == Headers::EncBase64) {
            // Line ends inside Base64 are data; those of quoted-printable
            // are the text's own and go out as LF like every other line.
            const QByteArray payload = crlf ? LFtoCRLF(message) : message;
            QByteArray encoded;
            Varnel::base64Encode(payload, encoded, true);
            appendPiece(pieces, encoded);
            pieces.append(QByteArrayLiteral("\n"));
        } else {
            appendPiece(pieces, Varnel::quotedPrintableEncode(message, false));
        }
        return true;
    }

    void writeChildren(Content *node, ContentPrivate *d)
    {
        const QList<Content *> &children = d->children();
        if (children.isEmpty()) {
            return;
        }
        // No boundary is made up here: a node without one is written with
        // an empty one.
        QByteArray delimiterLine = QByteArrayLiteral("\n--");
        delimiterLine.append(node->contentType(true)->boundary());
        delimiterLine.append('\n');
        appendPiece(pieces, d->preambleBytes());
        if (d->separatorMissing && d->preambleBytes().isEmpty()) {
            // The head ran straight into the first delimiter line, which then
            // has no line end before it: the one that ends the head is it.
            pieces.append(delimiterLine.mid(1));
            push(NextChild, node, 1, delimiterLine);
            push(Entity, children.at(0));
            return;
        }
        push(NextChild, node, 0, delimiterLine);
    }

    // One child at a time, each behind its delimiter line, then the closing
    // delimiter: the stack holds a task for each level of the tree, not one
    // for every part of a multipart of a million parts.
    void writeNextChild(const Task &task, ContentPrivate *d)
    {
        const QList<Content *> &children = d->children();
        const QByteArray &delimiterLine = task.bytes;
        if (task.slot < children.size()) {
            pieces.append(delimiterLine);
            push(NextChild, task.node, task.slot + 1, delimiterLine);
            push(Entity, children.at(task.slot));
            return;
        }
        if (d->closingTakenByPart && !children.isEmpty()
            && !dataOf(children.constLast())->unchangedConvertedBody().isNull()) {
            return; // the last part, written as read, ends the body
        }
        QByteArray closing = delimiterLine.chopped(1);
        closing.append("--\n");
        pieces.append(closing);
        appendPiece(pieces, d->epilogueBytes());
    }
};

} // namespace

void ContentPrivate::keepConvertedBody(const QByteArray &body)
{
    ContentExtra &e = extras();
    e.convertedBody = body;
    e.convertedChildren = children();
    e.convertedOwnBody = bodyBytes;
    e.convertedState.clear();
    e.convertedState.reserve(children().size());
    for (Content *child : children()) {
        const ContentPrivate *c = privateOf(child);
        e.convertedState.append(ContentExtra::ConvertedChild { c->headBytes, c->bodyBytes, c->children().size(),
                                                               c->frozenFlag });
    }
}

const QByteArray &ContentPrivate::unchangedConvertedBody() const
{
    const ContentExtra *e = extra();
    // Compared by value: handing a head or body out gives it a buffer of
    // its own (ensureTerminated), which changes no byte of it.
    if (!e || e->convertedBody.isNull() || children() != e->convertedChildren
        || !sameValue(bodyBytes, e->convertedOwnBody)) {
        return noBytes();
    }
    for (qsizetype i = 0; i < e->convertedState.size(); ++i) {
        const ContentExtra::ConvertedChild &kept = e->convertedState.at(i);
        const ContentPrivate *c = privateOf(e->convertedChildren.at(i));
        if (!sameValue(c->headBytes, kept.head) || !sameValue(c->bodyBytes, kept.body)
            || c->children().size() != kept.children || c->frozenFlag != kept.frozen) {
            return noBytes();
        }
    }
    return e->convertedBody;
}

QByteArray Content::encodedContent(bool crlfLineEnds)
{
    ContentPrivate *d = d_func();
    // Files found in the body, and the tree made of them changed since: the
    // head read describes the text they were found in, so the tree goes out
    // with heads made from its header objects, as after assemble().
    if (d->convertedBodyChanged()) {
        assemble();
    }
    const bool handBuilt = !d->rawHead;
    const QByteArray head = headOf(this, d, handBuilt);
    Writer writer([](Content *node) { return node->d_func(); }, handBuilt);
    writer.run(this);
    Pieces &body = writer.pieces;
    // Head, separator and body pieces are joined at once, so the body is
    // copied once rather than joined first and copied again behind the head.
    appendPieceFront(body, separatorFor(head, body, 0, d->separatorMissing, writer.messageBodies.contains(this)));
    appendPieceFront(body, head);
    const QByteArray result = joinPieces(body);
    return crlfLineEnds ? LFtoCRLF(result) : result;
}

QByteArray Content::encodedBody()
{
    if (d_func()->convertedBodyChanged()) {
        assemble();
    }
    Writer writer([](Content *node) { return node->d_func(); }, !d_func()->rawHead);
    writer.run(this);
    return joinPieces(writer.pieces);
}

void Content::changeEncoding(Headers::contentEncoding wantedEncoding)
{
    Headers::ContentTransferEncoding *cte = contentTransferEncoding(true);
    if (cte->encoding() == wantedEncoding) {
        return;
    }
    if (decodeBodyInPlace(this)) {
        // The body stays decoded; output encodes it when that is asked for.
        cte->setEncoding(wantedEncoding);
        return;
    }
    if (wantedEncoding != Headers::EncBase64) {
        return;
    }
    QByteArray encoded;
    Varnel::base64Encode(decodedContent(), encoded, true);
    d_func()->bodyBytes = encoded;
    d_func()->separatorMissing = false;
    cte->setEncoding(Headers::EncBase64);
    cte->setDecoded(false);
}

} // namespace Quorvel
