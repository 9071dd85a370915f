// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CONTENT_P_H
#define QUORVEL_CONTENT_P_H

// This file contains ContentPrivate, the private record of a Content node,
// and the folding of header lines, shared by the files of the content
// family.

#include <quorvel/content.h>

#include "diagnostics/parsecontext_p.h"

#include <memory>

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
};

class ContentPrivate
{
public:
    QByteArray headBytes;
    QByteArray bodyBytes;
    Content *parentNode = nullptr;
    QList<Content *> children;
    QList<Headers::Base *> headerList;
    std::unique_ptr<ContentExtra> extra; // null until a field of it is written
    bool frozenFlag = false;
    // Whether the head came from setHead() or setContent() (raw bytes, as in
    // every parsed node) rather than from the header objects alone.
    bool rawHead = false;
    // What a collecting parse found malformed here; null otherwise.
    std::unique_ptr<ContentDiagnostics> diagnostics;
    // No empty line stood between head and body as read (the head ran
    // straight into its body, or the entity was all head): none is written
    // back while the body is the one read.
    bool separatorMissing = false;
    bool queuedForDeletion = false; // set by the destructor of an ancestor

    // The rare fields for writing; made when missing.
    ContentExtra &extras()
    {
        if (!extra) {
            extra = std::make_unique<ContentExtra>();
        }
        return *extra;
    }
    // The encapsulated message, or null.
    Message *encapsulated() const { return extra ? extra->encapsulated.data() : nullptr; }
    // Lets go of the encapsulated message, if any, and of its encoded form.
    void dropEncapsulated()
    {
        if (extra) {
            extra->encapsulated.reset();
            extra->encodedMessage.clear();
        }
    }
    // The rare byte fields for reading; empty when never written.
    const QByteArray &frozenCopy() const { return extra ? extra->frozenCopy : noBytes(); }
    const QByteArray &preambleBytes() const { return extra ? extra->preambleBytes : noBytes(); }
    const QByteArray &epilogueBytes() const { return extra ? extra->epilogueBytes : noBytes(); }
    const QByteArray &encodedMessage() const { return extra ? extra->encodedMessage : noBytes(); }
    // Forgets the text body that files were found in: the children are
    // written from now on.
    void dropConvertedBody()
    {
        if (extra) {
            extra->convertedBody = QByteArray();
            extra->convertedChildren.clear();
        }
    }
    // The text body files were found in, while the children are the ones
    // parse() made from it; null otherwise.
    const QByteArray &unchangedConvertedBody() const
    {
        return extra && !extra->convertedBody.isNull() && children == extra->convertedChildren ? extra->convertedBody
                                                                                                 : noBytes();
    }

private:
    static const QByteArray &noBytes()
    {
        static const QByteArray empty;
        return empty;
    }
};

// Folds one header line so that no line is longer than 78 characters where a
// fold point exists.
QByteArray foldFieldLine(const QByteArray &line);

} // namespace Quorvel

#endif
