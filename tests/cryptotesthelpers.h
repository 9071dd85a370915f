// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TESTS_CRYPTOTESTHELPERS_H
#define QUORVEL_TESTS_CRYPTOTESTHELPERS_H

// This file contains the throwaway GnuPG home of the cryptography tests: its
// OpenPGP keys (Ed25519/Cv25519, made at test time without passphrase) and
// its S/MIME certificates (a small CA and a user, made with openssl and
// imported into gpgsm with the CA trusted), and a way to run gpg, gpgsm and
// openssl in it. Nothing reaches the network: no keyserver is configured,
// dirmngr is never asked, CRL checks are off. The agent the tools start is
// stopped when the home goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

// A listener on 127.0.0.1 that counts the connections made to it and closes
// each at once, on a thread of its own (so that a fetch fails fast instead
// of waiting for an answer).
class ConnectionTrap
{
public:
    ConnectionTrap() = default;
    ConnectionTrap(const ConnectionTrap &) = delete;
    ConnectionTrap &operator=(const ConnectionTrap &) = delete;
    // The thread is stopped before the server is deleted, so that the connection handler cannot be
    // running on it. Without a start() the quit and wait return at once and the delete gets a null
    // pointer.
    ~ConnectionTrap()
    {
        m_thread.quit();
        m_thread.wait();
        delete m_server;
    }

    // Listening starts before the move to the thread, so that the result and the port are known to
    // the caller at once.
    bool start()
    {
        m_server = new QTcpServer;
        if (!m_server->listen(QHostAddress::LocalHost)) {
            return false;
        }
        m_port = m_server->serverPort();
        // m_server is also the context object, so the handler runs in the thread the server lives
        // in, which is m_thread after the move below. One signal can stand for several waiting
        // connections, hence the loop.
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                ++m_connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        // An object can be moved to another thread only if it has no parent, which is why m_server
        // is made without one.
        m_server->moveToThread(&m_thread);
        m_thread.start();
        return true;
    }
    // m_port is set once, after listening succeeded and before the thread starts; 0 therefore
    // means that start() was not called or failed.
    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    QThread m_thread;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    // Counted up on m_thread and read from the thread of the test.
    std::atomic<int> m_connections {0};
};

// exitCode stays -1 if the program could not be started and is -1 as well if it crashed, so a
// check against 0 or against an expected code fails in both cases.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// setUp() is called once, before the tests use the keys: it writes the configuration, makes the
// keys, signs with the two that are to go bad, revokes one, and then tries S/MIME. gpg() and
// gpgsm() go through run() and add options that keep the tools from prompting. The steps hand
// files to each other in the one folder m_dir.
class GnupgHome
{
public:
    // OpenPGP identities: alice (signs, encrypts, has secret keys), carol
    // (public key only), oldie (expired), revoked (revoked), and stranger
    // (in a second home only, so unknown here).
    QByteArray aliceFpr;
    QByteArray carolFpr;
    QByteArray oldieFpr;
    QByteArray revokedFpr;
    QByteArray strangerFpr;
    // Detached signatures made before the keys went bad, over expiredData.
    QByteArray expiredData;
    QByteArray oldieSignature;
    QByteArray revokedSignature;
    // False as well when gpgsm and openssl are there but a step of setUpSmime() failed; S/MIME
    // tests then skip.
    bool smimeReady = false;
    QString error;
    // With a CRL trap, gpgsm is configured as a user has it (CRL checks on,
    // dirmngr allowed) and the user certificate names a CRL at a listener
    // on 127.0.0.1: whatever reaches it was a network fetch.
    ConnectionTrap crlTrap;

    GnupgHome() = default;
    GnupgHome(const GnupgHome &) = delete;
    GnupgHome &operator=(const GnupgHome &) = delete;

    // This body runs before the members are destroyed, so the agents are stopped while their homes
    // still exist. GNUPGHOME is afterwards unset, whatever it was before setUp().
    ~GnupgHome()
    {
        stopAgents(home());
        stopAgents(strangerHome());
        qunsetenv("GNUPGHOME");
    }

