#ifndef QUORVEL_CONTENT_P_H
#define QUORVEL_CONTENT_P_H

#include <quorvel/content.h>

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
};

class ContentData
{
public:
    QByteArray headBytes;
    QByteArray bodyBytes;
    Content *parentNode = nullptr;
    QList<Content *> children;
    QList<Headers::Base *> headerList;
    std::unique_ptr<ContentExtra> extra; // null until a field of it is written
    bool frozenFlag = false;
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
    // Lets go of the encapsulated message, if any.
    void dropEncapsulated()
    {
        if (extra) {
            extra->encapsulated.reset();
        }
    }
    // The rare byte fields for reading; empty when never written.
    const QByteArray &frozenCopy() const { return extra ? extra->frozenCopy : noBytes(); }
    const QByteArray &preambleBytes() const { return extra ? extra->preambleBytes : noBytes(); }
    const QByteArray &epilogueBytes() const { return extra ? extra->epilogueBytes : noBytes(); }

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
