// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of editing a tree: adding, removing, taking
// and replacing nodes, and the conversions between single and multipart
// nodes that come with it.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include <quorvel/content.h>
#include <quorvel/utils.h>

#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// Checks the shape, ownership and headers of a Content tree after each kind of edit. A test builds
// its tree either from raw text with parsedMessage() or by hand from textPart() nodes, edits it,
// and compares the child lists by pointer, so that the identity of the nodes is tested along with
// their order. Where the written form matters, the tree goes through assemble() and
// encodedContent(), and some tests parse that output again. A node that a parent has taken in is
// left to that parent; a test deletes only what was detached or never accepted.
Content *textPart(const QByteArray &text)
{
    auto *node = new Content;
    node->contentType(true)->setMimeType("text/plain");
    node->setBody(text);
    return node;
}

// The charset and the quoted-printable encoding are there to be traced: after a conversion they
// must turn up on the child that receives the body, not on the container.
const QByteArray plainMessage = "Subject: hello\n"
                                "Content-Type: text/plain; charset=utf-8\n"
                                "Content-Transfer-Encoding: quoted-printable\n"
                                "\n"
                                "body text\n";

// Two levels: a mixed message whose first part is a multipart/alternative.
const QByteArray nestedMessage = "Subject: nested\n"
                                 "Content-Type: multipart/mixed; boundary=\"outer\"\n"
                                 "\n"
                                 "--outer\n"
                                 "Content-Type: multipart/alternative; boundary=\"inner\"\n"
                                 "\n"
                                 "--inner\n"
                                 "Content-Type: text/plain\n"
                                 "\n"
                                 "plain\n"
                                 "--inner\n"
                                 "Content-Type: text/html\n"
                                 "\n"
                                 "<p>html</p>\n"
                                 "--inner--\n"
                                 "--outer\n"
                                 "Content-Type: message/rfc822\n"
                                 "\n"
                                 "Subject: inside\n"
                                 "Content-Type: text/plain\n"
                                 "\n"
                                 "encapsulated\n"
                                 "--outer--\n";

} // namespace

// The class has no data members, so each slot builds its own tree and none relies on another
// having run. A slot ending in _data supplies the rows for the slot of the same name without that
// ending.
class TestTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addContentConverts_data();
    void addContentConverts();
    void addContentToMultipart();
    void addedPartKeepsOrChangesBoundary_data();
    void addedPartKeepsOrChangesBoundary();
    void addContentMovesEncapsulatedMessage();
    void appendAndPrependDoNotConvert();
    void removeContentBackToSinglePart();
    void removeContentKeepsNode();
    void removeContentOfNestedChild();
    void removeContentLastChild();
    void takeContent();
    void replaceContent();
    void replaceContentWithItself();
    void setParent();
    void setParentMovesBetweenParents();
    void topLevelAndIndex();
    void contentByIndex_data();
    void contentByIndex();
    void attachments();
    void attachmentsOfRelatedOrUntyped_data();
    void attachmentsOfRelatedOrUntyped();
    void deepTreeWalks();
};

void TestTree::addContentConverts_data()
{
    // The column name and type must match the QFETCH in the test, since Qt looks the value up by
    // name at run time.
    QTest::addColumn<bool>("atFront");
    QTest::newRow("at end") << false;
    QTest::newRow("at front") << true;
}

