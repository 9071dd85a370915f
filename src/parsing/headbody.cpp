#include <quorvel/headerparsing.h>

namespace Quorvel
{
namespace HeaderParsing
{

void extractHeaderAndBody(const QByteArray &content, QByteArray &head, QByteArray &body)
{
    head.clear();
    body.clear();

    // No head at all: the entity starts with its empty line.
    if (!content.isEmpty() && content.at(0) == '\n') {
        body = content.mid(1);
        return;
    }

    const qsizetype pos = content.indexOf("\n\n");
    if (pos < 0) {
        head = content;
        return;
    }

    head = content.left(pos + 1);
    body = content.mid(pos + 2);
    // Further empty lines after the separator belong to the body; one LF is
    // put back so that the body keeps them as written.
    if (body.startsWith('\n')) {
        body.prepend('\n');
    }
}

} // namespace HeaderParsing
} // namespace Quorvel
