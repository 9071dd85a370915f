// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the interoperability tests of the DKIM library with
// its peers: messages signed by dkimpy and by OpenDKIM checked here,
// messages signed here checked by both, ARC chains sealed by dkimpy, the
// published vectors dkimpy ships, body hashes of real mail compared with
// dkimpy's, the default resolver against a dnsmasq on 127.0.0.1, and the
// tool. A peer that is not installed skips its tests.

#include "dkim/dkimtesthelpers.h"
#include "testregistry.h"

#include <quorvel/dkim.h>

#include <QDirIterator>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Quorvel::Dkim;

namespace
{

// Where the Debian package puts dkimpy's test messages. If the path does not exist, the tests that
// read it skip instead of failing.
const char *const dkimpyData = "/usr/lib/python3/dist-packages/dkim/tests/data";

// Returns an empty string when no interpreter is found at all; haveDkimpy() turns that into a
// skip.
QString python()
{
    // Debian's interpreter: the one python3-dkim installs into.
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The script is run from the source tree, whose path is compiled in. Its first argument selects
// the action: check, checkarc, sign, verify, arcsign, arcverify or bodyhash.
QString peerScript()
{
    return QStringLiteral(QUORVEL_DKIM_TEST_DIR "/dkimpy_peer.py");
}

bool haveDkimpy()
{
    // Evaluated once and kept, so the interpreter is not started again for each data row. The test
    // for an empty path comes first so that an empty program name is never run; a null result from
    // run() counts as dkimpy missing.
    static const bool have = !python().isEmpty() && !DkimTest::run(python(), { peerScript(), QStringLiteral("check") }).isNull();
    return have;
}

bool haveDkimpySealing()
{
    // Asked separately from haveDkimpy() because sealing needs one more Python module. Without
    // that module only the ARC tests skip, and the signing and verifying tests still run.
    static const bool have = haveDkimpy() && !DkimTest::run(python(), { peerScript(), QStringLiteral("checkarc") }).isNull();
    return have;
}

QString findSbin(const QString &name)
{
    // The system directories are named because they are often not in an ordinary user's PATH. With
    // a list given, findExecutable() searches that list instead of PATH.
    return QStandardPaths::findExecutable(name, { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin") });
}

// The key files the peers read, and an Ed25519 key as dkimpy wants it
// (the base64 of its 32-byte seed), written once beside the keys.
struct PeerFiles {
    QString keys;
    QString edSeed;
    // Set only after both files were written; each early return in peerFiles() leaves it false,
    // and initTestCase() then fails.
    bool ok = false;
};

const PeerFiles &peerFiles()
{
    // The lambda runs on the first call only, and later calls get the same paths. It writes into
    // the directory of the test keys.
    static PeerFiles files = [] {
        PeerFiles f;
        DkimTest::TestKeys &keys = DkimTest::keys();
        if (!keys.ok)
            return f;
        f.keys = keys.dir.filePath(QStringLiteral("keys.txt"));
        QFile out(f.keys);
        if (!out.open(QIODevice::WriteOnly))
            return f;
        // One record per line: the full DNS name, a space, then the TXT record. The same file is
        // read by the Python script, by OpenDKIM as TestPublicKeys and by the tool through --keys,
        // so a change of format must suit all three.
        out.write("sel._domainkey.example.com " + keys.rsa.record + "\n");
        out.write("ed._domainkey.example.com " + keys.ed.record + "\n");
        out.close();
        // The DER form of an Ed25519 private key is a short fixed prefix followed by the raw seed:
        // 48 bytes in all, the last 32 being the seed. That is why right(32) below is enough, with
        // no ASN.1 parsing.
        const QByteArray der = DkimTest::run(QStringLiteral("openssl"),
            { QStringLiteral("pkey"), QStringLiteral("-in"), keys.ed.path, QStringLiteral("-outform"), QStringLiteral("DER") });
        f.edSeed = keys.dir.filePath(QStringLiteral("ed.seed"));
        QFile seed(f.edSeed);
        // The size check also catches a failed openssl run, whose output is empty, so a short or
        // empty seed is never written.
        if (der.size() < 32 || !seed.open(QIODevice::WriteOnly))
            return f;
        seed.write(der.right(32).toBase64() + "\n");
        f.ok = true;
        return f;
    }();
    return files;
}

// Fills the caller's map and returns its address, so that a verifier can be built in one
// expression. The verifiers are handed this pointer, so the map has to outlive them; callers
// declare it first, which makes it the last to be destroyed.
KeyMap *testKeyMap(KeyMap &map)
{
    map.insert("sel._domainkey.example.com", DkimTest::keys().rsa.record);
    map.insert("ed._domainkey.example.com", DkimTest::keys().ed.record);
    return &map;
}

// Returns the path as UTF-8 bytes, because the tool test compares it with raw output, or an empty
// array if the file cannot be opened. Writing the same name again replaces the earlier content.
QByteArray writeTemp(const QByteArray &bytes, const QString &name)
{
    const QString path = DkimTest::keys().dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QByteArray();
    // The data reaches the disk when the file object is destroyed on return, before the caller
    // starts a program that reads it.
    file.write(bytes);
    return path.toUtf8();
}

// OpenDKIM in test mode (opendkim -t): its verdict on a message, "pass" or
// "fail", from the Authentication-Results it would add.
QByteArray opendkimVerify(const QString &opendkim, const QByteArray &message)
{
    // Holds the configuration and the message for this one run and is removed on return, by which
    // time OpenDKIM has finished.
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("verify.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return QByteArray();
    // Mode v makes OpenDKIM verify only. The public keys come from the file, so no DNS lookup for
    // example.com is involved.
    file.write("Syslog no\nMode v\nTestPublicKeys " + peerFiles().keys.toUtf8() + "\n");
    // Closing flushes the buffered text; OpenDKIM would otherwise find an empty or partial file.
    // The same goes for the message below.
    file.close();
    const QString input = dir.filePath(QStringLiteral("message.eml"));
    QFile in(input);
    if (!in.open(QIODevice::WriteOnly))
        return QByteArray();
    in.write(message);
    in.close();
    QByteArray errors;
    int code = 0;
    // The header fields it would add go to standard output, the rest to standard error.
    const QByteArray out = DkimTest::run(
        opendkim, { QStringLiteral("-x"), conf, QStringLiteral("-vv"), QStringLiteral("-t"), input }, QByteArray(), &errors, &code);
    // Both streams are joined, so the search below finds the verdict whichever one it went to, and
    // the text kept for a failure includes both.
    errors.prepend(out);
    // Pass is looked for first, so one passing signature decides the verdict. The messages checked
    // here carry a single signature.
    if (errors.contains("dkim=pass"))
        return "pass";
    // Permanent errors and neutral results count as "fail", since the callers only distinguish a
    // valid signature from one that is not.
    if (errors.contains("dkim=fail") || errors.contains("dkim=permerror") || errors.contains("dkim=neutral"))
        return "fail";
    // Equal to neither "pass" nor "fail", so the caller's comparison fails and prints the end of
    // OpenDKIM's output as the explanation.
    return "no verdict: " + errors.right(500);
}

// OpenDKIM in test mode as a signer: the DKIM-Signature field it would add,
// with the message's line ends.
QByteArray opendkimSignatureField(const QString &opendkim, const QByteArray &message, const QByteArray &canonicalization,
    const QByteArray &algorithm, QByteArray *problem)
{
    QTemporaryDir dir;
    // Picks the selector and the key file together, so that the signature names the public key
    // that testKeyMap() holds for it.
    const bool ed = algorithm.startsWith("ed25519");
    const QString conf = dir.filePath(QStringLiteral("sign.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return QByteArray();
    // RequireSafeKeys is switched off because OpenDKIM otherwise refuses a key file whose
    // permissions or directories it finds too open, which can happen with keys in a temporary
    // directory.
    file.write("Syslog no\nMode s\nDomain example.com\nSelector " + QByteArray(ed ? "ed" : "sel") + "\nKeyFile "
        + (ed ? DkimTest::keys().ed.path : DkimTest::keys().rsa.path).toUtf8() + "\nCanonicalization " + canonicalization
        + "\nSignatureAlgorithm " + algorithm + "\nRequireSafeKeys false\n");
    file.close();
    const QString input = dir.filePath(QStringLiteral("message.eml"));
    QFile in(input);
    if (!in.open(QIODevice::WriteOnly))
        return QByteArray();
    in.write(message);
    in.close();
    QByteArray errors;
    int code = 0;
    // The header fields it would add go to standard output, the rest to standard error.
    const QByteArray out = DkimTest::run(
        opendkim, { QStringLiteral("-x"), conf, QStringLiteral("-vv"), QStringLiteral("-t"), input }, QByteArray(), &errors, &code);
    errors.prepend(out);
    // The text OpenDKIM prints in front of the value of the field it would add. The value may be
    // folded over several lines, so its end is taken to be a quote directly before a line end, not
    // the first line end.
    const QByteArray marker = "hname='DKIM-Signature' hvalue='";
    const qsizetype start = errors.indexOf(marker);
    const qsizetype end = errors.indexOf("'\n", start);
    // Covers a run that printed no signature as well as one whose output was cut off. The caller
    // shows the text in *problem when its check fails.
    if (start < 0 || end < 0) {
        *problem = errors.right(500);
        return QByteArray();
    }
    // The value lies between marker and closing quote. For example, with the marker at 100, a
    // marker length of 31 and the quote at 400, it starts at 131 and is 400 - 100 - 31 = 269 bytes
    // long.
    QByteArray value = errors.mid(start + marker.size(), end - start - marker.size());
    const bool crlf = message.contains("\r\n");
    // The printed value is folded with bare LF. Under simple header canonicalization the signature
    // field itself is hashed byte for byte, so its folds need the line ends the message uses, or a
    // good signature would not verify.
    if (crlf)
        value.replace("\n", "\r\n");
    // Ends with the message's own line end, so the caller can put the field in front of the
    // message by plain concatenation.
    return "DKIM-Signature: " + value + (crlf ? "\r\n" : "\n");
}

// A free UDP port on 127.0.0.1, for the DNS server the test starts.
quint16 freeUdpPort()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return 0;
    // Zeroing the structure leaves the port at 0, which asks the kernel to choose a free one;
    // getsockname() then tells which it chose.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closed before returning so that the server started next can bind the port. A result of 0
    // means that no port was obtained, and callers check for it.
    close(s);
    return port;
}

} // namespace

// Qt Test runs initTestCase() first, each test once per row of its _data function, and
// cleanupTestCase() last. The tests share the keys and peer files made once per process; the only
// state kept in the object is the dnsmasq process and its port, started by the first test that
// needs them.
class TestDkimInterop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class, as every test needs the keys. Failing to write the
        // peer files once the keys exist is a real error, hence the check that follows.
        if (!DkimTest::keys().ok)
            QSKIP("the openssl tool is needed to make keys");
        QVERIFY(peerFiles().ok);
    }

    void dkimpySignsQuorvelVerifies_data()
    {
        QTest::addColumn<QByteArray>("algorithm");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("body");
        // Whether dkimpy adds l=, which limits the body hash to the body as it was signed. The
        // test then appends a line that the signature does not cover.
        QTest::addColumn<bool>("length");
        // Whether the message is handed over with bare LF line ends instead of CRLF.
        QTest::addColumn<bool>("lf");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("rsa relaxed/relaxed") << QByteArray("rsa-sha256") << QByteArray("relaxed") << QByteArray("relaxed") << false << false << QByteArray("pass") << QByteArray();
        QTest::newRow("rsa simple/simple") << QByteArray("rsa-sha256") << QByteArray("simple") << QByteArray("simple") << false << false << QByteArray("pass") << QByteArray();
        QTest::newRow("rsa relaxed/simple") << QByteArray("rsa-sha256") << QByteArray("relaxed") << QByteArray("simple") << false << false << QByteArray("pass") << QByteArray();
        QTest::newRow("rsa simple/relaxed") << QByteArray("rsa-sha256") << QByteArray("simple") << QByteArray("relaxed") << false << false << QByteArray("pass") << QByteArray();
        QTest::newRow("ed25519 relaxed/relaxed") << QByteArray("ed25519-sha256") << QByteArray("relaxed") << QByteArray("relaxed") << false << false << QByteArray("pass") << QByteArray();
        QTest::newRow("ed25519 simple/simple") << QByteArray("ed25519-sha256") << QByteArray("simple") << QByteArray("simple") << false << false << QByteArray("pass") << QByteArray();
        QTest::newRow("rsa simple/simple, LF") << QByteArray("rsa-sha256") << QByteArray("simple") << QByteArray("simple") << false << true << QByteArray("pass") << QByteArray();
        QTest::newRow("ed25519 relaxed/relaxed, LF") << QByteArray("ed25519-sha256") << QByteArray("relaxed") << QByteArray("relaxed") << false << true << QByteArray("pass") << QByteArray();
        // The signature must still pass, because the appended line lies beyond the signed length;
        // the test also checks that the unsigned bytes are reported.
        QTest::newRow("l= with text appended") << QByteArray("rsa-sha256") << QByteArray("relaxed") << QByteArray("simple") << true << false << QByteArray("pass") << QByteArray();
        // The signature itself is correct and its body hash matches; it must be refused because of
        // its algorithm alone, and with exactly this reason.
        QTest::newRow("rsa-sha1 is too weak") << QByteArray("rsa-sha1") << QByteArray("relaxed") << QByteArray("relaxed") << false << false << QByteArray("fail") << QByteArray("rsa-sha1 is too weak");
    }
    void dkimpySignsQuorvelVerifies()
    {
        QFETCH(QByteArray, algorithm);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, body);
        QFETCH(bool, length);
        QFETCH(bool, lf);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, reason);
        if (!haveDkimpy())
            QSKIP("dkimpy (python3-dkim) is not installed");
        const bool ed = algorithm.startsWith("ed25519");
        const QByteArray input = lf ? DkimTest::toLf(DkimTest::sampleMessage()) : DkimTest::sampleMessage();
        // The message goes in on standard input and comes back with the signature in front. For
        // Ed25519 dkimpy gets the seed file, as it does not take the PEM key that is used
        // elsewhere.
        QByteArray message = DkimTest::run(python(),
            { peerScript(), QStringLiteral("sign"), QLatin1String(ed ? "ed" : "sel"), QStringLiteral("example.com"),
                ed ? peerFiles().edSeed : DkimTest::keys().rsa.path, QString::fromLatin1(algorithm), QString::fromLatin1(header),
                QString::fromLatin1(body), QLatin1String(length ? "1" : "0") },
            input);
        // Proves that dkimpy added its field in front and left the rest untouched. It also fails
        // when the run gave no output, before anything is verified.
        QVERIFY(message.endsWith(input));
        if (length)
            message += lf ? "appended by a list\n" : "appended by a list\r\n";
        KeyMap map;
        Verifier verifier(testKeyMap(map));
        const QList<SignatureResult> results = verifier.verify(message);
        QCOMPARE(results.size(), 1);
        QCOMPARE(statusName(results.first().status), status);
        QCOMPARE(reasonText(results.first().reason), reason);
        // Holds for each row, the refused rsa-sha1 one included: the body hash is computed and
        // reported whatever the final status is.
        QCOMPARE(results.first().bodyHashComputed, results.first().bodyHashClaimed);
        QCOMPARE(results.first().algorithm, algorithm);
        if (length)
            QVERIFY(results.first().unsignedBodyBytes > 0);
    }

    void quorvelSignsPeersVerify_data()
    {
        QTest::addColumn<bool>("ed");
        QTest::addColumn<bool>("simple");
        QTest::addColumn<bool>("lf");
        // Whether the body is altered after signing. Both peers must then answer "fail", which
        // shows that they really check the hash.
        QTest::addColumn<bool>("changed");
        QTest::newRow("rsa relaxed") << false << false << false << false;
        QTest::newRow("rsa simple") << false << true << false << false;
        QTest::newRow("ed25519 relaxed") << true << false << false << false;
        QTest::newRow("ed25519 simple") << true << true << false << false;
        QTest::newRow("rsa relaxed, LF") << false << false << true << false;
        QTest::newRow("rsa simple, LF") << false << true << true << false;
        QTest::newRow("rsa relaxed, body changed after") << false << false << false << true;
        QTest::newRow("ed25519 simple, body changed after") << true << true << false << true;
    }
    void quorvelSignsPeersVerify()
    {
        QFETCH(bool, ed);
        QFETCH(bool, simple);
        QFETCH(bool, lf);
        QFETCH(bool, changed);
        const QString opendkim = findSbin(QStringLiteral("opendkim"));
        // One installed peer is enough to run the test; each half below is left out when its own
        // peer is missing.
        if (!haveDkimpy() && opendkim.isEmpty())
            QSKIP("neither dkimpy nor OpenDKIM is installed");
        Signer signer;
        QVERIFY(signer.setPrivateKey(ed ? DkimTest::keys().ed.pem : DkimTest::keys().rsa.pem));
        signer.setDomain("example.com");
        signer.setSelector(ed ? "ed" : "sel");
        // Without this call the signer keeps its default, which the row names describe as relaxed.
        if (simple)
            signer.setCanonicalization(Canonicalization::Simple, Canonicalization::Simple);
        const QByteArray input = lf ? DkimTest::toLf(DkimTest::sampleMessage()) : DkimTest::sampleMessage();
        QByteArray message = signer.sign(input);
        QVERIFY(!message.isEmpty());
        // Changing the case of a letter keeps the length, and relaxed body canonicalization alters
        // only white space, so the change must break the body hash in both modes.
        if (changed)
            message.replace("bye", "Bye");
        const QByteArray expected = changed ? "fail" : "pass";
        if (haveDkimpy()) {
            const QByteArray verdict
                = DkimTest::run(python(), { peerScript(), QStringLiteral("verify"), peerFiles().keys }, message);
            // The script's answer is trimmed because a printed line ends with a line break.
            QCOMPARE(verdict.trimmed(), expected);
        }
        if (!opendkim.isEmpty())
            QCOMPARE(opendkimVerify(opendkim, message), expected);
    }

    void opendkimSignsQuorvelVerifies_data()
    {
        // Header mode, a slash, then body mode, as in the c= tag. The same text goes into
        // OpenDKIM's configuration and is compared with what the verifier reports.
        QTest::addColumn<QByteArray>("canonicalization");
        QTest::addColumn<QByteArray>("algorithm");
        QTest::addColumn<bool>("lf");
        QTest::newRow("relaxed/simple") << QByteArray("relaxed/simple") << QByteArray("rsa-sha256") << false;
        QTest::newRow("simple/simple") << QByteArray("simple/simple") << QByteArray("rsa-sha256") << false;
        QTest::newRow("relaxed/relaxed") << QByteArray("relaxed/relaxed") << QByteArray("rsa-sha256") << false;
        QTest::newRow("simple/relaxed, LF") << QByteArray("simple/relaxed") << QByteArray("rsa-sha256") << true;
        QTest::newRow("ed25519 relaxed/relaxed") << QByteArray("relaxed/relaxed") << QByteArray("ed25519-sha256") << false;
    }
    void opendkimSignsQuorvelVerifies()
    {
        QFETCH(QByteArray, canonicalization);
        QFETCH(QByteArray, algorithm);
        QFETCH(bool, lf);
        const QString opendkim = findSbin(QStringLiteral("opendkim"));
        if (opendkim.isEmpty())
            QSKIP("OpenDKIM (opendkim) is not installed");
        const QByteArray input = lf ? DkimTest::toLf(DkimTest::sampleMessage()) : DkimTest::sampleMessage();
        QByteArray problem;
        const QByteArray field = opendkimSignatureField(opendkim, input, canonicalization, algorithm, &problem);
        QVERIFY2(!field.isEmpty(), problem.constData());
        KeyMap map;
        Verifier verifier(testKeyMap(map));
        const QList<SignatureResult> results = verifier.verify(field + input);
        QCOMPARE(results.size(), 1);
        QCOMPARE(statusName(results.first().status), QByteArray("pass"));
        QCOMPARE(results.first().canonicalization, canonicalization);
        QCOMPARE(results.first().algorithm, algorithm);
        // A changed signed field is caught.
        QByteArray changed = field + input;
        // Only a header field changes, so the body hash still matches and the failure has to come
        // from the signature over the header. Neither canonicalization alters letters in a field's
        // value, so the change is visible in both.
        changed.replace("Subject: Hello", "Subject: Hallo");
        QCOMPARE(statusName(verifier.verify(changed).first().status), QByteArray("fail"));
    }

    void arcChainsSealedByDkimpy_data()
    {
        // How many times the message is sealed before the change is made; 0 leaves it without any
        // ARC fields.
        QTest::addColumn<int>("instances");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("outcome");
        // The instance the verifier must blame, or 0 when the chain did not fail.
        QTest::addColumn<int>("failedInstance");
        QTest::newRow("no ARC") << 0 << QString() << QByteArray("none") << 0;
        QTest::newRow("one instance") << 1 << QString() << QByteArray("pass") << 0;
        QTest::newRow("two instances") << 2 << QString() << QByteArray("pass") << 0;
        QTest::newRow("two instances, LF") << 2 << QStringLiteral("lf") << QByteArray("pass") << 0;
        // The newest ARC-Message-Signature covers the body as it arrives, so instance 2 is the one
        // that fails.
        QTest::newRow("body changed") << 2 << QStringLiteral("body") << QByteArray("fail") << 2;
        // The altered field belongs to instance 1, but each later seal covers the earlier ones'
        // fields too. Seals are checked from the newest down, so instance 2 is reported.
        QTest::newRow("first results changed") << 2 << QStringLiteral("aar1") << QByteArray("fail") << 2;
        QTest::newRow("newest seal says cv=fail") << 2 << QStringLiteral("cv") << QByteArray("fail") << 2;
        QTest::newRow("second instance missing its seal") << 2 << QStringLiteral("drop seal") << QByteArray("fail") << 2;
    }
    void arcChainsSealedByDkimpy()
    {
        QFETCH(int, instances);
        QFETCH(QString, change);
        QFETCH(QByteArray, outcome);
        QFETCH(int, failedInstance);
        if (!haveDkimpySealing())
            QSKIP("dkimpy (python3-dkim) or python3-authres, which it seals with, is not installed");
        QByteArray message = DkimTest::sampleMessage();
        // Plays one mail server per round: it puts its own Authentication-Results in front and
        // then seals, and the next round seals that output. The first hop states arc=none since no
        // chain exists yet, and the second arc=pass, which leads to the cv=pass that the "cv"
        // change looks for.
        for (int i = 1; i <= instances; ++i) {
            const QByteArray srv = "mx" + QByteArray::number(i) + ".example.net";
            message.prepend("Authentication-Results: " + srv + "; " + (i == 1 ? "arc=none" : "arc=pass") + "\r\n");
            message = DkimTest::run(python(),
                { peerScript(), QStringLiteral("arcsign"), QStringLiteral("sel"), QStringLiteral("example.com"),
                    DkimTest::keys().rsa.path, QString::fromLatin1(srv) },
                message);
            // Stops at the hop that failed to seal, instead of letting a missing instance show up
            // later as a wrong outcome.
            QVERIFY(message.contains("ARC-Seal: i=" + QByteArray::number(i)));
        }
        // The changes are made after all sealing, so they stand for damage in transit. Each
        // replacement relies on dkimpy's exact wording; if that changed, the message would stay
        // intact and the expected "fail" would expose it. "drop seal" cuts everything before the
        // second ARC-Message-Signature, which removes the newest seal standing in front of it.
        if (change == QLatin1String("lf"))
            message = DkimTest::toLf(message);
        else if (change == QLatin1String("body"))
            message.replace("bye", "Bye");
        else if (change == QLatin1String("aar1"))
            message.replace("ARC-Authentication-Results: i=1; mx1.example.net; arc=none", "ARC-Authentication-Results: i=1; mx1.example.net; arc=pass");
        else if (change == QLatin1String("cv"))
            message.replace("i=2; cv=pass", "i=2; cv=fail");
        else if (change == QLatin1String("drop seal"))
            message = message.mid(message.indexOf("\nARC-Message-Signature: i=2") + 1);
        KeyMap map;
        ArcVerifier verifier(testKeyMap(map));
        const ArcResult result = verifier.verify(message);
        QCOMPARE(arcOutcomeName(result.outcome), outcome);
        QCOMPARE(result.failedInstance, failedInstance);
        // Also holds for the row without its newest seal: the other fields of instance 2 remain,
        // so two instances must still be counted.
        QCOMPARE(result.instances, instances);
        // dkimpy reads the chain the same way; a chain it refuses to read
        // at all counts as failed.
        QByteArray theirs = DkimTest::run(python(), { peerScript(), QStringLiteral("arcverify"), peerFiles().keys }, message).trimmed();
        if (theirs == "invalid")
            theirs = "fail";
        QCOMPARE(theirs, outcome);
    }

    void publishedVectors_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("keys");
        // How many signatures the message carries; each must be found and must pass.
        QTest::addColumn<int>("signatures");
        // Each key line ends with a line break, which lets the two be joined for the first row and
        // lets the test count the keys by counting line breaks.
        const QByteArray rfc8463Rsa = "test._domainkey.football.example.com v=DKIM1; k=rsa; p=MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDkHlOQoBTzWRiGs5V6NpP3idY6Wk08a5qhdR6wy5bdOKb2jLQiY/J16JYi0Qvx/byYzCNb3W91y3FutACDfzwQ/BC/e/8uBsCR+yz1Lxj+PL6lHvqMKrM3rG4hstT5QjvHO9PzoxZyVYLzBfO2EeC3Ip3G+2kryOTIKT+l/K4w3QIDAQAB\n";
        // RFC 8463 appendix A: the RFC 8032 section 7.1 key.
        const QByteArray rfc8463Ed = "brisbane._domainkey.football.example.com v=DKIM1; k=ed25519; p=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n";
        QTest::newRow("RFC 8463 ed25519 and rsa") << QStringLiteral("rfc6376.signed.msg") << rfc8463Ed + rfc8463Rsa << 2;
        QTest::newRow("RFC 8463 rsa") << QStringLiteral("rfc6376.signed.rsa.msg") << rfc8463Rsa << 1;
        QTest::newRow("Exim ed25519") << QStringLiteral("ed25519test2.msg")
                                      << QByteArray("sed._domainkey.test.ex v=DKIM1; k=ed25519; p=sPs07Vu29FpHT/80UXUcYHFOHifD4o2ZlP2+XUh9g6E=\n") << 1;
    }
    void publishedVectors()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, keys);
        QFETCH(int, signatures);
        QFile in(QLatin1String(dkimpyData) + QLatin1Char('/') + file);
        if (!in.open(QIODevice::ReadOnly))
            QSKIP("dkimpy's test data (python3-dkim) is not installed");
        KeyMap map;
        // read() returns the number of keys it took, so a rejected line is noticed here: the
        // joined text of the first row has two line breaks and must give 2.
        QCOMPARE(map.read(keys), keys.count('\n'));
        Verifier verifier(&map);
        const QList<SignatureResult> results = verifier.verify(in.readAll());
        QCOMPARE(results.size(), signatures);
        for (const SignatureResult &r : results) {
            QCOMPARE(statusName(r.status), QByteArray("pass"));
            QCOMPARE(r.bodyHashComputed, r.bodyHashClaimed);
        }
    }

    // Every DKIM signature in dkimpy's test messages and in the corpus: the
    // body hash computed here must be dkimpy's; where it is not the one the
    // signature claims, the message is listed with the likely reason.
    void bodyHashesOfPublishedVectorsAgreeWithDkimpy()
    {
        if (!QFile::exists(QLatin1String(dkimpyData)))
            QSKIP("dkimpy's test data (python3-dkim) is not installed");
        compareBodyHashes(QString::fromLatin1(dkimpyData));
    }
    void corpusBodyHashesAgreeWithDkimpy()
    {
        // The environment variable takes precedence over the directory compiled in, so another
        // corpus can be used without building again.
        const QString corpus = qEnvironmentVariable("QUORVEL_SHARED_DIR", QStringLiteral(QUORVEL_SHARED_DIR))
            + QStringLiteral("/corpus");
        if (!QFile::exists(corpus))
            QSKIP("the shared corpus is not there");
        compareBodyHashes(corpus);
    }

    void defaultResolverAgainstDnsmasq_data()
    {
        QTest::addColumn<QByteArray>("selector");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("rsa key found") << QByteArray("sel") << QByteArray("pass") << QByteArray();
        QTest::newRow("ed25519 key found") << QByteArray("ed") << QByteArray("pass") << QByteArray();
        // dnsmasq has no record for this selector. The message is signed with the RSA key, but the
        // missing key must be reported as a permanent error before that matters.
        QTest::newRow("no such name") << QByteArray("gone") << QByteArray("permerror") << QByteArray("no key");
    }
    void defaultResolverAgainstDnsmasq()
    {
        QFETCH(QByteArray, selector);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, reason);
        if (!startDnsmasq())
            QSKIP("dnsmasq (dnsmasq-base) is not installed or did not start");
        Signer signer;
        // Every selector other than "ed" signs with the RSA key, "gone" included.
        QVERIFY(signer.setPrivateKey(selector == "ed" ? DkimTest::keys().ed.pem : DkimTest::keys().rsa.pem));
        signer.setDomain("example.com");
        signer.setSelector(selector);
        DnsResolver resolver;
        QVERIFY(resolver.setNameServer("127.0.0.1", m_dnsPort));
        // Kept small so that a server that does not answer fails the test quickly.
        resolver.setTimeout(2);
        Verifier verifier(&resolver);
        const QList<SignatureResult> results = verifier.verify(signer.sign(DkimTest::sampleMessage()));
        QCOMPARE(results.size(), 1);
        QCOMPARE(statusName(results.first().status), status);
        QCOMPARE(reasonText(results.first().reason), reason);
    }

    void resolverWithoutServerIsTemporary()
    {
        // The port was just released and nothing is started on it, so no DNS server answers there.
        const quint16 port = freeUdpPort();
        if (!port)
            QSKIP("no free port on 127.0.0.1");
        DnsResolver resolver;
        QVERIFY(resolver.setNameServer("127.0.0.1", port));
        QVERIFY(!resolver.setNameServer("not-an-address"));
        // One short attempt keeps the test fast even if no refusal comes back.
        resolver.setTimeout(1);
        resolver.setAttempts(1);
        // An unreachable server must not look like a missing key: the former may work later, while
        // the latter is a permanent error, as the "no such name" row of the dnsmasq test expects.
        QCOMPARE(resolver.lookup("sel._domainkey.example.com").outcome, KeyLookup::TemporaryFailure);
    }

    void tool()
    {
#ifdef QUORVEL_CLI_BINARY
        const QString quorvel = QStringLiteral(QUORVEL_CLI_BINARY);
        Signer signer;
        QVERIFY(signer.setPrivateKey(DkimTest::keys().rsa.pem));
        signer.setDomain("example.com");
        signer.setSelector("sel");
        const QByteArray good = writeTemp(signer.sign(DkimTest::sampleMessage()), QStringLiteral("good.eml"));
        QByteArray changedBytes = signer.sign(DkimTest::sampleMessage());
        changedBytes.replace("bye", "Bye");
        const QByteArray changed = writeTemp(changedBytes, QStringLiteral("changed.eml"));
        // Starts at a value that none of the checks expects, so an exit code that was never stored
        // cannot pass for success.
        int code = -1;
        QByteArray out = DkimTest::run(quorvel,
            { QStringLiteral("dkim"), QStringLiteral("--keys"), peerFiles().keys, QString::fromUtf8(good) }, QByteArray(), nullptr, &code);
        // The exit codes checked in this test: 0 when the signature passes, 1 when one of the
        // messages fails, 2 when --sign lacks its key, domain and selector.
        QCOMPARE(code, 0);
        QCOMPARE(out, good + ": d=example.com s=sel pass\n");
        out = DkimTest::run(quorvel,
            { QStringLiteral("dkim"), QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--keys"), peerFiles().keys, QString::fromUtf8(good),
                QString::fromUtf8(changed) },
            QByteArray(), nullptr, &code);
        QCOMPARE(code, 1);
        // Searched for rather than compared whole, because the output also covers the good message
        // given in the same call.
        QVERIFY(out.contains(changed + ": d=example.com s=sel fail (body hash mismatch)\n"));
        // --sign writes the message with one field in front.
        const QByteArray plain = writeTemp(DkimTest::sampleMessage(), QStringLiteral("plain.eml"));
        const QByteArray signedOut = DkimTest::run(quorvel,
            { QStringLiteral("dkim"), QStringLiteral("--sign"), QStringLiteral("--key"), DkimTest::keys().ed.path, QStringLiteral("--domain"),
                QStringLiteral("example.com"), QStringLiteral("--selector"), QStringLiteral("ed"), QString::fromUtf8(plain) });
        QVERIFY(signedOut.startsWith("DKIM-Signature: v=1; a=ed25519-sha256; c=relaxed/relaxed;"));
        QVERIFY(signedOut.endsWith(DkimTest::sampleMessage()));
        KeyMap map;
        Verifier verifier(testKeyMap(map));
        // The tool's own signature has to verify, not merely look right, so it is checked against
        // the Ed25519 test key.
        QCOMPARE(verifier.verify(signedOut).first().status, Status::Pass);
        DkimTest::run(quorvel, { QStringLiteral("dkim"), QStringLiteral("--sign"), QString::fromUtf8(plain) }, QByteArray(), nullptr, &code);
        QCOMPARE(code, 2);
#else
        QSKIP("the tool is not built");
#endif
    }

    void cleanupTestCase()
    {
        // Null when no test got as far as starting the server, so there is nothing to stop.
        if (m_dnsmasq) {
            // Stopped by its process id.
            m_dnsmasq->terminate();
            // The server gets five seconds to end by itself before it is killed. The wait after
            // that lets a killed process be collected before the object is destroyed.
            if (!m_dnsmasq->waitForFinished(5000))
                m_dnsmasq->kill();
            m_dnsmasq->waitForFinished(5000);
            m_dnsmasq.reset();
        }
    }

