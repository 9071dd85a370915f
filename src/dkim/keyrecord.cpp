// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the reading of key records (RFC 6376 section 3.6.1,
// RFC 8463) and the fetching of the key a signature names.

#include "verifier_p.h"

namespace Quorvel
{
namespace Dkim
{

// Turns the text of a DNS key record into a key and decides whether a signature may use it.
// fetchKey() looks up the records, has the cache's entry() parse each text it needs, and then
// tests the record against the signature's algorithm, identity and minimum length. entry() holds
// the mutex only while it reads or writes the cache, so threads can share one cache without
// waiting for each other's parsing. The key that fetchKey() hands out may be used only when it
// returns true; otherwise status and reason say why.
std::shared_ptr<const KeyCache::Entry> KeyCache::entry(const QByteArray &text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Compares buffers, not bytes, so a repeat of the last text needs no hashing. m_lastText
        // holds a reference to that buffer, so its address cannot come to hold another text.
        if (text.isSharedWith(m_lastText))
            return m_last;
        const auto found = m_entries.constFind(text);
        if (found != m_entries.constEnd()) {
            m_lastText = text;
            m_last = *found;
            return *found;
        }
    }
    // Made without the lock: two threads may parse the same new text at once, and the later insert
    // just replaces an equal entry.
    auto made = std::make_shared<Entry>();
    Entry &e = *made;
    e.record = parseKeyRecord(text);
    if (e.record.problem == Reason::None) {
        // The entry is found by text alone, so both kinds are tried here; bytes that do not fit a
        // kind leave that key null, which fetchKey() reports.
        e.rsa = Key::fromPublicRecord(KeyKind::Rsa, e.record.publicKey);
        e.ed25519 = Key::fromPublicRecord(KeyKind::Ed25519, e.record.publicKey);
    }
    e.record.publicKey.clear();
    std::shared_ptr<const Entry> entry = std::move(made);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Emptying the whole table bounds its size. Entries still in use live on through their shared
    // pointers.
    if (m_entries.size() >= MaxEntries)
        m_entries.clear();
    m_entries.insert(text, entry);
    m_lastText = text;
    m_last = entry;
    return entry;
}

KeyRecord parseKeyRecord(QByteArrayView text)
{
    KeyRecord record;
    QList<Tag> tags;
    if (!parseTagList(text, tags)) {
        record.problem = Reason::KeySyntax;
        return record;
    }
    // v=, when there, comes first and says DKIM1.
    for (qsizetype i = 0; i < tags.size(); ++i) {
        // "k=rsa; v=DKIM1" is refused because v= stands at index 1.
        if (tags[i].name == "v" && (i != 0 || tags[i].value != "DKIM1")) {
            record.problem = Reason::KeySyntax;
            return record;
        }
    }
    if (const Tag *k = findTag(tags, "k"))
        record.keyType = k->value.toByteArray().toLower();
    if (const Tag *h = findTag(tags, "h")) {
        // An h= with an empty value yields one empty name, so the list is not empty and no hash
        // will match it.
        for (QByteArrayView name : splitTrimmed(h->value, ':'))
            record.hashes.append(name.toByteArray().toLower());
    }
    if (const Tag *s = findTag(tags, "s")) {
        // Once s= is there, only "*" or "email" lets the key serve mail; a list of other names
        // leaves this false.
        record.emailService = false;
        for (QByteArrayView name : splitTrimmed(s->value, ':')) {
            if (name == "*" || equalsIgnoringCase(name, "email"))
                record.emailService = true;
        }
    }
    if (const Tag *t = findTag(tags, "t")) {
        for (QByteArrayView flag : splitTrimmed(t->value, ':')) {
            if (flag == "y")
                record.testing = true;
            else if (flag == "s")
                record.strict = true;
        }
    }
    const Tag *p = findTag(tags, "p");
    if (!p) {
        record.problem = Reason::KeySyntax;
        return record;
    }
    // Folding may have put blanks inside p=, and decodeBase64() refuses them. An empty p= is a
    // revoked key, not a syntax error.
    const QByteArray base64 = stripBlanks(p->value);
    if (base64.isEmpty()) {
        record.problem = Reason::KeyRevoked;
        return record;
    }
    if (!decodeBase64(base64, record.publicKey)) {
        record.problem = Reason::KeySyntax;
        return record;
    }
    return record;
}

// Names are compared case-sensitively; an unknown one returns the info as default-constructed.
AlgorithmInfo algorithmOf(QByteArrayView name)
{
    AlgorithmInfo info;
    if (name == "rsa-sha256") {
        info = { true, KeyKind::Rsa, HashKind::Sha256 };
    } else if (name == "ed25519-sha256") {
        info = { true, KeyKind::Ed25519, HashKind::Sha256 };
    } else if (name == "rsa-sha1") {
        info = { true, KeyKind::Rsa, HashKind::Sha1 };
    }
    return info;
}

bool fetchKey(const CheckSettings &settings, QByteArrayView domain, QByteArrayView selector,
    const AlgorithmInfo &algorithm, QByteArrayView identityDomain, Key &key, Status &status, Reason &reason,
    bool *testing)
{
    QByteArray name = selector.toByteArray() + "._domainkey." + domain.toByteArray();
    const KeyLookup answer = settings.resolver->lookup(name);
    // Kept apart from the permanent errors below, since a later try may succeed.
    if (answer.outcome == KeyLookup::TemporaryFailure) {
        status = Status::TempError;
        reason = Reason::KeyLookupFailed;
        return false;
    }
    if (answer.outcome != KeyLookup::Found || answer.records.isEmpty()) {
        status = Status::PermError;
        reason = Reason::KeyNotFound;
        return false;
    }
    // Of several records the first that reads as a key record counts.
    KeyCache ownCache;
    KeyCache &cache = settings.keys ? *settings.keys : ownCache;
    std::shared_ptr<const KeyCache::Entry> entry = cache.entry(answer.records.first());
    // Only a syntax error moves on to the next record; a revoked key ends the search. If all are
    // malformed, the last one's problem is reported.
    for (qsizetype i = 1; entry->record.problem == Reason::KeySyntax && i < answer.records.size(); ++i)
        entry = cache.entry(answer.records[i]);
    const KeyRecord &record = entry->record;
    // Set before the checks below, so the caller learns of t=y even when the key is then refused.
    if (testing)
        *testing = record.testing;
    if (record.problem == Reason::KeyRevoked) {
        status = Status::Fail;
        reason = Reason::KeyRevoked;
        return false;
    }
    if (record.problem != Reason::None) {
        status = Status::PermError;
        reason = record.problem;
        return false;
    }
    const QByteArrayView wantedType = algorithm.key == KeyKind::Ed25519 ? "ed25519" : "rsa";
    const QByteArrayView wantedHash = algorithm.hash == HashKind::Sha1 ? "sha1" : "sha256";
    bool hashAllowed = record.hashes.isEmpty();
    for (const QByteArray &allowed : record.hashes)
        hashAllowed = hashAllowed || allowed == wantedHash;
    if (record.keyType != wantedType || !hashAllowed || !record.emailService) {
        status = Status::PermError;
        reason = Reason::KeyMismatch;
        return false;
    }
    // With t=s a subdomain is not enough: identity domain mail.example.org fails for example.org.
    // A null identity domain skips the test.
    if (record.strict && !identityDomain.isNull() && !equalsIgnoringCase(identityDomain, domain)) {
        status = Status::PermError;
        reason = Reason::IdentityMismatch;
        return false;
    }
    key = algorithm.key == KeyKind::Ed25519 ? entry->ed25519 : entry->rsa;
    if (key.isNull()) {
        status = Status::PermError;
        reason = Reason::KeySyntax;
        return false;
    }
    if (algorithm.key == KeyKind::Rsa && key.bits() < settings.minimumRsaBits) {
        status = Status::Fail;
        reason = Reason::KeyTooShort;
        return false;
    }
    return true;
}

} // namespace Dkim
} // namespace Quorvel
