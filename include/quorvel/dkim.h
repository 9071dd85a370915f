// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DKIM_H
#define QUORVEL_DKIM_H

// This file contains the DKIM library's API: checking the DKIM-Signature
// fields of a message (RFC 6376, RFC 8463, RFC 8301), adding one, checking an
// ARC chain (RFC 8617), and the key resolvers that answer the TXT queries for
// selector._domainkey.domain. Everything works on the message's bytes as
// received (CRLF or LF line ends), never on a rewritten message.

#include <quorvel/quorvel_dkim_export.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace Quorvel
{
/// DKIM and ARC on the raw bytes of a message.
namespace Dkim
{

/// The outcome of one signature, as RFC 8601 names them.
enum class Status {
    Pass,
    Fail,
    Neutral,
    TempError,
    PermError,
};

/// Why a signature did not pass (None for one that did).
enum class Reason {
    None,
    BodyHashMismatch, ///< fail: the body is not the one signed
    SignatureMismatch, ///< fail: the signature does not hold for the fields
    Expired, ///< fail: x= lies in the past
    KeyRevoked, ///< fail: the key record has an empty p=
    KeyTooShort, ///< fail: an RSA key below the minimum size
    WeakAlgorithm, ///< fail: rsa-sha1, checked but too weak to pass
    UnsignedDuplicate, ///< fail: a signed field occurs more often than h= covers it
    BodyTooShort, ///< fail: l= asks for more body than there is
    MalformedTagList, ///< permerror
    MissingTag, ///< permerror: v, a, b, bh, d, h or s missing
    BadVersion, ///< permerror: v= is not 1
    UnknownAlgorithm, ///< permerror: a= names no algorithm known here
    UnknownCanonicalization, ///< permerror
    FromNotSigned, ///< permerror: h= lacks From
    IdentityMismatch, ///< permerror: i= is outside d=
    TimestampAfterExpiry, ///< permerror: x= before t=
    KeySyntax, ///< permerror: the key record or the key in it cannot be read
    KeyMismatch, ///< permerror: the key's k=, h= or s= does not allow the signature
    KeyNotFound, ///< permerror: no key record for the selector
    KeyLookupFailed, ///< temperror: the lookup did not answer in time
    TooManySignatures, ///< permerror: left unchecked, past Verifier::MaxSignatures
};

/// "pass", "fail", "neutral", "temperror" or "permerror".
QUORVEL_DKIM_EXPORT QByteArray statusName(Status status);
/// A short English text for reason ("body hash mismatch", ...); empty for None.
QUORVEL_DKIM_EXPORT QByteArray reasonText(Reason reason);

/// What was found for one DKIM-Signature field.
struct SignatureResult {
    Status status = Status::PermError;
    Reason reason = Reason::None;
    QByteArray domain; ///< d=
    QByteArray selector; ///< s=
    QByteArray identity; ///< i=, or "@" and d= when absent
    QByteArray algorithm; ///< a=
    QByteArray canonicalization; ///< c= as header/body ("simple/simple" when absent)
    QList<QByteArray> signedFields; ///< h=, names as written
    QByteArray bodyHashClaimed; ///< bh= (base64)
    QByteArray bodyHashComputed; ///< base64 of the hash of the canonical body
    QByteArray signature; ///< b= without blanks (base64)
    qint64 bodyLength = -1; ///< l=, or -1
    qint64 unsignedBodyBytes = 0; ///< canonical body bytes beyond l=
    qint64 timestamp = -1; ///< t=, or -1
    qint64 expiration = -1; ///< x=, or -1
    bool testing = false; ///< the key record says t=y
    int keyBits = 0; ///< the size of the key that was used, 0 when none
    int fieldIndex = -1; ///< the field's place in the head, from 0
};

/// The answer to one TXT query.
struct KeyLookup {
    enum Outcome {
        Found,
        NotFound, ///< the name does not exist or holds no TXT record
        TemporaryFailure, ///< no answer in time, or a server failure
    };
    Outcome outcome = NotFound;
    QList<QByteArray> records; ///< each TXT record, its strings joined
};

/// Answers the TXT queries for keys. Replace it to verify offline, from a
/// cache, or from keys kept with an archive.
class QUORVEL_DKIM_EXPORT KeyResolver
{
public:
    virtual ~KeyResolver();
    /// The TXT records of name (selector._domainkey.domain, no final dot).
    virtual KeyLookup lookup(const QByteArray &name) = 0;
};

class KeyMapPrivate;
/// Keys held in memory: for tests and for checking archived mail with the
/// keys kept from the time it arrived. Names are matched ignoring ASCII case.
class QUORVEL_DKIM_EXPORT KeyMap : public KeyResolver
{
public:
    KeyMap();
    ~KeyMap() override;
    KeyMap(const KeyMap &) = delete;
    KeyMap &operator=(const KeyMap &) = delete;
    /// Adds a TXT record for name (several records for one name are kept in order).
    void insert(const QByteArray &name, const QByteArray &record);
    /// Reads lines "selector._domainkey.domain TXT-value": the name, blanks,
    /// then the record (one pair of enclosing double quotes is dropped, and
    /// several quoted strings are joined). Blank lines and lines starting with
    /// '#' are skipped. Gives the number of records read, or -1 when a line
    /// has no value (error says which).
    int read(const QByteArray &lines, QString *error = nullptr);
    /// read() on a file's bytes; -1 when it cannot be opened.
    int readFile(const QString &path, QString *error = nullptr);
    KeyLookup lookup(const QByteArray &name) override;

private:
    std::unique_ptr<KeyMapPrivate> d;
};

class DnsResolverPrivate;
/// Asks the system's resolver (res_query of the C library), with a time limit.
class QUORVEL_DKIM_EXPORT DnsResolver : public KeyResolver
{
public:
    DnsResolver();
    ~DnsResolver() override;
    DnsResolver(const DnsResolver &) = delete;
    DnsResolver &operator=(const DnsResolver &) = delete;
    /// The longest a query may wait for one server, in seconds (default 5).
    void setTimeout(int seconds);
    /// Tries per server (default 2).
    void setAttempts(int attempts);
    /// Asks this IPv4 server and port instead of the system's ones.
    /// False when address is no dotted IPv4 address.
    bool setNameServer(const QByteArray &address, quint16 port = 53);
    KeyLookup lookup(const QByteArray &name) override;

private:
    std::unique_ptr<DnsResolverPrivate> d;
};

class VerifierPrivate;
/// Checks every DKIM-Signature field of a message, in the order of the head.
class QUORVEL_DKIM_EXPORT Verifier
{
public:
    /// resolver answers the key queries and must outlive the verifier; null
    /// uses a DnsResolver of the verifier's own.
    explicit Verifier(KeyResolver *resolver = nullptr);
    ~Verifier();
    Verifier(const Verifier &) = delete;
    Verifier &operator=(const Verifier &) = delete;

    /// The time x= is compared with, in seconds since 1970; 0 (the default)
    /// means the clock. An archive checks with the time the mail arrived.
    void setCurrentTime(qint64 secondsSinceEpoch);
    /// The smallest RSA key that can pass, in bits (default 1024).
    void setMinimumRsaBits(int bits);

    /// At most this many signatures of a message are checked (RFC 6376
    /// section 6.1 allows a limit): each may ask for another body hash and
    /// key lookup, so a message with thousands would cost thousands of
    /// passes over its body. The rest get TooManySignatures.
    static constexpr int MaxSignatures = 32;

    /// One result per DKIM-Signature field of message (head and body as
    /// received), in field order; empty when there is none.
    QList<SignatureResult> verify(const QByteArray &message) const;

    /// An Authentication-Results field (RFC 8601) for results, one dkim=
    /// method each, or "dkim=none" for none; the line without its line end.
    static QByteArray authenticationResults(const QByteArray &authservId, const QList<SignatureResult> &results);
    /// Verifies message and gives it with an Authentication-Results field
    /// line put before its first byte; every other byte stays as it was.
    QByteArray addAuthenticationResults(const QByteArray &message, const QByteArray &authservId) const;

private:
    std::unique_ptr<VerifierPrivate> d;
};

/// The canonicalisation forms of c=.
enum class Canonicalization {
    Simple,
    Relaxed,
};

class SignerPrivate;
/// Adds a DKIM-Signature field to a message.
class QUORVEL_DKIM_EXPORT Signer
{
public:
    Signer();
    ~Signer();
    Signer(const Signer &) = delete;
    Signer &operator=(const Signer &) = delete;

    /// The private key, PEM (PKCS#8 or PKCS#1 RSA, or PKCS#8 Ed25519); the
    /// algorithm follows from it (rsa-sha256 or ed25519-sha256). False when
    /// it cannot be read or is of another kind.
    bool setPrivateKey(const QByteArray &pem);
    void setDomain(const QByteArray &domain);
    void setSelector(const QByteArray &selector);
    /// i=; none by default.
    void setIdentity(const QByteArray &identity);
    /// Relaxed and relaxed by default.
    void setCanonicalization(Canonicalization header, Canonicalization body);
    /// The fields to sign, those the message has (in the order given). The
    /// default: From, To, Cc, Subject, Date, Message-ID, Reply-To, Sender,
    /// In-Reply-To, References, MIME-Version, Content-Type,
    /// Content-Transfer-Encoding, List-Id.
    void setSignedFields(const QList<QByteArray> &names);
    /// The fields listed once more than they occur, so that none can be
    /// added after signing: From, Subject, To and Date by default. They are
    /// signed whether present or not.
    void setOverSignedFields(const QList<QByteArray> &names);
    /// t=, in seconds since 1970: -1 leaves it out, 0 (the default) takes the clock.
    void setTimestamp(qint64 secondsSinceEpoch);
    /// x= this many seconds after the time stamp; 0 (the default) leaves it out.
    void setValidity(qint64 seconds);
    /// Whether to write l= (off by default: it lets anyone append text).
    void setBodyLengthTag(bool on);

    /// The new DKIM-Signature field, folded, with the line ends of message
    /// (CRLF when its first line ends so, else LF) and its final line end.
    /// Empty, with error set, when the key, domain or selector is missing.
    QByteArray signatureField(const QByteArray &message, QString *error = nullptr) const;
    /// message with signatureField() put before its first byte; every other
    /// byte stays as it was. Empty on error.
    QByteArray sign(const QByteArray &message, QString *error = nullptr) const;

private:
    std::unique_ptr<SignerPrivate> d;
};

/// The outcome of an ARC chain.
struct ArcResult {
    enum Outcome {
        None, ///< no ARC field
        Pass,
        Fail,
    };
    Outcome outcome = None;
    int instances = 0; ///< the highest i= seen
    int failedInstance = 0; ///< the instance that broke the chain, 0 when none
    QByteArray reason; ///< why it failed, short English text
};

/// "none", "pass" or "fail".
QUORVEL_DKIM_EXPORT QByteArray arcOutcomeName(ArcResult::Outcome outcome);

class ArcVerifierPrivate;
/// Checks the ARC sets of a message (ARC-Seal, ARC-Message-Signature and
/// ARC-Authentication-Results per instance): structure, the cv= of each seal,
/// the newest message signature and every seal.
class QUORVEL_DKIM_EXPORT ArcVerifier
{
public:
    /// As Verifier: null uses a DnsResolver of its own.
    explicit ArcVerifier(KeyResolver *resolver = nullptr);
    ~ArcVerifier();
    ArcVerifier(const ArcVerifier &) = delete;
    ArcVerifier &operator=(const ArcVerifier &) = delete;
    void setCurrentTime(qint64 secondsSinceEpoch);
    void setMinimumRsaBits(int bits);
    ArcResult verify(const QByteArray &message) const;

private:
    std::unique_ptr<ArcVerifierPrivate> d;
};

} // namespace Dkim
} // namespace Quorvel

#endif
