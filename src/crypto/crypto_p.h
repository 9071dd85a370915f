// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CRYPTO_P_H
#define QUORVEL_CRYPTO_P_H

// This file contains the inside of the cryptography library: the private
// data of its values, the Backend that does the cryptography (GpgME, or a
// stub in the fuzz target and tests) and the MIME side's operations, which
// take a Backend so that they can run without GnuPG.

#include <quorvel/crypto.h>

#include <QSharedData>

#include <memory>

namespace Quorvel
{
namespace Crypto
{

class OptionsPrivate : public QSharedData
{
public:
    QString homeDirectory;
    Options::PassphraseCallback passphraseCallback;
    qint64 maxDecryptedSize = Options::DefaultMaxDecryptedSize;
    bool allowNetwork = false;
    bool verifyDecrypted = true;
};

class SignaturePrivate : public QSharedData
{
public:
    Protocol protocol = Protocol::OpenPGP;
    SignatureStatus status = SignatureStatus::Error;
    QByteArray fingerprint;
    QStringList userIds;
    QStringList emails;
    QDateTime creationTime;
    QByteArray hashAlgorithm;
    KeyValidity validity = KeyValidity::Unknown;
    bool matchesFrom = false;
    ContentIndex part;
    QString errorText;
};

/// Reaches into the values the MIME side fills.
class SignatureBuilder
{
public:
    static SignaturePrivate *data(Signature &signature) { return signature.d.data(); }
};

class VerificationResultPrivate
{
public:
    ErrorCode error = ErrorCode::NoError;
    QString errorText;
    QList<Signature> signatures;
    std::unique_ptr<Content> signedContent;
};

class DecryptionResultPrivate
{
public:
    ErrorCode error = ErrorCode::NoError;
    QString errorText;
    QList<QByteArray> recipients;
    bool sessionKeyFound = false;
    QList<Signature> signatures;
    std::unique_ptr<Content> content;
};

class ResultBuilder
{
public:
    static VerificationResultPrivate *data(VerificationResult &result) { return result.d.get(); }
    static DecryptionResultPrivate *data(DecryptionResult &result) { return result.d.get(); }
};

/// What one backend call gives.
struct BackendOutcome {
    ErrorCode error = ErrorCode::NoError;
    QString errorText;
    /// Without part() and matchesFrom(): the MIME side sets those.
    QList<Signature> signatures;
    /// The plain text of a decryption or an opaque signature, the signature
    /// or cipher text of signing or encryption.
    QByteArray output;
    QList<QByteArray> recipients;
    bool sessionKeyFound = false;
    /// Signing: the micalg parameter for the hash used ("pgp-sha256", "sha-256").
    QByteArray micalg;
};

/// The cryptography itself. Every call is independent; output is bounded
/// by the options the backend was made with.
class Backend
{
public:
    virtual ~Backend();
    virtual BackendOutcome verifyDetached(Protocol protocol, const QByteArray &signedBytes, const QByteArray &signature) = 0;
    /// An opaque signature (CMS signed-data or an OpenPGP cleartext or
    /// signed message): output is what was signed.
    virtual BackendOutcome verifyOpaque(Protocol protocol, const QByteArray &data) = 0;
    virtual BackendOutcome decrypt(Protocol protocol, const QByteArray &cipherText, bool verify) = 0;
    /// A detached signature: ASCII-armoured for OpenPGP, DER for S/MIME.
    virtual BackendOutcome sign(Protocol protocol, const QByteArray &data, const QStringList &signers) = 0;
    /// ASCII-armoured for OpenPGP, DER for S/MIME.
    virtual BackendOutcome encrypt(Protocol protocol, const QByteArray &data, const QStringList &recipients) = 0;
};

/// GpgME's backend working as options say.
std::unique_ptr<Backend> makeGpgmeBackend(const Options &options);

/// The MIME side, given a backend. fromAddresses are the lower-case
/// addresses of the message's From (for Signature::matchesFrom()); the
/// public functions take them from the node's top-level message.
VerificationResult verifyWith(Backend &backend, Content *node, const QList<QByteArray> &fromAddresses);
QList<Signature> verifyAllWith(Backend &backend, Content *top, const QList<QByteArray> &fromAddresses);
DecryptionResult decryptWith(
    Backend &backend, Content *node, const Options &options, const QList<QByteArray> &fromAddresses);
std::unique_ptr<Message> decryptMessageWith(
    Backend &backend, Message *message, const Options &options, DecryptionResult *result);
bool signWith(Backend &backend, Content *node, Protocol protocol, const QStringList &signers, ErrorCode *error,
    QString *errorText);
bool encryptWith(Backend &backend, Content *node, Protocol protocol, const QStringList &recipients,
    const QStringList &signers, ErrorCode *error, QString *errorText);

// Helpers shared by the MIME side.

/// Every line end as CR LF: an LF without a CR before it gains one.
QByteArray canonicalLineEnds(const QByteArray &data);
/// The lower-case addresses of the From field of node's top-level message.
QList<QByteArray> fromAddressesOf(Content *node);
/// The offset of the first line of data that begins with marker, or -1.
qsizetype findLine(const QByteArray &data, const char *marker);
/// The node's Content-Type (not created), or null.
const Headers::ContentType *typeOf(const Content *node);
/// Whether the node is text/plain or has no type (a part without Content-Type).
bool isPlainTextNode(const Content *node);
/// Whether the type is application/pkcs7-mime or application/x-pkcs7-mime.
bool isPkcs7Mime(const Headers::ContentType *type);
/// The value of the smime-type parameter, in lower case.
QByteArray smimeType(const Content *node);
/// A text/plain node, in the charset of original, holding text.
std::unique_ptr<Content> textContentFrom(const Content *original, const QByteArray &text);
/// A head split into its Content-* fields and the others (folded lines
/// kept with their field), both with LF line ends; lines that are no
/// field (no name and colon) are dropped.
struct SplitHead {
    QByteArray contentFields;
    QByteArray otherFields;
};
SplitHead splitHead(const QByteArray &head);
/// Raw entity bytes split at the empty line: head (ending in LF, or empty)
/// and body.
void splitEntity(const QByteArray &entity, QByteArray *head, QByteArray *body);

} // namespace Crypto
} // namespace Quorvel

#endif