// A single-part message has no child to put the new part beside, so its own body must first become
// one. One call therefore yields two parts: {former, added} at the end, {added, former} at the
// front.
void TestTree::addContentConverts()
{
    QFETCH(bool, atFront);
    auto message = parsedMessage(plainMessage);
    Content *added = textPart("added");
    message->addContent(added, atFront);

    // With false the accessor gives null for a missing header instead of creating it, so the check
    // cannot bring about what it looks for.
    const Headers::ContentType *type = message->contentType(false);
    QVERIFY(type);
    QCOMPARE(type->mimeType(), QByteArray("multipart/mixed"));
    // The rest of the boundary is generated, so only its fixed prefix can be compared.
    QVERIFY(type->boundary().startsWith("nextPart"));
    QCOMPARE(type->category(), Headers::CatContainer);
    // The container now has its own 7bit encoding; the quoted-printable one describes the old body
    // and must have moved down with it.
    QCOMPARE(message->contentTransferEncoding(false)->encoding(), Headers::Enc7Bit);
    QVERIFY(message->contentTransferEncoding(false)->isDecoded());
    QCOMPARE(message->subject(false)->asUnicodeString(), QStringLiteral("hello"));
    // Subject belongs to the message and stays. The two content fields exist on both levels now,
    // with different values. The parentheses around the list keep the preprocessor from splitting
    // the macro argument at the commas.
    QCOMPARE(fieldNames(message.get()), (QList<QByteArray> { "Subject", "Content-Type", "Content-Transfer-Encoding" }));
    QVERIFY(message->body().isEmpty());

    const QList<Content *> parts = message->contents();
    QCOMPARE(parts.size(), 2);
    // For atFront the added part is at 0 and the former body at 1; otherwise it is the other way
    // round.
    Content *former = parts.at(atFront ? 1 : 0);
    QCOMPARE(parts.at(atFront ? 0 : 1), added);
    QCOMPARE(added->parent(), message.get());
    QCOMPARE(former->parent(), message.get());
    QCOMPARE(fieldNames(former), (QList<QByteArray> { "Content-Type", "Content-Transfer-Encoding" }));
    QCOMPARE(former->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(former->contentType(false)->charset(), QByteArray("utf-8"));
    QCOMPARE(former->contentType(false)->category(), Headers::CatMixedChild);
    QCOMPARE(former->contentTransferEncoding(false)->encoding(), Headers::EncQuotedPrintable);
    QCOMPARE(former->body(), QByteArray("body text\n"));

    // The converted tree is written as a multipart body and reads back.
    message->assemble();
    // Reading the output back shows that the generated boundary really separates the parts. Only
    // the start of each text is compared, so a line end after it makes no difference.
    auto reread = parsedMessage(message->encodedContent());
    QCOMPARE(reread->contents().size(), 2);
    QVERIFY(reread->contents().at(atFront ? 1 : 0)->decodedContent().startsWith("body text"));
    QVERIFY(reread->contents().at(atFront ? 0 : 1)->decodedContent().startsWith("added"));
}

void TestTree::addContentToMultipart()
{
    Content node;
    node.contentType(true)->setMimeType("multipart/mixed");
    // A boundary known beforehand shows whether addContent() leaves an existing one alone.
    node.contentType(true)->setBoundary("fixed");
    Content *child = textPart("x");
    node.addContent(child);
    QCOMPARE(node.contents(), QList<Content *> { child });
    QCOMPARE(node.contentType(false)->boundary(), QByteArray("fixed"));
    // The conversion in addContentConverts() leaves a Content-Transfer-Encoding on the container,
    // so its absence here shows that a node that is already multipart is not converted.
    QVERIFY(!node.contentTransferEncoding(false));

    Content *front = textPart("y");
    node.addContent(front, true);
    QCOMPARE(node.contents(), (QList<Content *> { front, child }));
}

// The body of a message/rfc822 node is a child node, not text. Converting such a node must put a
// new holder in between: node, then parts.at(0), then inner.
void TestTree::addContentMovesEncapsulatedMessage()
{
    auto node = parsedMessage("Content-Type: message/rfc822\n\nSubject: inner\n\ntext\n");
    QCOMPARE(node->contents().size(), 1);
    Content *inner = node->contents().first();
    node->addContent(textPart("added"));

    const QList<Content *> parts = node->contents();
    QCOMPARE(parts.size(), 2);
    QVERIFY(parts.at(0)->bodyIsMessage());
    // The same inner pointer must reappear one level down: the encapsulated message is moved, not
    // parsed anew or copied, so pointers that callers keep to it stay usable.
    QCOMPARE(parts.at(0)->contents(), QList<Content *> { inner });
    QCOMPARE(inner->parent(), parts.at(0));
    QCOMPARE(inner->topLevel(), node.get());
    // Had the node kept its link to the message as well, the message would hang in the tree at two
    // places.
    QVERIFY(!node->bodyAsMessage());
    QVERIFY(parts.at(0)->encodedContent().contains("Subject: inner"));
}

// Unlike addContent(), these two only edit the child list. The node keeps its text/plain type and
// its body next to the children, so a caller who wants a proper multipart must set the type
// itself.
void TestTree::appendAndPrependDoNotConvert()
{
    auto message = parsedMessage(plainMessage);
    Content *last = textPart("last");
    Content *first = textPart("first");
    message->appendContent(last);
    message->prependContent(first);
    QCOMPARE(message->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(message->body(), QByteArray("body text\n"));
    QCOMPARE(message->contents(), (QList<Content *> { first, last }));
    QCOMPARE(first->parent(), message.get());
    QCOMPARE(last->parent(), message.get());
}

// When one of two parts goes, a container for a single part is pointless, so the remaining part is
// folded into the message: its content headers and body replace those of the multipart.
void TestTree::removeContentBackToSinglePart()
{
    auto message = parsedMessage("Subject: s\n"
                                 "Content-Type: multipart/mixed; boundary=b\n"
                                 "\n"
                                 "preamble\n"
                                 "--b\n"
                                 "Content-Type: text/plain\n"
                                 "\n"
                                 "one\n"
                                 "--b\n"
                                 "Content-Type: image/png\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "\n"
                                 "iVBO\n"
                                 "--b--\n"
                                 "epilogue\n");
    QCOMPARE(message->contents().size(), 2);
    // Taken before the edit, because the message must still have its own preamble and epilogue
    // after the image has been folded in.
    const QByteArray preamble = message->preamble();
    const QByteArray epilogue = message->epilogue();
    // The second argument true has the removed node deleted too, so the pointer to the first part
    // must not be used after this.
    message->removeContent(message->contents().first(), true);

    QVERIFY(message->contents().isEmpty());
    QCOMPARE(message->contentType(false)->mimeType(), QByteArray("image/png"));
    QCOMPARE(message->contentTransferEncoding(false)->encoding(), Headers::EncBase64);
    // There is no final newline: in MIME the line end before a delimiter line belongs to the
    // delimiter, not to the part.
    QCOMPARE(message->body(), QByteArray("iVBO"));
    // Content-Type now has the value of the image part, Content-Transfer-Encoding came up with it,
    // and Subject was left in place.
    QCOMPARE(fieldNames(message.get()), (QList<QByteArray> { "Subject", "Content-Type", "Content-Transfer-Encoding" }));
    QCOMPARE(message->preamble(), preamble);
    QCOMPARE(message->epilogue(), epilogue);
}

// With false the node is only detached. It keeps its own subtree, here the encapsulated message,
// and the caller becomes its owner.
void TestTree::removeContentKeepsNode()
{
    auto message = parsedMessage(nestedMessage);
    Content *second = message->contents().at(1);
    message->removeContent(second, false);
    QCOMPARE(second->parent(), nullptr);
    QVERIFY(second->bodyIsMessage());
    QCOMPARE(second->contents().size(), 1);
    // With no parent left, nothing else would free the node.
    delete second;
}

void TestTree::removeContentOfNestedChild()
{
    // The child that is left is itself a container: its parts, preamble and
    // epilogue come up with its headers.
    auto message = parsedMessage("Content-Type: multipart/mixed; boundary=outer\n"
                                 "\n"
                                 "outer preamble\n"
                                 "--outer\n"
                                 "Content-Type: multipart/alternative; boundary=inner\n"
                                 "\n"
                                 "inner preamble\n"
                                 "--inner\n"
                                 "Content-Type: text/plain\n"
                                 "\n"
                                 "plain\n"
                                 "--inner\n"
                                 "Content-Type: text/html\n"
                                 "\n"
                                 "html\n"
                                 "--inner--\n"
                                 "inner epilogue\n"
                                 "--outer\n"
                                 "Content-Type: image/png\n"
                                 "\n"
                                 "png\n"
                                 "--outer--\n");
    Content *alternative = message->contents().at(0);
    // Everything needed from the alternative is copied out first: the removal dissolves it into
    // the message, and the pointer to it is not used afterwards.
    const QList<Content *> grandChildren = alternative->contents();
    const QByteArray innerPreamble = alternative->preamble();
    const QByteArray innerEpilogue = alternative->epilogue();
    QCOMPARE(grandChildren.size(), 2);
    QVERIFY(innerPreamble.contains("inner preamble"));

    // Removing the image leaves the alternative as the only part, which triggers the folding.
    message->removeContent(message->contents().at(1), true);
    QCOMPARE(message->contentType(false)->mimeType(), QByteArray("multipart/alternative"));
    QCOMPARE(message->contentType(false)->boundary(), QByteArray("inner"));
    // The grandchildren move up as the same nodes and in the same order; the loop below checks
    // that their parent links follow, since a link to the dissolved node would dangle.
    QCOMPARE(message->contents(), grandChildren);
    for (Content *part : grandChildren) {
        QCOMPARE(part->parent(), message.get());
    }
    // Here the preamble and epilogue are replaced, while in removeContentBackToSinglePart() they
    // stay: there the remaining part is a leaf and has none of its own to bring.
    QCOMPARE(message->preamble(), innerPreamble);
    QCOMPARE(message->epilogue(), innerEpilogue);
    QCOMPARE(message->mainBodyPart("text/html"), grandChildren.at(1));

    message->assemble();
    const QByteArray written = message->encodedContent();
    // The written delimiters must use the boundary that came up with the headers, "inner".
    QVERIFY(written.contains("plain\n--inner\n"));
    QVERIFY(written.contains("html\n--inner--\n"));
}

// Folding needs a remaining part. When the last child goes there is none, so the node stays an
// empty multipart/mixed.
void TestTree::removeContentLastChild()
{
    Content node;
    node.contentType(true)->setMimeType("multipart/mixed");
    Content *only = textPart("only");
    node.appendContent(only);
    node.removeContent(only, true);
    QVERIFY(node.contents().isEmpty());
    QCOMPARE(node.contentType(false)->mimeType(), QByteArray("multipart/mixed"));

    // It lives on the stack, so the call below must not delete it even though its second argument
    // is true.
    Content stranger;
    node.removeContent(&stranger, true); // not a child: nothing happens
    QCOMPARE(node.contentType(false)->mimeType(), QByteArray("multipart/mixed"));
}

void TestTree::takeContent()
{
    Content node;
    Content *a = textPart("a");
    Content *b = textPart("b");
    node.appendContent(a);
    node.appendContent(b);
    node.appendContent(a); // added twice on purpose
    // Whatever the double append did to the list, one take must leave no entry for the node. It is
    // deleted at the end of the test, and an entry left behind would point to freed memory when
    // the parent is destroyed.
    QCOMPARE(node.takeContent(a), a);
    QCOMPARE(node.contents(), QList<Content *> { b });
    QCOMPARE(a->parent(), nullptr);
    // The node is no longer a child, so a second take gives null, just as asking for a null
    // pointer does.
    QCOMPARE(node.takeContent(a), nullptr);
    QCOMPARE(node.takeContent(nullptr), nullptr);
    delete a;
}

void TestTree::replaceContent()
{
    Content node;
    Content *a = textPart("a");
    Content *b = textPart("b");
    Content *c = textPart("c");
    node.appendContent(a);
    node.appendContent(b);
    node.appendContent(c);
    Content *d = textPart("d");
    node.replaceContent(a, d);
    // The replacement goes to the end and does not take over the old position: replacing a in {a,
    // b, c} by d gives {b, c, d}.
    QCOMPARE(node.contents(), (QList<Content *> { b, c, d }));
    QCOMPARE(d->parent(), &node);

    Content outsider;
    Content *e = textPart("e");
    node.replaceContent(&outsider, e); // not a child: nothing happens
    QCOMPARE(node.contents(), (QList<Content *> { b, c, d }));
    // The refused replacement was never adopted, so it still belongs to the test.
    delete e;
}

void TestTree::replaceContentWithItself()
{
    Content node;
    Content *a = textPart("a");
    node.appendContent(a);
    // Replacing means dropping the old node and adding the new one. With the same node on both
    // sides it must survive; reading its body afterwards would touch freed memory otherwise.
    node.replaceContent(a, a);
    QCOMPARE(node.contents(), QList<Content *> { a });
    QCOMPARE(a->body(), QByteArray("a"));
}

// What setParent() does to the child list depends on the parent: one without children gets no
// entry and only the child's link is set, while one that has children gets the node appended.
void TestTree::setParent()
{
    Content empty;
    auto child = std::make_unique<Content>();
    child->setParent(&empty);
    QCOMPARE(child->parent(), &empty);
    QVERIFY(empty.contents().isEmpty());
    // The link is cleared again while the unique_ptr still owns the child, as the empty parent
    // never listed it.
    child->setParent(nullptr);

    Content full;
    full.appendContent(textPart("existing"));
    // Ownership is released only now, because this parent has a child already and so will list the
    // node and take it over.
    Content *node = child.release();
    node->setParent(&full);
    QCOMPARE(node->parent(), &full);
    QCOMPARE(full.contents().size(), 2);
    QCOMPARE(full.contents().last(), node);
    node->setParent(&full); // already listed: not added twice
    QCOMPARE(full.contents().size(), 2);
}

void TestTree::setParentMovesBetweenParents()
{
    Content first;
    Content second;
    Content *a = textPart("a");
    Content *b = textPart("b");
    first.appendContent(a);
    // The target needs a child beforehand, or setParent() would set the link without listing the
    // node, as setParent() above shows.
    second.appendContent(b);
    a->setParent(&second);
    QVERIFY(first.contents().isEmpty());
    QCOMPARE(second.contents(), (QList<Content *> { b, a }));

    // An encapsulated message stays with the node that holds it: it must not
    // get a second owner.
    auto node = parsedMessage("Content-Type: message/rfc822\n\nSubject: x\n\ny\n");
    Content *inner = node->contents().first();
    // Only the parent link changes: the list of the new parent stays at two entries, and the
    // message is still held by its rfc822 node.
    inner->setParent(&second);
    QCOMPARE(second.contents().size(), 2);
    QCOMPARE(inner->parent(), &second);
}

void TestTree::topLevelAndIndex()
{
    auto message = parsedMessage(nestedMessage);
    QVERIFY(message->isTopLevel());
    QCOMPARE(message->topLevel(), message.get());
    // The root has no position in a parent, so its index is invalid; content() in turn takes an
    // invalid index to mean the node itself.
    QVERIFY(!message->index().isValid());

    Content *alternative = message->contents().at(0);
    Content *html = alternative->contents().at(1);
    QVERIFY(!html->isTopLevel());
    QCOMPARE(html->parent(), alternative);
    QCOMPARE(html->topLevel(), message.get());
    // An index holds one position per level, counted from 1: html is the second child of the first
    // part, hence "1.2".
    QCOMPARE(html->index().toString(), QStringLiteral("1.2"));
    QCOMPARE(message->content(html->index()), html);

    // An encapsulated message counts as the first child of its holder, so it gets "2.1", and its
    // top level is the outermost message rather than itself.
    Content *encapsulated = message->contents().at(1)->contents().first();
    QCOMPARE(encapsulated->topLevel(), message.get());
    QCOMPARE(encapsulated->index().toString(), QStringLiteral("2.1"));

    Content stranger;
    QVERIFY(!message->indexForContent(&stranger).isValid());
    // The index is relative to the node that is asked: the same part is "2" seen from the
    // alternative and "1.2" seen from the message.
    QCOMPARE(alternative->indexForContent(html).toString(), QStringLiteral("2"));
}

void TestTree::contentByIndex_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected"); // index of the node found; "top", or "null"

    QTest::newRow("invalid gives the node") << QString() << QStringLiteral("top");
    QTest::newRow("first part") << QStringLiteral("1") << QStringLiteral("1");
    QTest::newRow("nested part") << QStringLiteral("1.2") << QStringLiteral("1.2");
    QTest::newRow("encapsulated message") << QStringLiteral("2.1") << QStringLiteral("2.1");
    // Positions start at 1, so 0 must be refused and not end up as list position -1.
    QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("null");
    QTest::newRow("past the count") << QStringLiteral("3") << QStringLiteral("null");
    // "1.1" is the text/plain leaf, which has no children to descend into.
    QTest::newRow("past the depth") << QStringLiteral("1.1.1") << QStringLiteral("null");
    // This is 2^32 - 1, the top of the unsigned 32-bit range; a conversion to a signed position
    // must not make it pass as a small or negative one.
    QTest::newRow("largest number") << QStringLiteral("4294967295") << QStringLiteral("null");
}

// Rows are made before any message exists, so they name the expected node by its index text;
// comparing that with index() also checks that both directions agree.
void TestTree::contentByIndex()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    auto message = parsedMessage(nestedMessage);
    Content *found = message->content(ContentIndex(address));
    if (expected == QLatin1String("null")) {
        QCOMPARE(found, nullptr);
    } else if (expected == QLatin1String("top")) {
        QCOMPARE(found, message.get());
    } else {
        // A failed QVERIFY leaves the slot, which keeps the next line from dereferencing null.
        QVERIFY(found);
        QCOMPARE(found->index().toString(), expected);
    }
}

