// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TARGET_CRYPTO_H
#define QUORVEL_TARGET_CRYPTO_H

// This file contains the fuzz target of the cryptography's MIME side, with a
// stub backend in place of GpgME: the structure around signatures and
// cipher texts is hostile, the answers are those GnuPG would give. The stub
// signs with the SHA-256 of the bytes and calls a signature good only when
// it is that of the bytes it is given; it "decrypts" by giving the cipher
// text back (so the input is also a decrypted entity) within the bound.
//   no-crash        verifyAll, decrypt and decryptMessage on any message
//   part-address    every signature's part() addresses a verifiable node
//   sign-verifies   a message signed through the MIME side, written with
//                   CRLF and read again, verifies good: what is signed is
//                   what the tree writes back
//   stable          verifyAll of the written message gives the same statuses

#include "fuzzcommon.h"

#include "crypto/crypto_p.h"

#include <quorvel/utils.h>

#include <QCryptographicHash>

namespace QuorvelFuzz
{

class StubBackend : public Quorvel::Crypto::Backend
{
public:
    static QByteArray digest(const QByteArray &data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    }

    static Quorvel::Crypto::Signature signature(Quorvel::Crypto::Protocol protocol, bool good)
    {
        Quorvel::Crypto::Signature s;
        Quorvel::Crypto::SignaturePrivate *p = Quorvel::Crypto::SignatureBuilder::data(s);
        p->protocol = protocol;
        p->status = good ? Quorvel::Crypto::SignatureStatus::Good : Quorvel::Crypto::SignatureStatus::Bad;
        p->fingerprint = "00112233445566778899AABBCCDDEEFF00112233";
        p->emails = {QStringLiteral("alice@example.org")};
        return s;
    }

    Quorvel::Crypto::BackendOutcome verifyDetached(
        Quorvel::Crypto::Protocol protocol, const QByteArray &signedBytes, const QByteArray &sig) override
    {
        Quorvel::Crypto::BackendOutcome outcome;
        if (sig.isEmpty()) {
            outcome.error = Quorvel::Crypto::ErrorCode::Malformed;
            return outcome;
        }
        outcome.signatures.append(signature(protocol, sig.trimmed() == digest(signedBytes)));
        return outcome;
    }

    Quorvel::Crypto::BackendOutcome verifyOpaque(Quorvel::Crypto::Protocol protocol, const QByteArray &data) override
    {
        Quorvel::Crypto::BackendOutcome outcome;
        outcome.output = data.left(limit);
        outcome.signatures.append(signature(protocol, false));
        return outcome;
    }

    Quorvel::Crypto::BackendOutcome decrypt(Quorvel::Crypto::Protocol, const QByteArray &cipher, bool) override
    {
        Quorvel::Crypto::BackendOutcome outcome;
        outcome.sessionKeyFound = true;
        if (cipher.size() > limit) {
            outcome.error = Quorvel::Crypto::ErrorCode::TooLarge;
            return outcome;
        }
        outcome.output = cipher;
        return outcome;
    }

    Quorvel::Crypto::BackendOutcome sign(Quorvel::Crypto::Protocol, const QByteArray &data, const QStringList &) override
    {
        Quorvel::Crypto::BackendOutcome outcome;
        outcome.output = digest(data) + '\n';
        outcome.micalg = "pgp-sha256";
        return outcome;
    }

    Quorvel::Crypto::BackendOutcome encrypt(Quorvel::Crypto::Protocol, const QByteArray &data, const QStringList &) override
    {
        Quorvel::Crypto::BackendOutcome outcome;
        outcome.output = data;
        return outcome;
    }

    qsizetype limit = 1 << 16;
};

inline QString statusesOf(const QList<Quorvel::Crypto::Signature> &signatures)
{
    QStringList names;
    for (const Quorvel::Crypto::Signature &s : signatures) {
        names.append(Quorvel::Crypto::Signature::statusName(s.status()) + QLatin1Char('@') + s.part().toString());
    }
    return names.join(QLatin1Char(','));
}

inline Problems runCryptoInput(const std::uint8_t *data, std::size_t size)
{
    Problems problems;
    const ExactCopy copy(data, size);
    const QByteArray raw = copy.bytes();
    StubBackend backend;
    const Quorvel::Crypto::Options options;

    auto message = std::make_unique<Quorvel::Message>();
    message->setContent(Quorvel::CRLFtoLF(raw));
    message->parse();
    const QList<Quorvel::Crypto::Signature> all = Quorvel::Crypto::verifyAllWith(backend, message.get(), {});
    for (const Quorvel::Crypto::Signature &s : all) {
        Quorvel::Content *node = s.part().isValid() ? message->content(s.part()) : message.get();
        if (!node || !Quorvel::Crypto::isVerifiable(node)) {
            problems.append({"crypto.part-address", QStringLiteral("no verifiable node at %1").arg(s.part().toString())});
        }
    }
    Quorvel::Crypto::DecryptionResult decrypted;
    std::unique_ptr<Quorvel::Message> opened =
        Quorvel::Crypto::decryptMessageWith(backend, message.get(), options, &decrypted);
    Q_UNUSED(opened);

    // The written message reads back with the same signatures.
    auto again = std::make_unique<Quorvel::Message>();
    again->setContent(message->encodedContent(false));
    again->parse();
    const QString before = statusesOf(all);
    const QString after = statusesOf(Quorvel::Crypto::verifyAllWith(backend, again.get(), {}));
    if (before != after) {
        problems.append({"crypto.stable", before + QStringLiteral(" became ") + after});
    }

    // What the MIME side signs verifies after writing and reading.
    if (Quorvel::Crypto::signWith(backend, again.get(), Quorvel::Crypto::Protocol::OpenPGP, {}, nullptr, nullptr)) {
        auto back = std::make_unique<Quorvel::Message>();
        back->setContent(Quorvel::CRLFtoLF(again->encodedContent(true)));
        back->parse();
        const Quorvel::Crypto::VerificationResult result = Quorvel::Crypto::verifyWith(backend, back.get(), {});
        if (!result.isGood()) {
            problems.append({"crypto.sign-verifies", statusesOf(result.signatures()) + result.errorText() + QLatin1Char('\n')
                    + QString::fromLatin1(again->encodedContent(false))});
        }
    }
    return problems;
}

} // namespace QuorvelFuzz

#endif
