// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of a node's shortcuts to its Content-* fields
// and of the body facts that rest on them.

#include "testregistry.h"

#include "codecs/varnel_p.h"
#include "content/content_p.h"

#include <quorvel/content.h>
#include <quorvel/headerparsing.h>
#include <quorvel/utils.h>

#include <QTest>

using namespace Quorvel;

// The accessors take a flag that decides whether a lacking field is created. Several tests
// therefore compare the header list before and after a call, and the last one also reads the
// node's private state through privateOf().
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
    void contentTypeViewMakesNoField();
};

void TestMimeAccessors::typedAccessorsCreateOnlyOnRequest()
{
    Content c;
    c.setContent("Subject: x\n\nbody\n");
    c.parse();
    // Parsing gives a node without a Content-Type a default one, so it has to be removed before
    // contentType(false) can return null.
    c.removeHeader("Content-Type");
    const auto before = c.headers();
    QVERIFY(!c.contentType(false));
    QVERIFY(!c.contentDisposition(false));
    QVERIFY(!c.contentDescription(false));
    QVERIFY(!c.contentLocation(false));
    QVERIFY(!c.contentTransferEncoding(false));
    // None of the five lookups may have left a field behind.
    QCOMPARE(c.headers(), before);

    Headers::ContentType *ct = c.contentType(true);
    QVERIFY(ct);
    // A field made on request has no value yet; the caller has to set one.
    QVERIFY(ct->isEmpty());
    QCOMPARE(c.headers().size(), before.size() + 1);
    // New fields go to the end of the list, and later calls return the same object whether or not
    // creation is asked for.
    QCOMPARE(c.headers().last(), ct);
    QCOMPARE(c.contentType(true), ct);
    QCOMPARE(c.contentType(false), ct);

    QCOMPARE(c.contentDisposition(true)->type(), "Content-Disposition");
    QCOMPARE(c.contentDescription(true)->type(), "Content-Description");
    QCOMPARE(c.contentLocation(true)->type(), "Content-Location");
    // Four fields more than at the start: the Content-Type from above and the three created in the
    // lines before.
    QCOMPARE(c.headers().size(), before.size() + 4);
}