void TestTree::attachments()
{
    auto message = parsedMessage("Content-Type: multipart/mixed; boundary=b\n"
                                 "\n"
                                 "--b\n"
                                 "Content-Type: text/plain\n"
                                 "\n"
                                 "main text\n"
                                 "--b\n"
                                 "Content-Type: multipart/alternative; boundary=a\n"
                                 "\n"
                                 "--a\n"
                                 "Content-Type: text/plain\n"
                                 "\n"
                                 "alt\n"
                                 "--a\n"
                                 "Content-Type: text/html\n"
                                 "\n"
                                 "<p>alt</p>\n"
                                 "--a--\n"
                                 "--b\n"
                                 "Content-Type: application/pdf\n"
                                 "Content-Disposition: attachment; filename=\"a.pdf\"\n"
                                 "\n"
                                 "pdf\n"
                                 "--b\n"
                                 "Content-Type: image/png\n"
                                 "Content-Disposition: inline; filename=\"b.png\"\n"
                                 "\n"
                                 "png\n"
                                 "--b--\n");
    const QList<Content *> parts = message->contents();
    QCOMPARE(parts.size(), 4);
    // The main text and the alternative with its two versions of the text are left out. Both named
    // files count, the one marked inline as well as the one marked attachment.
    QCOMPARE(message->attachments(), (QList<Content *> { parts.at(2), parts.at(3) }));
}

