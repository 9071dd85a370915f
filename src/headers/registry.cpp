#include "headers/fieldreader_p.h"

#include <quorvel/headers.h>

#include <cstring>

namespace Quorvel
{
namespace Headers
{

namespace
{

using Factory = Base *(*)();

template<typename T>
Base *make()
{
    return new T;
}

struct Entry {
    const char *name;
    Factory create;
};

template<typename T>
Entry entry()
{
    return {T::staticType(), &make<T>};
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

} // namespace

Base *createHeader(const char *name, qsizetype length)
{
    if (!name || length <= 0) {
        return nullptr;
    }
    const char first = lowerAscii(name[0]);
    for (const Entry &e : kRegistry) {
        if (lowerAscii(e.name[0]) == first && sameName(name, length, e.name)) {
            return e.create();
        }
    }
    return nullptr;
}

Base *createHeader(const QByteArray &type)
{
    return createHeader(type.constData(), type.size());
}

} // namespace Headers
} // namespace Quorvel