private:
    // Asks dkimpy for the body hash of each signature below root and compares it with the one
    // computed here. The skip and check macros return from this function only, so callers must do
    // nothing after calling it.
    void compareBodyHashes(const QString &root)
    {
        if (!haveDkimpy())
            QSKIP("dkimpy (python3-dkim) is not installed");
        QStringList files;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // Files of 64 MiB or more, and those that cannot be opened, are left out. The search
            // only picks the candidates; which signatures exist is decided by the script and the
            // verifier.
            if (file.size() < 64 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && file.readAll().contains("DKIM-Signature:"))
                files.append(path);
        }
        if (files.isEmpty())
            QSKIP("no DKIM-signed message there");
        // All paths go into one call, so Python starts once and not once per message.
        const QByteArray theirs = DkimTest::run(python(), QStringList { peerScript(), QStringLiteral("bodyhash") } + files);
        QVERIFY(!theirs.isNull());
        // No key is needed: the map stays empty and the status is not looked at. The comparison
        // relies on the verifier computing body hashes even when it finds no key.
        KeyMap none;
        Verifier verifier(&none);
        int compared = 0;
        int differing = 0;
        // One line per signature, with four cells separated by tabs: path, position of the
        // signature in the message, claimed body hash, computed body hash.
        for (const QByteArray &line : theirs.split('\n')) {
            const QList<QByteArray> cells = line.split('\t');
            // Drops the empty piece after the last line break and the signatures for which dkimpy
            // reports an error instead of a hash.
            if (cells.size() != 4 || cells[3].startsWith("error:"))
                continue;
            QFile file(QString::fromUtf8(cells[0]));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QList<SignatureResult> results = verifier.verify(file.readAll());
            // Counted from 0 and used directly as an index, so both sides must list a message's
            // signatures in the same order. With two signatures the valid values are 0 and 1.
            const int index = cells[1].toInt();
            QVERIFY2(index < results.size(), cells[0].constData());
            const SignatureResult &r = results[index];
            // The two computed hashes must agree even when both differ from the claimed one; that
            // the message was changed is no disagreement between the libraries.
            QCOMPARE(r.bodyHashComputed, cells[3]);
            QCOMPARE(r.bodyHashClaimed, cells[2]);
            ++compared;
            // Reported but not counted as a failure, since real mail is often altered after it was
            // signed.
            if (r.bodyHashComputed != r.bodyHashClaimed) {
                ++differing;
                qInfo("%s, signature %d (d=%s): body hash differs from bh=: the body was changed after signing "
                      "(in transit, or in making the sample)",
                    cells[0].constData(), index, r.domain.constData());
            }
        }
        qInfo("%d signatures compared with dkimpy, %d with a body hash that differs from bh=", compared, differing);
        // Without this, a run in which every line was skipped would pass with nothing compared.
        QVERIFY(compared > 0);
    }

    // dnsmasq on 127.0.0.1 with the test keys as TXT records, answering for
    // example.com alone (so an unknown name is NXDOMAIN, never forwarded).
    bool startDnsmasq()
    {
        // The first caller starts the server and later rows use it again; if it has died since,
        // they skip.
        if (m_dnsmasq)
            return m_dnsmasq->state() == QProcess::Running;
        const QString dnsmasq = findSbin(QStringLiteral("dnsmasq"));
        // Stored in the member because the tests pass it to their own resolver.
        m_dnsPort = freeUdpPort();
        if (dnsmasq.isEmpty() || !m_dnsPort)
            return false;
        // dnsmasq cuts a long record into the 255-byte strings of a TXT
        // record itself (quotes would be taken as part of the text); the
        // resolver joins them again.
        auto txt = [](const QByteArray &name, const QByteArray &record) {
            return QStringLiteral("--txt-record=%1,%2").arg(QString::fromLatin1(name), QString::fromLatin1(record));
        };
        m_dnsmasq = std::make_unique<QProcess>();
        m_dnsmasq->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Staying in the foreground keeps the server a direct child, so that state() and
        // terminate() act on it. The empty configuration, --no-resolv and --no-hosts keep the
        // machine's own settings out of the answers, and --bind-interfaces makes it bind just the
        // loopback address given.
        m_dnsmasq->start(dnsmasq,
            { QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
                QStringLiteral("--no-hosts"), QStringLiteral("--pid-file="), QStringLiteral("--bind-interfaces"),
                QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--port=%1").arg(m_dnsPort),
                QStringLiteral("--local=/example.com/"), txt("sel._domainkey.example.com", DkimTest::keys().rsa.record),
                txt("ed._domainkey.example.com", DkimTest::keys().ed.record) });
        if (!m_dnsmasq->waitForStarted(5000))
            return false;
        // Wait, bounded, until it answers.
        DnsResolver probe;
        probe.setNameServer("127.0.0.1", m_dnsPort);
        probe.setTimeout(1);
        probe.setAttempts(1);
        // At most 50 rounds with pauses of 100 ms, thus 5 seconds of pauses plus the time of the
        // lookups. The loop ends early if the server exits, for instance because it could not bind
        // the port.
        for (int i = 0; i < 50 && m_dnsmasq->state() == QProcess::Running; ++i) {
            if (probe.lookup("sel._domainkey.example.com").outcome == KeyLookup::Found)
                return true;
            // Unlike a plain sleep, qWait() runs the event loop, which lets QProcess notice that
            // the server has exited and update the state tested above.
            QTest::qWait(100);
        }
        return false;
    }

    // Owned here and null until the first start. It stays set when the server starts but never
    // answers, so cleanupTestCase() still stops it.
    std::unique_ptr<QProcess> m_dnsmasq;
    // 0 until startDnsmasq() has picked a port.
    quint16 m_dnsPort = 0;
};

QUORVEL_TEST(TestDkimInterop)
#include "tst_dkiminterop.moc"