void TestTree::attachmentsOfRelatedOrUntyped_data()
{
    QTest::addColumn<QByteArray>("raw");
    // The same kind of inline, named image counts under multipart/mixed in attachments(), but
    // under multipart/related it belongs to the HTML and is not listed.
    QTest::newRow("multipart/related") << QByteArray("Content-Type: multipart/related; boundary=b\n"
                                                     "\n"
                                                     "--b\n"
                                                     "Content-Type: text/html\n"
                                                     "\n"
                                                     "<img>\n"
                                                     "--b\n"
                                                     "Content-Type: image/png\n"
                                                     "Content-Disposition: inline; filename=\"i.png\"\n"
                                                     "\n"
                                                     "png\n"
                                                     "--b--\n");
    // A node without children does not list itself, even though its type carries a file name.
    QTest::newRow("single part") << QByteArray("Content-Type: application/pdf; name=x.pdf\n\npdf\n");
}

void TestTree::attachmentsOfRelatedOrUntyped()
{
    QFETCH(QByteArray, raw);
    auto message = parsedMessage(raw);
    QVERIFY(message->attachments().isEmpty());

    Message untyped; // never parsed: no Content-Type header at all
    untyped.appendContent(textPart("x"));
    QVERIFY(untyped.attachments().isEmpty());
    // Asking for attachments is a query and must not leave a Content-Type header behind on a node
    // that had none.
    QVERIFY(!untyped.contentType(false));
}

