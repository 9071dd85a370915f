// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the Backend that does the cryptography through GpgME's
// C interface: one context per call, offline unless the options allow the
// network, the passphrase only through the caller's callback, and output
// written through a sink that stops the engine at the size bound.

#include "crypto/crypto_p.h"

#include <gpgme.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace Quorvel
{
namespace Crypto
{

namespace
{

// Runs each cryptographic operation as one GpgME call on a fresh context. An operation opens the
// context, wraps its input, lets the engine write any output into a BoundedSink and turns GpgME's
// answer into a BackendOutcome, with errors mapped by codeFor and signatures read by
// collectSignatures. Contexts and data handles are locals whose destructors release them, so early
// returns need no clean-up. The backend keeps only its options and callback, while the user id
// cache is shared by the whole process behind a mutex. The library must be initialised before the
// first context, which the constructor sees to.
void initialiseGpgme()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // GpgME wants this call before others because it also sets up the library; call_once keeps
        // two threads making their first backends from doing it at the same time.
        gpgme_check_version(nullptr);
        // With a null context the locale becomes the default for contexts made later.
        gpgme_set_locale(nullptr, LC_CTYPE, "C");
    });
}

gpgme_protocol_t gpgmeProtocol(Protocol protocol)
{
    return protocol == Protocol::SMIME ? GPGME_PROTOCOL_CMS : GPGME_PROTOCOL_OpenPGP;
}

QString errorString(gpgme_error_t err)
{
    char buffer[256];
    gpgme_strerror_r(err, buffer, sizeof buffer);
    // Ends the text inside the buffer even when a long message was cut to fit.
    buffer[sizeof buffer - 1] = 0;
    return QString::fromUtf8(buffer);
}

// Owns a gpgme_data_t.
struct Data {
    // Null until a gpgme_data_new call fills it, so the destructor skips a handle that was never
    // made.
    gpgme_data_t handle = nullptr;
    Data() = default;
    // Two copies would release the same handle twice.
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;
    ~Data()
    {
        if (handle) {
            gpgme_data_release(handle);
        }
    }
};

// Input that GpgME reads from the caller's bytes without a copy.
bool makeInput(Data &data, const QByteArray &bytes)
{
    // The final 0 asks for no copy, so the bytes must stay alive and unchanged as long as the
    // handle. The operations pass their own reference parameters, which outlast the local handle.
    return gpgme_data_new_from_mem(&data.handle, bytes.constData(), size_t(bytes.size()), 0) == 0;
}

// Output gathered into a QByteArray up to a bound; a write past the bound
// fails, which makes GpgME stop the engine and give an error.
struct BoundedSink {
    QByteArray bytes;
    qint64 limit = 0;
    // Tells a write refused for its size from other engine failures; verifyOpaque and decrypt look
    // at it before the engine's error.
    bool exceeded = false;
    Data data;
    gpgme_data_cbs callbacks {};

    explicit BoundedSink(qint64 bound)
        : limit(bound)
    {
        // Without read and seek the object is write-only, and without release GpgME leaves the
        // sink to its owner.
        callbacks.read = nullptr;
        callbacks.write = &BoundedSink::write;
        callbacks.seek = nullptr;
        callbacks.release = nullptr;
    }

    // GpgME keeps the addresses of callbacks and of this sink, so the sink must stay where it is
    // while the handle lives. The Data member, which cannot be copied, keeps the sink from being
    // copied too.
    bool open() { return gpgme_data_new_from_cbs(&data.handle, &callbacks, this) == 0; }

    static ssize_t write(void *handle, const void *buffer, size_t size)
    {
        auto *sink = static_cast<BoundedSink *>(handle);
        // Compares with the room left instead of adding sizes, so no sum can overflow. With a
        // limit of 10 and 8 bytes held, a write of 2 passes and a write of 3 is refused whole.
        if (qint64(size) > sink->limit - qint64(sink->bytes.size())) {
            sink->exceeded = true;
            errno = EFBIG;
            return -1;
        }
        sink->bytes.append(static_cast<const char *>(buffer), qsizetype(size));
        return ssize_t(size);
    }
};

