// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DKIM_CRYPTO_P_H
#define QUORVEL_DKIM_CRYPTO_P_H

// This file contains the library's one seam to OpenSSL: the hashes, the
// public keys of key records, the private keys of the signer, and signing
// and checking with RSA (PKCS#1 v1.5) and Ed25519 (RFC 8463: over the
// SHA-256 hash of the signed data).

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace Quorvel
{
namespace Dkim
{

enum class HashKind {
    Sha1,
    Sha256,
};

enum class KeyKind {
    Rsa,
    Ed25519,
};

/// An incremental SHA-1 or SHA-256.
class Digest
{
public:
    explicit Digest(HashKind kind);
    ~Digest();
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;
    void update(const char *data, size_t size);
    /// The hash; the digest cannot be used afterwards.
    QByteArray finish();

private:
    void *m_ctx;
};

/// The hash of data in one go.
QByteArray hashOf(HashKind kind, QByteArrayView data);

/// A public or private key.
class Key
{
public:
    Key();
    ~Key();
    Key(Key &&other) noexcept;
    Key &operator=(Key &&other) noexcept;
    /// Copies are further handles on the same counted key.
    Key(const Key &other);
    Key &operator=(const Key &other);

    /// The key of a key record's p= (already base64-decoded): for RSA a
    /// SubjectPublicKeyInfo or a PKCS#1 RSAPublicKey, for Ed25519 the 32 raw
    /// bytes. Null on bytes that are no such key.
    static Key fromPublicRecord(KeyKind kind, QByteArrayView der);
    /// A private key from PEM; null when it cannot be read or is neither an
    /// RSA nor an Ed25519 key.
    static Key fromPrivatePem(QByteArrayView pem);

    /// Another handle on the same key (keys are counted, and may be used
    /// by several threads at once).
    Key share() const;
    bool isNull() const;
    KeyKind kind() const;
    int bits() const;
    /// The public half as the p= of a key record (base64 not applied).
    QByteArray publicRecordBytes() const;

    /// Whether signature holds for data. For RSA data is hashed with hash;
    /// for Ed25519 data is the hash that was signed.
    bool verify(HashKind hash, QByteArrayView data, QByteArrayView signature) const;
    /// The signature of data, as verify() reads it; empty on failure.
    QByteArray sign(HashKind hash, QByteArrayView data) const;

private:
    struct Prepared;
    void *m_key = nullptr;
    /// For an RSA public key, what checking SHA-256 signatures needs, made
    /// once: its Montgomery form, or a context made ready and copied for
    /// each check (making one anew costs a fifth of the check).
    std::shared_ptr<Prepared> m_prepared;
};

} // namespace Dkim
} // namespace Quorvel

#endif