void TestTree::deepTreeWalks()
{
    // A chain built by hand, far deeper than any parsed message may be; every
    // walk must run without recursing along it.
    // The main text stands first, so finding it does not walk the chain.
    const int depth = 100000;
    Message top;
    top.contentType(true)->setMimeType("multipart/mixed");
    top.appendContent(textPart("main text"));
    Content *node = new Content;
    top.appendContent(node);
    // Each round turns the current leaf into a multipart and hangs a new leaf below it, so at the
    // end node is 100000 levels below the second child of top.
    for (int i = 0; i < depth; ++i) {
        node->contentType(true)->setMimeType("multipart/mixed");
        auto *child = new Content;
        node->appendContent(child);
        node = child;
    }
    node->contentType(true)->setMimeType("application/pdf");
    node->contentDisposition(true)->setFilename(QStringLiteral("deep.pdf"));

    QCOMPARE(node->topLevel(), &top);
    const ContentIndex index = node->index();
    // The index is "2" followed by 100000 times ".1": 1 + 2 * 100000 = 200001 characters.
    QCOMPARE(index.toString().size(), 2 * depth + 1);
    QVERIFY(index.toString().startsWith(QStringLiteral("2.1.1.")));
    QCOMPARE(top.content(index), node);
    QCOMPARE(top.attachments(), QList<Content *> { node });
    QVERIFY(hasAttachment(&top));
    // Nothing in the tree is an invitation, so this search cannot stop early and has to go down
    // the whole chain.
    QVERIFY(!hasInvitation(&top));

    // Take the chain apart from the bottom so that destruction does not
    // recurse along it either.
    while (node != &top) {
        // The parent must be read first, because the removal deletes the node. Each deleted node
        // is a leaf by then, so its destructor has no chain to follow.
        Content *up = node->parent();
        up->removeContent(node, true);
        node = up;
    }
}

