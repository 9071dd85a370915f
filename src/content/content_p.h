// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CONTENT_P_H
#define QUORVEL_CONTENT_P_H

// This file contains ContentPrivate, the private record of a Content node,
// and the folding of header lines, shared by the files of the content
// family.

#include <quorvel/content.h>

#include "diagnostics/parsecontext_p.h"

#include <memory>

#include <QVarLengthArray>

namespace Quorvel
{

// What most nodes never hold: the text around the parts of a multipart body,
// the copy of a frozen node's body and an encapsulated message. It lives out
// of line, made when first written, so that a leaf, the bulk of a message of
// many parts, costs one small record.
class ContentExtra
{
public:
    QByteArray frozenCopy;
    QByteArray preambleBytes;
    QByteArray epilogueBytes;
    QSharedPointer<Message> encapsulated;
    // A message/rfc822 body sent in Base64 or quoted-printable (RFC 2046
    // 5.2.1 forbids it; real mail has it), as read: written back as long as
    // the encapsulated message still gives the bytes it was decoded to.
    QByteArray encodedMessage;
    // The text body in which parse() found uuencoded or yEnc files and which
    // it turned into child nodes, with the children it made: written instead
    // of them until assemble() or a change of the children, so that a
    // message read and written unchanged keeps its encoded text.
    QByteArray convertedBody;
    QList<Content *> convertedChildren;
    // What the node and the children parse() made held then: once one of
    // them holds other bytes or other children, the tree is written instead.
    // The bytes are kept shared, so a buffer that was let go of cannot come
    // back at the same address and pass for the one read.
    struct ConvertedChild {
        QByteArray head;
        QByteArray body;
        qsizetype children;
        bool frozen;
    };
    QByteArray convertedOwnBody;
    QList<ConvertedChild> convertedState;
    // How the text bodies below are read, as the parse with options that
    // read this node asked (only when that was not the default).
    bool keepsCharsetReading = false;
    CharsetReading charsetReading;
};

// The lists of a node and what hangs off them, out of line: a part of a
// message of very many tiny parts has no header, no child and no complaint,
// and then costs no record at all.
// One field of a head: where its bytes stand in the head of its node, and
// the header object read from them, which is made when the field is first
// asked for. A field handed in or made since has no bytes there, and is
// written from its object; so is one whose object changed.
struct HeadField
{
    Headers::Base *header = nullptr; // owned; null until the field is read
    qsizetype start = -1; // its first byte in the head; -1 when it has none there
    qsizetype end = 0; // the LF that ends it in the head, or the size of the head
    qsizetype valueStart = 0;
    qsizetype nameLength = 0;
    bool folded = false;
    // The name as read is empty or holds a NUL: only the object made of it
    // tells what it is called.
    bool oddName = false;
    // Made by the library for a parsed part that stood without it (the
    // text/plain Content-Type a part without one is read as, a field an
    // accessor made on asking): written only once changed, since the
    // message as read never held it.
    bool implied = false;

    bool hasBytes() const { return start >= 0; }
};

// The fields of a head, in order. One is kept in place: the usual part has
// its Content-Type alone, and needs no block of its own for it.
using HeadFields = QVarLengthArray<HeadField, 1>;

class ContentLists
{
public:
    HeadFields fields;
    // Where, in the head, the bytes after the fields begin (what follows a
    // line that is no field, where reading stopped), kept after them when
    // the head is assembled; -1 when the head was not read into the fields.
    qsizetype tailStart = -1;
    QList<Content *> children;
    // What a collecting parse found malformed here; null otherwise.
    std::unique_ptr<ContentDiagnostics> diagnostics;
    std::unique_ptr<ContentExtra> extra; // null until a field of it is written
};

// The Content-Type a reader of the node looks at: its own, or for a parsed
// part without one the plain one it stands for, which is then not made (a
// walk over a million parts makes a million fields otherwise). A node that
// has neither gains an empty one, as contentType() makes it.
inline const Headers::ContentType *contentTypeForReading(Content *node)
{
    if (const Headers::ContentType *type = node->contentTypeView()) {
        return type;
    }
    return node->contentType(true);
}

// The record of every node, kept small: a message of millions of tiny parts
// holds one per part. The members go in size order, the flags last, one bit
// each: 72 bytes, which the allocator serves from 80-byte blocks (with a
// byte per flag, 80 bytes from 96-byte ones).
class ContentPrivate
{
public:
    ContentPrivate()
        : frozenFlag(false)
        , rawHead(false)
        , separatorMissing(false)
        , queuedForDeletion(false)
        , fieldsEdited(false)
        , plainTypePending(false)
        , multipartUnsplit(false)
        , closingTakenByPart(false)
    {
    }