// The passphrase callback's bridge. The passphrase is written to GnuPG and
// wiped; it is neither logged nor kept.
gpgme_error_t passphraseBridge(void *hook, const char *uidHint, const char *, int previousWasBad, int fd)
{
    // The hook is the address of the backend's m_callback, as given to GpgME in open().
    auto *callback = static_cast<Options::PassphraseCallback *>(hook);
    QByteArray passphrase = (*callback)(QString::fromUtf8(uidHint ? uidHint : ""), previousWasBad != 0);
    // A null array means the caller declined; an empty array that is not null goes on as an empty
    // passphrase.
    if (passphrase.isNull()) {
        return gpg_error(GPG_ERR_CANCELED);
    }
    // The engine reads the passphrase as one line, so it needs the newline.
    passphrase.append('\n');
    // gpgme_io_writen repeats short writes itself and returns 0 on success, not a number of bytes.
    const ssize_t written = gpgme_io_writen(fd, passphrase.constData(), size_t(passphrase.size()));
    passphrase.fill('\0');
    return written == 0 ? 0 : gpgme_error_from_errno(errno);
}

// Good is reached only when the engine reports no error, none of the tested summary bits is set
// and, for S/MIME, valid or green is. An OpenPGP signature by a key of unknown trust can therefore
// be Good; the trust is told apart from it in validity.
SignatureStatus statusOf(const gpgme_signature_t signature, Protocol protocol)
{
    const gpgme_sigsum_t summary = gpgme_sigsum_t(signature->summary);
    switch (gpgme_err_code(signature->status)) {
    case GPG_ERR_NO_ERROR:
        break;
    case GPG_ERR_BAD_SIGNATURE:
        return SignatureStatus::Bad;
    case GPG_ERR_NO_PUBKEY:
        return SignatureStatus::NoPublicKey;
    case GPG_ERR_KEY_EXPIRED:
        return SignatureStatus::KeyExpired;
    case GPG_ERR_SIG_EXPIRED:
        return SignatureStatus::SignatureExpired;
    case GPG_ERR_CERT_REVOKED:
        return SignatureStatus::KeyRevoked;
    case GPG_ERR_UNSUPPORTED_ALGORITHM:
    case GPG_ERR_DIGEST_ALGO:
    case GPG_ERR_PUBKEY_ALGO:
        return SignatureStatus::UnknownAlgorithm;
    default:
        return SignatureStatus::Error;
    }
    // No error from the engine: the bytes match. The summary still tells a
    // revoked or expired key, and red without those a key or certificate
    // not to be trusted (an S/MIME chain that does not hold, or whose CRL
    // could not be read offline): not a changed message, but not good.
    if (summary & GPGME_SIGSUM_KEY_REVOKED) {
        return SignatureStatus::KeyRevoked;
    }
    if (summary & GPGME_SIGSUM_KEY_EXPIRED) {
        return SignatureStatus::KeyExpired;
    }
    if (summary & GPGME_SIGSUM_SIG_EXPIRED) {
        return SignatureStatus::SignatureExpired;
    }
    if (summary & GPGME_SIGSUM_KEY_MISSING) {
        return SignatureStatus::NoPublicKey;
    }
    // Comes after the narrower bits so that they win: revoked and red together give KeyRevoked,
    // not Error.
    if (summary & GPGME_SIGSUM_RED) {
        return SignatureStatus::Error;
    }
    // An S/MIME message brings its signer's certificate along, and anyone
    // can make one for any address: good only with a chain to a trusted
    // root, which GpgME tells as valid or green (gpgsm's own verdict).
    if (protocol == Protocol::SMIME && !(summary & (GPGME_SIGSUM_VALID | GPGME_SIGSUM_GREEN))) {
        return SignatureStatus::Error;
    }
    return SignatureStatus::Good;
}

KeyValidity validityOf(gpgme_validity_t validity)
{
    switch (validity) {
    case GPGME_VALIDITY_UNDEFINED:
        return KeyValidity::Undefined;
    case GPGME_VALIDITY_NEVER:
        return KeyValidity::Never;
    case GPGME_VALIDITY_MARGINAL:
        return KeyValidity::Marginal;
    case GPGME_VALIDITY_FULL:
        return KeyValidity::Full;
    case GPGME_VALIDITY_ULTIMATE:
        return KeyValidity::Ultimate;
    // Leaves the switch for the final return, which also takes a value that no case names.
    case GPGME_VALIDITY_UNKNOWN:
        break;
    }
    return KeyValidity::Unknown;
}