void TestTree::addedPartKeepsOrChangesBoundary_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keeps");
    // The space after the dashes makes "-- b" differ from the delimiter "--b", so the boundary may
    // stay.
    QTest::newRow("plain text") << QByteArray("no delimiter here\n-- b\n") << true;
    QTest::newRow("a delimiter line of the boundary") << QByteArray("quoted:\n--b\nContent-Type: x/y\n") << false;
    // The first line of a body also stands at a line start, so a delimiter there counts although
    // no newline precedes it inside the body.
    QTest::newRow("a closing delimiter at the start") << QByteArray("--b--\n") << false;
}

// A part added to a multipart that was read gets its boundary when nothing
// in it could be taken for a delimiter line of it; else a fresh one, and the
// message reads back with every part.
void TestTree::addedPartKeepsOrChangesBoundary()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, keeps);
    const QByteArray raw = "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b\n\ntwo\n--b--\n";
    Message message;
    message.setContent(raw);
    message.parse();
    auto *part = new Content;
    part->contentType()->setMimeType("text/plain");
    part->setBody(body);
    message.appendContent(part);
    message.assemble();
    const QByteArray written = message.encodedContent(false);
    QCOMPARE(message.contentType()->boundary() == "b", keeps);
    if (keeps) {
        // The last 6 bytes of raw are the closing "--b--\n". Everything before them must be
        // written unchanged, with the new part following where the closing delimiter stood.
        QVERIFY(written.startsWith(raw.left(raw.size() - 6)));
    }
    Message again;
    again.setContent(written);
    again.parse();
    QCOMPARE(again.contents().size(), 3);
    // The final newline is compared too. As the line end before a delimiter belongs to the
    // delimiter, the writer has to add one of its own after the body.
    QCOMPARE(again.contents().at(2)->body(), body);
}

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QUORVEL_TEST(TestTree)
#include "tst_tree.moc"
