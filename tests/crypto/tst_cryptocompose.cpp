// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of signing and encryption and the
// interoperability tests: what Quorvel signs and encrypts is checked by gpg,
// gpgsm and GMime, and what GMime signs and encrypts is read by Quorvel.
// The parts of Quorvel's output are cut out here by hand, not by Quorvel's
// parser, so that its own reading cannot hide a fault of its writing.

#include "cryptotesthelpers.h"
#include "testregistry.h"

#include <quorvel/builder.h>
#include <quorvel/content.h>
#include <quorvel/crypto.h>
#include <quorvel/mimeheaders.h>
#include <quorvel/utils.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Quorvel;
using namespace Quorvel::Crypto;

namespace
{

// Holds what cutParts() finds, still with CRLF line ends and transfer encodings. The CRLF before a
// delimiter is in neither part, and the blank line between secondHead and secondBody is dropped.
struct Cut {
    QByteArray first;       // the first part, as on the wire
    QByteArray secondHead;
    QByteArray secondBody;
};

// Takes the first quoted boundary parameter in the message. The outermost multipart is declared in
// the message head, so it is found before one nested in the body. An unquoted boundary does not
// match and gives an empty result.
QByteArray boundaryOf(const QByteArray &wire)
{
    const QRegularExpression re(QStringLiteral("boundary=\"([^\"]+)\""));
    return re.match(QString::fromLatin1(wire)).captured(1).toLatin1();
}

// The two parts of the first multipart of a CRLF message, cut at its
// delimiter lines (RFC 2046: the CRLF before a delimiter belongs to it).
bool cutParts(const QByteArray &wire, Cut *cut)
{
    const QByteArray boundary = boundaryOf(wire);
    if (boundary.isEmpty()) {
        return false;
    }
    // With boundary b the delimiter is "\r\n--b", five bytes. The first one is found too, since
    // the blank line that ends the head supplies its CRLF.
    const QByteArray delimiter = "\r\n--" + boundary;
    const qsizetype first = wire.indexOf(delimiter + "\r\n");
    if (first < 0) {
        return false;
    }
    // Skips the delimiter and the CRLF that ends its line: for the five bytes above, firstStart is
    // first + 7.
    const qsizetype firstStart = first + delimiter.size() + 2;
    // The CRLF after the delimiter keeps the search from stopping at the closing "--b--" or at a
    // longer boundary such as "--b1".
    const qsizetype second = wire.indexOf(delimiter + "\r\n", firstStart);
    const qsizetype close = wire.indexOf(delimiter + "--", firstStart);
    // A closing delimiter that is not found is -1, which is less than second and so fails here as
    // well. Up to this point cut has not been touched.
    if (second < 0 || close < second) {
        return false;
    }
    cut->first = wire.mid(firstStart, second - firstStart);
    const QByteArray part2 = wire.mid(second + delimiter.size() + 2, close - second - delimiter.size() - 2);
    const qsizetype split = part2.indexOf("\r\n\r\n");
    cut->secondHead = part2.left(split);
    cut->secondBody = part2.mid(split + 4);
    return true;
}

// Lines a relay could change: 8-bit bytes, trailing blanks, "From ".
bool survivesTransport(const QByteArray &bytes)
{
    for (const QByteArray &line : bytes.split('\n')) {
        QByteArray l = line;
        // The CR has to go first, or a line such as "end \r" would not be seen to end in a blank.
        if (l.endsWith('\r')) {
            l.chop(1);
        }
        if (l.startsWith("From ") || l.endsWith(' ') || l.endsWith('\t')) {
            return false;
        }
        for (char c : l) {
            // char may be signed, and then 0xc3 would be negative and compare as less than 0x80.
            if (static_cast<unsigned char>(c) >= 0x80) {
                return false;
            }
        }
    }
    return true;
}

std::unique_ptr<Message> parseWire(const QByteArray &wire)
{
    auto message = std::make_unique<Message>();
    message->setContent(CRLFtoLF(wire));
    message->parse();
    return message;
}

// Combines the hazards survivesTransport() looks for: 8-bit letters, blanks and a tab at line
// ends, and a line that starts with "From ". The literal is split after \x9f because the "e" that
// follows is a hex digit and would be read as part of the escape.
const QString awkwardText = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f""e, Bob  \nFrom here on it is 8-bit: \xc3\xa9t\xc3\xa9\t\nend\n");

} // namespace