    static bool toolsPresent()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("gpgconf")).isEmpty();
    }

    QString home() const { return m_dir.path() + QStringLiteral("/g"); }
    QString strangerHome() const { return m_dir.path() + QStringLiteral("/s"); }
    QString file(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    bool setUp(bool withCrlTrap = false)
    {
        // Has to come before setUpSmime(), which writes the port into the certificates.
        if (withCrlTrap && !crlTrap.start()) {
            error = QStringLiteral("no listener for the CRL trap");
            return false;
        }
        if (!m_dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        for (const QString &h : {home(), strangerHome()}) {
            QDir().mkpath(h);
            QFile::setPermissions(h, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            write(h + QStringLiteral("/gpg.conf"), "no-auto-key-retrieve\nno-auto-key-locate\nbatch\n");
            // gpgsm() turns the checks off on its own command line, so this file matters for gpgsm
            // runs started by the code under test.
            write(h + QStringLiteral("/gpgsm.conf"), withCrlTrap ? "" : "disable-crl-checks\ndisable-dirmngr\n");
            write(h + QStringLiteral("/gpg-agent.conf"), "allow-loopback-pinentry\n");
        }
        // run() sets the variable for its children itself; this one is for what the test process
        // calls directly.
        qputenv("GNUPGHOME", home().toLocal8Bit());
        aliceFpr = genKey(home(), QStringLiteral("Alice Example <alice@example.org>"), QString(), QString());
        carolFpr = genKey(home(), QStringLiteral("Carol Example <carol@example.org>"), QString(), QString());
        strangerFpr = genKey(strangerHome(), QStringLiteral("Stranger <stranger@example.net>"), QString(), QString());
        // Made in 2020, valid for a day, and used while valid.
        const QString past = QStringLiteral("20200101T000000");
        oldieFpr = genKey(home(), QStringLiteral("Oldie <oldie@example.org>"), past, QStringLiteral("1d"));
        revokedFpr = genKey(home(), QStringLiteral("Revoked <revoked@example.org>"), QString(), QString());
        if (aliceFpr.isEmpty() || carolFpr.isEmpty() || strangerFpr.isEmpty() || oldieFpr.isEmpty()
            || revokedFpr.isEmpty()) {
            error = QStringLiteral("key generation failed");
            return false;
        }
        expiredData = "Content-Type: text/plain\r\n\r\nsigned while the key was good\r\n";
        // The key is valid for one day from midnight on 1 January 2020; 06:00 on that day falls
        // within it, so gpg signs. At the real time the same key is expired.
        oldieSignature = gpg({QStringLiteral("--faked-system-time"), QStringLiteral("20200101T060000"),
                                 QStringLiteral("-u"), QString::fromLatin1(oldieFpr), QStringLiteral("--armor"),
                                 QStringLiteral("--detach-sign")},
            expiredData)
                             .out;
        // Has to be done before the import below, as gpg does not sign with a revoked key.
        revokedSignature = gpg({QStringLiteral("-u"), QString::fromLatin1(revokedFpr), QStringLiteral("--armor"),
                                   QStringLiteral("--detach-sign")},
            expiredData)
                               .out;
        // Revoke with the certificate gpg left at key generation.
        QFile rev(home() + QStringLiteral("/openpgp-revocs.d/") + QString::fromLatin1(revokedFpr)
            + QStringLiteral(".rev"));
        if (!rev.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("no revocation certificate");
            return false;
        }
        QByteArray cert = rev.readAll();
        // gpg puts a colon in front of the armour header of this file to prevent an import by
        // accident; without the colon the certificate can be imported.
        cert.replace(":-----BEGIN", "-----BEGIN");
        gpg({QStringLiteral("--import")}, cert);
        // carol keeps her public key only.
        gpg({QStringLiteral("--yes"), QStringLiteral("--delete-secret-keys"), QString::fromLatin1(carolFpr)});
        if (oldieSignature.isEmpty() || revokedSignature.isEmpty()) {
            error = QStringLiteral("signing failed");
            return false;
        }
        // Failure here does not fail setUp(): the OpenPGP tests can run without S/MIME.
        smimeReady = setUpSmime();
        return true;
    }

    // An empty gnupgHome means home(). The locale C keeps messages of the tools untranslated, and
    // the working directory lets arguments name files in m_dir without a path, as the openssl
    // calls do.
    ToolRun run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
        const QString &gnupgHome = QString()) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNUPGHOME"), gnupgHome.isEmpty() ? home() : gnupgHome);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.path());
        process.start(program, args);
        ToolRun result;
        if (!process.waitForStarted(30000)) {
            return result;
        }
        process.write(input);
        // A tool that reads its input to the end, such as gpg --import, would wait for more if the
        // channel stayed open.
        process.closeWriteChannel();
        process.waitForFinished(120000);
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Each prepend goes in front, so the options precede the command and its arguments. The empty
    // passphrase with the loopback mode lets keys be made and used without a prompt.
    ToolRun gpg(QStringList args, const QByteArray &input = QByteArray(), const QString &gnupgHome = QString()) const
    {
        args.prepend(QStringLiteral("--batch"));
        args.prepend(QStringLiteral("--pinentry-mode=loopback"));
        args.prepend(QStringLiteral("--passphrase="));
        return run(QStringLiteral("gpg"), args, input, gnupgHome);
    }

    // gpgsm of the tests themselves never asks dirmngr.
    ToolRun gpgsm(QStringList args, const QByteArray &input = QByteArray()) const
    {
        args.prepend(QStringLiteral("--disable-dirmngr"));
        args.prepend(QStringLiteral("--disable-crl-checks"));
        args.prepend(QStringLiteral("--batch"));
        args.prepend(QStringLiteral("--pinentry-mode=loopback"));
        return run(QStringLiteral("gpgsm"), args, input);
    }

    // Replaces the content byte for byte: without the Text flag line ends are not translated,
    // which signed data needs.
    static void write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(data);
        }
    }