void TestMimeAccessors::newTransferEncodingIsSevenBitDecoded()
{
    Content c;
    Headers::ContentTransferEncoding *cte = c.contentTransferEncoding(true);
    // The field reports usable defaults, 7bit and decoded, while still counting as empty. It is
    // therefore not written, and asking for it with true does not change the head.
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
    // The message/ prefix alone is not enough: a partial message is a fragment, and an external
    // body only refers to content kept elsewhere, so neither can be parsed as a message here.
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
    // The loop moves the view forward field by field and ends when no further one is returned. The
    // view does not own its bytes, so head must stay alive and unchanged, and release() gives the
    // field up to the node.
    while (auto h = HeaderParsing::parseNextHeader(view)) {
        c.appendHeader(h.release());
    }
    const qsizetype count = c.headers().size();
    QCOMPARE(c.bodyIsMessage(), expected);
    // Asking about the type must not create a field, which matters most in the row without a
    // Content-Type.
    QCOMPARE(c.headers().size(), count);
    // Mixed-case types set by hand count too.
    if (c.contentType(false)) {
        // setMimeType() bypasses the parser, so this shows that the check itself ignores case. The
        // row without the field is skipped, as there is nothing to set.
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
    // The inner message is also the node's one child, the same object and not a copy.
    QCOMPARE(c.contents().first(), c.bodyAsMessage().get());

    c.contentType(false)->setMimeType("application/octet-stream");
    // The type is looked at on each call, so changing it hides the message at once. The parsed
    // child stays in contents() all the same.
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
    // Without a transfer encoding the size is simply the length of the body.
    QCOMPARE(c.size(), 1000);

    c.contentTransferEncoding(true)->setEncoding(Headers::EncBase64);
    const auto *codec = Varnel::Codec::codecForName("base64");
    QVERIFY(codec);
    // For base64 the size is the codec's upper bound and not an exact length. 1000 bytes need 1336
    // characters even before line ends, so the plain body length would be too small.
    QCOMPARE(c.size(), int(codec->encodedSizeBound(1000, Varnel::LineEndLF)));
    // Held decoded or not makes no difference.
    c.contentTransferEncoding(true)->setDecoded(false);
    QCOMPARE(c.size(), int(codec->encodedSizeBound(1000, Varnel::LineEndLF)));

    c.contentTransferEncoding(true)->setEncoding(Headers::EncQuotedPrintable);
    // Quoted-printable gets no such estimate: the body length is returned, without room for
    // escapes.
    QCOMPARE(c.size(), 1000);
}

// Reading the type of each part, and what rests on it, leaves a parsed part
// without a Content-Type as parse() made it: no field and no list record
// for each of a million parts.
void TestMimeAccessors::contentTypeViewMakesNoField()
{
    // The first part and the child of the nested alternative start with an empty line, so they
    // have no head. The image part does have a type and serves for comparison.
    const QByteArray input = "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nplain\n"
                             "--b\nContent-Type: multipart/alternative; boundary=c\n\n--c\n\nalt\n--c--\n\n"
                             "--b\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBO\n--b--\n";
    Message m;
    m.setContent(input);
    m.parse();
    const QList<Content *> parts = m.contents();
    QCOMPARE(parts.size(), 3);
    Content *plain = parts.at(0);
    // value() gives null when there is no child, where at() would stop the program, so the check
    // below can report it.
    Content *alternativeChild = parts.at(1)->contents().value(0);
    QVERIFY(alternativeChild);

    const struct {
        Content *node;
        Headers::contentCategory category;
    } untyped[] = { { plain, Headers::CatMixedChild }, { alternativeChild, Headers::CatAlternativeChild } };
    for (const auto &entry : untyped) {
        const Headers::ContentType *view = entry.node->contentTypeView();
        QVERIFY(view);
        // A part without the field is seen as text/plain in us-ascii, while its category comes
        // from the multipart around it: mixed for one part, alternative for the other.
        QCOMPARE(view->mimeType(), QByteArray("text/plain"));
        QCOMPARE(view->charset(), QByteArray("us-ascii"));
        QCOMPARE(view->category(), entry.category);
        QVERIFY(!entry.node->bodyIsMessage());
        QVERIFY(!isAttachment(entry.node));
        QCOMPARE(entry.node->size(), int(entry.node->body().size()));
    }
    QCOMPARE(m.textContent(), plain);
    QCOMPARE(m.mainBodyPart("text/plain"), plain);
    QCOMPARE(plain->decodedTextView(), QStringLiteral("plain"));
    // Writing must not add the assumed type either, so the parts come out without a head, just as
    // they came in.
    QCOMPARE(m.encodedContent(false), input);
    for (Content *node : { plain, alternativeChild }) {
        // Checked after the reads and the writing above: the default type is still pending and no
        // lists were set up. A call to contentType() before this point would break the check.
        QVERIFY(privateOf(node)->plainTypePending);
        QVERIFY(!privateOf(node)->lists);
    }

    // A typed part gives its own field; one made by contentType() is given
    // from then on, changes and all.
    QCOMPARE(parts.at(2)->contentTypeView(), parts.at(2)->contentType(false));
    // Even with false a field is returned here, because parsing left a default type pending and
    // this call turns it into a real field. Code that merely reads the type should use
    // contentTypeView().
    Headers::ContentType *made = plain->contentType(false);
    QVERIFY(made);
    made->setMimeType("text/html");
    QCOMPARE(plain->contentTypeView(), made);
    QCOMPARE(plain->contentTypeView()->mimeType(), QByteArray("text/html"));
    // Changing the field of one part must not affect what another untyped part reports.
    QCOMPARE(alternativeChild->contentTypeView()->mimeType(), QByteArray("text/plain"));

    // A node never parsed and without the field has none to give.
    Content bare;
    bare.setBody("x\n");
    // The default type comes from parsing, so here the view is null and callers have to allow for
    // that.
    QVERIFY(!bare.contentTypeView());
    QVERIFY(bare.headers().isEmpty());
}

QUORVEL_TEST(TestMimeAccessors)
#include "tst_mimeaccessors.moc"
