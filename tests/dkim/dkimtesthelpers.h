// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DKIMTESTHELPERS_H
#define QUORVEL_DKIMTESTHELPERS_H

// This file contains what the DKIM tests share: keys made with the openssl
// tool in a throwaway folder, their key records, and a sample message.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace DkimTest
{

/// Runs a program; gives its standard output, or a null array when it
/// cannot start or exits with another status than 0.
inline QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray(),
    QByteArray *errors = nullptr, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return QByteArray();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (errors)
        *errors = process.readAllStandardError();
    if (exitCode)
        *exitCode = process.exitCode();
    if (process.exitStatus() != QProcess::NormalExit || (!exitCode && process.exitCode() != 0))
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

/// A private key and its key record.
struct TestKey {
    QString path; ///< the PEM file
    QByteArray pem;
    QByteArray publicBase64; ///< the p= of its key record
    QByteArray record; ///< "v=DKIM1; k=...; p=..."
};

/// Keys of each kind the tests need, made once in a throwaway folder.
class TestKeys
{
public:
    TestKeys()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() || !dir.isValid())
            return;
        ok = make(rsa, QStringLiteral("rsa.pem"), { QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                           QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048") }, false)
            && make(rsa512, QStringLiteral("rsa512.pem"), { QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                           QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:512") }, false)
            && make(ed, QStringLiteral("ed.pem"), { QStringLiteral("-algorithm"), QStringLiteral("ED25519") }, true);
    }
    QTemporaryDir dir;
    bool ok = false;
    TestKey rsa;
    TestKey rsa512;
    TestKey ed;

private:
    bool make(TestKey &key, const QString &name, const QStringList &options, bool ed25519)
    {
        key.path = dir.filePath(name);
        if (run(QStringLiteral("openssl"), QStringList { QStringLiteral("genpkey") } + options
                    + QStringList { QStringLiteral("-out"), key.path })
                .isNull())
            return false;
        QFile file(key.path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        key.pem = file.readAll();
        QByteArray der = run(QStringLiteral("openssl"),
            { QStringLiteral("pkey"), QStringLiteral("-in"), key.path, QStringLiteral("-pubout"), QStringLiteral("-outform"),
                QStringLiteral("DER") });
        if (der.isEmpty())
            return false;
        // An Ed25519 record holds the 32 raw bytes that end the DER form.
        if (ed25519)
            der = der.right(32);
        key.publicBase64 = der.toBase64();
        key.record = QByteArray("v=DKIM1; k=") + (ed25519 ? "ed25519" : "rsa") + "; p=" + key.publicBase64;
        return true;
    }
};

/// The keys, made on first use and kept for the test program's run.
inline TestKeys &keys()
{
    static TestKeys instance;
    return instance;
}

/// A message with CRLF line ends, folding, blanks and trailing empty lines.
inline QByteArray sampleMessage()
{
    return QByteArray("Received: from mx.example.org by mx.example.net; Sun, 3 Jan 2027 10:00:02 +0000\r\n"
                      "From: Alice <alice@example.com>\r\n"
                      "To: bob@example.org\r\n"
                      "Subject: Hello  there\r\n"
                      " folded\r\n"
                      "Date: Sun, 3 Jan 2027 10:00:00 +0000\r\n"
                      "Message-ID: <1@example.com>\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=us-ascii\r\n"
                      "\r\n"
                      "Hello Bob,  \r\n"
                      "\r\n"
                      "a line\twith tabs \t \r\n"
                      "bye\r\n"
                      "\r\n"
                      "\r\n");
}

/// The same bytes with LF line ends.
inline QByteArray toLf(QByteArray crlf)
{
    return crlf.replace("\r\n", "\n");
}

} // namespace DkimTest

#endif
