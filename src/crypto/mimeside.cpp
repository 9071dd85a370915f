// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the helpers the MIME side of the cryptography shares:
// line-end canonicalisation, finding a marker line, reading the type of a
// node without making it, the From addresses of a message, and splitting a
// head into its Content-* fields and the rest.

#include "crypto/crypto_p.h"

#include <quorvel/addressheaders.h>
#include <quorvel/mimeheaders.h>

#include <cstring>

namespace Quorvel
{
namespace Crypto
{

QByteArray canonicalLineEnds(const QByteArray &data)
{
    const char *begin = data.constData();
    const char *end = begin + data.size();
    qsizetype bare = 0;
    for (const char *p = begin; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p) {
        if (p == begin || p[-1] != '\r') {
            ++bare;
        }
    }
    if (bare == 0) {
        return data;
    }
    QByteArray out;
    out.reserve(data.size() + bare);
    const char *from = begin;
    for (const char *p = begin; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p) {
        if (p == begin || p[-1] != '\r') {
            out.append(from, p - from);
            out.append("\r\n", 2);
            from = p + 1;
        }
    }
    out.append(from, end - from);
    return out;
}

qsizetype findLine(const QByteArray &data, const char *marker)
{
    const size_t length = std::strlen(marker);
    const char *begin = data.constData();
    const char *end = begin + data.size();
    const char *line = begin;
    while (line < end) {
        if (size_t(end - line) >= length && std::memcmp(line, marker, length) == 0) {
            return line - begin;
        }
        const char *lf = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
        if (!lf) {
            break;
        }
        line = lf + 1;
    }
    return -1;
}

const Headers::ContentType *typeOf(const Content *node)
{
    return node ? node->contentTypeView() : nullptr;
}

bool isPlainTextNode(const Content *node)
{
    const Headers::ContentType *type = typeOf(node);
    return !type || type->isEmpty() || type->isMimeType("text/plain");
}

bool isPkcs7Mime(const Headers::ContentType *type)
{
    return type && (type->isMimeType("application/pkcs7-mime") || type->isMimeType("application/x-pkcs7-mime"));
}

QByteArray smimeType(const Content *node)
{
    const Headers::ContentType *type = typeOf(node);
    return type ? type->parameter(QStringLiteral("smime-type")).toLatin1().toLower() : QByteArray();
}

QList<QByteArray> fromAddressesOf(Content *node)
{
    QList<QByteArray> addresses;
    auto *message = node ? dynamic_cast<Message *>(node->topLevel()) : nullptr;
    if (!message) {
        return addresses;
    }
    if (Headers::From *from = message->from(false)) {
        const QList<Types::Mailbox> mailboxes = from->mailboxes();
        for (const Types::Mailbox &mailbox : mailboxes) {
            addresses.append(mailbox.address().toLower());
        }
    }
    return addresses;
}

SplitHead splitHead(const QByteArray &head)
{
    SplitHead split;
    const char *begin = head.constData();
    const char *end = begin + head.size();
    const char *field = begin;
    while (field < end) {
        // A field runs to the first line end not followed by a blank.
        const char *stop = field;
        for (;;) {
            const char *lf = static_cast<const char *>(std::memchr(stop, '\n', size_t(end - stop)));
            stop = lf ? lf + 1 : end;
            if (stop >= end || (*stop != ' ' && *stop != '\t')) {
                break;
            }
        }
        // A line that is no field (no name and colon) is left out: written
        // before a new Content-Type, it could end the head there.
        // Only the names mail programs write: a letter or digit first, then
        // letters, digits, '-', '_' and '.'.
        const char *p = field;
        auto nameChar = [](char c, bool first) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || (!first && (c == '-' || c == '_' || c == '.'));
        };
        while (p < stop && nameChar(*p, p == field)) {
            ++p;
        }
        if (p == field || p >= stop || *p != ':') {
            field = stop;
            continue;
        }
        QByteArray &target = (stop - field >= 8 && qstrnicmp(field, "Content-", 8) == 0) ? split.contentFields
                                                                                        : split.otherFields;
        target.append(field, stop - field);
        if (target.isEmpty() || target.back() != '\n') {
            target.append('\n');
        }
        field = stop;
    }
    return split;
}

void splitEntity(const QByteArray &entity, QByteArray *head, QByteArray *body)
{
    if (entity.startsWith('\n')) {
        head->clear();
        *body = entity.mid(1);
        return;
    }
    const char *begin = entity.constData();
    const char *end = begin + entity.size();
    for (const char *p = begin; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p) {
        if (p + 1 < end && p[1] == '\n') {
            *head = entity.left(p + 1 - begin);
            *body = entity.mid(p + 2 - begin);
            return;
        }
    }
    *head = entity;
    if (!head->isEmpty() && !head->endsWith('\n')) {
        head->append('\n');
    }
    body->clear();
}

} // namespace Crypto
} // namespace Quorvel
