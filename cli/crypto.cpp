// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the cryptography of the tool: the verify and decrypt
// subcommands and the signature lines that tree --verify writes under a
// signed node. All of it goes through libQuorvelCrypto, offline, with the
// keys of GNUPGHOME (or ~/.gnupg).

#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/crypto.h>

#include <QFile>

namespace QuorvelCli
{

namespace
{

// The signer column falls back from the first user ID to the first e-mail address, then to "-", so
// it is filled even when the signature names nobody. printable() turns a TAB or LF inside a user
// ID into \x09 or \x0a, which keeps one signature on one line.
QByteArray signerOf(const Quorvel::Crypto::Signature &signature)
{
    if (!signature.userIds().isEmpty()) {
        return printable(signature.userIds().first());
    }
    if (!signature.emails().isEmpty()) {
        return printable(signature.emails().first());
    }
    return QByteArrayLiteral("-");
}

// An empty address stands for the message itself and is written "root", the spelling that --part
// also takes; any other, such as "1.2", is written as it is.
QByteArray partName(const Quorvel::Crypto::Signature &signature)
{
    const QString address = signature.part().toString();
    return address.isEmpty() ? QByteArrayLiteral("root") : address.toLatin1();
}

// Every line has the same five tab-separated columns, with "-" where there is no value, so scripts
// can split them by position.
MessageResult runVerify(const RawMessage &raw)
{
    MessageResult result;
    const auto message = parseMessage(raw.bytes);
    const QList<Quorvel::Crypto::Signature> signatures = Quorvel::Crypto::verifyAll(message.get());
    const QByteArray label = printable(raw.label);
    if (signatures.isEmpty()) {
        result.out += label + "\t-\tunsigned\t-\t-\n";
        // A missing signature counts as a failure. failureStatus keeps its default of 1, so one
        // unsigned message is enough to make the whole run give 1.
        result.failed = true;
        return result;
    }
    for (const Quorvel::Crypto::Signature &signature : signatures) {
        result.out += label + '\t' + partName(signature) + '\t'
            + Quorvel::Crypto::Signature::statusName(signature.status()).toLatin1() + '\t'
            + (signature.fingerprint().isEmpty() ? QByteArrayLiteral("-") : signature.fingerprint()) + '\t'
            + signerOf(signature) + '\n';
        // One signature that is not good fails the message, but the loop goes on so that the
        // remaining ones are still listed.
        if (!signature.isGood()) {
            result.failed = true;
        }
    }
    return result;
}

// Decryption happens here, on the worker; only the writing of a named output file is put off to
// finish. An empty output means standard output.
MessageResult runDecrypt(const RawMessage &raw, const QString &output)
{
    MessageResult result;
    const auto message = parseMessage(raw.bytes);
    Quorvel::Crypto::DecryptionResult outcome;
    const std::unique_ptr<Quorvel::Message> decrypted = Quorvel::Crypto::decryptMessage(message.get(),
        Quorvel::Crypto::Options(), &outcome);
    // A null message is the sign of failure; outcome then supplies the reason for the error line.
    if (!decrypted) {
        result.failed = true;
        result.err += "quorvel: " + printable(raw.label) + ": cannot decrypt: " + printable(outcome.errorText()) + '\n';
        return result;
    }
    // Serialised now because decrypted is destroyed on return, while finish runs later and needs
    // its own copy of the bytes.
    const QByteArray bytes = decrypted->encodedContent(false);
    if (output.isEmpty()) {
        // Written without escapes, unlike labels and error texts: this is the message itself, not
        // text for display.
        result.out = bytes;
        return result;
    }
    // Captures by value, since the locals are gone when the writing thread calls it. It runs
    // before the result's text is written, so an error added to finished.err is still shown.
    result.finish = [output, bytes](MessageResult &finished) {
        QFile file(output);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            finished.failed = true;
            finished.err += "quorvel: " + printable(output) + ": " + printable(file.errorString()) + '\n';
        }
    };
    return result;
}

} // namespace

// Adds nothing for a node that cannot be verified, so the caller may pass any node of the tree.
void appendSignatureLines(QByteArray &out, Quorvel::Content *node, int depth)
{
    if (!Quorvel::Crypto::isVerifiable(node)) {
        return;
    }
    const Quorvel::Crypto::VerificationResult result = Quorvel::Crypto::verify(node);
    // An error of the verification as a whole gives a single line in place of the signature lines.
    if (result.error() != Quorvel::Crypto::ErrorCode::NoError) {
        // Two spaces per level plus two more: 2 at depth 0, 6 at depth 2.
        out.append(2 * depth + 2, ' ');
        out += "signature: error \"" + printable(result.errorText()) + "\"\n";
        return;
    }
    for (const Quorvel::Crypto::Signature &signature : result.signatures()) {
        out.append(2 * depth + 2, ' ');
        out += "signature: " + Quorvel::Crypto::Signature::statusName(signature.status()).toLatin1();
        // The fields are named here, so a missing fingerprint is left out instead of being held
        // open by "-" as in runVerify().
        if (!signature.fingerprint().isEmpty()) {
            out += " fingerprint=" + signature.fingerprint();
        }
        out += " signer=\"" + signerOf(signature) + "\"\n";
    }
}

Command verifyCommand()
{
    return Command {
        QStringLiteral("verify"),
        QStringLiteral("check the signatures of each message"),
        QStringLiteral("Verifies every signature of each message (PGP/MIME, S/MIME and inline\n"
                       "OpenPGP) with the keys of GNUPGHOME, offline, and prints one line per\n"
                       "signature, its columns separated by tabs: the message, the part address\n"
                       "(\"root\" for the message itself), the status (good, bad, no public key,\n"
                       "key expired, key revoked, signature expired, unknown algorithm, error),\n"
                       "the key's fingerprint and the signer. A message without a signature gets\n"
                       "one line with the status \"unsigned\".\n"
                       "The exit status is 0 only when every message holds at least one\n"
                       "signature and all are good."),
        [](QCommandLineParser &) {},
        [](const QCommandLineParser &, const CommandContext &, MessageJob &job, QString &) {
            // The job captures nothing, so worker threads calling it at once share no state
            // through it.
            job = [](const RawMessage &raw) { return runVerify(raw); };
            return 0;
        },
    };
}

Command decryptCommand()
{
    return Command {
        QStringLiteral("decrypt"),
        QStringLiteral("write a message with its encrypted part decrypted"),
        QStringLiteral("Decrypts the first encrypted part of the message (PGP/MIME, S/MIME or an\n"
                       "inline OpenPGP message) with the keys of GNUPGHOME, offline, and writes\n"
                       "the message with the decrypted entity in its place (the outer header\n"
                       "fields kept) to standard output or to the file of -o."),
        [](QCommandLineParser &parser) {
            parser.addOption(QCommandLineOption({ QStringLiteral("o"), QStringLiteral("output") },
                QStringLiteral("Write the decrypted message to <FILE>."), QStringLiteral("FILE")));
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error) {
            const QString output = parser.value(QStringLiteral("output"));
            // All messages would go to the one output, each replacing the last in the file of -o,
            // so a batch is refused as a usage error (2) before any job is made.
            if (context.batch) {
                error = QStringLiteral("decrypt works on one message, not a batch");
                return 2;
            }
            // output is copied into the job, which runs after this function has returned.
            job = [output](const RawMessage &raw) { return runDecrypt(raw, output); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