// Qt Test runs initTestCase() first, then each test slot, once per row if it has a _data slot, and
// cleanupTestCase() last. The tests share one GnuPG home through g and write their files into its
// folder under fixed names, so a row overwrites what an earlier row left.
class CryptoComposeTest : public QObject
{
    Q_OBJECT

    GnupgHome *g = nullptr;

    Options options() const
    {
        Options o;
        o.setHomeDirectory(g->home());
        return o;
    }

    // The sender is alice, whose address is in the test key and certificate; the matchesFrom()
    // checks depend on that.
    std::unique_ptr<Message> buildMessage(const QString &text, bool attachment) const
    {
        MessageBuilder builder;
        builder.setFrom(QStringLiteral("Alice Example <alice@example.org>"))
            .addTo(QStringLiteral("Bob <bob@example.org>"))
            .setSubject(QStringLiteral("protected"))
            .setTextBody(text);
        if (attachment) {
            // The length is given because the data starts with a NUL, at which a conversion from a
            // C string would stop. The 20 bytes are 4 binary ones, 7 of " binary", a CRLF, 6 of
            // "From x" and an LF.
            builder.addAttachment(QByteArray("\x00\x01\xff\xfe binary\r\nFrom x\n", 20), QStringLiteral("data.bin"),
                "application/octet-stream");
        }
        return builder.build();
    }

    ToolRun gmime(const QStringList &args) const
    {
#ifdef QUORVEL_GMIME_CRYPTO
        return g->run(QStringLiteral(QUORVEL_GMIME_CRYPTO), args);
#else
        Q_UNUSED(args);
        // The exitCode of an empty ToolRun is -1, so a caller that did not ask haveGmime() first
        // fails its check instead of passing.
        return ToolRun();
#endif
    }

    static bool haveGmime()
    {
#ifdef QUORVEL_GMIME_CRYPTO
        return true;
#else
        return false;
#endif
    }

private Q_SLOTS:
    // A skip here skips the whole class, whereas a home without S/MIME still passes: setUp() then
    // leaves smimeReady false, and the S/MIME rows skip themselves.
    void initTestCase()
    {
        if (!GnupgHome::toolsPresent()) {
            QSKIP("gpg is not installed");
        }
        g = new GnupgHome;
        QVERIFY2(g->setUp(), qPrintable(g->error));
    }

    void cleanupTestCase()
    {
        delete g;
        g = nullptr;
    }

