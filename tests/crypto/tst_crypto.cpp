// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of verification and decryption: messages
// signed and encrypted by gpg and gpgsm themselves, in a throwaway GnuPG
// home, and changed in the ways an attacker or a careless relay would.

#include "cryptotesthelpers.h"
#include "testregistry.h"

#include "crypto/crypto_p.h"

#include <quorvel/content.h>
#include <quorvel/mimeheaders.h>
#include <quorvel/utils.h>

#include <QTest>

#include <memory>

using namespace Quorvel;
using namespace Quorvel::Crypto;

namespace
{

// The signed entity that most rows share. Its own header fields belong to the signed bytes. Rows
// change it by searching for "noon" and "us-ascii", and the decryption rows expect "the meeting is
// at noon.", so a new wording here has to be carried into those places too.
const QByteArray plainPart = "Content-Type: text/plain; charset=us-ascii\n"
                             "Content-Transfer-Encoding: 7bit\n"
                             "\n"
                             "Hello Bob,\n"
                             "the meeting is at noon.\n";

// "inner" occurs four times: in the header, in two delimiters and in the closing delimiter.
// Replacing the word therefore renames the boundary consistently and leaves a multipart that still
// parses into the same two parts.
const QByteArray nestedPart = "Content-Type: multipart/mixed; boundary=\"inner\"\n"
                              "\n"
                              "--inner\n"
                              "Content-Type: text/plain\n"
                              "\n"
                              "first\n"
                              "--inner\n"
                              "Content-Type: text/plain\n"
                              "\n"
                              "second\n"
                              "--inner--\n";

// The block ends without a Content-Type and without the blank line that closes a header, so
// whoever appends to it must supply both. The From address is the one matchesFrom() is tested
// against, and the subject is looked up again in decryptMessage().
const QByteArray outerHead = "From: Alice Example <alice@example.org>\n"
                             "To: Bob <bob@example.org>\n"
                             "Subject: signed\n"
                             "MIME-Version: 1.0\n";

// The line break before a delimiter belongs to the delimiter, not to the part (RFC 2046). That is
// why "\n--" is added although the parts end in a line break: plainPart ends in "noon.\n", the
// message then has "noon.\n\n--b1", and the signed entity keeps its own final line break. The
// boundary must not begin a line inside the part.
QByteArray multipartSigned(const QByteArray &part, const QByteArray &signaturePart, const QByteArray &boundary,
    const QByteArray &protocol)
{
    return outerHead + "Content-Type: multipart/signed; boundary=\"" + boundary + "\"; micalg=sha-256;\n protocol=\""
        + protocol + "\"\n\nThis is a signed message.\n--" + boundary + '\n' + part + "\n--" + boundary + '\n'
        + signaturePart + "\n--" + boundary + "--\n";
}

QByteArray pgpSignaturePart(const QByteArray &armoured)
{
    // The armour is brought to LF like the rest of the message, which is put together with LF
    // throughout.
    return "Content-Type: application/pgp-signature; name=\"signature.asc\"\n\n" + CRLFtoLF(armoured);
}

// The type is inserted as it stands, so it may carry parameters, as the smime-type rows do.
// Besides DER this also carries binary OpenPGP signature packets, which could not stand in a 7bit
// part.
QByteArray base64Part(const QByteArray &type, const QByteArray &der)
{
    return "Content-Type: " + type + "\nContent-Transfer-Encoding: base64\n\n" + der.toBase64() + '\n';
}

std::unique_ptr<Message> parseMessage(const QByteArray &raw)
{
    auto message = std::make_unique<Message>();
    // Messages are parsed with LF line ends. The row received with CRLF is converted here, so
    // verification has to restore the CRLF form that was signed from the tree.
    message->setContent(CRLFtoLF(raw));
    message->parse();
    return message;
}

// The statuses keep the order of the list, for example "good,bad". No signatures give an empty
// string, so an empty expectation in a row means that none may be reported.
QString statusList(const QList<Signature> &signatures)
{
    QStringList names;
    for (const Signature &s : signatures) {
        names.append(Signature::statusName(s.status()));
    }
    return names.join(QLatin1Char(','));
}

} // namespace

// All tests share one GnuPG home, and keys added by one test stay there for the next. Qt Test runs
// initTestCase() first and then the slots in the order they are declared, each data function
// before its test. The data functions run gpg themselves, so they too depend on the finished home,
// and noCrlFetched() depends on its place after the S/MIME tests.
class CryptoTest : public QObject
{
    Q_OBJECT

    GnupgHome *g = nullptr;