    QByteArray headBytes;
    QByteArray bodyBytes;
    Content *parentNode = nullptr;
    std::unique_ptr<ContentLists> lists; // null while all of them are empty
    bool frozenFlag : 1;
    // Whether the head came from setHead() or setContent() (raw bytes, as in
    // every parsed node) rather than from the header objects alone.
    bool rawHead : 1;
    // No empty line stood between head and body as read (the head ran
    // straight into its body, or the entity was all head): none is written
    // back while the body is the one read.
    bool separatorMissing : 1;
    bool queuedForDeletion : 1; // set by the destructor of an ancestor
    // A field with bytes in the head was taken out or moved since the head
    // was read or assembled: assemble() writes the head anew.
    bool fieldsEdited : 1;
    // parse() found no Content-Type, and the text/plain one it stands for
    // (charset us-ascii, category plainTypeCategory) is made only when asked
    // for: the header list behaves as if it ended with it.
    bool plainTypePending : 1;
    // parse() found a multipart whose body it could not split, and read it
    // as text/plain.
    bool multipartUnsplit : 1;
    // Its last part is a multipart of its own boundary that ran to the end
    // of the body: while that part is written as read, the closing
    // delimiter written for it is this multipart's too, and none is added.
    bool closingTakenByPart : 1;
    quint8 plainTypeCategory = Headers::CatSingle; // see plainTypePending

    // The fields as stored, without a pending Content-Type.
    const HeadFields &fields() const { return lists ? lists->fields : noFields(); }
    // The fields for a change to the list, a pending Content-Type made first.
    HeadFields &editFields()
    {
        if (Q_UNLIKELY(plainTypePending)) {
            makePlainType();
        }
        return record().fields;
    }
    // The header object of field i, read from its bytes when first asked for.
    Headers::Base *headerAt(qsizetype i)
    {
        HeadField &f = lists->fields[i];
        return f.header ? f.header : readField(f);
    }
    // Every header object, a pending Content-Type made first, in field order.
    QList<Headers::Base *> allHeaders();
    // The index of the first field from `from` on called fieldName (ASCII
    // case ignored); -1 when none is. Reads no field that has no such name.
    qsizetype findField(const char *fieldName, qsizetype from = 0);
    // Appends a field made by the library or handed in.
    void appendField(Headers::Base *header, bool implied = false);
    // Deletes every field.
    void clearFields();
    // Reads every field, then lets go of their bytes: for a head about to be
    // replaced by other bytes.
    void detachFields();
    // Makes the pending Content-Type.
    void makePlainType();
    static bool looksForContentType(const char *fieldName);
    // Whether a lookup of fieldName must make the pending Content-Type first.
    void prepareLookup(const char *fieldName)
    {
        if (Q_UNLIKELY(plainTypePending) && looksForContentType(fieldName)) {
            makePlainType();
        }
    }

    const QList<Content *> &children() const { return lists ? lists->children : noChildren(); }
    QList<Content *> &editChildren() { return record().children; }

