#ifndef QUORVEL_CONTENT_P_H
#define QUORVEL_CONTENT_P_H

#include <quorvel/content.h>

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
    QList<Headers::Base *> headerList;
    bool frozenFlag = false;
    // The text body in which parse() found uuencoded or yEnc files and which
    // it turned into child nodes, with the children it made: written instead
    // of them until assemble() or a change of the children, so that a
    // message read and written unchanged keeps its encoded text.
    QByteArray convertedBody;
    QList<Content *> convertedChildren;
};

// Folds one header line so that no line is longer than 78 characters where a
// fold point exists.
QByteArray foldFieldLine(const QByteArray &line);

} // namespace Quorvel

#endif