// The user ids and addresses of signing keys, by GnuPG home, protocol and
// fingerprint, kept for a minute: looking a key up starts another engine
// process, which would cost as much again as the verification itself. Only
// the names come from here; every status and validity is the engine's
// answer of the moment.
class UserIdCache
{
public:
    // The language builds a local static once even when threads race for it. All backends share
    // this one object, which is why find and insert take the lock.
    static UserIdCache &instance()
    {
        static UserIdCache cache;
        return cache;
    }

    // Copies the lists out under the lock, so the caller holds nothing that a later insert could
    // change. On a miss the outputs are left as they were.
    bool find(const QByteArray &key, QStringList *userIds, QStringList *emails)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.constFind(key);
        // An expired entry counts as a miss but stays in the table until an insert overwrites it
        // or clears the table.
        if (it == m_entries.constEnd() || it->timer.hasExpired(LifetimeMs)) {
            return false;
        }
        *userIds = it->userIds;
        *emails = it->emails;
        return true;
    }

    void insert(const QByteArray &key, const QStringList &userIds, const QStringList &emails)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A full table is emptied at once, not entry by entry, which keeps it bounded without
        // tracking age; a dropped entry costs one more key lookup.
        if (m_entries.size() >= MaxEntries) {
            m_entries.clear();
        }
        Entry &entry = m_entries[key];
        entry.userIds = userIds;
        entry.emails = emails;
        // Starts the minute anew, also when the entry was there before.
        entry.timer.start();
    }

private:
    static constexpr qint64 LifetimeMs = 60 * 1000;
    static constexpr qsizetype MaxEntries = 512;
    struct Entry {
        QStringList userIds;
        QStringList emails;
        QElapsedTimer timer;
    };
    std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
};

class GpgmeBackend : public Backend
{
public:
    explicit GpgmeBackend(const Options &options)
        : m_options(options)
        , m_callback(options.passphraseCallback())
    {
        initialiseGpgme();
    }

    BackendOutcome verifyDetached(Protocol protocol, const QByteArray &signedBytes, const QByteArray &signature) override
    {
        BackendOutcome outcome;
        Context ctx;
        Data signedData;
        Data signatureData;
        // The chain stops at the first step that fails, and failed() then supplies an error if
        // open() has not set one.
        if (!open(ctx, protocol, outcome) || !makeInput(signedData, signedBytes) || !makeInput(signatureData, signature)) {
            return failed(outcome);
        }
        // For a detached signature the signed bytes go in third and there is no plain output;
        // verifyOpaque fills these two arguments the other way round.
        const gpgme_error_t err = gpgme_op_verify(ctx.handle, signatureData.handle, signedData.handle, nullptr);
        // The call's error is not the verdict: a changed message gives an outcome without error
        // whose signature has the status Bad.
        collectSignatures(ctx, protocol, err, outcome);
        return outcome;
    }

    BackendOutcome verifyOpaque(Protocol protocol, const QByteArray &data) override
    {
        BackendOutcome outcome;
        Context ctx;
        Data input;
        BoundedSink sink(m_options.maxDecryptedSize());
        if (!open(ctx, protocol, outcome) || !makeInput(input, data) || !sink.open()) {
            return failed(outcome);
        }
        const gpgme_error_t err = gpgme_op_verify(ctx.handle, input.handle, nullptr, sink.data.handle);
        // Tested first because the sink itself stopped the engine, so the error that follows is
        // only a consequence, and the partial output is not returned.
        if (sink.exceeded) {
            outcome.error = ErrorCode::TooLarge;
            outcome.errorText = QStringLiteral("the signed content is larger than the bound");
            return outcome;
        }
        collectSignatures(ctx, protocol, err, outcome);
        // Returned whatever the signatures' status, so output alone says nothing about who signed
        // it.
        outcome.output = std::move(sink.bytes);
        return outcome;
    }