    ContentDiagnostics *diagnostics() const { return lists ? lists->diagnostics.get() : nullptr; }
    ContentDiagnostics &addDiagnostics()
    {
        ContentLists &r = record();
        if (!r.diagnostics) {
            r.diagnostics = std::make_unique<ContentDiagnostics>();
        }
        return *r.diagnostics;
    }
    void dropDiagnostics()
    {
        if (lists) {
            lists->diagnostics.reset();
        }
    }

    // The rare fields, or null when none was ever written.
    ContentExtra *extra() const { return lists ? lists->extra.get() : nullptr; }
    // The rare fields for writing; made when missing.
    ContentExtra &extras()
    {
        ContentLists &r = record();
        if (!r.extra) {
            r.extra = std::make_unique<ContentExtra>();
        }
        return *r.extra;
    }
    // The encapsulated message, or null.
    Message *encapsulated() const { return extra() ? extra()->encapsulated.data() : nullptr; }
    // Lets go of the encapsulated message, if any, and of its encoded form.
    void dropEncapsulated()
    {
        if (ContentExtra *e = extra()) {
            e->encapsulated.reset();
            e->encodedMessage.clear();
        }
    }
    // The rare byte fields for reading; empty when never written.
    const QByteArray &frozenCopy() const { return extra() ? extra()->frozenCopy : noBytes(); }
    const QByteArray &preambleBytes() const { return extra() ? extra()->preambleBytes : noBytes(); }
    const QByteArray &epilogueBytes() const { return extra() ? extra()->epilogueBytes : noBytes(); }
    const QByteArray &encodedMessage() const { return extra() ? extra()->encodedMessage : noBytes(); }
    // Forgets the text body that files were found in: the children are
    // written from now on.
    void dropConvertedBody()
    {
        if (ContentExtra *e = extra()) {
            if (!e->convertedBody.isNull()) {
                separatorMissing = false; // what was read is no longer written
            }
            e->convertedBody = QByteArray();
            e->convertedChildren.clear();
            e->convertedOwnBody = QByteArray();
            e->convertedState.clear();
        }
    }
    // Keeps the text body files were found in, and what the node and the
    // children made of it hold now.
    void keepConvertedBody(const QByteArray &body);
    // The text body files were found in, while the node and its children
    // are as parse() made them; null otherwise.
    const QByteArray &unchangedConvertedBody() const;
    // Whether files were found in the body and the tree made of them was
    // changed since: then the head read no longer describes what is written.
    bool convertedBodyChanged() const
    {
        const ContentExtra *e = extra();
        return e && !e->convertedBody.isNull() && unchangedConvertedBody().isNull();
    }

private:
    ContentLists &record()
    {
        if (!lists) {
            lists = std::make_unique<ContentLists>();
        }
        return *lists;
    }
    Headers::Base *readField(HeadField &field);
    static const QByteArray &noBytes()
    {
        static const QByteArray empty;
        return empty;
    }
    static const HeadFields &noFields()
    {
        static const HeadFields empty;
        return empty;
    }
    static const QList<Content *> &noChildren()
    {
        static const QList<Content *> empty;
        return empty;
    }
};

static_assert(
    sizeof(void *) != 8 || sizeof(ContentPrivate) <= 72, "a node's record outgrows the allocator's 80-byte blocks");

// The record of a node, for the functions of the family that are not
// members of Content (d_func() is protected): a member pointer named through
// a derived class reaches it, as a member of that class may.
inline ContentPrivate *privateOf(Content *node)
{
    struct Access : Content {
        static ContentPrivate *of(Content *c)
        {
            ContentPrivate *(Content::*get)() = &Access::d_func;
            return (c->*get)();
        }
    };
    return Access::of(node);
}

// Whether assemble() writes the head of d anew: a field changed, added or
// taken out; with mimeAnew, every Content-* field counts as changed; with
// mimeOnly, only a Content-* field written anew counts.
bool headWrittenAnew(ContentPrivate *d, bool mimeAnew, bool mimeOnly);

// Folds one header line so that no line is longer than 78 characters where a
// fold point exists.
QByteArray foldFieldLine(const QByteArray &line);

} // namespace Quorvel

#endif
