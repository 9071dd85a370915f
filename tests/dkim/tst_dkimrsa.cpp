// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the differential test of the library's RSA signature
// check against OpenSSL's own (EVP_DigestVerify): keys of several sizes and
// public exponents made here, and for each a good signature, signatures
// changed in every way that matters (flipped bits, wrong length, values at
// and above the modulus) and encodings made with the raw private operation
// that are nearly but not quite PKCS#1 v1.5, each of which both must judge
// alike.

#include "testregistry.h"

#include "crypto_p.h"

#include <QRandomGenerator>
#include <QTest>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <thread>
#include <vector>

using namespace Quorvel::Dkim;

namespace
{

// Each row of the main test makes a key pair with OpenSSL and gives only its DER public half to
// the library's Key, so both checkers work from the same key. The helpers then turn that pair into
// signatures, either the ordinary way or by running a hand-built block through the raw private
// operation. These are gathered as Case entries, and a final loop puts every entry to both
// checkers and to a fixed expected answer. A second test shares one Key between threads. The
// OpenSSL handles made along the way belong to the function that made them, except the key pair,
// which travels in a Pkey.
struct PkeyFree {
    void operator()(EVP_PKEY *key) const
    {
        EVP_PKEY_free(key);
    }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Any failing step ends the && chain and leaves key null, so callers must test the result. The
// set1 call copies the exponent, which is why e can be freed here.
Pkey makeKey(int bits, quint64 exponent)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    BIGNUM *e = BN_new();
    EVP_PKEY *key = nullptr;
    if (ctx && e && BN_set_word(e, exponent) == 1 && EVP_PKEY_keygen_init(ctx) == 1
        && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1)
        EVP_PKEY_keygen(ctx, &key);
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    return Pkey(key);
}

QByteArray publicDer(EVP_PKEY *key)
{
    unsigned char *der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself. A negative length means
    // failure and becomes an empty array.
    const int length = i2d_PUBKEY(key, &der);
    QByteArray out(reinterpret_cast<const char *>(der), qMax(0, length));
    OPENSSL_free(der);
    return out;
}

// The private operation on a block of the modulus' length, no padding.
QByteArray rawPrivate(EVP_PKEY *key, const QByteArray &block)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    QByteArray out(EVP_PKEY_get_size(key), Qt::Uninitialized);
    size_t length = size_t(out.size());
    // Without padding OpenSSL takes the block as a plain number: it must be as long as the modulus
    // and below it, or the call fails and the result is empty.
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1
        && EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char *>(out.data()), &length,
               reinterpret_cast<const unsigned char *>(block.constData()), size_t(block.size()))
            == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok ? out.left(qsizetype(length)) : QByteArray();
}

QByteArray sign(EVP_PKEY *key, const QByteArray &data)
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    QByteArray out(EVP_PKEY_get_size(key), Qt::Uninitialized);
    size_t length = size_t(out.size());
    // RSA keys default to PKCS#1 v1.5 padding here, which has no random part, so the same key and
    // data give the same bytes each time.
    const bool ok = md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSign(md, reinterpret_cast<unsigned char *>(out.data()), &length,
               reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
            == 1;
    EVP_MD_CTX_free(md);
    return ok ? out.left(qsizetype(length)) : QByteArray();
}

bool opensslVerifies(EVP_PKEY *key, const QByteArray &data, const QByteArray &signature)
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // The comparison with 1 matters: OpenSSL may return a negative number for an error, which
    // would count as true if converted to bool.
    const bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
               size_t(data.size()))
            == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

const QByteArray sha256Info = QByteArray::fromHex("3031300d060960864801650304020105000420");

// 00 01 FF.. 00 info hash, the padding made to fill the block.
QByteArray encoding(int size, const QByteArray &info, const QByteArray &hash, char type = 1)
{
    QByteArray block(2, '\0');
    block[1] = type;
    // For a 256-byte block with the 19-byte info and a 32-byte hash this is 256 - 3 - 19 - 32 =
    // 202 bytes of FF, at indexes 2 to 203, with the zero at 204.
    block += QByteArray(size - 3 - info.size() - hash.size(), '\xff');
    block += '\0' + info + hash;
    return block;
}

struct Case {
    const char *name;
    QByteArray data;
    QByteArray signature;
    // The expected answer, kept apart from OpenSSL's so that both checkers being wrong in the same
    // way still fails.
    bool holds;
};

} // namespace

