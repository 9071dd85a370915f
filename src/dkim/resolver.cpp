// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the key resolvers: the map of keys held in memory and
// the one that asks DNS through the C library's resolver (res_nquery on a
// resolver state of its own, so that lookups in several threads do not meet).

#include <quorvel/dkim.h>

#include "canonical_p.h"

#include <QFile>
#include <QHash>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>
#include <vector>

namespace Quorvel
{
namespace Dkim
{

KeyResolver::~KeyResolver() = default;

class KeyMapPrivate
{
public:
    QHash<QByteArray, QList<QByteArray>> records; // keyed by the lower-case name
};

KeyMap::KeyMap()
    : d(new KeyMapPrivate)
{
}

KeyMap::~KeyMap() = default;

void KeyMap::insert(const QByteArray &name, const QByteArray &record)
{
    QByteArray key = name.toLower();
    if (key.endsWith('.'))
        key.chop(1);
    d->records[key].append(record);
}

namespace
{

// A TXT value as written in a zone file: quoted strings are joined, a value
// without quotes is taken as it stands.
QByteArray unquoteTxt(QByteArrayView value)
{
    if (!value.startsWith('"'))
        return value.toByteArray();
    QByteArray out;
    qsizetype i = 0;
    while (i < value.size()) {
        if (value[i] != '"') {
            ++i;
            continue;
        }
        ++i;
        while (i < value.size() && value[i] != '"') {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            out.append(value[i]);
            ++i;
        }
        ++i;
    }
    return out;
}

} // namespace

int KeyMap::read(const QByteArray &lines, QString *error)
{
    int count = 0;
    int lineNumber = 0;
    for (const QByteArray &line : lines.split('\n')) {
        ++lineNumber;
        const QByteArray text = line.trimmed();
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        qsizetype blank = 0;
        while (blank < text.size() && text[blank] != ' ' && text[blank] != '\t')
            ++blank;
        const QByteArrayView value = QByteArrayView(text).sliced(blank).trimmed();
        if (value.isEmpty()) {
            if (error)
                *error = QStringLiteral("line %1: no TXT value after the name").arg(lineNumber);
            return -1;
        }
        insert(text.left(blank), unquoteTxt(value));
        ++count;
    }
    return count;
}

int KeyMap::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return -1;
    }
    return read(file.readAll(), error);
}

KeyLookup KeyMap::lookup(const QByteArray &name)
{
    KeyLookup answer;
    QByteArray key = name.toLower();
    if (key.endsWith('.'))
        key.chop(1);
    const auto found = d->records.constFind(key);
    if (found != d->records.constEnd() && !found->isEmpty()) {
        answer.outcome = KeyLookup::Found;
        answer.records = *found;
    }
    return answer;
}

class DnsResolverPrivate
{
public:
    int timeout = 5;
    int attempts = 2;
    bool ownServer = false;
    sockaddr_in server {};
};

DnsResolver::DnsResolver()
    : d(new DnsResolverPrivate)
{
}

DnsResolver::~DnsResolver() = default;

void DnsResolver::setTimeout(int seconds)
{
    d->timeout = qMax(1, seconds);
}

void DnsResolver::setAttempts(int attempts)
{
    d->attempts = qMax(1, attempts);
}

bool DnsResolver::setNameServer(const QByteArray &address, quint16 port)
{
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    if (inet_pton(AF_INET, address.constData(), &server.sin_addr) != 1)
        return false;
    d->server = server;
    d->ownServer = true;
    return true;
}

KeyLookup DnsResolver::lookup(const QByteArray &name)
{
    KeyLookup answer;
    answer.outcome = KeyLookup::TemporaryFailure;
    if (name.isEmpty() || name.size() > NS_MAXDNAME || name.contains('\0'))
        return KeyLookup();
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0)
        return answer;
    state.retrans = d->timeout;
    state.retry = d->attempts;
    if (d->ownServer) {
        state.nscount = 1;
        state.nsaddr_list[0] = d->server;
    }
    // A TXT answer can be large (long keys, several records): the largest
    // a DNS message may be.
    std::vector<unsigned char> buffer(65536);
    const int length = res_nquery(&state, name.constData(), ns_c_in, ns_t_txt, buffer.data(), int(buffer.size()));
    const int herr = state.res_h_errno;
    res_nclose(&state);
    if (length < 0) {
        if (herr == HOST_NOT_FOUND || herr == NO_DATA)
            answer.outcome = KeyLookup::NotFound;
        return answer;
    }
    ns_msg message;
    if (ns_initparse(buffer.data(), qMin(length, int(buffer.size())), &message) != 0)
        return answer;
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&message, ns_s_an, i, &rr) != 0)
            return answer;
        if (ns_rr_type(rr) != ns_t_txt)
            continue;
        // The record is a run of <length><bytes> strings, joined as one.
        const unsigned char *p = ns_rr_rdata(rr);
        const unsigned char *end = p + ns_rr_rdlen(rr);
        QByteArray text;
        while (p < end) {
            const int n = *p++;
            if (n > end - p)
                break;
            text.append(reinterpret_cast<const char *>(p), n);
            p += n;
        }
        answer.records.append(text);
    }
    answer.outcome = answer.records.isEmpty() ? KeyLookup::NotFound : KeyLookup::Found;
    return answer;
}

} // namespace Dkim
} // namespace Quorvel