    // The data is signed in CRLF form, as MIME signatures require, while the messages are built
    // with LF. A good result therefore also shows that verification converts the line ends back. A
    // home is given just for keys that the shared home must not hold.
    QByteArray pgpSign(const QByteArray &data, const QByteArray &key, bool armour = true,
        const QString &home = QString()) const
    {
        QStringList args {QStringLiteral("-u"), QString::fromLatin1(key), QStringLiteral("--detach-sign")};
        // Binary output is needed where two signatures are joined: packets can simply be put one
        // after the other, whereas two armoured blocks would not make one base64 body.
        if (armour) {
            args.prepend(QStringLiteral("--armor"));
        }
        return g->gpg(args, canonicalLineEnds(data), home).out;
    }

    // With detached set to false the result contains the data as well as the signature, so it
    // stands alone as a signed-data entity and needs no multipart/signed around it.
    QByteArray smimeSign(const QByteArray &data, bool detached = true) const
    {
        return g->gpgsm({QStringLiteral("-u"), QStringLiteral("alice@example.org"),
                            detached ? QStringLiteral("--detach-sign") : QStringLiteral("--sign")},
                     canonicalLineEnds(data))
            .out;
    }

    // Each call builds a new object, so a test can set a size bound or a passphrase callback on
    // its own copy without changing what the other calls get.
    Options options() const
    {
        Options o;
        o.setHomeDirectory(g->home());
        return o;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips all the tests of the class, which could do nothing without gpg.
        if (!GnupgHome::toolsPresent()) {
            QSKIP("gpg is not installed");
        }
        // The pointer is stored before setUp() runs, because a failing QVERIFY2 returns at once
        // and cleanupTestCase() must still find the object to delete.
        g = new GnupgHome;
        QVERIFY2(g->setUp(true), qPrintable(g->error));
    }

    void cleanupTestCase()
    {
        // After a skip in initTestCase() the pointer is still null, and deleting null does
        // nothing.
        delete g;
        g = nullptr;
    }