    void sign_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("attachment");
        for (Protocol p : {Protocol::OpenPGP, Protocol::SMIME}) {
            const char *name = p == Protocol::OpenPGP ? "pgp" : "smime";
            QTest::addRow("%s plain text", name) << int(p) << QStringLiteral("Hello Bob,\nall plain.\n") << false;
            QTest::addRow("%s 8-bit text, trailing blanks, From line", name) << int(p) << awkwardText << false;
            QTest::addRow("%s text and binary attachment", name) << int(p) << awkwardText << true;
        }
    }

    void sign()
    {
        QFETCH(int, protocol);
        QFETCH(QString, text);
        QFETCH(bool, attachment);
        const bool pgp = Protocol(protocol) == Protocol::OpenPGP;
        if (!pgp && !g->smimeReady) {
            QSKIP("gpgsm or openssl is not installed");
        }
        std::unique_ptr<Message> message = buildMessage(text, attachment);
        ErrorCode code = ErrorCode::NoError;
        QString why;
        QVERIFY2(Crypto::sign(message.get(), Protocol(protocol), {QStringLiteral("alice@example.org")}, options(), &code,
                     &why),
            qPrintable(why));
        // The true asks for CRLF line ends, which cutParts() searches for and over which the
        // signature is checked below.
        const QByteArray wire = message->encodedContent(true);
        // The From header may be the first line, with no CRLF before it, so both places are
        // accepted.
        QVERIFY(wire.startsWith("From: Alice Example <alice@example.org>") || wire.contains("\r\nFrom: Alice Example"));
        QVERIFY(wire.contains("Subject: protected"));
        QVERIFY(wire.contains(pgp ? "protocol=\"application/pgp-signature\"" : "protocol=\"application/pkcs7-signature\""));

        Cut cut;
        QVERIFY(cutParts(wire, &cut));
        // The signature covers these exact bytes, so a relay that stripped a blank or escaped
        // "From " would break it. Such lines have to be encoded before signing.
        QVERIFY2(survivesTransport(cut.first), cut.first.constData());
        g->write(g->file(QStringLiteral("signed.part")), cut.first);
        if (pgp) {
            // The OpenPGP signature goes to gpg as it stands in the message; the S/MIME one is
            // binary and has to be decoded from base64 first.
            g->write(g->file(QStringLiteral("signed.sig")), cut.secondBody);
            const ToolRun check = g->gpg({QStringLiteral("--verify"), g->file(QStringLiteral("signed.sig")),
                g->file(QStringLiteral("signed.part"))});
            QVERIFY2(check.exitCode == 0, check.err.constData());
        } else {
            QVERIFY(cut.secondHead.contains("Content-Transfer-Encoding: base64"));
            g->write(g->file(QStringLiteral("signed.sig")), QByteArray::fromBase64(cut.secondBody));
            const ToolRun check = g->gpgsm({QStringLiteral("--verify"), g->file(QStringLiteral("signed.sig")),
                g->file(QStringLiteral("signed.part"))});
            QVERIFY2(check.exitCode == 0, check.err.constData());
        }

        // Read back by Quorvel: the text as given, the signature good.
        std::unique_ptr<Message> back = parseWire(wire);
        const VerificationResult result = Crypto::verify(back.get(), options());
        QVERIFY2(result.isGood(), qPrintable(result.errorText()));
        QVERIFY(result.signatures().first().matchesFrom());
        Content *textPart = back->contents().at(0)->textContent();
        QVERIFY(textPart);
        // The text is read back without its final line end: "all plain.\n" is compared as "all
        // plain.".
        QCOMPARE(textPart->decodedText(), text.chopped(1));

        if (haveGmime()) {
            g->write(g->file(QStringLiteral("signed.eml")), wire);
            const ToolRun peer = gmime({QStringLiteral("verify"), g->file(QStringLiteral("signed.eml"))});
            QVERIFY2(peer.exitCode == 0, peer.err.constData());
            QCOMPARE(peer.out, QByteArray("good\n"));
        }
    }

    // A part of an existing message is signed in place.
    void signPart()
    {
        std::unique_ptr<Message> message = buildMessage(QStringLiteral("cover note\n"), true);
        Content *attachment = message->contents().at(1);
        // The second part is wrapped where it stands: the message must still have two parts, and
        // the new signature must be reported for part "2", the count starting at 1.
        QVERIFY(Crypto::sign(attachment, Protocol::OpenPGP, {QString::fromLatin1(g->aliceFpr)}, options()));
        QCOMPARE(message->contents().size(), 2);
        std::unique_ptr<Message> back = parseWire(message->encodedContent(true));
        const QList<Signature> all = verifyAll(back.get(), options());
        QCOMPARE(all.size(), 1);
        QVERIFY(all.first().isGood());
        QCOMPARE(all.first().part().toString(), QStringLiteral("2"));
        // The signed attachment is now one level deeper, as the first child of the wrapper. Its 20
        // bytes must come back unchanged, mixed line ends included.
        QCOMPARE(back->contents().at(1)->contents().at(0)->decodedContent(),
            QByteArray("\x00\x01\xff\xfe binary\r\nFrom x\n", 20));
    }

    void encrypt_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("alsoSign");
        for (Protocol p : {Protocol::OpenPGP, Protocol::SMIME}) {
            const char *name = p == Protocol::OpenPGP ? "pgp" : "smime";
            QTest::addRow("%s encrypted", name) << int(p) << false;
            QTest::addRow("%s signed then encrypted", name) << int(p) << true;
        }
    }

    void encrypt()
    {
        QFETCH(int, protocol);
        QFETCH(bool, alsoSign);
        const bool pgp = Protocol(protocol) == Protocol::OpenPGP;
        if (!pgp && !g->smimeReady) {
            QSKIP("gpgsm or openssl is not installed");
        }
        const QString text = QStringLiteral("The secret is out.\n");
        std::unique_ptr<Message> message = buildMessage(text, false);
        // Alice is recipient and, where wanted, signer, since decrypting needs a secret key that
        // is in this home. An empty signer list means encryption without a signature.
        const QStringList alice {QStringLiteral("alice@example.org")};
        QString why;
        QVERIFY2(Crypto::encrypt(message.get(), Protocol(protocol), alice, alsoSign ? alice : QStringList(), options(),
                     nullptr, &why),
            qPrintable(why));
        const QByteArray wire = message->encodedContent(true);
        QVERIFY(!wire.contains("The secret is out"));
        QVERIFY(wire.contains("Subject: protected"));

        // gpg and gpgsm read the cipher text as cut from the wire.
        QByteArray plain;
        // PGP/MIME is a multipart whose first part is a control part and whose second is the
        // cipher text. An S/MIME message has the cipher text as its single body, in base64, so it
        // is cut at the first blank line instead.
        if (pgp) {
            Cut cut;
            QVERIFY(cutParts(wire, &cut));
            QVERIFY(cut.first.contains("application/pgp-encrypted"));
            const ToolRun run = g->gpg({QStringLiteral("--decrypt")}, cut.secondBody);
            QVERIFY2(run.exitCode == 0, run.err.constData());
            plain = run.out;
        } else {
            const qsizetype body = wire.indexOf("\r\n\r\n");
            QVERIFY(wire.left(body).contains("smime-type=enveloped-data"));
            const ToolRun run = g->gpgsm({QStringLiteral("--decrypt")}, QByteArray::fromBase64(wire.mid(body + 4)));
            QVERIFY2(run.exitCode == 0, run.err.constData());
            plain = run.out;
        }
        QVERIFY2(plain.contains("The secret is out."), plain.constData());
        // A signature has to lie inside the cipher text: the decrypted entity contains a
        // multipart/signed exactly when signing was asked for.
        QCOMPARE(plain.contains("multipart/signed"), alsoSign);

        std::unique_ptr<Message> back = parseWire(wire);
        DecryptionResult result = Crypto::decrypt(back.get(), options());
        QVERIFY2(result.error() == ErrorCode::NoError, qPrintable(result.errorText()));
        QVERIFY(result.sessionKeyFound());
        QCOMPARE(result.content()->textContent()->decodedText(), text.chopped(1));
        QCOMPARE(result.signatures().size(), alsoSign ? 1 : 0);
        if (alsoSign) {
            QVERIFY(result.signatures().first().isGood());
            QVERIFY(result.signatures().first().matchesFrom());
        }

        if (haveGmime()) {
            g->write(g->file(QStringLiteral("encrypted.eml")), wire);
            const ToolRun peer = gmime({QStringLiteral("decrypt"), g->file(QStringLiteral("encrypted.eml"))});
            QVERIFY2(peer.exitCode == 0, peer.err.constData());
            QVERIFY(peer.out.contains("The secret is out."));
        }
    }

    // What GMime signs and encrypts, Quorvel verifies and decrypts.
    void fromGmime_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("protocol");
        QTest::newRow("pgp signed") << QStringLiteral("sign") << QStringLiteral("pgp");
        QTest::newRow("smime signed") << QStringLiteral("sign") << QStringLiteral("smime");
        QTest::newRow("pgp encrypted") << QStringLiteral("encrypt") << QStringLiteral("pgp");
        QTest::newRow("smime encrypted") << QStringLiteral("encrypt") << QStringLiteral("smime");
    }

    void fromGmime()
    {
        QFETCH(QString, mode);
        QFETCH(QString, protocol);
        if (!haveGmime()) {
            QSKIP("GMime 3 is not installed");
        }
        if (protocol == QLatin1String("smime") && !g->smimeReady) {
            QSKIP("gpgsm or openssl is not installed");
        }
        // The one text line has the "From " start, 8-bit letters and trailing blanks, so Quorvel
        // has to cope with the way GMime guards such a line.
        const QByteArray source = "From: Alice Example <alice@example.org>\nTo: bob@example.org\nSubject: peer\n"
                                  "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                                  "Content-Transfer-Encoding: 8bit\n\nFrom GMime, with love: \xc3\xa9t\xc3\xa9  \n";
        g->write(g->file(QStringLiteral("peer-source.eml")), source);
        const ToolRun peer = gmime({mode, protocol, QStringLiteral("alice@example.org"), g->file(QStringLiteral("peer-source.eml"))});
        QVERIFY2(peer.exitCode == 0, peer.err.constData());
        std::unique_ptr<Message> message = parseWire(peer.out);
        Content *text = nullptr;
        if (mode == QLatin1String("sign")) {
            const QList<Signature> all = verifyAll(message.get(), options());
            QCOMPARE(all.size(), 1);
            QVERIFY2(all.first().isGood(), qPrintable(all.first().errorText()));
            QVERIFY(all.first().matchesFrom());
            text = message->contents().at(0)->textContent();
        } else {
            DecryptionResult result = Crypto::decrypt(message.get(), options());
            QVERIFY2(result.error() == ErrorCode::NoError, qPrintable(result.errorText()));
            QVERIFY(result.content());
            text = result.content()->textContent();
            // The text is compared inside this block, while result, through which it was reached,
            // still exists; the signed case goes on to the checks after the branch.
            QVERIFY(text);
            QCOMPARE(text->decodedText().trimmed(), QString::fromUtf8("From GMime, with love: \xc3\xa9t\xc3\xa9"));
            return;
        }
        QVERIFY(text);
        QCOMPARE(text->decodedText().trimmed(), QString::fromUtf8("From GMime, with love: \xc3\xa9t\xc3\xa9"));
    }

    // quorvel verify, decrypt and tree --verify, with GNUPGHOME.
    void tool_data()
    {
        // FPR and KEYID stand for values known after key generation and are filled in by tool().
        // The output is a piece that must occur in what the tool prints, so an empty one leaves
        // just the exit code to be checked. Rows expect 1 for a bad, unsigned or unencrypted
        // message and 2 for a wrong command line.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("verify good") << QStringList {QStringLiteral("verify"), QStringLiteral("good.eml")} << 0
                                     << QByteArray("good.eml\troot\tgood\tFPR\tAlice Example <alice@example.org>\n");
        // A bad signature names its key by the key id alone.
        QTest::newRow("verify good and tampered")
            << QStringList {QStringLiteral("verify"), QStringLiteral("good.eml"), QStringLiteral("bad.eml")} << 1
            << QByteArray("bad.eml\troot\tbad\tKEYID\tAlice Example <alice@example.org>\n");
        QTest::newRow("verify unsigned") << QStringList {QStringLiteral("verify"), QStringLiteral("plain.eml")} << 1
                                         << QByteArray("plain.eml\t-\tunsigned\t-\t-\n");
        QTest::newRow("verify without a file") << QStringList {QStringLiteral("verify"), QStringLiteral("--nonsense")}
                                               << 2 << QByteArray();
        QTest::newRow("tree --verify") << QStringList {QStringLiteral("tree"), QStringLiteral("--verify"), QStringLiteral("good.eml")}
                                       << 0 << QByteArray("  signature: good fingerprint=FPR signer=\"Alice Example <alice@example.org>\"\n");
        QTest::newRow("decrypt to a file")
            << QStringList {QStringLiteral("decrypt"), QStringLiteral("-o"), QStringLiteral("out.eml"), QStringLiteral("secret.eml")}
            << 0 << QByteArray();
        QTest::newRow("decrypt to stdout") << QStringList {QStringLiteral("decrypt"), QStringLiteral("secret.eml")} << 0
                                           << QByteArray("\nThe secret is out.\n");
        QTest::newRow("decrypt what is not encrypted")
            << QStringList {QStringLiteral("decrypt"), QStringLiteral("plain.eml")} << 1 << QByteArray();
    }

    void tool()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
