#include <quorvel/headerparsing.h>

#include "util/sharedbytes_p.h"

#include <cstring>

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
        body = sharedSlice(content, 1);
        return;
    }

    // The first empty line: an LF followed by another.
    const char *const data = content.constData();
    const qsizetype size = content.size();
    qsizetype pos = -1;
    for (qsizetype from = 0; from < size - 1;) {
        const void *hit = std::memchr(data + from, '\n', static_cast<size_t>(size - 1 - from));
        if (!hit) {
            break;
        }
        const qsizetype lf = static_cast<const char *>(hit) - data;
        if (data[lf + 1] == '\n') {
            pos = lf;
            break;
        }
        from = lf + 1;
    }
    if (pos < 0) {
        head = content;
        return;
    }

    head = sharedSlice(content, 0, pos + 1);
    // Further empty lines after the separator belong to the body, which then
    // starts with the LF that ends the separator line, so that it keeps them
    // as written.
    const qsizetype bodyStart = pos + 2 < size && data[pos + 2] == '\n' ? pos + 1 : pos + 2;
    body = sharedSlice(content, bodyStart);
}

} // namespace HeaderParsing
} // namespace Quorvel