    // Each row: the message, whether it needs the S/MIME setup, and the
    // statuses verify() must give, in order.
    void verify_data()
    {
        // The values of each row must be streamed in the order of these columns. The last column
        // is compared when the status is exactly "good"; in other rows it just has to be filled
        // in.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("smime");
        QTest::addColumn<QString>("statuses");
        QTest::addColumn<bool>("fromMatches");

        const QByteArray pgp = "application/pgp-signature";
        // One signature over the unchanged part serves all the rows that alter the message around
        // it. What differs between the good and the bad rows is then the message alone.
        const QByteArray sig = pgpSign(plainPart, g->aliceFpr);
        QTest::newRow("pgp good") << multipartSigned(plainPart, pgpSignaturePart(sig), "b1", pgp) << false
                                  << QStringLiteral("good") << true;
        // The replacement has the same length and differs in the case of one letter, so nothing
        // but the signed digest can reveal it.
        QByteArray changedBody = plainPart;
        changedBody.replace("noon", "nooN");
        QTest::newRow("pgp one byte of the body changed")
            << multipartSigned(changedBody, pgpSignaturePart(sig), "b1", pgp) << false << QStringLiteral("bad") << true;
        // The text is pure ASCII and decodes the same under both charsets. The row fails if
        // verification covers just the body and not the header of the part.
        QByteArray changedHead = plainPart;
        changedHead.replace("us-ascii", "utf-8");
        QTest::newRow("pgp a header of the signed part changed")
            << multipartSigned(changedHead, pgpSignaturePart(sig), "b1", pgp) << false << QStringLiteral("bad") << true;
        // The original fields and the body stay byte for byte the same. The row catches a check
        // that rebuilds the header from the fields it knows instead of taking it as it stands.
        QByteArray addedHead = "X-Added: 1\n" + plainPart;
        QTest::newRow("pgp a header added to the signed part")
            << multipartSigned(addedHead, pgpSignaturePart(sig), "b1", pgp) << false << QStringLiteral("bad") << true;
        // The signed bytes include the inner delimiters and both inner headers, so the nested part
        // must be taken whole and not put together from its children.
        const QByteArray nestedSig = pgpSign(nestedPart, g->aliceFpr);
        QTest::newRow("pgp nested multipart good")
            << multipartSigned(nestedPart, pgpSignaturePart(nestedSig), "b1", pgp) << false << QStringLiteral("good")
            << true;
        QByteArray otherBoundary = nestedPart;
        otherBoundary.replace("inner", "innex");
        QTest::newRow("pgp the signed part's boundary changed")
            << multipartSigned(otherBoundary, pgpSignaturePart(nestedSig), "b1", pgp) << false
            << QStringLiteral("bad") << true;
        // The outer boundary lies outside the signed bytes (RFC 3156 section 5).
        QTest::newRow("pgp the outer boundary changed")
            << multipartSigned(plainPart, pgpSignaturePart(sig), "other-boundary", pgp) << false
            << QStringLiteral("good") << true;
        // This is a sound signature by the right key, but over nestedPart. Finding a known signer
        // is not enough; the digest has to fit this part.
        const QByteArray otherSig = pgpSign(nestedPart, g->aliceFpr);
        QTest::newRow("pgp the signature of another message")
            << multipartSigned(plainPart, pgpSignaturePart(otherSig), "b1", pgp) << false << QStringLiteral("bad")
            << true;
        // The signature does fit plainPart, but its key exists in the stranger's home alone. That
        // must be told apart from a bad signature.
        const QByteArray strangerSig = pgpSign(plainPart, g->strangerFpr, true, g->strangerHome());
        QTest::newRow("pgp unknown key") << multipartSigned(plainPart, pgpSignaturePart(strangerSig), "b1", pgp)
                                         << false << QStringLiteral("no public key") << false;
        // Both the expired-key and the revoked-key signature come ready-made from the home and
        // cover this same data. The part must hold exactly that data, or the rows would give "bad"
        // and not the state of the key.
        const QByteArray expiredPart = CRLFtoLF(g->expiredData);
        QTest::newRow("pgp expired key")
            << multipartSigned(expiredPart, pgpSignaturePart(g->oldieSignature), "b1", pgp) << false
            << QStringLiteral("key expired") << false;
        QTest::newRow("pgp revoked key")
            << multipartSigned(expiredPart, pgpSignaturePart(g->revokedSignature), "b1", pgp) << false
            << QStringLiteral("key revoked") << false;
        // Two signature packets in one part: one over these bytes, one over others.
        const QByteArray both = pgpSign(plainPart, g->aliceFpr, false) + pgpSign(nestedPart, g->aliceFpr, false);
        // The joined packets go out as base64 and not as armour. The expected order is that of the
        // packets, and verify() also requires that the one bad signature makes the whole result
        // not good.
        QTest::newRow("pgp two signatures, one bad")
            << multipartSigned(plainPart, base64Part(pgp, both), "b1", pgp) << false << QStringLiteral("good,bad")
            << true;
        // The whole message is converted, header and signature part included, as a mail server
        // would deliver it.
        QTest::newRow("pgp received with CRLF line ends")
            << canonicalLineEnds(multipartSigned(plainPart, pgpSignaturePart(sig), "b1", pgp)) << false
            << QStringLiteral("good") << true;
        // The protocol parameter must name the signature part's type.
        QTest::newRow("pgp protocol says S/MIME")
            << multipartSigned(plainPart, pgpSignaturePart(sig), "b1", "application/pkcs7-signature") << false
            << QStringLiteral("error") << false;

        // Inline OpenPGP: gpg dash-escapes the lines beginning with "-" and
        // the signature covers the text with the escaping undone.
        const QByteArray inlineText = "Hello Bob,\n- a list item\n-----\nFrom the desk of Alice\n-- \nAlice\n";
        const QByteArray clearSigned = CRLFtoLF(
            g->gpg({QStringLiteral("-u"), QString::fromLatin1(g->aliceFpr), QStringLiteral("--clearsign")}, inlineText)
                .out);
        // The sentence before the block is outside the signature. verify() checks that it does not
        // turn up in the signed content.
        const QByteArray inlineMessage =
            outerHead + "Content-Type: text/plain; charset=us-ascii\n\nSome words before.\n" + clearSigned;
        QTest::newRow("inline pgp with dash-escaped lines")
            << inlineMessage << false << QStringLiteral("good") << true;
        QByteArray inlineChanged = inlineMessage;
        // The search text has a doubled dash because the message holds the escaped form: "- a list
        // item" was written as "- - a list item". The escape stays intact and one letter of the
        // signed text changes.
        inlineChanged.replace("- - a list item", "- - a list itex");
        QTest::newRow("inline pgp changed") << inlineChanged << false << QStringLiteral("bad") << true;

        // Without the S/MIME setup the OpenPGP rows above still run. Rows that need gpgsm or
        // openssl belong below this point.
        if (!g->smimeReady) {
            return;
        }
        const QByteArray p7s = "application/pkcs7-signature";
        const QByteArray der = smimeSign(plainPart);
        QTest::newRow("smime good") << multipartSigned(plainPart, base64Part(p7s, der), "b1", p7s) << true
                                    << QStringLiteral("good") << true;
        // The older type name has to appear in the signature part and in the protocol parameter
        // alike, since the two must agree.
        QTest::newRow("smime x-pkcs7-signature good")
            << multipartSigned(plainPart, base64Part("application/x-pkcs7-signature", der), "b1",
                   "application/x-pkcs7-signature")
            << true << QStringLiteral("good") << true;
        QTest::newRow("smime one byte of the body changed")
            << multipartSigned(changedBody, base64Part(p7s, der), "b1", p7s) << true << QStringLiteral("bad") << true;
        QTest::newRow("smime a header of the signed part changed")
            << multipartSigned(changedHead, base64Part(p7s, der), "b1", p7s) << true << QStringLiteral("bad") << true;
        QTest::newRow("smime the signed part's boundary changed")
            << multipartSigned(otherBoundary, base64Part(p7s, smimeSign(nestedPart)), "b1", p7s) << true
            << QStringLiteral("bad") << true;
        QTest::newRow("smime the signature of another message")
            << multipartSigned(plainPart, base64Part(p7s, smimeSign(nestedPart)), "b1", p7s) << true
            << QStringLiteral("bad") << true;
        // Signed with openssl by a self-signed certificate the key box does
        // not know: the message brings it along, and anyone can make one.
        g->write(g->file(QStringLiteral("stranger.part")), canonicalLineEnds(plainPart));
        // The part was written with CRLF line ends and -binary stops openssl from translating it,
        // so the signature covers the same bytes as gpgsm's. File names are relative, so the
        // command must run in the directory where file() places them.
        const QByteArray strangerDer = g->run(QStringLiteral("openssl"),
                                            {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"),
                                                QStringLiteral("-in"), QStringLiteral("stranger.part"),
                                                QStringLiteral("-signer"), QStringLiteral("stranger.pem"),
                                                QStringLiteral("-inkey"), QStringLiteral("stranger.key"),
                                                QStringLiteral("-outform"), QStringLiteral("DER")})
                                           .out;
        // An empty output would build a row whose signature cannot be read, and that could end in
        // "error" for the wrong reason. The check stops the data function before such a row
        // exists.
        QVERIFY(!strangerDer.isEmpty());
        // openssl signs with a certificate that has expired; gpgsm would not.
        const QByteArray expiredDer = g->run(QStringLiteral("openssl"),
                                           {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"),
                                               QStringLiteral("-in"), QStringLiteral("stranger.part"),
                                               QStringLiteral("-signer"), QStringLiteral("old.pem"),
                                               QStringLiteral("-inkey"), QStringLiteral("old.key"),
                                               QStringLiteral("-outform"), QStringLiteral("DER")})
                                          .out;
        QVERIFY(!expiredDer.isEmpty());
        QTest::newRow("smime expired certificate")
            << multipartSigned(plainPart, base64Part(p7s, expiredDer), "b1", p7s) << true
            << QStringLiteral("key expired") << false;
        QTest::newRow("smime unknown certificate")
            << multipartSigned(plainPart, base64Part(p7s, strangerDer), "b1", p7s) << true << QStringLiteral("error")
            << false;
        // The signed text travels inside the CMS object, so the message has no separate readable
        // part and the text has to come from the verification result.
        const QByteArray opaque = smimeSign(plainPart, false);
        const QByteArray opaqueType = "application/pkcs7-mime; smime-type=signed-data; name=\"smime.p7m\"";
        QTest::newRow("smime signed-data good") << outerHead + base64Part(opaqueType, opaque) << true
                                                << QStringLiteral("good") << true;
        QByteArray opaqueChanged = opaque;
        // The content lies unencrypted in the DER, so its text can be found there. Writing 'm'
        // makes "moon" of "noon" with the same length, which keeps the DER lengths valid and
        // leaves a wrong digest as the sole difference. The check also stops a missing match, -1,
        // from being used as an index.
        const qsizetype at = opaqueChanged.indexOf("noon");
        QVERIFY(at > 0);
        opaqueChanged[at] = 'm';
        QTest::newRow("smime signed-data changed") << outerHead + base64Part(opaqueType, opaqueChanged) << true
                                                   << QStringLiteral("bad") << true;
    }