class TestDkimRsa : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agreesWithOpenSsl_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<quint64>("exponent");
        QTest::newRow("2048, 65537") << 2048 << quint64(65537);
        QTest::newRow("1024, 65537") << 1024 << quint64(65537);
        QTest::newRow("2048, 3") << 2048 << quint64(3);
        // Limbs that are no multiple of four or eight take OpenSSL's other
        // Montgomery code; a modulus whose top byte is small.
        QTest::newRow("1031, 17") << 1031 << quint64(17);
        QTest::newRow("3072, largest 32-bit exponent") << 3072 << quint64(4294967291u);
        // Past 32 bits the check is OpenSSL's own.
        QTest::newRow("1024, 33-bit exponent") << 1024 << quint64(4294967311u);
    }
    void agreesWithOpenSsl()
    {
        QFETCH(int, bits);
        QFETCH(quint64, exponent);
        const Pkey pkey = makeKey(bits, exponent);
        QVERIFY(pkey);
        const Key key = Key::fromPublicRecord(KeyKind::Rsa, publicDer(pkey.get()));
        QVERIFY(!key.isNull());
        const int size = EVP_PKEY_get_size(pkey.get());
        const QByteArray data = "from:a@example.com\r\nsubject:test\r\ndkim-signature:v=1; b=";
        const QByteArray hash = hashOf(HashKind::Sha256, data);
        const QByteArray good = sign(pkey.get(), data);
        QCOMPARE(good.size(), size);
        // Shows that encoding() builds exactly what OpenSSL signs. Without this, the near misses
        // below might be refused for a mistake in the helper instead of their one intended flaw.
        QCOMPARE(rawPrivate(pkey.get(), encoding(size, sha256Info, hash)), good);

        BIGNUM *n = nullptr;
        // With n null on entry the call allocates the number, so it has to be freed here.
        QVERIFY(EVP_PKEY_get_bn_param(pkey.get(), "n", &n) == 1);
        QByteArray modulus(size, Qt::Uninitialized);
        // Pads with leading zeros to the full size.
        BN_bn2binpad(n, reinterpret_cast<unsigned char *>(modulus.data()), size);
        // The good signature plus the modulus, where it fits: the same value
        // modulo n, refused because it is not below n.
        BIGNUM *sum = BN_bin2bn(reinterpret_cast<const unsigned char *>(good.constData()), size, nullptr);
        BN_add(sum, sum, n);
        QByteArray goodPlusModulus;
        // With 1031 bits both numbers are below 2^1031, so the sum always fits in 129 bytes. With
        // a modulus that fills its top byte it may need one byte more, and the case is left out.
        if (BN_num_bytes(sum) <= size) {
            goodPlusModulus.resize(size);
            BN_bn2binpad(sum, reinterpret_cast<unsigned char *>(goodPlusModulus.data()), size);
        }
        BN_free(sum);
        // Changes n in place, so the modulus and the sum must have been taken before.
        BN_sub_word(n, 1);
        QByteArray modulusLess1(size, Qt::Uninitialized);
        BN_bn2binpad(n, reinterpret_cast<unsigned char *>(modulusLess1.data()), size);
        BN_free(n);

        QList<Case> cases;
        cases.append({ "good", data, good, true });
        cases.append({ "data changed", data + ' ', good, false });
        for (int at : { 0, 1, size / 2, size - 33, size - 1 }) {
            QByteArray flipped = good;
            flipped[at] = char(flipped[at] ^ 0x01);
            cases.append({ "a bit flipped", data, flipped, false });
        }
        cases.append({ "first byte dropped", data, good.mid(1), false });
        // The same number as the good signature, but one byte longer than the modulus.
        cases.append({ "zero byte in front", data, '\0' + good, false });
        cases.append({ "empty", data, QByteArray(), false });
        cases.append({ "the modulus", data, modulus, false });
        cases.append({ "the modulus less 1", data, modulusLess1, false });
        if (!goodPlusModulus.isEmpty())
            cases.append({ "good plus the modulus", data, goodPlusModulus, false });
        cases.append({ "all ones", data, QByteArray(size, '\xff'), false });
        // Zero and one stay themselves under any public exponent, so the recovered block is
        // nothing like an encoding.
        cases.append({ "zero", data, QByteArray(size, '\0'), false });
        cases.append({ "one", data, QByteArray(size - 1, '\0') + '\1', false });
        // Blocks near the encoding, through the private operation.
        auto crafted = [&](const char *name, const QByteArray &block) {
            // The public operation undoes this one and recovers the block exactly, so only the
            // check of the block's content can refuse it.
            const QByteArray s = rawPrivate(pkey.get(), block);
            // On failure this returns from the lambda only: the failure is recorded, the case is
            // not added and the test goes on.
            QVERIFY2(s.size() == size, name);
            cases.append({ name, data, s, false });
        };
        // Two bytes shorter than sha256Info; encoding() makes up for it with two more bytes of FF.
        const QByteArray noNull = QByteArray::fromHex("302f300b0609608648016503040201") + QByteArray::fromHex("0420");
        crafted("DigestInfo without NULL parameters", encoding(size, noNull, hash));
        crafted("block type 2", encoding(size, sha256Info, hash, 2));
        crafted("hash without DigestInfo", encoding(size, QByteArray(), hash));
        // The hash is merely cut to 20 bytes to suit this prefix; it is no SHA-1 of the data.
        crafted("SHA-1 DigestInfo", encoding(size, QByteArray::fromHex("3021300906052b0e03021a05000414"), hash.left(20)));
        crafted("another hash", encoding(size, sha256Info, hashOf(HashKind::Sha256, data + ' ')));
        // The block is built afresh before each change, so that each case carries a single flaw.
        QByteArray block = encoding(size, sha256Info, hash);
        block[0] = '\1';
        crafted("first byte 1", block);
        block = encoding(size, sha256Info, hash);
        block[5] = '\xfe';
        crafted("a padding byte not FF", block);
        block = encoding(size, sha256Info, hash);
        // In a 256-byte block this is index 85, well inside the padding, so FF bytes follow the
        // zero where the info should start.
        block[size / 3] = '\0';
        crafted("padding ended early", block);
        block = encoding(size, sha256Info, hash);
        block[size - 32 - sha256Info.size() - 1] = '\xff';
        crafted("no zero after the padding", block);
        // The encoding is made one byte short, so the extra byte restores the full length and the
        // hash no longer ends the block. A check reading only from the front would miss it.
        crafted("a byte after the hash", encoding(size - 1, sha256Info, hash) + 'x');
        // Seeded with the key size, so a row gets the same random bytes in every run, though its
        // key is new.
        QRandomGenerator random { quint32(bits) };
        for (int i = 0; i < 8; ++i) {
            QByteArray r(size, Qt::Uninitialized);
            for (char &c : r)
                c = char(random.bounded(256));
            // A zero top byte keeps the number below the modulus, so its size alone is no reason
            // to refuse it.
            r[0] = '\0';
            cases.append({ "random", data, r, false });
        }

        for (const Case &c : std::as_const(cases)) {
            const bool ours = key.verify(HashKind::Sha256, c.data, c.signature);
            QVERIFY2(ours == opensslVerifies(pkey.get(), c.data, c.signature), c.name);
            QVERIFY2(ours == c.holds, c.name);
        }
    }

    // One key checks signatures in several threads at once.
    void oneKeyInSeveralThreads()
    {
        const Pkey pkey = makeKey(2048, 65537);
        QVERIFY(pkey);
        const Key key = Key::fromPublicRecord(KeyKind::Rsa, publicDer(pkey.get()));
        QList<QByteArray> data;
        QList<QByteArray> signatures;
        for (int i = 0; i < 8; ++i) {
            data.append("message " + QByteArray::number(i));
            signatures.append(sign(pkey.get(), data.last()));
        }
        // One counter per thread, so no lock is needed; the result is compared after the threads
        // end.
        std::vector<int> wrong(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop goes on changing it while the thread runs.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    // The wrong partner is 1 to 4 places further on among 8 messages, so it is
                    // never i itself: t = 3 and i = 6 give 10 % 8 = 2.
                    for (int i = 0; i < data.size(); ++i) {
                        // Each signature holds for its own data only.
                        const int other = (i + 1 + t) % int(data.size());
                        wrong[size_t(t)] += key.verify(HashKind::Sha256, data[i], signatures[i]) ? 0 : 1;
                        wrong[size_t(t)] += key.verify(HashKind::Sha256, data[other], signatures[i]) ? 1 : 0;
                    }
                }
            });
        }
        // The threads use this function's locals by reference, so all must end before the counters
        // are read and the locals go away.
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong, std::vector<int>(4, 0));
    }
};

QUORVEL_TEST(TestDkimRsa)
#include "tst_dkimrsa.moc"
