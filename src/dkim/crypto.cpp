// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the OpenSSL calls of the library: hashes, keys, and
// RSA and Ed25519 signatures.

#include "crypto_p.h"

#include <QtAlgorithms>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>
#include <vector>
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

namespace
{

// The DER prefix of a SHA-256 DigestInfo (RFC 8017 section 9.2, note 1):
// the only form, NULL parameters included, that OpenSSL's RSA_verify takes.
const unsigned char sha256DigestInfo[] = { 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
    0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20 };

// A BN_CTX for each thread, for the Montgomery products of a check.
BN_CTX *threadBnCtx()
{
    struct Holder {
        BN_CTX *ctx = BN_CTX_new();
        ~Holder()
        {
            BN_CTX_free(ctx);
        }
    };
    thread_local Holder holder;
    return holder.ctx;
}

} // namespace

/// What checking signatures with one RSA public key needs, made once.
///
/// s^e mod n is computed from s itself in the Montgomery form, without
/// converting s in and the result out: each square takes the running
/// value x = s^a R^-b to s^2a R^-(2b+1), each product with s to
/// s^(a+1) R^-(b+1), and one last product with fix = R^(b+1) mod n leaves
/// s^e. For e = 65537 that is 16 squares and 2 products instead of
/// OpenSSL's 16 squares, 1 product and two conversions, and none of the
/// EVP layer's copying and locking: a tenth of each check. The result is
/// compared with the whole encoding PKCS#1 v1.5 expects (RFC 8017 section
/// 8.2.2), as RSA_verify does. Other exponents (more than 32 bits, or even)
/// and other hashes take the EVP path.
struct Key::Prepared {
    std::mutex mutex;
    EVP_PKEY_CTX *ctx = nullptr;
    BN_MONT_CTX *mont = nullptr;
    BIGNUM *modulus = nullptr;
    BIGNUM *fix = nullptr;
    BIGNUM *padding = nullptr; ///< the encoding with a hash of zeros
    quint32 exponent = 0;
    int bytes = 0; ///< the length of n, and of every signature
    ~Prepared()
    {
        EVP_PKEY_CTX_free(ctx);
        BN_MONT_CTX_free(mont);
        BN_free(modulus);
        BN_free(fix);
        BN_free(padding);
    }
    /// Sets up the Montgomery path; false leaves only the EVP one.
    bool prepareMontgomery(EVP_PKEY *key);
    /// The SHA-256 check of digest by the Montgomery path.
    bool verifySha256(const unsigned char *digest, QByteArrayView signature) const;
};

bool Key::Prepared::prepareMontgomery(EVP_PKEY *key)
{
    BIGNUM *e = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) != 1
        || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1) {
        BN_free(e);
        return false;
    }
    const int eBits = BN_num_bits(e);
    const bool usable = eBits >= 2 && eBits <= 32 && BN_is_odd(e) && BN_is_odd(modulus)
        && BN_num_bits(modulus) <= 16384 && BN_ucmp(e, modulus) < 0;
    exponent = usable ? quint32(BN_get_word(e)) : 0;
    BN_free(e);
    bytes = BN_num_bytes(modulus);
    // The encoding needs room for the DigestInfo, the hash and at least
    // eight bytes of padding.
    if (!usable || bytes < int(sizeof sha256DigestInfo) + 32 + 11)
        return false;
    // 00 01 FF...FF 00 DigestInfo, then the 32 bytes of the hash.
    std::vector<unsigned char> encoding(size_t(bytes), 0xff);
    encoding[0] = 0;
    encoding[1] = 1;
    const size_t infoAt = size_t(bytes) - 32 - sizeof sha256DigestInfo;
    encoding[infoAt - 1] = 0;
    std::memcpy(encoding.data() + infoAt, sha256DigestInfo, sizeof sha256DigestInfo);
    std::memset(encoding.data() + bytes - 32, 0, 32);
    padding = BN_bin2bn(encoding.data(), bytes, nullptr);
    BN_CTX *bn = BN_CTX_new();
    mont = BN_MONT_CTX_new();
    fix = BN_new();
    BIGNUM *r = BN_new();
    BIGNUM *power = BN_new();
    // b as the steps above make it, one bit of e after the top one at a time.
    quint64 b = 0;
    for (int bit = eBits - 2; bit >= 0; --bit) {
        b = 2 * b + 1;
        if ((exponent >> bit) & 1)
            ++b;
    }
    const int rBits = BN_num_bits(modulus) + 63 - (BN_num_bits(modulus) + 63) % 64;
    const bool ok = padding && bn && mont && fix && r && power && BN_MONT_CTX_set(mont, modulus, bn) == 1 && BN_set_bit(r, rBits) == 1
        && BN_mod(r, r, modulus, bn) == 1 && BN_set_word(power, b + 1) == 1
        && BN_mod_exp(fix, r, power, modulus, bn) == 1;
    BN_free(r);
    BN_free(power);
    BN_CTX_free(bn);
    if (!ok)
        exponent = 0;
    return ok;
}

bool Key::Prepared::verifySha256(const unsigned char *digest, QByteArrayView signature) const
{
    if (signature.size() != bytes)
        return false;
    BN_CTX *bn = threadBnCtx();
    if (!bn)
        return false;
    BN_CTX_start(bn);
    BIGNUM *s = BN_CTX_get(bn);
    BIGNUM *x = BN_CTX_get(bn);
    bool ok = x && BN_bin2bn(reinterpret_cast<const unsigned char *>(signature.data()), bytes, s)
        && BN_ucmp(s, modulus) < 0 && BN_copy(x, s);
    const int eBits = 32 - int(qCountLeadingZeroBits(exponent));
    for (int bit = eBits - 2; ok && bit >= 0; --bit) {
        ok = BN_mod_mul_montgomery(x, x, x, mont, bn) == 1;
        if (ok && ((exponent >> bit) & 1))
            ok = BN_mod_mul_montgomery(x, x, s, mont, bn) == 1;
    }
    ok = ok && BN_mod_mul_montgomery(x, x, fix, mont, bn) == 1;
    // Compared with the whole encoding the hash must have, as numbers:
    // writing x out as bytes costs OpenSSL a constant-time pass per byte.
    BIGNUM *expected = BN_CTX_get(bn);
    ok = ok && expected && BN_bin2bn(digest, 32, expected) && BN_add(expected, expected, padding) == 1
        && BN_cmp(x, expected) == 0;
    BN_CTX_end(bn);
    return ok;
}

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
            && EVP_PKEY_CTX_set_signature_md(prepared->ctx, mdOf(HashKind::Sha256)) == 1) {
            prepared->prepareMontgomery(k);
            key.m_prepared = std::move(prepared);
        }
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
    if (m_prepared && hash == HashKind::Sha256 && m_prepared->exponent) {
        unsigned char digest[32];
        unsigned int length = 0;
        if (EVP_Digest(data.data(), size_t(data.size()), digest, &length, mdOf(HashKind::Sha256), nullptr) != 1)
            return false;
        return m_prepared->verifySha256(digest, signature);
    }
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
