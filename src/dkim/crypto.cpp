// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the OpenSSL calls of the library: hashes, keys, and
// RSA and Ed25519 signatures.

#include "crypto_p.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <mutex>
#include <utility>

namespace Quorvel
{
namespace Dkim
{

namespace
{

// Fetched once: OpenSSL 3 looks EVP_sha256() up again, under a lock, on
// every use, which cost more than hashing a small message.
const EVP_MD *mdOf(HashKind kind)
{
    static EVP_MD *const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (kind == HashKind::Sha1)
        return sha1 ? sha1 : EVP_sha1();
    return sha256 ? sha256 : EVP_sha256();
}

EVP_PKEY *pkey(void *key)
{
    return static_cast<EVP_PKEY *>(key);
}

struct MdCtx {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~MdCtx()
    {
        EVP_MD_CTX_free(ctx);
    }
};

} // namespace

Digest::Digest(HashKind kind)
    : m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_ctx), mdOf(kind), nullptr);
}

Digest::~Digest()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_ctx));
}

void Digest::update(const char *data, size_t size)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_ctx), data, size);
}

QByteArray Digest::finish()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_ctx), out, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

QByteArray hashOf(HashKind kind, QByteArrayView data)
{
    Digest digest(kind);
    digest.update(data.data(), size_t(data.size()));
    return digest.finish();
}

struct Key::Prepared {
    std::mutex mutex;
    EVP_PKEY_CTX *ctx = nullptr;
    ~Prepared()
    {
        EVP_PKEY_CTX_free(ctx);
    }
};

Key::Key() = default;

Key Key::share() const
{
    Key copy;
    if (m_key && EVP_PKEY_up_ref(pkey(m_key)) == 1)
        copy.m_key = m_key;
    return copy;
}

Key::~Key()
{
    EVP_PKEY_free(pkey(m_key));
}

Key::Key(const Key &other)
    : m_key(nullptr)
    , m_prepared(other.m_prepared)
{
    if (other.m_key && EVP_PKEY_up_ref(pkey(other.m_key)) == 1)
        m_key = other.m_key;
}

Key &Key::operator=(const Key &other)
{
    Key copy(other);
    std::swap(m_key, copy.m_key);
    std::swap(m_prepared, copy.m_prepared);
    return *this;
}

Key::Key(Key &&other) noexcept
    : m_key(std::exchange(other.m_key, nullptr))
    , m_prepared(std::move(other.m_prepared))
{
}

Key &Key::operator=(Key &&other) noexcept
{
    std::swap(m_key, other.m_key);
    std::swap(m_prepared, other.m_prepared);
    return *this;
}

Key Key::fromPublicRecord(KeyKind kind, QByteArrayView der)
{
    Key key;
    if (der.isEmpty())
        return key;
    if (kind == KeyKind::Ed25519) {
        if (der.size() == 32) {
            key.m_key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                reinterpret_cast<const unsigned char *>(der.data()), size_t(der.size()));
        }
        return key;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    EVP_PKEY *k = d2i_PUBKEY(nullptr, &p, long(der.size()));
    if (k && (EVP_PKEY_get_base_id(k) != EVP_PKEY_RSA || p != reinterpret_cast<const unsigned char *>(der.data()) + der.size())) {
        EVP_PKEY_free(k);
        k = nullptr;
    }
    if (!k) {
        // Some publish the bare PKCS#1 RSAPublicKey instead.
        p = reinterpret_cast<const unsigned char *>(der.data());
        k = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()));
        if (k && p != reinterpret_cast<const unsigned char *>(der.data()) + der.size()) {
            EVP_PKEY_free(k);
            k = nullptr;
        }
    }
    key.m_key = k;
    if (k) {
        auto prepared = std::make_shared<Prepared>();
        prepared->ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, k, nullptr);
        if (prepared->ctx && EVP_PKEY_verify_init(prepared->ctx) == 1
            && EVP_PKEY_CTX_set_rsa_padding(prepared->ctx, RSA_PKCS1_PADDING) == 1
            && EVP_PKEY_CTX_set_signature_md(prepared->ctx, mdOf(HashKind::Sha256)) == 1)
            key.m_prepared = std::move(prepared);
    }
    return key;
}

Key Key::fromPrivatePem(QByteArrayView pem)
{
    Key key;
    if (pem.isEmpty())
        return key;
    BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!bio)
        return key;
    EVP_PKEY *k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (k && EVP_PKEY_get_base_id(k) != EVP_PKEY_RSA && EVP_PKEY_get_base_id(k) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(k);
        k = nullptr;
    }
    key.m_key = k;
    return key;
}

bool Key::isNull() const
{
    return !m_key;
}

KeyKind Key::kind() const
{
    return m_key && EVP_PKEY_get_base_id(pkey(m_key)) == EVP_PKEY_ED25519 ? KeyKind::Ed25519 : KeyKind::Rsa;
}

int Key::bits() const
{
    return m_key ? EVP_PKEY_get_bits(pkey(m_key)) : 0;
}

QByteArray Key::publicRecordBytes() const
{
    if (!m_key)
        return QByteArray();
    if (kind() == KeyKind::Ed25519) {
        unsigned char raw[32];
        size_t length = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(pkey(m_key), raw, &length) != 1)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(raw), int(length));
    }
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(pkey(m_key), &der);
    if (length <= 0)
        return QByteArray();
    QByteArray out(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return out;
}

bool Key::verify(HashKind hash, QByteArrayView data, QByteArrayView signature) const
{
    if (!m_key || signature.isEmpty())
        return false;
    if (m_prepared && hash == HashKind::Sha256) {
        EVP_PKEY_CTX *ctx = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_prepared->mutex);
            ctx = EVP_PKEY_CTX_dup(m_prepared->ctx);
        }
        if (ctx) {
            const QByteArray digest = hashOf(HashKind::Sha256, data);
            const int ok = EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char *>(signature.data()),
                size_t(signature.size()), reinterpret_cast<const unsigned char *>(digest.constData()),
                size_t(digest.size()));
            EVP_PKEY_CTX_free(ctx);
            return ok == 1;
        }
    }
    MdCtx md;
    if (!md.ctx)
        return false;
    const bool ed = kind() == KeyKind::Ed25519;
    if (EVP_DigestVerifyInit(md.ctx, nullptr, ed ? nullptr : mdOf(hash), nullptr, pkey(m_key)) != 1)
        return false;
    return EVP_DigestVerify(md.ctx, reinterpret_cast<const unsigned char *>(signature.data()), size_t(signature.size()),
               reinterpret_cast<const unsigned char *>(data.data()), size_t(data.size()))
        == 1;
}

QByteArray Key::sign(HashKind hash, QByteArrayView data) const
{
    if (!m_key)
        return QByteArray();
    MdCtx md;
    if (!md.ctx)
        return QByteArray();
    const bool ed = kind() == KeyKind::Ed25519;
    if (EVP_DigestSignInit(md.ctx, nullptr, ed ? nullptr : mdOf(hash), nullptr, pkey(m_key)) != 1)
        return QByteArray();
    size_t length = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(data.data());
    if (EVP_DigestSign(md.ctx, nullptr, &length, in, size_t(data.size())) != 1)
        return QByteArray();
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(md.ctx, reinterpret_cast<unsigned char *>(out.data()), &length, in, size_t(data.size())) != 1)
        return QByteArray();
    out.truncate(qsizetype(length));
    return out;
}

} // namespace Dkim
} // namespace Quorvel
