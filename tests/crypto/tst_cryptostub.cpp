// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the replay of the cryptography fuzz target (a stub in
// place of GpgME) over the test fixtures and over hostile structures around
// signatures and cipher texts, so that the ordinary and the sanitizer runs
// check its properties without GnuPG.

#include "testregistry.h"

#include "../../fuzz/target_crypto.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace
{

// Builds a multipart/signed message with LF line ends. The line end put before the second
// delimiter belongs to that delimiter, so a part that ends in "\n" keeps its own one among the
// signed bytes: "hello\n" is signed as "hello\r\n".
QByteArray signedBy(const QByteArray &part, const QByteArray &signature, const QByteArray &boundary = "b")
{
    return "From: a@example.org\nContent-Type: multipart/signed; boundary=\"" + boundary
        + "\"; protocol=\"application/pgp-signature\"\n\n--" + boundary + '\n' + part + "\n--" + boundary
        + "\nContent-Type: application/pgp-signature\n\n" + signature + "\n--" + boundary + "--\n";
}

} // namespace

// Both tests run without a GnuPG home. replay() feeds raw bytes to the fuzz target and expects an
// empty list of problems, whatever the bytes mean; stubSeesEveryByte() calls the verification with
// the stub itself and checks its answer.
class CryptoStubTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replay_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QByteArray part = "Content-Type: text/plain\n\nhello\n";
        // Has the form of a stub digest, but is taken over another digest and not over a part
        // built here.
        const QByteArray good = QuorvelFuzz::StubBackend::digest(QuorvelFuzz::StubBackend::digest("x") + "");
        // For the stub a signature is the digest of the signed bytes. The part is written with LF
        // but the digest is taken over CRLF, the form in which it is signed.
        QTest::newRow("good by the stub") << signedBy(part, QuorvelFuzz::StubBackend::digest("Content-Type: text/plain\r\n\r\nhello\r\n"));
        QTest::newRow("one part") << QByteArray("Content-Type: multipart/signed; boundary=b\n\n--b\n\nx\n--b--\n");
        QTest::newRow("three parts") << QByteArray("Content-Type: multipart/signed; boundary=b; protocol=\"application/pgp-signature\"\n\n"
                                                   "--b\n\nx\n--b\nContent-Type: application/pgp-signature\n\n" + good
                                                   + "\n--b\nContent-Type: application/pgp-signature\n\nz\n--b--\n");
        QTest::newRow("empty signature") << signedBy(part, QByteArray());
        // The part starts with the blank line, so its head is empty and the body follows at once.
        QTest::newRow("part without head") << signedBy("\nbare body\n", "0");
        QTest::newRow("8-bit and From lines")
            << QByteArray("From: a@example.org\nContent-Type: text/plain; charset=utf-8\n\nFrom me \xc3\xa9  \n\tend\r\n");
        QTest::newRow("no head at all") << QByteArray("\n\nbody only");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("inline markers")
            << QByteArray("Content-Type: text/plain\n\n-----BEGIN PGP SIGNED MESSAGE-----\n-----BEGIN PGP MESSAGE-----\n");
        QTest::newRow("encrypted entity inside encrypted")
            << QByteArray("Content-Type: multipart/encrypted; boundary=e\n\n--e\nContent-Type: application/pgp-encrypted\n\n"
                          "Version: 1\n--e\nContent-Type: application/octet-stream\n\n"
                          "Content-Type: multipart/signed; boundary=b\n\n--b\n\nx\n--b\nContent-Type: application/pgp-signature\n\n0\n--b--\n"
                          "--e--\n");
        QTest::newRow("pkcs7 kinds")
            << QByteArray("Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: application/pkcs7-mime; smime-type=signed-data\n\n"
                          "Content-Type: text/plain\n\ninner\n--m\nContent-Type: application/x-pkcs7-mime\n\nabc\n--m--\n");
        // Signed parts nested far deeper than the parser goes.
        QByteArray deep = "Content-Type: text/plain\n\ncore\n";
        // The text is wrapped 150 times from the inside out, so d0 is the innermost boundary and
        // d149 the outermost. Each level needs a boundary of its own, or an inner closing
        // delimiter would end an outer part.
        for (int i = 0; i < 150; ++i) {
            const QByteArray b = "d" + QByteArray::number(i);
            deep = "Content-Type: multipart/signed; boundary=" + b + "; protocol=\"application/pgp-signature\"\n\n--" + b
                + '\n' + deep + "\n--" + b + "\nContent-Type: application/pgp-signature\n\n0\n--" + b + "--\n";
        }
        QTest::newRow("deep nesting") << deep;
        // The inputs the fuzz target found faults with.
        QDirIterator kept(QStringLiteral(QUORVEL_TEST_DATA "/../../fuzz/corpus-crypto"), QDir::Files);
        while (kept.hasNext()) {
            const QString path = kept.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QTest::newRow(qPrintable(QStringLiteral("kept ") + kept.fileName())) << file.readAll();
            }
        }
        // Every message fixture of the tests.
        QDirIterator it(QStringLiteral(QUORVEL_TEST_DATA), {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        // At most 400 fixtures, each below 256 KiB, become rows; a file that is too large or
        // cannot be opened does not count towards the 400.
        while (it.hasNext() && count < 400) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.size() < 256 * 1024) {
                // The sizeof counts the closing NUL, which makes up for the slash after the
                // folder: for "/d" it is 3, and "/d/a.eml" gives the row name "a.eml".
                QTest::newRow(qPrintable(path.mid(qsizetype(sizeof(QUORVEL_TEST_DATA))))) << file.readAll();
                ++count;
            }
        }
    }

    void replay()
    {
        QFETCH(QByteArray, input);
        const QuorvelFuzz::Problems problems =
            QuorvelFuzz::runCryptoInput(reinterpret_cast<const std::uint8_t *>(input.constData()), std::size_t(input.size()));
        // The problems are gathered into one text, so that a failing row shows them together.
        QStringList texts;
        for (const QuorvelFuzz::Problem &p : problems) {
            texts.append(QLatin1String(p.check) + QStringLiteral(": ") + p.text);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(texts.join(QLatin1Char('\n'))));
    }

    // The stub's good answer reaches the caller only for the exact bytes.
    void stubSeesEveryByte()
    {
        const QByteArray part = "Content-Type: text/plain\n\nhello\n";
        // The signature belongs to the first variant alone. The second differs in a letter of the
        // body, the third in the case of a letter in a header name; both must fail, so the head
        // has to reach the backend as written, not rebuilt.
        const QByteArray sig = QuorvelFuzz::StubBackend::digest("Content-Type: text/plain\r\n\r\nhello\r\n");
        QuorvelFuzz::StubBackend backend;
        for (const QByteArray &variant : {part, QByteArray("Content-Type: text/plain\n\nhellp\n"), QByteArray("Content-type: text/plain\n\nhello\n")}) {
            auto m = std::make_unique<Quorvel::Message>();
            m->setContent(signedBy(variant, sig));
            m->parse();
            QCOMPARE(Quorvel::Crypto::verifyWith(backend, m.get(), {}).isGood(), variant == part);
        }
    }
};

QUORVEL_TEST(CryptoStubTest)
#include "tst_cryptostub.moc"
