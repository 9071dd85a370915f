// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the dkim subcommand: one line per DKIM-Signature of
// each message (and, with --arc, its ARC chain), or with --sign the message
// with a new signature in front of it. Built when the DKIM library is.

#include "commands.h"
#include "common.h"

#include <quorvel/dkim.h>

#include <QFile>

#include <memory>

namespace QuorvelCli
{

namespace
{

// The tool's exit codes, as main.cpp gives them.
constexpr int ExitSuccess = 0;
// Returned when a key file cannot be opened or read or holds no usable key; a wrong combination or
// value of options gives ExitUsage instead.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// The options are shared constants, so that addDkimOptions registers and makeDkimJob queries the
// same objects and the names cannot drift apart.
const QCommandLineOption keysOption(QStringLiteral("keys"),
    QStringLiteral("Read the keys from FILE (lines \"selector._domainkey.domain TXT-value\") instead of DNS."),
    QStringLiteral("FILE"));
const QCommandLineOption arcOption(QStringLiteral("arc"), QStringLiteral("Also check the ARC chain."));
const QCommandLineOption timeOption(QStringLiteral("time"),
    QStringLiteral("Check expiry against this time (seconds since 1970), as when the mail arrived."),
    QStringLiteral("SECONDS"));
const QCommandLineOption signOption(QStringLiteral("sign"), QStringLiteral("Sign each message and write it."));
const QCommandLineOption keyOption(
    QStringLiteral("key"), QStringLiteral("The private key (PEM) to sign with."), QStringLiteral("KEY.pem"));
const QCommandLineOption domainOption(
    QStringLiteral("domain"), QStringLiteral("The signing domain (d=)."), QStringLiteral("D"));
const QCommandLineOption selectorOption(
    QStringLiteral("selector"), QStringLiteral("The selector (s=)."), QStringLiteral("S"));

// Must run before the command line is parsed. An option left out of this list would count as unset
// in makeDkimJob.
void addDkimOptions(QCommandLineParser &parser)
{
    for (const QCommandLineOption &option :
        { keysOption, arcOption, timeOption, signOption, keyOption, domainOption, selectorOption }) {
        parser.addOption(option);
    }
}

// What the jobs of one run share. The resolver and the verifiers only read
// after they are set up, so several threads may use them; a DnsResolver
// makes a resolver state per lookup.
struct DkimSetup {
    // Owns the key source, whose raw pointer goes to verifier and arc. Members are destroyed in
    // reverse order, so declared first it outlives both. Null when signing.
    std::unique_ptr<Quorvel::Dkim::KeyResolver> resolver;
    std::unique_ptr<Quorvel::Dkim::Verifier> verifier;
    // Null unless --arc is given; verifyMessage tests this to decide whether to check the chain.
    std::unique_ptr<Quorvel::Dkim::ArcVerifier> arc;
    // Set only with --sign, and then the other three members stay null.
    std::unique_ptr<Quorvel::Dkim::Signer> signer;
};

// Needs setup.verifier. One passing signature is enough: results of fail then pass give two lines
// and leave failed false. The ARC outcome is printed but does not change failed.
MessageResult verifyMessage(const DkimSetup &setup, const RawMessage &raw)
{
    MessageResult result;
    const QByteArray label = printable(raw.label);
    const QList<Quorvel::Dkim::SignatureResult> results = setup.verifier->verify(raw.bytes);
    bool passed = false;
    for (const Quorvel::Dkim::SignatureResult &r : results) {
        passed = passed || r.status == Quorvel::Dkim::Status::Pass;
        result.out += label + ": d=" + printableBytes(r.domain) + " s=" + printableBytes(r.selector) + ' '
            + Quorvel::Dkim::statusName(r.status);
        if (r.reason != Quorvel::Dkim::Reason::None)
            result.out += " (" + Quorvel::Dkim::reasonText(r.reason) + ')';
        // Shown only when the signature covers part of the body: a bodyLength of 100 with 20 bytes
        // after it adds " l=100, 20 bytes unsigned". A length of 0 counts as given, a negative one
        // does not.
        if (r.bodyLength >= 0 && r.unsignedBodyBytes > 0)
            result.out += " l=" + QByteArray::number(r.bodyLength) + ", "
                + QByteArray::number(r.unsignedBodyBytes) + " bytes unsigned";
        result.out += '\n';
    }
    // With no signature the loop never sets passed, so the message also counts as failed.
    if (results.isEmpty())
        result.out += label + ": none (no DKIM-Signature)\n";
    if (setup.arc) {
        const Quorvel::Dkim::ArcResult arc = setup.arc->verify(raw.bytes);
        result.out += label + ": arc=" + Quorvel::Dkim::arcOutcomeName(arc.outcome);
        if (arc.instances > 0)
            result.out += " i=" + QByteArray::number(arc.instances);
        if (arc.outcome == Quorvel::Dkim::ArcResult::Fail)
            result.out += " (instance " + QByteArray::number(arc.failedInstance) + ": " + arc.reason + ')';
        result.out += '\n';
    }
    result.failed = !passed;
    return result;
}

// Needs setup.signer. Output is the whole signed message, without the label that verifyMessage
// puts on its lines, so errors go to err and never mix with it.
MessageResult signMessage(const DkimSetup &setup, const RawMessage &raw)
{
    MessageResult result;
    QString error;
    result.out = setup.signer->sign(raw.bytes, &error);
    // An empty result is how sign() reports failure; the reason is then in error.
    if (result.out.isEmpty()) {
        result.failed = true;
        result.err = printable(raw.label) + ": " + error.toUtf8() + '\n';
    }
    return result;
}

// Returns an exit code. The job is assigned only on success; every other return leaves a text in
// error. All options and keys are handled here, before any message is processed.
int makeDkimJob(const QCommandLineParser &parser, const CommandContext &, MessageJob &job, QString &error)
{
    auto setup = std::make_shared<DkimSetup>();
    if (parser.isSet(signOption)) {
        if (!parser.isSet(keyOption) || !parser.isSet(domainOption) || !parser.isSet(selectorOption)) {
            error = QStringLiteral("--sign needs --key, --domain and --selector");
            return ExitUsage;
        }
        QFile keyFile(parser.value(keyOption));
        if (!keyFile.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: %2").arg(keyFile.fileName(), keyFile.errorString());
            return ExitFailure;
        }
        setup->signer = std::make_unique<Quorvel::Dkim::Signer>();
        if (!setup->signer->setPrivateKey(keyFile.readAll())) {
            error = QStringLiteral("%1: no RSA or Ed25519 private key in PEM").arg(keyFile.fileName());
            return ExitFailure;
        }
        setup->signer->setDomain(parser.value(domainOption).toUtf8());
        setup->signer->setSelector(parser.value(selectorOption).toUtf8());
        // The lambda holds the shared pointer by value, so the setup lives as long as any copy of
        // the job. Returning here keeps the checking setup below from being built.
        job = [setup](const RawMessage &raw) { return signMessage(*setup, raw); };
        return ExitSuccess;
    }
    if (parser.isSet(keysOption)) {
        auto keys = std::make_unique<Quorvel::Dkim::KeyMap>();
        // Only a negative result is a failure, with the reason left in error; a count of zero is
        // accepted.
        if (keys->readFile(parser.value(keysOption), &error) < 0)
            return ExitFailure;
        setup->resolver = std::move(keys);
    } else {
        setup->resolver = std::make_unique<Quorvel::Dkim::DnsResolver>();
    }
    // The resolver must be in place by now, because the verifier gets a plain pointer to it and no
    // ownership.
    setup->verifier = std::make_unique<Quorvel::Dkim::Verifier>(setup->resolver.get());
    if (parser.isSet(arcOption))
        setup->arc = std::make_unique<Quorvel::Dkim::ArcVerifier>(setup->resolver.get());
    if (parser.isSet(timeOption)) {
        bool ok = false;
        const qint64 at = parser.value(timeOption).toLongLong(&ok);
        // Text that is not a whole number, such as "12x", clears ok; zero and negative values are
        // refused too.
        if (!ok || at <= 0) {
            error = QStringLiteral("--time needs a positive number of seconds");
            return ExitUsage;
        }
        // Signatures and ARC chain get the same time, so that both are judged as of one moment.
        setup->verifier->setCurrentTime(at);
        if (setup->arc)
            setup->arc->setCurrentTime(at);
    }
    job = [setup](const RawMessage &raw) { return verifyMessage(*setup, raw); };
    return ExitSuccess;
}

} // namespace

// The help text promises an exit status that rests on the failed flag set in verifyMessage, so
// change the two together.
Command dkimCommand()
{
    return Command {
        QStringLiteral("dkim"),
        QStringLiteral("check the DKIM signatures of messages, or sign them"),
        QStringLiteral("Checks every DKIM-Signature field of each message, on its bytes as\n"
                       "received, and prints one line per signature: the message, d=, s=, the\n"
                       "result and why it did not pass. The exit status is 0 only when every\n"
                       "message has at least one passing signature. Keys come from DNS, or\n"
                       "from a file given with --keys. With --sign, writes each message with a\n"
                       "new DKIM-Signature field in front of it (relaxed/relaxed, rsa-sha256 or\n"
                       "ed25519-sha256 as the key is), every other byte unchanged."),
        addDkimOptions,
        makeDkimJob,
    };
}

} // namespace QuorvelCli
