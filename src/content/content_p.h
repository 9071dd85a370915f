#ifndef QUORVEL_CONTENT_P_H
#define QUORVEL_CONTENT_P_H

#include <quorvel/content.h>

#include "diagnostics/parsecontext_p.h"

#include <memory>

namespace Quorvel
{

class ContentData
{
public:
    QByteArray headBytes;
    QByteArray bodyBytes;
    QByteArray frozenCopy;
    QByteArray preambleBytes;
    QByteArray epilogueBytes;
    Content *parentNode = nullptr;
    QList<Content *> children;
    QSharedPointer<Message> encapsulated;
    // A message/rfc822 body sent in Base64 or quoted-printable (RFC 2046
    // 5.2.1 forbids it; real mail has it), as read: written back as long as
    // the encapsulated message still gives the bytes it was decoded to.
    QByteArray encodedMessage;
    QList<Headers::Base *> headerList;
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
};

// Folds one header line so that no line is longer than 78 characters where a
// fold point exists.
QByteArray foldFieldLine(const QByteArray &line);

} // namespace Quorvel

#endif