    BackendOutcome decrypt(Protocol protocol, const QByteArray &cipherText, bool verify) override
    {
        BackendOutcome outcome;
        Context ctx;
        Data input;
        BoundedSink sink(m_options.maxDecryptedSize());
        if (!open(ctx, protocol, outcome) || !makeInput(input, cipherText) || !sink.open()) {
            return failed(outcome);
        }
        const gpgme_error_t err = verify ? gpgme_op_decrypt_verify(ctx.handle, input.handle, sink.data.handle)
                                         : gpgme_op_decrypt(ctx.handle, input.handle, sink.data.handle);
        // Read before the error is handled, so the recipients are known even when no secret key
        // fits.
        if (gpgme_decrypt_result_t result = gpgme_op_decrypt_result(ctx.handle)) {
            for (gpgme_recipient_t r = result->recipients; r; r = r->next) {
                outcome.recipients.append(QByteArray(r->keyid ? r->keyid : ""));
            }
        }
        if (sink.exceeded) {
            // Plain text was already arriving at the sink, so a session key must have been found.
            outcome.sessionKeyFound = true;
            outcome.error = ErrorCode::TooLarge;
            outcome.errorText = QStringLiteral("the decrypted content is larger than the bound");
            return outcome;
        }
        if (err) {
            outcome.error = codeFor(err);
            outcome.errorText = errorString(err);
            // Deduced from the error code: a missing key or a cancelled prompt means no session
            // key, other failures count as coming after it.
            outcome.sessionKeyFound = outcome.error != ErrorCode::NoSecretKey && outcome.error != ErrorCode::Cancelled;
            return outcome;
        }
        outcome.sessionKeyFound = true;
        if (verify) {
            // Passing 0 means this cannot set an error: plain text that nobody signed just gives
            // an empty list.
            collectSignatures(ctx, protocol, 0, outcome);
        }
        outcome.output = std::move(sink.bytes);
        return outcome;
    }

    BackendOutcome sign(Protocol protocol, const QByteArray &data, const QStringList &signers) override
    {
        BackendOutcome outcome;
        Context ctx;
        Data input;
        // 16 MiB is ample, as a detached signature does not contain the signed data.
        BoundedSink sink(qint64(16) * 1024 * 1024);
        if (!open(ctx, protocol, outcome) || !makeInput(input, data) || !sink.open()) {
            return failed(outcome);
        }
        gpgme_set_armor(ctx.handle, protocol == Protocol::OpenPGP);
        // The bytes must be signed exactly as given; the MIME side has already made the line ends
        // CR LF.
        gpgme_set_textmode(ctx.handle, 0);
        // With no names the loop adds nobody and GpgME signs with the engine's default key. One
        // name without a usable key fails the whole call.
        for (const QString &name : signers) {
            gpgme_key_t key = findKey(ctx, name, true, outcome);
            if (!key) {
                return outcome;
            }
            gpgme_signers_add(ctx.handle, key);
            // The context took a reference of its own, so the one from findKey is dropped here.
            gpgme_key_unref(key);
        }
        const gpgme_error_t err = gpgme_op_sign(ctx.handle, input.handle, sink.data.handle, GPGME_SIG_MODE_DETACH);
        if (err) {
            outcome.error = codeFor(err);
            outcome.errorText = errorString(err);
            return outcome;
        }
        gpgme_sign_result_t result = gpgme_op_sign_result(ctx.handle);
        // The call can succeed although a signer was rejected; a single invalid signer fails the
        // operation, so no signature goes out with fewer signers than asked for.
        if (!result || !result->signatures || result->invalid_signers) {
            outcome.error = ErrorCode::KeyNotFound;
            outcome.errorText = QStringLiteral("no usable signing key");
            return outcome;
        }
        outcome.micalg = micalgFor(protocol, result->signatures->hash_algo);
        outcome.output = std::move(sink.bytes);
        return outcome;
    }

