// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the lookup of a codec by name and the helper that
// decodes a whole buffer through a codec's decode function.

#include "codecs/codecs_p.h"

namespace Varnel
{

StreamDecoder::~StreamDecoder() = default;

Codec::~Codec() = default;

const Codec *Codec::codecForName(QByteArrayView name)
{
    struct Entry
    {
        const char *name;
        const Codec *(*codec)();
    };
    static const Entry registry[] = {
        { "base64", Detail::base64Codec },
        { "b", Detail::bCodec },
        { "q", Detail::qCodec },
        { "quoted-printable", Detail::quotedPrintableCodec },
        { "x-quorvel-rfc2231", Detail::rfc2231Codec },
    };
    // The encoding letter of every encoded word is one of these two.
    if (name.size() == 1) {
        switch (name.front()) {
        case 'b':
        case 'B':
            return Detail::bCodec();
        case 'q':
        case 'Q':
            return Detail::qCodec();
        default:
            return nullptr;
        }
    }
    for (const Entry &entry : registry) {
        if (name.compare(QByteArrayView(entry.name), Qt::CaseInsensitive) == 0) {
            return entry.codec();
        }
    }
    return nullptr;
}

namespace Detail
{

QByteArray decodeWhole(
    QByteArrayView in, qsizetype bound, bool (*decode)(const char *&, const char *, char *&, const char *))
{
    QByteArray result(bound, Qt::Uninitialized);
    const char *cursor = in.data();
    char *out = result.data();
    decode(cursor, in.data() + in.size(), out, result.constData() + result.size());
    result.truncate(out - result.constData());
    return result;
}

} // namespace Detail
} // namespace Varnel
