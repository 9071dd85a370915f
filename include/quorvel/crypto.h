// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CRYPTO_H
#define QUORVEL_CRYPTO_H

// This file contains the cryptography of libQuorvelCrypto: verifying and
// decrypting PGP/MIME, S/MIME and inline OpenPGP parts of a parsed tree, and
// signing and encrypting a node, all through GnuPG's GpgME (gpg for OpenPGP,
// gpgsm for S/MIME), so that keys stay in the user's GnuPG home.
//
// Safe by default: no operation reaches the network (GpgME's offline mode, no
// automatic key retrieval, no keyserver, no CRL or OCSP fetch) unless
// Options::setAllowNetwork() says so; nothing is run but GpgME's engines; a
// passphrase is asked only through the caller's callback and is never kept.

#include <quorvel/content.h>
#include <quorvel/crypto_export.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Quorvel
{
namespace Crypto
{

/// The two kinds of cryptography: OpenPGP (RFC 3156 and inline) and S/MIME (CMS).
enum class Protocol {
    OpenPGP,
    SMIME,
};

/// The status of one signature. Only Good means the signed bytes are those
/// the signer signed and the key was fit to sign. For S/MIME, Good also
/// needs the signer's certificate to chain to a trusted root (a message
/// brings its own certificate, which anyone can make); for OpenPGP the key
/// must be in the key ring, and validity() tells how far it is trusted.
enum class SignatureStatus {
    Good,             ///< the signature matches the signed bytes
    Bad,              ///< the bytes or the signature were changed
    NoPublicKey,      ///< the signer's key is not in the key ring
    KeyExpired,       ///< the signature matches, the key has expired
    KeyRevoked,       ///< the signature matches, the key was revoked
    SignatureExpired, ///< the signature matches but has expired
    UnknownAlgorithm, ///< a hash or public-key algorithm GnuPG does not know
    Error,            ///< anything else: not checked, or a key not valid (an S/MIME chain that does not hold)
};

/// GpgME's validity of the signer's key (its trust in the key's user ids).
enum class KeyValidity {
    Unknown,
    Undefined,
    Never,
    Marginal,
    Full,
    Ultimate,
};

/// What went wrong with an operation as a whole (one signature's own trouble
/// is its SignatureStatus).
enum class ErrorCode {
    NoError,
    NotApplicable, ///< the node is not of the kind the operation takes
    Malformed,     ///< the structure around the cryptography is broken
    NoSecretKey,   ///< decryption: no secret key for any recipient
    TooLarge,      ///< decryption: the output passed Options::maxDecryptedSize()
    Cancelled,     ///< the passphrase was not given
    KeyNotFound,   ///< signing or encryption: a named key is missing or unusable
    BackendError,  ///< GpgME or its engine failed; see errorText()
};

class OptionsPrivate;

/// How the operations work. A value; copies share until changed.
class QUORVEL_CRYPTO_EXPORT Options
{
public:
    /// Asked for a passphrase: the key's user id hint and whether the last
    /// one given was wrong. Gives the passphrase, or a null array to cancel.
    /// Called on the thread that runs the operation.
    using PassphraseCallback = std::function<QByteArray(const QString &hint, bool previousWasBad)>;

    /// The bound on decrypted output unless set: 64 MiB.
    static constexpr qint64 DefaultMaxDecryptedSize = qint64(64) * 1024 * 1024;

    Options();
    Options(const Options &other);
    Options &operator=(const Options &other);
    ~Options();

    /// The GnuPG home to use; empty (the default) means GNUPGHOME or ~/.gnupg.
    QString homeDirectory() const;
    void setHomeDirectory(const QString &path);
    /// Whether GnuPG may reach the network (key retrieval, CRL and OCSP
    /// checks). False by default: then no S/MIME certificate is checked
    /// against a CRL or OCSP answer, and no OpenPGP key is fetched.
    bool allowNetwork() const;
    void setAllowNetwork(bool allow);
    /// The passphrase callback; without one, no passphrase is asked at all
    /// (GnuPG's pinentry is told to cancel) and an operation that needs one
    /// fails with ErrorCode::Cancelled.
    PassphraseCallback passphraseCallback() const;
    void setPassphraseCallback(const PassphraseCallback &callback);
    /// The most bytes a decryption (or an opaque signed part) may give;
    /// beyond it the operation stops with ErrorCode::TooLarge. OpenPGP
    /// compression can turn a small message into gigabytes.
    qint64 maxDecryptedSize() const;
    void setMaxDecryptedSize(qint64 bytes);
    /// Whether decrypt() also verifies what it finds signed: PGP's combined
    /// signed-and-encrypted form and a signed entity inside. True by default.
    bool verifyDecrypted() const;
    void setVerifyDecrypted(bool verify);

private:
    QSharedDataPointer<OptionsPrivate> d;
};

class SignaturePrivate;

/// One signature and what GnuPG says of it. A value.
class QUORVEL_CRYPTO_EXPORT Signature
{
public:
    Signature();
    Signature(const Signature &other);
    Signature &operator=(const Signature &other);
    ~Signature();

    Protocol protocol() const;
    SignatureStatus status() const;
    /// status() == SignatureStatus::Good.
    bool isGood() const;
    /// The signing key's fingerprint (or, for S/MIME, the certificate's), in
    /// upper-case hexadecimal; the key id when only that is known.
    QByteArray fingerprint() const;
    /// The signer's user ids as the key ring holds them (empty without the
    /// key). Looked up once a minute at most per key and GnuPG home (a
    /// lookup costs a GnuPG process of its own).
    QStringList userIds() const;
    /// The signer's e-mail addresses, in lower case.
    QStringList emails() const;
    /// When the signature was made (invalid when not known).
    QDateTime creationTime() const;
    /// The hash algorithm's name as GpgME gives it, e.g. "SHA256".
    QByteArray hashAlgorithm() const;
    KeyValidity validity() const;
    /// Whether one of emails() is an address of the message's From field.
    bool matchesFrom() const;
    /// The address of the signed node in its tree.
    ContentIndex part() const;
    /// GnuPG's words for a status that is not Good.
    QString errorText() const;

    /// "good", "bad", "no public key", "key expired", "key revoked",
    /// "signature expired", "unknown algorithm" or "error".
    static QString statusName(SignatureStatus status);

private:
    friend class SignatureBuilder;
    QSharedDataPointer<SignaturePrivate> d;
};

class VerificationResultPrivate;

/// What verify() found: one Signature per signature, and for an opaque
/// S/MIME or inline OpenPGP part the entity that was signed.
class QUORVEL_CRYPTO_EXPORT VerificationResult
{
public:
    VerificationResult();
    VerificationResult(VerificationResult &&other) noexcept;
    VerificationResult &operator=(VerificationResult &&other) noexcept;
    ~VerificationResult();

    ErrorCode error() const;
    QString errorText() const;
    QList<Signature> signatures() const;
    /// True when there is at least one signature and every one is good.
    bool isGood() const;
    /// The signed entity parsed as a tree, for application/pkcs7-mime
    /// signed-data (the entity inside) and inline OpenPGP (the text with the
    /// dash-escaping undone, as text/plain). Null for multipart/signed, whose
    /// first part is the signed entity. Owned by the result.
    Content *signedContent() const;
    /// Hands the signed entity over to the caller.
    std::unique_ptr<Content> takeSignedContent();

private:
    friend class ResultBuilder;
    Q_DISABLE_COPY(VerificationResult)
    std::unique_ptr<VerificationResultPrivate> d;
};

class DecryptionResultPrivate;

/// What decrypt() found.
class QUORVEL_CRYPTO_EXPORT DecryptionResult
{
public:
    DecryptionResult();
    DecryptionResult(DecryptionResult &&other) noexcept;
    DecryptionResult &operator=(DecryptionResult &&other) noexcept;
    ~DecryptionResult();

    ErrorCode error() const;
    QString errorText() const;
    /// The key ids the message is encrypted to (upper-case hexadecimal;
    /// for S/MIME the issuer and serial as gpgsm names them).
    QList<QByteArray> recipients() const;
    /// Whether a secret key for one of the recipients opened the session key.
    bool sessionKeyFound() const;
    /// The signatures over the decrypted entity: PGP's combined form, and a
    /// signed entity inside (when Options::verifyDecrypted()).
    QList<Signature> signatures() const;
    /// The decrypted entity parsed as a tree (null on failure); owned by
    /// the result. Parsed with the library's depth bound.
    Content *content() const;
    /// Hands the decrypted entity over to the caller.
    std::unique_ptr<Content> takeContent();

private:
    friend class ResultBuilder;
    Q_DISABLE_COPY(DecryptionResult)
    std::unique_ptr<DecryptionResultPrivate> d;
};

/// Whether node is something verify() takes: multipart/signed,
/// application/(x-)pkcs7-mime with smime-type signed-data, or a text part
/// holding "-----BEGIN PGP SIGNED MESSAGE-----".
QUORVEL_CRYPTO_EXPORT bool isVerifiable(Content *node);
/// Whether node is something decrypt() takes: multipart/encrypted,
/// application/(x-)pkcs7-mime with smime-type enveloped-data (or none), or a
/// text part holding "-----BEGIN PGP MESSAGE-----".
QUORVEL_CRYPTO_EXPORT bool isDecryptable(Content *node);

/// Verifies the signatures of one node (see isVerifiable()). The signed
/// bytes of multipart/signed are its first part exactly as held in the tree,
/// head and body with CRLF line ends: for a parsed, unchanged tree, the bytes
/// as received. A tree changed after parsing gives the bytes it would write,
/// so no change can pass for signed. Other nodes give ErrorCode::NotApplicable.
QUORVEL_CRYPTO_EXPORT VerificationResult verify(Content *node, const Options &options = Options());
/// Verifies every verifiable node of the tree below top (top included), in
/// tree order; the signatures of all of them, each with its part().
/// Encrypted parts are not opened. A node that cannot be verified at all
/// gives one Signature with status Error.
QUORVEL_CRYPTO_EXPORT QList<Signature> verifyAll(Content *top, const Options &options = Options());

/// Decrypts one node (see isDecryptable()).
QUORVEL_CRYPTO_EXPORT DecryptionResult decrypt(Content *node, const Options &options = Options());
/// The message with the first encrypted node (in tree order) replaced by its
/// decrypted entity: for an encrypted top-level node, the outer head's
/// fields other than Content-* with the decrypted entity's. Null when there
/// is nothing to decrypt or it fails; result (when given) tells which.
QUORVEL_CRYPTO_EXPORT std::unique_ptr<Message> decryptMessage(
    Message *message, const Options &options = Options(), DecryptionResult *result = nullptr);

/// Signs node (detached) in place: its subtree becomes the first part of a
/// new multipart/signed, the signature the second. For a top-level node the
/// fields other than Content-* stay in the outer head. Before signing, every
/// body with 8-bit bytes, trailing blanks, lines beginning "From " or lines
/// over 76 characters is moved to quoted-printable (text) or Base64, so that
/// transport leaves the signed bytes as they are. signers are key ids,
/// fingerprints or addresses; empty means GnuPG's default key. The head is
/// written as held: call assemble() first after changing header objects.
/// What is signed is the entity as the tree will write it back once read
/// again; an entity that does not read back as written is refused
/// (ErrorCode::Malformed). Gives false (and the reason in error, when
/// given) on failure, leaving the node as it was.
QUORVEL_CRYPTO_EXPORT bool sign(Content *node, Protocol protocol, const QStringList &signers,
    const Options &options = Options(), ErrorCode *error = nullptr, QString *errorText = nullptr);
/// Encrypts node in place to recipients (key ids, fingerprints or addresses):
/// PGP/MIME multipart/encrypted, or S/MIME application/pkcs7-mime
/// enveloped-data. With signers not empty, the node is signed first (as
/// sign() does) and the signed entity encrypted. Gives false on failure,
/// leaving the node as it was.
QUORVEL_CRYPTO_EXPORT bool encrypt(Content *node, Protocol protocol, const QStringList &recipients,
    const QStringList &signers = QStringList(), const Options &options = Options(), ErrorCode *error = nullptr,
    QString *errorText = nullptr);

} // namespace Crypto
} // namespace Quorvel

#endif