    BackendOutcome encrypt(Protocol protocol, const QByteArray &data, const QStringList &recipients) override
    {
        BackendOutcome outcome;
        Context ctx;
        Data input;
        // Base64 armour turns three bytes into four characters plus line ends, so twice the input
        // leaves room, and the extra 1 MiB covers small inputs and the packets for each recipient.
        // An input of 3 MiB may give up to 7 MiB.
        BoundedSink sink(qint64(data.size()) * 2 + 1024 * 1024);
        if (!open(ctx, protocol, outcome) || !makeInput(input, data) || !sink.open()) {
            return failed(outcome);
        }
        gpgme_set_armor(ctx.handle, protocol == Protocol::OpenPGP);
        QList<gpgme_key_t> keys;
        for (const QString &name : recipients) {
            gpgme_key_t key = findKey(ctx, name, false, outcome);
            if (!key) {
                // Leaves the loop and not the method, so the keys already found are still released
                // below; the error set by findKey prevents the encryption.
                break;
            }
            keys.append(key);
        }
        gpgme_error_t err = 0;
        if (outcome.error == ErrorCode::NoError) {
            if (keys.isEmpty()) {
                outcome.error = ErrorCode::KeyNotFound;
                outcome.errorText = QStringLiteral("no recipient");
            } else {
                // gpgme_op_encrypt expects an array that ends in null. The terminator is taken off
                // again afterwards, so that the release loop meets real keys only.
                keys.append(nullptr);
                // Flags of 0 leave out the always-trust flag, so the engine may refuse a recipient
                // whose key it does not hold to be valid.
                err = gpgme_op_encrypt(ctx.handle, keys.data(), gpgme_encrypt_flags_t(0), input.handle, sink.data.handle);
                keys.removeLast();
            }
        }
        for (gpgme_key_t key : keys) {
            gpgme_key_unref(key);
        }
        if (outcome.error != ErrorCode::NoError) {
            return outcome;
        }
        if (err) {
            outcome.error = gpgme_err_code(err) == GPG_ERR_UNUSABLE_PUBKEY ? ErrorCode::KeyNotFound : codeFor(err);
            outcome.errorText = errorString(err);
            return outcome;
        }
        outcome.output = std::move(sink.bytes);
        return outcome;
    }

private:
    struct Context {
        gpgme_ctx_t handle = nullptr;
        Context() = default;
        Context(const Context &) = delete;
        Context &operator=(const Context &) = delete;
        ~Context()
        {
            if (handle) {
                gpgme_release(handle);
            }
        }
    };

    // open() stores its own error, while a failed input or sink stores none and gets the general
    // text here.
    static BackendOutcome failed(BackendOutcome &outcome)
    {
        if (outcome.error == ErrorCode::NoError) {
            outcome.error = ErrorCode::BackendError;
            outcome.errorText = QStringLiteral("GpgME could not set up the operation");
        }
        return outcome;
    }

    static ErrorCode codeFor(gpgme_error_t err)
    {
        switch (gpgme_err_code(err)) {
        case GPG_ERR_NO_SECKEY:
            return ErrorCode::NoSecretKey;
        case GPG_ERR_CANCELED:
        case GPG_ERR_FULLY_CANCELED:
        // A wrong or missing passphrase counts as Cancelled, and decrypt relies on that when it
        // works out sessionKeyFound.
        case GPG_ERR_BAD_PASSPHRASE:
        case GPG_ERR_NO_PIN:
        case GPG_ERR_NO_PASSPHRASE:
            return ErrorCode::Cancelled;
        case GPG_ERR_NO_DATA:
        case GPG_ERR_INV_DATA:
        case GPG_ERR_BAD_DATA:
            return ErrorCode::Malformed;
        case GPG_ERR_UNUSABLE_SECKEY:
        case GPG_ERR_UNUSABLE_PUBKEY:
        case GPG_ERR_INV_USER_ID:
            return ErrorCode::KeyNotFound;
        default:
            return ErrorCode::BackendError;
        }
    }

    // On false, outcome holds the reason and the handle may already exist; the Context's
    // destructor releases it. The caller must not run an operation on it then.
    bool open(Context &ctx, Protocol protocol, BackendOutcome &outcome)
    {
        gpgme_error_t err = gpgme_new(&ctx.handle);
        if (!err) {
            err = gpgme_set_protocol(ctx.handle, gpgmeProtocol(protocol));
        }
        const QByteArray home = m_options.homeDirectory().toLocal8Bit();
        if (!err && !home.isEmpty()) {
            // The null file name keeps the engine's usual program and changes only its home. An
            // empty home directory skips this and leaves the default.
            err = gpgme_ctx_set_engine_info(ctx.handle, gpgmeProtocol(protocol), nullptr, home.constData());
        }
        if (err) {
            outcome.error = ErrorCode::BackendError;
            outcome.errorText = errorString(err);
            return false;
        }
        // Offline: for gpg no dirmngr at all, so no key retrieval, no
        // keyserver and no web key directory; for gpgsm no CRL or OCSP
        // fetch. Automatic key retrieval is refused besides.
        gpgme_set_offline(ctx.handle, m_options.allowNetwork() ? 0 : 1);
        if (!m_options.allowNetwork()) {
            gpgme_set_ctx_flag(ctx.handle, "auto-key-retrieve", "0");
        }
        // Must follow gpgme_set_offline, because the key listing is what passes the offline mode
        // on to gpgsm. If it fails, the operation is refused instead of running with the network
        // open.
        if (protocol == Protocol::SMIME && !m_options.allowNetwork() && !keepGpgsmOffline(ctx)) {
            outcome.error = ErrorCode::BackendError;
            outcome.errorText = QStringLiteral("gpgsm could not be set offline");
            return false;
        }
        if (m_callback) {
            // Loopback sends the engine's passphrase request to the callback in place of a
            // pinentry window. Without a callback, the cancel mode below makes such a request fail
            // and opens no dialog.
            gpgme_set_pinentry_mode(ctx.handle, GPGME_PINENTRY_MODE_LOOPBACK);
            gpgme_set_passphrase_cb(ctx.handle, &passphraseBridge, &m_callback);
        } else {
            gpgme_set_pinentry_mode(ctx.handle, GPGME_PINENTRY_MODE_CANCEL);
        }
        return true;
    }

