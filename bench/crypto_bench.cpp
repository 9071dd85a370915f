// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the verification benchmark of libQuorvelCrypto:
// 1,000 signed messages of the corpus' sizes (each eml of the corpus, or a
// generated text of the same size range without it, signed once and
// repeated) are parsed and verified by Quorvel and then, in the same run, by
// GMime's g_mime_multipart_signed_verify (the peer program given as the
// first argument). Both spend their time in gpg; what shows beyond it is
// each library's own cost. The key is made in a throwaway GnuPG home whose
// agent is stopped at the end.
//
//   quorvel_crypto_bench [GMIME_PEER] [COUNT]

#include <quorvel/content.h>
#include <quorvel/crypto.h>
#include <quorvel/utils.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace
{

int runTool(const QString &home, const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNUPGHOME"), home);
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (out) {
        *out = process.readAllStandardOutput();
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QList<QByteArray> corpusMessages()
{
    QList<QByteArray> messages;
    QDirIterator it(QStringLiteral(QUORVEL_BENCH_CORPUS "/eml"), {QStringLiteral("*.eml")}, QDir::Files,
        QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext()) {
        paths.append(it.next());
    }
    paths.sort();
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            messages.append(Quorvel::CRLFtoLF(file.readAll()));
        }
    }
    if (messages.isEmpty()) {
        for (int size : {800, 2000, 4000, 9000, 20000, 60000}) {
            QByteArray text = "From: Alice <alice@example.org>\nSubject: generated\n\n";
            while (text.size() < size) {
                text += "A line of text of the kind mail is made of, to fill the body.\n";
            }
            messages.append(text);
        }
    }
    return messages;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString peer = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qcb.XXXXXX"));
    const QString home = dir.path() + QStringLiteral("/g");
    QDir().mkpath(home);
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (runTool(home, QStringLiteral("gpg"), {QStringLiteral("--batch"), QStringLiteral("--passphrase"), QString(),
            QStringLiteral("--quick-gen-key"), QStringLiteral("Alice <alice@example.org>"),
            QStringLiteral("future-default"), QStringLiteral("default"), QStringLiteral("never")})
        != 0) {
        std::fprintf(stderr, "gpg could not make a key\n");
        return 1;
    }
    Quorvel::Crypto::Options options;
    options.setHomeDirectory(home);

    // Each corpus message signed once (its fields kept outside the signature).
    QList<QByteArray> signedMessages;
    qint64 bytes = 0;
    for (const QByteArray &raw : corpusMessages()) {
        Quorvel::Message message;
        message.setContent(raw);
        message.parse();
        if (Quorvel::Crypto::sign(&message, Quorvel::Crypto::Protocol::OpenPGP, {QStringLiteral("alice@example.org")},
                options)) {
            signedMessages.append(message.encodedContent(true));
        }
    }
    if (signedMessages.isEmpty()) {
        std::fprintf(stderr, "nothing could be signed\n");
        return 1;
    }
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QByteArray &m = signedMessages.at(i % signedMessages.size());
        bytes += m.size();
        const QString path = dir.path() + QStringLiteral("/m%1.eml").arg(i);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(m);
        }
        files.append(path);
    }

    QElapsedTimer timer;
    timer.start();
    int good = 0;
    for (int i = 0; i < count; ++i) {
        Quorvel::Message message;
        message.setContent(Quorvel::CRLFtoLF(signedMessages.at(i % signedMessages.size())));
        message.parse();
        const QList<Quorvel::Crypto::Signature> all = Quorvel::Crypto::verifyAll(&message, options);
        bool allGood = !all.isEmpty();
        for (const Quorvel::Crypto::Signature &s : all) {
            allGood = allGood && s.isGood();
        }
        good += allGood ? 1 : 0;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("RESULT\tquorvel\tverify\t%d messages\t%.1f KB\tgood %d\t%.3f s\t%.2f ms/message\n", count,
        double(bytes) / 1024.0, good, seconds, 1000.0 * seconds / count);

    if (!peer.isEmpty()) {
        QByteArray out;
        runTool(home, peer, QStringList {QStringLiteral("verify-many")} + files, &out);
        double gmimeSeconds = 0;
        int gmimeGood = 0;
        int total = 0;
        std::sscanf(out.constData(), "good %d of %d in %lf seconds", &gmimeGood, &total, &gmimeSeconds);
        std::printf("RESULT\tgmime\tverify\t%d messages\t%.1f KB\tgood %d\t%.3f s\t%.2f ms/message\n", total,
            double(bytes) / 1024.0, gmimeGood, gmimeSeconds, total ? 1000.0 * gmimeSeconds / total : 0.0);
    }
    runTool(home, QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("all")});
    return good == count ? 0 : 1;
}
