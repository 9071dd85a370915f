// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DKIM_VERIFIER_P_H
#define QUORVEL_DKIM_VERIFIER_P_H

// This file contains the steps of checking a signature that DKIM-Signature
// and the ARC fields share: reading the key record, fetching the key, the
// data a header signature covers and the body hash.

#include <quorvel/dkim.h>

#include "canonical_p.h"
#include "crypto_p.h"
#include "taglist_p.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace Quorvel
{
namespace Dkim
{

/// A key record (RFC 6376 section 3.6.1) as read.
struct KeyRecord {
    Reason problem = Reason::None; ///< KeySyntax or KeyRevoked when it cannot be used
    QByteArray keyType = "rsa"; ///< k=
    QList<QByteArray> hashes; ///< h=, empty when any
    bool emailService = true; ///< s= allows email
    bool testing = false; ///< t=y
    bool strict = false; ///< t=s
    QByteArray publicKey; ///< p=, decoded
};

/// Reads a TXT record as a key record.
KeyRecord parseKeyRecord(QByteArrayView text);

/// What a signature's a= names.
struct AlgorithmInfo {
    bool known = false;
    KeyKind key = KeyKind::Rsa;
    HashKind hash = HashKind::Sha256;
};
AlgorithmInfo algorithmOf(QByteArrayView name);

/// Key records as read, with their keys, by the record's text: reading a
/// key costs OpenSSL more than checking a signature with it, and one
/// sender's mail comes with the same few records. Used by several threads
/// at once; bounded.
class KeyCache
{
public:
    struct Entry {
        KeyRecord record; ///< without publicKey, which key holds
        Key rsa; ///< the key read as each kind, null when it is none
        Key ed25519;
    };
    /// The entry for text, read and kept on first use; shared, so that
    /// handing it out copies no record and counts no key up and down.
    std::shared_ptr<const Entry> entry(const QByteArray &text);

private:
    static constexpr int MaxEntries = 256;
    std::mutex m_mutex;
    QHash<QByteArray, std::shared_ptr<const Entry>> m_entries;
    // The last one asked for: a key map hands out the same shared bytes
    // each time, which are recognised without hashing them.
    QByteArray m_lastText;
    std::shared_ptr<const Entry> m_last;
};

/// The settings of a check.
struct CheckSettings {
    KeyResolver *resolver = nullptr;
    qint64 now = 0;
    int minimumRsaBits = 1024;
    KeyCache *keys = nullptr;
};

/// Fetches and reads the key of selector and domain for an algorithm. On
/// success gives true with key set; else status and reason say why.
/// identityDomain, when not null, is checked against a key with t=s.
bool fetchKey(const CheckSettings &settings, QByteArrayView domain, QByteArrayView selector,
    const AlgorithmInfo &algorithm, QByteArrayView identityDomain, Key &key, Status &status, Reason &reason,
    bool *testing = nullptr);

/// Appends to out the canonical fields that h= names (each name takes the
/// lowest of its occurrences not yet taken, RFC 6376 section 5.4.2; a name
/// with none left adds nothing), then the signature field itself with its
/// b= value taken out and no line end.
void appendSignedHeaderData(QByteArray &out, const RawMessage &raw, const QList<QByteArrayView> &names,
    QByteArrayView signatureField, const Tag &bTag, qsizetype valueOffset, bool relaxed);

/// The base64 body hash of raw's body; total receives the canonical length,
/// binary (when not null) the hash itself.
QByteArray computeBodyHash(
    const RawMessage &raw, bool relaxed, HashKind hash, qint64 limit, qint64 &total, QByteArray *binary = nullptr);

/// The value of a field: the bytes after its colon (empty when it has none).
qsizetype valueOffsetOf(QByteArrayView fieldText);

/// The time to compare x= with.
qint64 currentTime(qint64 setting);

} // namespace Dkim
} // namespace Quorvel

#endif