    // GpgME tells gpgsm to stay offline only when it lists keys, and gpgsm
    // otherwise asks dirmngr to fetch CRLs while it verifies. The option
    // holds for the gpgsm session, which the context keeps for its later
    // operations: so a key listing that finds nothing is made first.
    static bool keepGpgsmOffline(Context &ctx)
    {
        gpgme_error_t err = gpgme_op_keylist_start(ctx.handle, "0x0000000000000000000000000000000000000000", 0);
        gpgme_key_t key = nullptr;
        while (!err && !(err = gpgme_op_keylist_next(ctx.handle, &key))) {
            gpgme_key_unref(key);
        }
        gpgme_op_keylist_end(ctx.handle);
        // A listing that runs to its end stops with GPG_ERR_EOF, so that code means success here.
        return gpgme_err_code(err) == GPG_ERR_EOF || gpgme_err_code(err) == GPG_ERR_NO_ERROR;
    }

    // The first key the name finds that can do the job (secret keys for
    // signing).
    gpgme_key_t findKey(Context &ctx, const QString &name, bool secret, BackendOutcome &outcome)
    {
        const QByteArray pattern = name.toUtf8();
        gpgme_key_t found = nullptr;
        gpgme_error_t err = gpgme_op_keylist_start(ctx.handle, pattern.constData(), secret ? 1 : 0);
        gpgme_key_t key = nullptr;
        while (!err && !(err = gpgme_op_keylist_next(ctx.handle, &key))) {
            const bool usable = !key->revoked && !key->expired && !key->disabled && !key->invalid
                && (secret ? key->can_sign : key->can_encrypt);
            // The first usable key in the engine's order is kept and the others are released. The
            // reference returned belongs to the caller, who must release it.
            if (usable && !found) {
                found = key;
            } else {
                gpgme_key_unref(key);
            }
        }
        gpgme_op_keylist_end(ctx.handle);
        if (!found) {
            outcome.error = ErrorCode::KeyNotFound;
            outcome.errorText = QStringLiteral("no usable key for %1").arg(name);
        }
        return found;
    }

    static QByteArray micalgFor(Protocol protocol, gpgme_hash_algo_t algo)
    {
        QByteArray name = QByteArray(gpgme_hash_algo_name(algo)).toLower();
        if (protocol == Protocol::OpenPGP) {
            return "pgp-" + name;
        }
        // RFC 5751's names: sha-1, sha-256 and so on.
        if (name.startsWith("sha") && name.size() > 3 && name.at(3) != '-') {
            // SHA256 arrives here as sha256 and becomes sha-256. The length test keeps at(3) in
            // range, and a name that already has the hyphen stays as it is.
            name.insert(3, '-');
        }
        return name;
    }

