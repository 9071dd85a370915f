// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the registry of header classes: the one table from a
// field name to the class that reads it, and createHeader(), which looks a
// name up by its length and ASCII case-insensitively.

#include "headers/fieldreader_p.h"
#include "util/bytesearch_p.h"

#include <quorvel/headers.h>

#include <cstring>
#include <iterator>

namespace Quorvel
{
namespace Headers
{

namespace
{

using Factory = Base *(*)();

template<typename T> Base *make()
{
    return new T;
}

struct Entry
{
    const char *name;
    qsizetype length; // of name, which holds no NUL
    Factory create;
};

template<typename T> Entry entry()
{
    return { T::staticType(), static_cast<qsizetype>(std::strlen(T::staticType())), &make<T> };
}

// Every field name with a class of its own. Field names are compared without
// regard to ASCII case; a name not listed here is read as a Generic.
const Entry kRegistry[] = {
    entry<ContentDescription>(),
    entry<ContentLocation>(),
    entry<Organization>(),
    entry<Subject>(),
    entry<UserAgent>(),
    entry<Bcc>(),
    entry<Cc>(),
    entry<From>(),
    entry<ReplyTo>(),
    entry<ReturnPath>(),
    entry<Sender>(),
    entry<To>(),
    entry<ContentID>(),
    entry<InReplyTo>(),
    entry<MessageID>(),
    entry<References>(),
    entry<Supersedes>(),
    entry<ContentDisposition>(),
    entry<ContentTransferEncoding>(),
    entry<ContentType>(),
    entry<Control>(),
    entry<Date>(),
    entry<FollowUpTo>(),
    entry<Keywords>(),
    entry<Lines>(),
    entry<MailCopiesTo>(),
    entry<MIMEVersion>(),
    entry<Newsgroups>(),
};

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Equal as whole names, ignoring ASCII case; a NUL in both ends the
// comparison early, as it would for C strings.
bool sameName(const char *name, qsizetype length, const char *registered)
{
    const qsizetype registeredLength = static_cast<qsizetype>(std::strlen(registered));
    const qsizetype n = qMax(length, registeredLength);
    for (qsizetype i = 0; i < n; ++i) {
        const char a = i < length ? name[i] : '\0';
        const char b = i < registeredLength ? registered[i] : '\0';
        if (lowerAscii(a) != lowerAscii(b)) {
            return false;
        }
        if (a == '\0') {
            return true;
        }
    }
    return true;
}

// The entries of kRegistry by the length of their names, in registry order:
// those of length n are entries[begin[n]] up to entries[begin[n + 1]]. Held
// in fixed arrays, not on the heap, where the lines beside them could be
// another thread's to write.
constexpr qsizetype kLongestName = 32; // longer than any registered name

struct LengthIndex
{
    const Entry *entries[std::size(kRegistry)] = {};
    int begin[kLongestName + 2] = {};

    LengthIndex()
    {
        int next = 0;
        for (qsizetype length = 0; length <= kLongestName; ++length) {
            begin[length] = next;
            for (const Entry &e : kRegistry) {
                if (e.length == length) {
                    entries[next++] = &e;
                }
            }
        }
        begin[kLongestName + 1] = next;
        Q_ASSERT(next == int(std::size(kRegistry)));
    }
};

const LengthIndex &lengthIndex()
{
    static const LengthIndex index;
    return index;
}

} // namespace

Base *createHeader(const char *name, qsizetype length)
{
    if (!name || length <= 0) {
        return nullptr;
    }
    const char first = lowerAscii(name[0]);
    // A name holding no NUL can only equal a registered name of its own
    // length, so only the entries of that length are looked at; a name that
    // holds one needs the C-string comparison with all of them.
    if (std::memchr(name, '\0', static_cast<size_t>(length)) == nullptr) {
        if (length > kLongestName) {
            return nullptr;
        }
        const LengthIndex &index = lengthIndex();
        for (int i = index.begin[length]; i < index.begin[length + 1]; ++i) {
            const Entry *e = index.entries[i];
            // Of one length, and neither holds a NUL: the bytes decide.
            if (lowerAscii(e->name[0]) == first && equalsIgnoringAsciiCase(name, e->name, length)) {
                return e->create();
            }
        }
        return nullptr;
    }
    for (const Entry &e : kRegistry) {
        if (lowerAscii(e.name[0]) == first && sameName(name, length, e.name)) {
            return e.create();
        }
    }
    return nullptr;
}

QList<QByteArrayView> registeredFieldNames()
{
    QList<QByteArrayView> names;
    names.reserve(static_cast<qsizetype>(std::size(kRegistry)));
    for (const Entry &e : kRegistry) {
        names.append(QByteArrayView(e.name, e.length));
    }
    return names;
}

Base *createHeader(const QByteArray &type)
{
    return createHeader(type.constData(), type.size());
}

} // namespace Headers
} // namespace Quorvel