#ifndef QUORVEL_CLI_BINARY
        QSKIP("the tool is not built");
#else
        // The four messages are made afresh for each row, and the tool finds them by bare name
        // because run() starts it in the folder of g.
        std::unique_ptr<Message> good = buildMessage(QStringLiteral("signed by the tool test\n"), false);
        QVERIFY(Crypto::sign(good.get(), Protocol::OpenPGP, {QString::fromLatin1(g->aliceFpr)}, options()));
        const QByteArray goodWire = good->encodedContent(true);
        g->write(g->file(QStringLiteral("good.eml")), goodWire);
        QByteArray bad = goodWire;
        // Swaps one letter for another, so that length and structure stay as they were and nothing
        // but the signature is broken.
        bad.replace("signed by the tool test", "signed by the fool test");
        g->write(g->file(QStringLiteral("bad.eml")), bad);
        std::unique_ptr<Message> plain = buildMessage(QStringLiteral("The secret is out.\n"), false);
        // Must be written before the next call, since encrypt() changes the message in place.
        g->write(g->file(QStringLiteral("plain.eml")), plain->encodedContent());
        QVERIFY(Crypto::encrypt(plain.get(), Protocol::OpenPGP, {QString::fromLatin1(g->aliceFpr)}, QStringList(), options()));
        g->write(g->file(QStringLiteral("secret.eml")), plain->encodedContent());

        const ToolRun run = g->run(QStringLiteral(QUORVEL_CLI_BINARY), args);
        QCOMPARE(run.exitCode, exitCode);
        // A version 4 fingerprint has 40 hex digits, and its last 16 are the long key id.
        const QByteArray expected = QByteArray(output).replace("FPR", g->aliceFpr).replace("KEYID", g->aliceFpr.right(16));
        QVERIFY2(run.out.contains(expected), run.out.constData());
        // With -o the result is in a file, which must parse as a whole message: with the subject
        // of the outer head and the decrypted text.
        if (args.contains(QStringLiteral("-o"))) {
            QFile file(g->file(QStringLiteral("out.eml")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            std::unique_ptr<Message> back = parseWire(file.readAll());
            QCOMPARE(back->subject()->asUnicodeString(), QStringLiteral("protected"));
            QCOMPARE(back->decodedText(), QStringLiteral("The secret is out."));
        }
#endif
    }

    // Signing with a key that is not there changes nothing.
    void missingKey()
    {
        // No key for this address is made in the test home. Both calls work on the same message,
        // whose encoded form must in the end equal the one taken before them.
        std::unique_ptr<Message> message = buildMessage(QStringLiteral("x\n"), false);
        const QByteArray before = message->encodedContent();
        ErrorCode code = ErrorCode::NoError;
        QVERIFY(!Crypto::sign(message.get(), Protocol::OpenPGP, {QStringLiteral("nobody@example.invalid")}, options(), &code));
        QCOMPARE(code, ErrorCode::KeyNotFound);
        QVERIFY(!Crypto::encrypt(message.get(), Protocol::OpenPGP, {QStringLiteral("nobody@example.invalid")},
            QStringList(), options(), &code));
        QCOMPARE(code, ErrorCode::KeyNotFound);
        QCOMPARE(message->encodedContent(), before);
    }
};

QUORVEL_TEST(CryptoComposeTest)
#include "tst_cryptocompose.moc"