    // The signatures of the last verification on ctx, each with its key's
    // user ids (looked up in a second context, since a key listing on ctx
    // would end the result).
    void collectSignatures(Context &ctx, Protocol protocol, gpgme_error_t err, BackendOutcome &outcome)
    {
        // The result belongs to the context and lasts until its next operation, so its strings are
        // copied into the Signature values.
        gpgme_verify_result_t result = gpgme_op_verify_result(ctx.handle);
        // An error that comes with signatures is no failure of the call, as each signature carries
        // its own status.
        if (err && (!result || !result->signatures)) {
            outcome.error = codeFor(err);
            if (outcome.error == ErrorCode::BackendError || outcome.error == ErrorCode::Malformed) {
                outcome.error = ErrorCode::Malformed;
            }
            outcome.errorText = errorString(err);
            return;
        }
        if (!result) {
            return;
        }
        for (gpgme_signature_t s = result->signatures; s; s = s->next) {
            Signature signature;
            SignaturePrivate *p = SignatureBuilder::data(signature);
            p->protocol = protocol;
            p->status = statusOf(s, protocol);
            p->fingerprint = QByteArray(s->fpr ? s->fpr : "").toUpper();
            // A zero timestamp means the time is unknown, so creationTime stays invalid and does
            // not read as 1970.
            if (s->timestamp) {
                p->creationTime = QDateTime::fromSecsSinceEpoch(qint64(s->timestamp), Qt::UTC);
            }
            if (const char *hash = gpgme_hash_algo_name(s->hash_algo)) {
                p->hashAlgorithm = hash;
            }
            p->validity = validityOf(s->validity);
            if (p->status != SignatureStatus::Good) {
                // The engine's error, else why the key is not valid.
                const gpgme_error_t why = s->status ? s->status : s->validity_reason;
                p->errorText = why ? errorString(why)
                                   : (protocol == Protocol::SMIME
                                           ? QStringLiteral("the certificate has no chain to a trusted root")
                                           : QStringLiteral("the key is not valid"));
            }
            outcome.signatures.append(signature);
        }
        if (outcome.signatures.isEmpty()) {
            return;
        }
        // Opened at the first cache miss and reused for the remaining signatures, so a
        // verification answered from the cache opens no second context.
        Context keyCtx;
        bool keyCtxOpen = false;
        for (Signature &signature : outcome.signatures) {
            SignaturePrivate *p = SignatureBuilder::data(signature);
            if (p->fingerprint.isEmpty()) {
                continue;
            }
            // The zero byte parts the home directory from the rest, and the letter keeps the two
            // protocols apart: home /h with OpenPGP fingerprint AB gives /h, a zero byte and PAB.
            const QByteArray cacheKey = m_options.homeDirectory().toUtf8() + '\0'
                + (protocol == Protocol::SMIME ? "S" : "P") + p->fingerprint;
            if (UserIdCache::instance().find(cacheKey, &p->userIds, &p->emails)) {
                continue;
            }
            if (!keyCtxOpen) {
                // Names are an extra: if the second context cannot be opened, its error is dropped
                // and the verified signatures go out without user ids.
                BackendOutcome ignored;
                if (!open(keyCtx, protocol, ignored)) {
                    return;
                }
                keyCtxOpen = true;
            }
            gpgme_key_t key = nullptr;
            // The final 0 asks for the public key. A key that is not found is not cached, so the
            // next verification looks again.
            if (gpgme_get_key(keyCtx.handle, p->fingerprint.constData(), &key, 0) || !key) {
                continue;
            }
            for (gpgme_user_id_t uid = key->uids; uid; uid = uid->next) {
                if (uid->uid) {
                    p->userIds.append(QString::fromUtf8(uid->uid));
                }
                if (uid->email && *uid->email) {
                    // gpgsm writes the address in angle brackets.
                    QString email = QString::fromUtf8(uid->email).trimmed().toLower();
                    if (email.size() > 2 && email.startsWith(QLatin1Char('<')) && email.endsWith(QLatin1Char('>'))) {
                        email = email.mid(1, email.size() - 2);
                    }
                    // Several user ids often share one address, which is listed once.
                    if (!p->emails.contains(email)) {
                        p->emails.append(email);
                    }
                }
            }
            gpgme_key_unref(key);
            UserIdCache::instance().insert(cacheKey, p->userIds, p->emails);
        }
    }

    Options m_options;
    // A member, because open() gives GpgME its address and the bridge calls through it while an
    // operation runs.
    Options::PassphraseCallback m_callback;
};

} // namespace

// The way to the class from other files, as it sits in an unnamed namespace. Making a backend
// opens no context, so an engine that cannot be used shows up only in an operation's outcome.
std::unique_ptr<Backend> makeGpgmeBackend(const Options &options)
{
    return std::make_unique<GpgmeBackend>(options);
}

} // namespace Crypto
} // namespace Quorvel
