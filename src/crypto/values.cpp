// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the values of the cryptography library: Options,
// Signature and the two results.

#include "crypto/crypto_p.h"

namespace Quorvel
{
namespace Crypto
{

Backend::~Backend() = default;

// ---- Options ---------------------------------------------------------------

Options::Options()
    : d(new OptionsPrivate)
{
}

Options::Options(const Options &other) = default;
Options &Options::operator=(const Options &other) = default;
Options::~Options() = default;

QString Options::homeDirectory() const
{
    return d->homeDirectory;
}

void Options::setHomeDirectory(const QString &path)
{
    d->homeDirectory = path;
}

bool Options::allowNetwork() const
{
    return d->allowNetwork;
}

void Options::setAllowNetwork(bool allow)
{
    d->allowNetwork = allow;
}

Options::PassphraseCallback Options::passphraseCallback() const
{
    return d->passphraseCallback;
}

void Options::setPassphraseCallback(const PassphraseCallback &callback)
{
    d->passphraseCallback = callback;
}

qint64 Options::maxDecryptedSize() const
{
    return d->maxDecryptedSize;
}

void Options::setMaxDecryptedSize(qint64 bytes)
{
    // Negative sizes are stored as 0, so -5 becomes 0 while 4096 stays 4096.
    d->maxDecryptedSize = bytes < 0 ? 0 : bytes;
}

bool Options::verifyDecrypted() const
{
    return d->verifyDecrypted;
}

void Options::setVerifyDecrypted(bool verify)
{
    d->verifyDecrypted = verify;
}

// ---- Signature ---------------------------------------------------------------

Signature::Signature()
    : d(new SignaturePrivate)
{
}

Signature::Signature(const Signature &other) = default;
Signature &Signature::operator=(const Signature &other) = default;
Signature::~Signature() = default;

Protocol Signature::protocol() const
{
    return d->protocol;
}

SignatureStatus Signature::status() const
{
    return d->status;
}

// Looks at the status alone. Key validity and the From match don't enter into it, so a caller that
// cares must also ask validity() and matchesFrom().
bool Signature::isGood() const
{
    return d->status == SignatureStatus::Good;
}

QByteArray Signature::fingerprint() const
{
    return d->fingerprint;
}

QStringList Signature::userIds() const
{
    return d->userIds;
}

QStringList Signature::emails() const
{
    return d->emails;
}

QDateTime Signature::creationTime() const
{
    return d->creationTime;
}

QByteArray Signature::hashAlgorithm() const
{
    return d->hashAlgorithm;
}

KeyValidity Signature::validity() const
{
    return d->validity;
}

// Set by finish() in verify.cpp when one of emails() is among the From addresses given to the
// verification.
bool Signature::matchesFrom() const
{
    return d->matchesFrom;
}

ContentIndex Signature::part() const
{
    return d->part;
}

QString Signature::errorText() const
{
    return d->errorText;
}

QString Signature::statusName(SignatureStatus status)
{
    switch (status) {
    case SignatureStatus::Good:
        return QStringLiteral("good");
    case SignatureStatus::Bad:
        return QStringLiteral("bad");
    case SignatureStatus::NoPublicKey:
        return QStringLiteral("no public key");
    case SignatureStatus::KeyExpired:
        return QStringLiteral("key expired");
    case SignatureStatus::KeyRevoked:
        return QStringLiteral("key revoked");
    case SignatureStatus::SignatureExpired:
        return QStringLiteral("signature expired");
    case SignatureStatus::UnknownAlgorithm:
        return QStringLiteral("unknown algorithm");
    // Error shares the return below with values outside the enumeration. Without a default label,
    // compilers can warn when a new status is not handled here.
    case SignatureStatus::Error:
        break;
    }
    return QStringLiteral("error");
}

// ---- VerificationResult ----------------------------------------------------------

VerificationResult::VerificationResult()
    : d(new VerificationResultPrivate)
{
}

// Leaves other.d null, which is why the getters below test d before they use it.
VerificationResult::VerificationResult(VerificationResult &&other) noexcept
    : d(std::move(other.d))
{
}

VerificationResult &VerificationResult::operator=(VerificationResult &&other) noexcept
{
    d = std::move(other.d);
    return *this;
}

VerificationResult::~VerificationResult() = default;

// A moved-from result answers as an empty one.
static const VerificationResultPrivate &emptyVerification()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the getters.
    static const VerificationResultPrivate empty;
    return empty;
}

ErrorCode VerificationResult::error() const
{
    return (d ? *d : emptyVerification()).error;
}

QString VerificationResult::errorText() const
{
    return (d ? *d : emptyVerification()).errorText;
}

QList<Signature> VerificationResult::signatures() const
{
    return (d ? *d : emptyVerification()).signatures;
}

bool VerificationResult::isGood() const
{
    // An empty list must be refused here, since the loop below would otherwise run zero times and
    // report true.
    if (!d || d->error != ErrorCode::NoError || d->signatures.isEmpty()) {
        return false;
    }
    // One signature that is not Good spoils the whole result: Good plus KeyExpired gives false.
    for (const Signature &signature : d->signatures) {
        if (!signature.isGood()) {
            return false;
        }
    }
    return true;
}

// The pointer is borrowed. It dangles once the result is destroyed, and the call returns null
// after takeSignedContent().
Content *VerificationResult::signedContent() const
{
    return d ? d->signedContent.get() : nullptr;
}

// Passes ownership to the caller, so a second call returns null.
std::unique_ptr<Content> VerificationResult::takeSignedContent()
{
    return d ? std::move(d->signedContent) : nullptr;
}

// ---- DecryptionResult ------------------------------------------------------------

DecryptionResult::DecryptionResult()
    : d(new DecryptionResultPrivate)
{
}

DecryptionResult::DecryptionResult(DecryptionResult &&other) noexcept
    : d(std::move(other.d))
{
}

DecryptionResult &DecryptionResult::operator=(DecryptionResult &&other) noexcept
{
    d = std::move(other.d);
    return *this;
}

DecryptionResult::~DecryptionResult() = default;

// Serves the DecryptionResult getters as emptyVerification() serves those of VerificationResult.
static const DecryptionResultPrivate &emptyDecryption()
{
    static const DecryptionResultPrivate empty;
    return empty;
}

ErrorCode DecryptionResult::error() const
{
    return (d ? *d : emptyDecryption()).error;
}

QString DecryptionResult::errorText() const
{
    return (d ? *d : emptyDecryption()).errorText;
}

QList<QByteArray> DecryptionResult::recipients() const
{
    return (d ? *d : emptyDecryption()).recipients;
}

bool DecryptionResult::sessionKeyFound() const
{
    return (d ? *d : emptyDecryption()).sessionKeyFound;
}

QList<Signature> DecryptionResult::signatures() const
{
    return (d ? *d : emptyDecryption()).signatures;
}

// Borrowed like signedContent(): the result keeps ownership until takeContent() is called.
Content *DecryptionResult::content() const
{
    return d ? d->content.get() : nullptr;
}

std::unique_ptr<Content> DecryptionResult::takeContent()
{
    return d ? std::move(d->content) : nullptr;
}

} // namespace Crypto
} // namespace Quorvel
