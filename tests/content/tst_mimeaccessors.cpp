// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of a node's shortcuts to its Content-* fields
// and of the body facts that rest on them.

#include "testregistry.h"

#include "codecs/varnel_p.h"

#include <quorvel/content.h>
#include <quorvel/headerparsing.h>

#include <QTest>

using namespace Quorvel;

class TestMimeAccessors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedAccessorsCreateOnlyOnRequest();
    void newTransferEncodingIsSevenBitDecoded();
    void bodyIsMessage_data();
    void bodyIsMessage();
    void bodyAsMessageFollowsContentType();
    void sizeOfBase64IsEncodedBound();
};

void TestMimeAccessors::typedAccessorsCreateOnlyOnRequest()
{
    Content c;
    c.setContent("Subject: x\n\nbody\n");
    c.parse();
    c.removeHeader("Content-Type");
    const auto before = c.headers();
    QVERIFY(!c.contentType(false));
    QVERIFY(!c.contentDisposition(false));
    QVERIFY(!c.contentDescription(false));
    QVERIFY(!c.contentLocation(false));
    QVERIFY(!c.contentTransferEncoding(false));
    QCOMPARE(c.headers(), before);

    Headers::ContentType *ct = c.contentType(true);
    QVERIFY(ct);
    QVERIFY(ct->isEmpty());
    QCOMPARE(c.headers().size(), before.size() + 1);
    QCOMPARE(c.headers().last(), ct);
    QCOMPARE(c.contentType(true), ct);
    QCOMPARE(c.contentType(false), ct);

    QCOMPARE(c.contentDisposition(true)->type(), "Content-Disposition");
    QCOMPARE(c.contentDescription(true)->type(), "Content-Description");
    QCOMPARE(c.contentLocation(true)->type(), "Content-Location");
    QCOMPARE(c.headers().size(), before.size() + 4);
}

void TestMimeAccessors::newTransferEncodingIsSevenBitDecoded()
{
    Content c;
    Headers::ContentTransferEncoding *cte = c.contentTransferEncoding(true);
    QCOMPARE(cte->encoding(), Headers::Enc7Bit);
    QVERIFY(cte->isDecoded());
    QVERIFY(cte->isEmpty());
    QVERIFY(c.assembleHeaders().isEmpty());
}

void TestMimeAccessors::bodyIsMessage_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("expected");
    QTest::newRow("lower case") << QByteArray("Content-Type: message/rfc822\n") << true;
    QTest::newRow("mixed case") << QByteArray("Content-Type: Message/RFC822\n") << true;
    QTest::newRow("message/global") << QByteArray("Content-Type: message/global\n") << true;
    QTest::newRow("message/news") << QByteArray("Content-Type: Message/News\n") << true;
    QTest::newRow("message/partial") << QByteArray("Content-Type: message/partial; number=1; total=2\n") << false;
    QTest::newRow("message/external-body")
        << QByteArray("Content-Type: message/external-body; access-type=local-file; name=x\n") << false;
    QTest::newRow("no content type") << QByteArray("Subject: x\n") << false;
}

void TestMimeAccessors::bodyIsMessage()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, expected);
    Content c;
    c.setHead(head);
    // Build the header list without parse(), which would add a Content-Type.
    QByteArrayView view(head);
    while (auto h = HeaderParsing::parseNextHeader(view)) {
        c.appendHeader(h.release());
    }
    const qsizetype count = c.headers().size();
    QCOMPARE(c.bodyIsMessage(), expected);
    QCOMPARE(c.headers().size(), count);
    // Mixed-case types set by hand count too.
    if (c.contentType(false)) {
        c.contentType(false)->setMimeType(expected ? "MESSAGE/Rfc822" : "message/partial");
        QCOMPARE(c.bodyIsMessage(), expected);
    }
}

void TestMimeAccessors::bodyAsMessageFollowsContentType()
{
    Content c;
    c.setContent("Content-Type: message/rfc822\n\nSubject: inner\n\nhello\n");
    c.parse();
    QVERIFY(c.bodyAsMessage());
    QCOMPARE(c.contents().size(), 1);
    QCOMPARE(c.contents().first(), c.bodyAsMessage().get());

    c.contentType(false)->setMimeType("application/octet-stream");
    QVERIFY(!c.bodyAsMessage());
    QCOMPARE(c.contents().size(), 1);

    Content plain;
    QVERIFY(!plain.bodyAsMessage());
}

void TestMimeAccessors::sizeOfBase64IsEncodedBound()
{
    const QByteArray body(1000, 'a');
    Content c;
    c.setBody(body);
    QCOMPARE(c.size(), 1000);

    c.contentTransferEncoding(true)->setEncoding(Headers::EncBase64);
    const auto *codec = Varnel::Codec::codecForName("base64");
    QVERIFY(codec);
    QCOMPARE(c.size(), int(codec->encodedSizeBound(1000, Varnel::LineEndLF)));
    // Held decoded or not makes no difference.
    c.contentTransferEncoding(true)->setDecoded(false);
    QCOMPARE(c.size(), int(codec->encodedSizeBound(1000, Varnel::LineEndLF)));

    c.contentTransferEncoding(true)->setEncoding(Headers::EncQuotedPrintable);
    QCOMPARE(c.size(), 1000);
}

QUORVEL_TEST(TestMimeAccessors)
#include "tst_mimeaccessors.moc"