private:
    // Returns the fingerprint, or an empty array if generation failed or the listing has none. The
    // uid is also the search term, so each key needs one of its own within its home.
    QByteArray genKey(const QString &gnupgHome, const QString &uid, const QString &fakedTime, const QString &expiry)
    {
        QStringList args;
        if (!fakedTime.isEmpty()) {
            args << QStringLiteral("--faked-system-time") << fakedTime;
        }
        // The command takes user id, algorithm, usage and expiry by position, so an expiry is
        // given even when there is none, as "never".
        args << QStringLiteral("--quick-gen-key") << uid << QStringLiteral("future-default") << QStringLiteral("default")
             << (expiry.isEmpty() ? QStringLiteral("never") : expiry);
        if (gpg(args, QByteArray(), gnupgHome).exitCode != 0) {
            return QByteArray();
        }
        // The fingerprint of the primary key, from the colon listing.
        const ToolRun list = gpg({QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), uid}, QByteArray(), gnupgHome);
        for (const QByteArray &line : list.out.split('\n')) {
            // The first fpr line belongs to the primary key; those of subkeys follow it. Counted
            // from 0, field 9 is the fingerprint.
            if (line.startsWith("fpr:")) {
                return line.split(':').value(9);
            }
        }
        return QByteArray();
    }

    bool setUpSmime()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gpgsm")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            return false;
        }
        const QString ossl = QStringLiteral("openssl");
        auto ok = [](const ToolRun &r) { return r.exitCode == 0; };
        QByteArray crl;
        if (crlTrap.isListening()) {
            crl = "crlDistributionPoints=URI:http://127.0.0.1:" + QByteArray::number(crlTrap.port()) + "/ca.crl\n";
        }
        // digitalSignature allows signing and keyEncipherment allows encrypting to the
        // certificate; the address is the one the test messages have as sender.
        write(file(QStringLiteral("user.ext")),
            "subjectAltName=email:alice@example.org\nkeyUsage=digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=emailProtection\nbasicConstraints=CA:FALSE\n" + crl);
        write(file(QStringLiteral("other.ext")),
            "subjectAltName=email:dave@example.org\nkeyUsage=digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=emailProtection\nbasicConstraints=CA:FALSE\n" + crl);
        // The CA marks let it sign certificates; -nodes leaves the key file unencrypted, so that
        // openssl does not ask for a passphrase.
        if (!ok(run(ossl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                QStringLiteral("ca.pem"), QStringLiteral("-subj"), QStringLiteral("/CN=Test CA/O=Quorvel Tests"),
                QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-addext"),
                QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))) {
            return false;
        }
        // The name picks the files: for "user" these are user.key, user.csr, user.ext and
        // user.pem. The request is made first and then signed by the CA.
        for (const QString &who : {QStringLiteral("user"), QStringLiteral("other")}) {
            const QString subject = who == QLatin1String("user") ? QStringLiteral("/CN=Alice Example/emailAddress=alice@example.org")
                                                                 : QStringLiteral("/CN=Dave Example/emailAddress=dave@example.org");
            if (!ok(run(ossl, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), who + QStringLiteral(".key"), QStringLiteral("-out"), who + QStringLiteral(".csr"),
                    QStringLiteral("-subj"), subject}))
                || !ok(run(ossl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), who + QStringLiteral(".csr"),
                       QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), who + QStringLiteral(".pem"),
                       QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-extfile"), who + QStringLiteral(".ext")}))) {
                return false;
            }
        }
        // A certificate of the CA that expired in 2020 (openssl ca sets the dates).
        write(file(QStringLiteral("ca.cnf")),
            "[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\nserial = serial\nnew_certs_dir = .\n"
            "default_md = sha256\npolicy = p\nx509_extensions = e\n[p]\ncommonName = supplied\n"
            "emailAddress = optional\n[e]\nsubjectAltName = email:old@example.org\n"
            "keyUsage = digitalSignature,keyEncipherment\nextendedKeyUsage = emailProtection\n"
            "basicConstraints = CA:FALSE\n");
        // openssl ca needs its database and next serial number to exist; an empty index is a CA
        // that has issued nothing, and the serial is read as hex.
        write(file(QStringLiteral("index.txt")), "");
        write(file(QStringLiteral("serial")), "1000\n");
        if (!ok(run(ossl, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), QStringLiteral("old.key"), QStringLiteral("-out"), QStringLiteral("old.csr"),
                QStringLiteral("-subj"), QStringLiteral("/CN=Old Example/emailAddress=old@example.org")}))
            || !ok(run(ossl, {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"), QStringLiteral("ca.cnf"),
                   QStringLiteral("-cert"), QStringLiteral("ca.pem"), QStringLiteral("-keyfile"), QStringLiteral("ca.key"),
                   QStringLiteral("-in"), QStringLiteral("old.csr"), QStringLiteral("-out"), QStringLiteral("old.pem"),
                   QStringLiteral("-startdate"), QStringLiteral("200101000000Z"), QStringLiteral("-enddate"),
                   QStringLiteral("200201000000Z"), QStringLiteral("-notext")}))) {
            return false;
        }
        // A signer under a CA that is not in the key box.
        if (!ok(run(ossl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("stranger.key"), QStringLiteral("-out"),
                QStringLiteral("stranger.pem"), QStringLiteral("-subj"),
                QStringLiteral("/CN=Stranger/emailAddress=stranger@example.net"), QStringLiteral("-days"), QStringLiteral("3650")}))) {
            return false;
        }
        // gpgsm of GnuPG 2.2 reads PKCS#12 with the older ciphers only.
        if (!ok(run(ossl, {QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-inkey"), QStringLiteral("user.key"),
                QStringLiteral("-in"), QStringLiteral("user.pem"), QStringLiteral("-out"), QStringLiteral("user.p12"),
                QStringLiteral("-passout"), QStringLiteral("pass:"), QStringLiteral("-keypbe"), QStringLiteral("PBE-SHA1-3DES"),
                QStringLiteral("-certpbe"), QStringLiteral("PBE-SHA1-3DES"), QStringLiteral("-macalg"), QStringLiteral("sha1")}))) {
            return false;
        }
        // The CA goes in first, so that the chain of the others can be built. Alice's PKCS#12 file
        // brings her secret key; for "other" it is the certificate alone, which serves for a
        // recipient but not for a signer.
        if (!ok(gpgsm({QStringLiteral("--import"), file(QStringLiteral("ca.pem"))}))
            || !ok(gpgsm({QStringLiteral("--passphrase"), QString(), QStringLiteral("--import"), file(QStringLiteral("user.p12"))}))
            || !ok(gpgsm({QStringLiteral("--import"), file(QStringLiteral("other.pem"))}))) {
            return false;
        }
        const ToolRun list = gpgsm({QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), QStringLiteral("Test CA")});
        QByteArray caFpr;
        for (const QByteArray &line : list.out.split('\n')) {
            if (line.startsWith("fpr:")) {
                caFpr = line.split(':').value(9);
                break;
            }
        }
        if (caFpr.isEmpty()) {
            return false;
        }
        // In trustlist.txt S marks the entry as valid for S/MIME, and relax loosens the checks
        // made on the root certificate.
        write(home() + QStringLiteral("/trustlist.txt"), caFpr + " S relax\n");
        // The agent has been running since the keys were made, and it reads the changed list on
        // reload.
        run(QStringLiteral("gpgconf"), {QStringLiteral("--reload"), QStringLiteral("gpg-agent")});
        return true;
    }

    void stopAgents(const QString &gnupgHome) const
    {
        // gpgconf stops the agent (and any dirmngr) of this home alone,
        // through its socket.
        run(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("all")}, QByteArray(), gnupgHome);
    }

    // Deleted with its content when the object goes. The agent may put its socket in the home, and
    // socket paths are limited to about a hundred bytes, so a much longer template could keep it
    // from starting.
    QTemporaryDir m_dir {QDir::tempPath() + QStringLiteral("/qcr.XXXXXX")};
};

#endif