    void verify()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, smime);
        QFETCH(QString, statuses);
        QFETCH(bool, fromMatches);
        // S/MIME rows are left out in verify_data() when the tools are missing, so nothing has to
        // be decided by this column here.
        Q_UNUSED(smime);

        std::unique_ptr<Message> m = parseMessage(message);
        const QList<Signature> all = verifyAll(m.get(), options());
        QCOMPARE(statusList(all), statuses);
        // This is true for exactly one signature with that status. "good,bad" does not equal
        // "good", so for that row the overall result is expected not to be good.
        const bool good = statuses == QLatin1String("good");
        for (const Signature &s : all) {
            // In each row the signature belongs to the top-level entity, and an empty index stands
            // for that one, for the opaque and inline forms too.
            QCOMPARE(s.part(), ContentIndex());
        }
        if (good) {
            // The list has exactly one element here, because the comparison above has already
            // matched its statuses with "good".
            const Signature s = all.first();
            QVERIFY(!s.fingerprint().isEmpty());
            QVERIFY2(s.emails().contains(QStringLiteral("alice@example.org")), qPrintable(s.emails().join(QLatin1Char(' ')) + QLatin1Char('|') + s.userIds().join(QLatin1Char('|'))));
            QCOMPARE(s.matchesFrom(), fromMatches);
            QVERIFY(s.emails().contains(QStringLiteral("alice@example.org")));
            QVERIFY(!s.userIds().isEmpty());
            QVERIFY(s.creationTime().isValid());
            QVERIFY(!s.hashAlgorithm().isEmpty());
            if (s.protocol() == Protocol::OpenPGP) {
                // The fingerprint is that of Alice's OpenPGP key. Her S/MIME certificate has
                // another, so the comparison is limited to this protocol.
                QCOMPARE(s.fingerprint(), g->aliceFpr);
                // The key is the home's own.
                QVERIFY(s.validity() == KeyValidity::Full || s.validity() == KeyValidity::Ultimate);
            }
        }
        // The signed entity of opaque and inline forms is reachable.
        VerificationResult result = Crypto::verify(m.get(), options());
        // An application type at the top means signed-data and a text type means inline OpenPGP.
        // The multipart/signed rows are passed over, since their signed part already stands in the
        // message tree.
        if (good && (m->contentType()->isMediatype("application") || m->contentType()->isMediatype("text"))) {
            QVERIFY(result.signedContent());
            const QString text = result.signedContent()->textContent()->decodedText();
            QVERIFY2(text.contains(QLatin1String("Hello Bob,")), qPrintable(text));
            if (m->contentType()->isMediatype("text")) {
                // The signed content must have the dash-escaping undone: the message holds "- - a
                // list item", the reader gets "- a list item".
                QVERIFY2(text.contains(QLatin1String("\n- a list item\n-----\nFrom the desk")), qPrintable(text));
                QVERIFY(!text.contains(QLatin1String("Some words before")));
            }
        }
        // The summary is checked for each row, so an expired, revoked or unknown key must make it
        // not good just as a changed body does.
        QCOMPARE(result.isGood(), good);
    }

    // An OpenPGP key imported without being certified: the signature is
    // good (the key is in the key ring) and its validity says unknown, as
    // gpg --verify reports it.
    void importedKeyWithoutTrust()
    {
        const QString uid = QStringLiteral("Imported <imported@example.net>");
        // The key is made in the stranger's home so that its secret half stays there. The exit
        // codes are checked because a key that was not made or not imported would show up later as
        // "no public key", far from the cause.
        QVERIFY(g->gpg({QStringLiteral("--quick-gen-key"), uid, QStringLiteral("future-default"), QStringLiteral("default"),
                           QStringLiteral("never")},
                     QByteArray(), g->strangerHome())
                    .exitCode
            == 0);
        const QByteArray key = g->gpg({QStringLiteral("--export"), QStringLiteral("imported@example.net")}, QByteArray(),
                                   g->strangerHome())
                                   .out;
        QVERIFY(g->gpg({QStringLiteral("--import")}, key).exitCode == 0);
        const QByteArray sig = g->gpg({QStringLiteral("--armor"), QStringLiteral("-u"), QStringLiteral("imported@example.net"),
                                          QStringLiteral("--detach-sign")},
                                   canonicalLineEnds(plainPart), g->strangerHome())
                                   .out;
        std::unique_ptr<Message> m =
            parseMessage(multipartSigned(plainPart, pgpSignaturePart(sig), "b1", "application/pgp-signature"));
        const QList<Signature> all = verifyAll(m.get(), options());
        QCOMPARE(statusList(all), QStringLiteral("good"));
        QCOMPARE(all.first().validity(), KeyValidity::Unknown);
        QCOMPARE(all.first().emails(), QStringList {QStringLiteral("imported@example.net")});
        QVERIFY(!all.first().matchesFrom());
    }

    // The signed bytes are the tree's: a change made after parsing is never
    // taken for signed.
    void changeAfterParsing()
    {
        const QByteArray sig = pgpSign(plainPart, g->aliceFpr);
        std::unique_ptr<Message> m =
            parseMessage(multipartSigned(plainPart, pgpSignaturePart(sig), "b1", "application/pgp-signature"));
        // The result before the change is checked first, so that the later "bad" can come from
        // nothing but the change.
        QVERIFY(Crypto::verify(m.get(), options()).isGood());
        Content *first = m->contents().at(0);
        // The change is made to the signed part in the tree and the message is not parsed again.
        // Verification must use the bytes the tree has now, not those kept from the first parse.
        first->fromUnicodeString(QStringLiteral("Hello Bob,\nthe meeting is at one.\n"));
        first->assemble();
        const VerificationResult result = Crypto::verify(m.get(), options());
        QCOMPARE(statusList(result.signatures()), QStringLiteral("bad"));
        // A part that is not signed at all.
        QCOMPARE(Crypto::verify(first, options()).error(), ErrorCode::NotApplicable);
    }

    void decrypt_data()
    {
        // An empty text means that the text is not compared, whereas empty statuses mean that no
        // signature may be reported. The error code travels as an int, so the rows and decrypt()
        // both cast it.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("statuses");

        const qint64 unbounded = Options::DefaultMaxDecryptedSize;
        // The recipient has to be among the extra arguments. The plain text is encrypted with CRLF
        // line ends, and the armour comes back with LF to fit the message.
        auto gpgEncrypt = [this](const QByteArray &plain, const QStringList &extra) {
            QStringList args {QStringLiteral("--armor"), QStringLiteral("--encrypt")};
            args += extra;
            return CRLFtoLF(g->gpg(args, canonicalLineEnds(plain)).out);
        };
        // This is the layout of RFC 3156: a control part with the version first, then the
        // encrypted data as an octet stream.
        auto pgpMime = [](const QByteArray &armoured) {
            return outerHead
                + "Content-Type: multipart/encrypted; boundary=\"e1\"; protocol=\"application/pgp-encrypted\"\n\n"
                  "--e1\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n\n"
                  "--e1\nContent-Type: application/octet-stream; name=\"encrypted.asc\"\n\n"
                + armoured + "\n--e1--\n";
        };
        const QStringList toAlice {QStringLiteral("-r"), QString::fromLatin1(g->aliceFpr)};
        QTest::newRow("pgp/mime") << pgpMime(gpgEncrypt(plainPart, toAlice)) << unbounded
                                  << int(ErrorCode::NoError) << QStringLiteral("the meeting is at noon.")
                                  << QString();
        // Here the signature lies inside the OpenPGP message and not in a MIME part, so it can be
        // learned just from the decryption itself.
        QTest::newRow("pgp signed and encrypted in one")
            << pgpMime(gpgEncrypt(plainPart, toAlice + QStringList {QStringLiteral("--sign"), QStringLiteral("-u"),
                                                 QString::fromLatin1(g->aliceFpr)}))
            << unbounded << int(ErrorCode::NoError) << QStringLiteral("the meeting is at noon.")
            << QStringLiteral("good");
        // The decrypted entity is itself a multipart/signed and has to be verified in a second
        // step. It has no From field, yet decrypt() requires matchesFrom(), so the sender must
        // come from the message around it.
        const QByteArray signedEntity = "Content-Type: multipart/signed; boundary=\"s1\"; micalg=pgp-sha256;\n"
                                        " protocol=\"application/pgp-signature\"\n\n--s1\n"
            + plainPart + "\n--s1\n" + pgpSignaturePart(pgpSign(plainPart, g->aliceFpr)) + "\n--s1--\n";
        QTest::newRow("pgp signed then encrypted") << pgpMime(gpgEncrypt(signedEntity, toAlice)) << unbounded
                                                   << int(ErrorCode::NoError)
                                                   << QStringLiteral("the meeting is at noon.")
                                                   << QStringLiteral("good");
        QTest::newRow("pgp encrypted to another key only")
            << pgpMime(gpgEncrypt(plainPart, {QStringLiteral("-r"), QString::fromLatin1(g->carolFpr)})) << unbounded
            << int(ErrorCode::NoSecretKey) << QString() << QString();
        // Eight MiB of one letter compress to a few KiB.
        const QByteArray bomb = "Content-Type: text/plain\n\n" + QByteArray(8 * 1024 * 1024, 'A');
        // The plain text is over 8388608 bytes and the bound is 1048576, while the encrypted
        // message is far below either. The bound must therefore be held against the output as it
        // grows, not against the size of the input.
        QTest::newRow("pgp decompression bomb")
            << pgpMime(gpgEncrypt(bomb, toAlice + QStringList {QStringLiteral("--compress-level"), QStringLiteral("9")}))
            << qint64(1024 * 1024) << int(ErrorCode::TooLarge) << QString() << QString();
        // The plain text is bare text and not a MIME entity, although its first line has a colon
        // like a header field. The two-byte UTF-8 letters show that the charset is applied after
        // decryption.
        QTest::newRow("inline pgp message")
            << outerHead + "Content-Type: text/plain; charset=utf-8\n\n"
                + gpgEncrypt("Inline secret: \xc3\xa9t\xc3\xa9\n", toAlice)
            << unbounded << int(ErrorCode::NoError) << QString::fromUtf8("Inline secret: \xc3\xa9t\xc3\xa9")
            << QString();

        if (!g->smimeReady) {
            return;
        }
        // The recipient is picked by mail address, and the result is a whole message whose single
        // body is the enveloped data.
        auto smimeEncrypt = [this](const QByteArray &plain, const QString &to) {
            const QByteArray der =
                g->gpgsm({QStringLiteral("-r"), to, QStringLiteral("--encrypt")}, canonicalLineEnds(plain)).out;
            return outerHead
                + base64Part("application/pkcs7-mime; smime-type=enveloped-data; name=\"smime.p7m\"", der);
        };
        QTest::newRow("smime enveloped-data")
            << smimeEncrypt(plainPart, QStringLiteral("alice@example.org")) << unbounded << int(ErrorCode::NoError)
            << QStringLiteral("the meeting is at noon.") << QString();
        // Encrypting needs just the certificate, so the message can be made in this home even
        // though nothing there can open it.
        QTest::newRow("smime to another certificate only")
            << smimeEncrypt(plainPart, QStringLiteral("dave@example.org")) << unbounded
            << int(ErrorCode::NoSecretKey) << QString() << QString();
        const QByteArray smimeSigned = "Content-Type: application/pkcs7-mime; smime-type=signed-data\n"
                                       "Content-Transfer-Encoding: base64\n\n"
            + smimeSign(plainPart, false).toBase64() + '\n';
        // The text column is left empty because the decrypted entity is another CMS object. The
        // row is about the signature found inside it.
        QTest::newRow("smime signed then encrypted")
            << smimeEncrypt(smimeSigned, QStringLiteral("alice@example.org")) << unbounded << int(ErrorCode::NoError)
            << QString() << QStringLiteral("good");
    }

    void decrypt()
    {
        QFETCH(QByteArray, message);
        QFETCH(qint64, bound);
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(QString, statuses);

        std::unique_ptr<Message> m = parseMessage(message);
        QVERIFY(isDecryptable(m.get()));
        Options o = options();
        o.setMaxDecryptedSize(bound);
        DecryptionResult result = Crypto::decrypt(m.get(), o);
        QCOMPARE(int(result.error()), error);
        QCOMPARE(statusList(result.signatures()), statuses);
        // The recipients must be known even when none of them has a secret key here, so that a
        // user can be told whom the message was meant for.
        QVERIFY(!result.recipients().isEmpty());
        QCOMPARE(result.sessionKeyFound(), error != int(ErrorCode::NoSecretKey));
        if (error != int(ErrorCode::NoError)) {
            // No partial content may be handed out: the first MiB of the oversized message must
            // not reach the caller either.
            QVERIFY(!result.content());
            return;
        }
        QVERIFY(result.content());
        if (!text.isEmpty()) {
            Content *textPart = result.content()->textContent();
            QVERIFY(textPart);
            QVERIFY2(textPart->decodedText().contains(text), qPrintable(textPart->decodedText()));
        }
        for (const Signature &s : result.signatures()) {
            QVERIFY(s.matchesFrom());
        }
    }

    // decryptMessage() puts the decrypted entity where the encrypted one was:
    // in place of the top-level entity (the outer fields kept), or of a part
    // (the other parts kept, in order).
    void decryptMessage_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::newRow("top level") << false;
        QTest::newRow("a part of multipart/mixed") << true;
    }

    void decryptMessage()
    {
        QFETCH(bool, nested);
        const QByteArray armoured = CRLFtoLF(g->gpg({QStringLiteral("--armor"), QStringLiteral("--encrypt"),
                                                       QStringLiteral("-r"), QString::fromLatin1(g->aliceFpr)},
                                                canonicalLineEnds(plainPart))
                                                .out);
        const QByteArray encrypted =
            "Content-Type: multipart/encrypted; boundary=\"e1\"; protocol=\"application/pgp-encrypted\"\n\n"
            "--e1\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n\n"
            "--e1\nContent-Type: application/octet-stream\n\n"
            + armoured + "\n--e1--\n";
        // The encrypted entity begins with its own Content-Type, so it can follow the outer fields
        // directly or stand behind a delimiter. In the nested case it is the second of three
        // parts, which lets the test see a wrong position or a lost neighbour.
        const QByteArray raw = nested ? outerHead
                + "Content-Type: multipart/mixed; boundary=\"m1\"\n\n--m1\nContent-Type: text/plain\n\nbefore\n--m1\n"
                + encrypted + "\n--m1\nContent-Type: text/plain\n\nafter\n--m1--\n"
                                      : outerHead + encrypted;
        std::unique_ptr<Message> m = parseMessage(raw);
        DecryptionResult result;
        std::unique_ptr<Message> out = Crypto::decryptMessage(m.get(), options(), &result);
        QVERIFY2(out, qPrintable(result.errorText()));
        // The decrypted entity has no Subject or From, so these must have been kept from the outer
        // message in both cases.
        QCOMPARE(out->subject()->asUnicodeString(), QStringLiteral("signed"));
        QCOMPARE(out->from()->addresses().value(0), QByteArray("alice@example.org"));
        if (nested) {
            const QList<Content *> parts = out->contents();
            QCOMPARE(parts.size(), 3);
            QCOMPARE(parts.at(0)->decodedText(), QStringLiteral("before"));
            QCOMPARE(parts.at(1)->decodedText(), QStringLiteral("Hello Bob,\nthe meeting is at noon."));
            QCOMPARE(parts.at(2)->decodedText(), QStringLiteral("after"));
        } else {
            // The multipart/encrypted type must give way to the type of the decrypted entity, or
            // the plain text would be read as a multipart.
            QVERIFY(out->contentType()->isMimeType("text/plain"));
            QCOMPARE(out->decodedText(), QStringLiteral("Hello Bob,\nthe meeting is at noon."));
        }
        QVERIFY(!isEncrypted(out.get()));
    }

    // Every S/MIME operation above ran with gpgsm as a user configures it:
    // CRL checks on and a CRL named in the certificate. None may have
    // fetched it. (After the others: it sees what they did.)
    void noCrlFetched()
    {
        // With no S/MIME operation done, a count of zero would prove nothing.
        if (!g->smimeReady) {
            QSKIP("gpgsm or openssl is not installed");
        }
        // One more, to be sure the trap is reached if anything fetches.
        const QByteArray der = smimeSign(plainPart);
        std::unique_ptr<Message> m = parseMessage(
            multipartSigned(plainPart, base64Part("application/pkcs7-signature", der), "b1", "application/pkcs7-signature"));
        // The good status shows that gpgsm really did the work, so the count of zero below does
        // not come from a call that failed early.
        QCOMPARE(statusList(verifyAll(m.get(), options())), QStringLiteral("good"));
        // The trap counts for the whole life of the home, so this also covers the S/MIME rows of
        // verify() and decrypt() when they ran before.
        QCOMPARE(g->crlTrap.connections(), 0);
    }

    // Without a callback no passphrase is asked for; with one, it is asked
    // and used.
    void passphrase()
    {
        const QString uid = QStringLiteral("Locked <locked@example.org>");
        QVERIFY(g->gpg({QStringLiteral("--passphrase"), QStringLiteral("sesame"), QStringLiteral("--quick-gen-key"), uid,
                           QStringLiteral("future-default"), QStringLiteral("default"), QStringLiteral("never")})
                    .exitCode
            == 0);
        // The agent must not answer from its cache.
        g->run(QStringLiteral("gpgconf"), {QStringLiteral("--reload"), QStringLiteral("gpg-agent")});
        auto m = std::make_unique<Message>();
        m->setContent(outerHead + "Content-Type: text/plain\n\nlocked away\n");
        m->parse();
        ErrorCode code = ErrorCode::NoError;
        // The key is locked and no callback is set, so signing has to give up with Cancelled and
        // not wait for input.
        QVERIFY(!Crypto::sign(m.get(), Protocol::OpenPGP, {QStringLiteral("locked@example.org")}, options(), &code));
        QCOMPARE(code, ErrorCode::Cancelled);
        // A failed attempt must leave the message as it was and not half turned into a
        // multipart/signed. The same object is signed again below.
        QVERIFY(m->contentType()->isMimeType("text/plain"));
        Options o = options();
        int asked = 0;
        // The counter is captured by reference, so it must live as long as the options that hold
        // the callback are in use.
        o.setPassphraseCallback([&asked](const QString &, bool) {
            ++asked;
            return QByteArray("sesame");
        });
        QVERIFY(Crypto::sign(m.get(), Protocol::OpenPGP, {QStringLiteral("locked@example.org")}, o, &code));
        // One signature with the right passphrase asks exactly once; a higher count would mean
        // that the answer was not accepted or was asked for again.
        QCOMPARE(asked, 1);
        // The signed message is written out and parsed afresh, so the signature is checked on the
        // form that would be sent and not on the tree that sign() left behind. Verifying uses
        // options without the callback, as it needs no secret key.
        std::unique_ptr<Message> again = parseMessage(m->encodedContent(true));
        QVERIFY(Crypto::verify(again.get(), options()).isGood());
    }
};

QUORVEL_TEST(CryptoTest)
#include "tst_crypto.moc"
