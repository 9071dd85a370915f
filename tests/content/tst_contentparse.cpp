// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of Content::parse: the tree it builds from
// multipart and message bodies, child categories and the depth bound.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include <quorvel/content.h>

#include <QFile>
#include <quorvel/diagnostics.h>

#include <QTest>
#include <QThread>

using namespace Quorvel;

namespace
{

// Feeds raw mail through parsing and checks the tree that comes out: types, bodies, parents,
// categories and depth. Input is written inline, read from fixtures or, for deep trees, built by
// nestedMessage in one of these three shapes; depthOfFirstLeaf then walks down the result. Many
// tests end by comparing encodedContent(false) with the bytes read, which shows that splitting
// lost and added nothing. Splitting stops at Content::MaxNestingDepth, where a node keeps its body
// whole. Some test bodies stand after the registration line near the middle.
enum class Nesting { Multipart, Message, Alternating };

// A message nested levels deep: each level a multipart/mixed with one part,
// or a message/rfc822, around the next; a text leaf at the bottom. Every
// multipart level has its own boundary, none a prefix of another.
QByteArray nestedMessage(int levels, Nesting kind)
{
    QList<QByteArray> opens;
    QList<QByteArray> closes;
    opens.reserve(levels);
    closes.reserve(levels);
    for (int i = 0; i < levels; ++i) {
        // Alternating begins with a multipart at level 0, so even levels are multiparts and odd
        // ones messages.
        const bool multipart = kind == Nesting::Multipart || (kind == Nesting::Alternating && i % 2 == 0);
        if (multipart) {
            // The closing "x" keeps one boundary from being the start of another: without it, "b1"
            // would begin "b10".
            const QByteArray boundary = "b" + QByteArray::number(i) + "x";
            opens.append("Content-Type: multipart/mixed; boundary=" + boundary + "\n\n--" + boundary + "\n");
            closes.append("\n--" + boundary + "--\n");
        } else {
            opens.append("Content-Type: message/rfc822\n\n");
            closes.append(QByteArray());
        }
    }
    QByteArray raw;
    for (const QByteArray &open : std::as_const(opens)) {
        raw += open;
    }
    raw += "Content-Type: text/plain\n\nleaf\n";
    // Closing delimiters go from the innermost level outwards: two multipart levels end with b1x,
    // then b0x. The line feed that begins each one belongs to the delimiter, so the leaf's body
    // stays "leaf\n".
    for (qsizetype i = closes.size() - 1; i >= 0; --i) {
        raw += closes.at(i);
    }
    return raw;
}

// Follows the first node of contents() down; gives the depth of the last.
int depthOfFirstLeaf(Content *top, Content **leaf)
{
    int depth = 0;
    Content *node = top;
    // A loop rather than recursion, so the depth of the tree costs no stack. A node without
    // children has depth 0.
    while (!node->contents().isEmpty()) {
        node = node->contents().first();
        ++depth;
    }
    *leaf = node;
    return depth;
}

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(QUORVEL_TEST_DATA "/content/") + QLatin1String(name));
    // A file that cannot be opened gives an empty array, which is why callers first check that the
    // result is not empty.
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

} // namespace

class TestContentParse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingContentTypeBecomesPlainText();
    void digestPartIsMessage();
    void multipartWithoutBoundary();
    void multipartWithoutParts();
    void childCategories_data();
    void childCategories();
    void mixedInsideAlternative();
    void encapsulatedMessage();
    void globalMessage();
    void encapsulatedMessageWithoutHead_data();
    void encapsulatedMessageWithoutHead();
    void emptyEncapsulatedMessage();
    void otherTypesStayRaw();
    void frozenTree();
    void reparseWithoutNewBytes();
    void preambleAndEpilogue();
    void uuencodedTextBody();
    void manyParts();
    void parsedAgain();
    void largeTextBody();
    void nestingAtTheLimit_data();
    void nestingAtTheLimit();
    void deepNesting_data();
    void deepNesting();
    void deepNestingOnSmallStack();
    void innerBoundaryExtendsOuter();
    void headRunsIntoBody();
    void innerMultipartReusingOuterBoundary_data();
    void innerMultipartReusingOuterBoundary();
    void byteOrderMarkBeforeHead();
    void noEmptyLineAdded_data();
    void noEmptyLineAdded();
    void encodedEncapsulatedMessage_data();
    void encodedEncapsulatedMessage();
    void encodedEncapsulatedMessageAtTheLimit();
    void linesExtendingEveryOpenBoundary();
    void headOnly();
};

// A head-only parse finds the fields of the top head, reads each when asked,
// and leaves the body unread and unsplit, written back as it came.
void TestContentParse::headOnly()
{
    const QByteArray raw = "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\nX-A: 1\nContent-Type: multipart/mixed; boundary=b\n\n"
                           "--b\nContent-Type: text/plain\n\none\n--b--\n";
    Message message;
    message.setContent(raw);
    ParseOptions options;
    options.setHeadOnly(true);
    message.parse(options);
    QCOMPARE(message.subject(false)->asUnicodeString(), QStringLiteral("Grüße"));
    QVERIFY(message.contentType(false)->isMultipart());
    QVERIFY(message.contents().isEmpty());
    QCOMPARE(message.encodedContent(false), raw);
    message.assemble();
    QCOMPARE(message.encodedContent(false), raw);

    Message plain;
    plain.setContent("X-A: 1\n\nbody\n");
    plain.parse(options);
    QVERIFY(plain.contentTypeView()->isPlainText());
    QCOMPARE(plain.body(), QByteArray("body\n"));
}

void TestContentParse::missingContentTypeBecomesPlainText()
{
    auto c = parsed("Subject: x\nX-Foo: y\n\nhello\n");
    QCOMPARE(fieldNames(c.get()), (QList<QByteArray> { "Subject", "X-Foo", "Content-Type" }));
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(c->contentType(false)->charset(), QByteArray("us-ascii"));
    QCOMPARE(c->body(), QByteArray("hello\n"));
    QVERIFY(c->contents().isEmpty());
    // Read as text/plain, never written as such: the message did not say it.
    c->assemble();
    QCOMPARE(c->head(), QByteArray("Subject: x\nX-Foo: y\n"));
    c->contentType(false)->setCharset("utf-8");
    c->assemble();
    QCOMPARE(c->head(), QByteArray("Subject: x\nX-Foo: y\nContent-Type: text/plain; charset=utf-8\n"));
}

// RFC 2046 5.1.5: the parts of a digest are messages unless they say
// otherwise, and are parsed as such.
void TestContentParse::digestPartIsMessage()
{
    const QByteArray raw = fixture("digest-default-rfc822.eml");
    QVERIFY(!raw.isEmpty());
    auto m = parsedMessage(raw);
    QCOMPARE(m->contents().size(), 3);

    Content *first = m->contents().at(0);
    QCOMPARE(first->contentType(false)->mimeType(), QByteArray("message/rfc822"));
    QVERIFY(first->bodyIsMessage());
    const QSharedPointer<Message> alice = first->bodyAsMessage();
    QVERIFY(alice);
    QCOMPARE(alice->subject(false)->asUnicodeString(), QStringLiteral("first message"));
    QCOMPARE(alice->contents().size(), 2);
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    QCOMPARE(alice->contents().at(1)->decodedContent(), QByteArray("\x00\x01\x02", 3));

    const QSharedPointer<Message> bob = m->contents().at(1)->bodyAsMessage();
    QVERIFY(bob);
    QCOMPARE(bob->subject(false)->asUnicodeString(), QStringLiteral("second message"));

    // A part that names its type keeps it.
    Content *last = m->contents().at(2);
    QCOMPARE(last->contentType(false)->mimeType(), QByteArray("text/plain"));
    QVERIFY(!last->bodyIsMessage());

    // The parts were given a type they did not state, but it must not show up in what is written
    // back.
    QCOMPARE(m->encodedContent(false), raw);

    // Only a digest changes the default.
    auto mixed = parsed("Content-Type: multipart/mixed; boundary=b\n\n--b\nSubject: part\n\nbody\n--b--\n");
    Content *part = mixed->contents().first();
    QCOMPARE(part->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(part->contentType(false)->charset(), QByteArray("us-ascii"));
}

void TestContentParse::multipartWithoutBoundary()
{
    const QByteArray body("--b\nContent-Type: text/plain\n\nA\n--b--\n");
    auto c = parsed("Content-Type: multipart/mixed\n\n" + body);
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("text/plain"));
    // Upper case here, while a missing Content-Type gives "us-ascii". The comparison is
    // case-sensitive, so the two spellings are not interchangeable.
    QCOMPARE(c->contentType(false)->charset(), QByteArray("US-ASCII"));
    QCOMPARE(c->body(), body);
    QVERIFY(c->contents().isEmpty());
}

void TestContentParse::multipartWithoutParts()
{
    // A delimiter counts only at the start of a line, so "x--b" is text. With no part found, the
    // node becomes plain text and keeps these bytes as its body instead of moving them to the
    // preamble.
    const QByteArray body("no delimiter here\nx--b\n");
    auto c = parsed("Content-Type: multipart/mixed; boundary=b\n\n" + body);
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(c->body(), body);
    QVERIFY(c->contents().isEmpty());
    QVERIFY(c->preamble().isEmpty());
}

void TestContentParse::childCategories_data()
{
    QTest::addColumn<QByteArray>("subtype");
    // The category travels as an int, so the enum needs no registration as a meta type.
    QTest::addColumn<int>("category");
    QTest::newRow("alternative") << QByteArray("alternative") << int(Headers::CatAlternativeChild);
    QTest::newRow("Alternative in upper case") << QByteArray("ALTERNATIVE") << int(Headers::CatAlternativeChild);
    QTest::newRow("mixed") << QByteArray("mixed") << int(Headers::CatMixedChild);
    // Children of a related multipart get the same category as those of a mixed one; the
    // alternative subtype has its own.
    QTest::newRow("related") << QByteArray("related") << int(Headers::CatMixedChild);
}

void TestContentParse::childCategories()
{
    QFETCH(QByteArray, subtype);
    QFETCH(int, category);
    auto c = parsed("Content-Type: multipart/" + subtype
        + "; boundary=b\n\n--b\nContent-Type: text/plain\n\nA\n--b\nContent-Type: text/html\n\nB\n--b--\n");
    QCOMPARE(c->contents().size(), 2);
    for (Content *child : c->contents()) {
        QCOMPARE(int(child->contentType(false)->category()), category);
        QCOMPARE(child->parent(), c.get());
    }
    // The line feed before a delimiter line belongs to the delimiter, so the body is "A" and not
    // "A\n".
    QCOMPARE(c->contents().at(0)->body(), QByteArray("A"));
    QCOMPARE(c->contents().at(1)->body(), QByteArray("B"));
    // Once split, the bytes live in the children and the multipart's own body is empty.
    QVERIFY(c->body().isEmpty());
}

void TestContentParse::mixedInsideAlternative()
{
    auto c = parsed("Content-Type: multipart/alternative; boundary=o\n\n--o\n"
                    "Content-Type: multipart/mixed; boundary=i\n\n--i\nContent-Type: text/plain\n\nA\n--i\n"
                    "Content-Type: image/png\n\nB\n--i--\n\n--o--\n");
    QCOMPARE(c->contents().size(), 1);
    Content *mixed = c->contents().first();
    // A category follows from the direct parent only: this node is an alternative's child, while
    // its own children are a mixed one's.
    QCOMPARE(mixed->contentType(false)->category(), Headers::CatAlternativeChild);
    QCOMPARE(mixed->contents().size(), 2);
    for (Content *child : mixed->contents()) {
        QCOMPARE(child->contentType(false)->category(), Headers::CatMixedChild);
    }
}

void TestContentParse::encapsulatedMessage()
{
    auto c = parsed("Content-Type: Message/RFC822\n\nSubject: inner\nContent-Type: multipart/mixed; boundary=b\n\n"
                    "--b\nContent-Type: text/plain\n\nA\n--b--\n");
    QVERIFY(c->bodyIsMessage());
    QVERIFY(c->body().isEmpty());
    QCOMPARE(c->contents().size(), 1);
    const QSharedPointer<Message> m = c->bodyAsMessage();
    QVERIFY(m);
    // The shared pointer and the entry in contents() are the same node, not a copy, so a change
    // made through one shows in the other.
    QCOMPARE(c->contents().first(), m.get());
    QCOMPARE(m->parent(), c.get());
    QCOMPARE(m->contents().size(), 1);
    QCOMPARE(m->contents().first()->body(), QByteArray("A"));
}

// RFC 6532 3.7: message/global carries a message as message/rfc822 does,
// with UTF-8 in its head; its parts are found like those of any message.
void TestContentParse::globalMessage()
{
    auto c = parsed("Content-Type: message/global\n\nSubject: gr\xC3\xBC\xC3\x9F\n"
                    "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nA\n"
                    "--b\nContent-Type: application/pdf; name=\"a.pdf\"\n\nB\n--b--\n");
    const QSharedPointer<Message> m = c->bodyAsMessage();
    QVERIFY(m);
    QCOMPARE(m->subject(false)->asUnicodeString(), QStringLiteral("gr\u00fc\u00df"));
    QCOMPARE(m->contents().size(), 2);
    QCOMPARE(m->contents().at(1)->contentType(false)->name(), QStringLiteral("a.pdf"));
}

// A message/rfc822 body that begins with an empty line carries a message
// without a head: the empty line after the node's head is the node's, and
// the message's body starts after the message's own empty line.
void TestContentParse::encapsulatedMessageWithoutHead_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("one empty line") << QByteArray("Content-Type: message/rfc822\n\n\nbody only\n")
                                    << QByteArray("body only\n");
    // Of the five line feeds, the first ends the field, the second is the node's empty line and
    // the third the message's own. The last two are left as the start of the body.
    QTest::newRow("three empty lines") << QByteArray("Content-Type: message/rfc822\n\n\n\n\nbody\n")
                                       << QByteArray("\n\nbody\n");
    QTest::newRow("as a part") << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                                             "Content-Type: message/rfc822\n\n\nbody only\n--b--\n")
                               << QByteArray("body only");
}

void TestContentParse::encapsulatedMessageWithoutHead()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, body);
    auto c = parsed(raw);
    // In the last row the message node is a part of a multipart, so it is one level further down.
    Content *node = c->bodyIsMessage() ? c.get() : c->contents().first();
    const QSharedPointer<Message> m = node->bodyAsMessage();
    QVERIFY(m);
    QVERIFY(m->head().isEmpty());
    QCOMPARE(m->decodedContent(), body);
    QCOMPARE(c->encodedContent(false), raw);
}

void TestContentParse::emptyEncapsulatedMessage()
{
    auto c = parsed("Content-Type: message/rfc822\n\n");
    QVERIFY(c->bodyAsMessage());
    // An empty body still gives a message node, so bodyAsMessage is not null here.
    QCOMPARE(c->contents().size(), 1);
}

void TestContentParse::otherTypesStayRaw()
{
    // Looks like the start of a uuencoded file, but only text bodies are searched for those, so
    // this one stays untouched.
    const QByteArray body("begin 644 x.bin\nM" + QByteArray(60, 'A') + "\n");
    auto c = parsed("Content-Type: application/octet-stream\n\n" + body);
    QCOMPARE(c->body(), body);
    QVERIFY(c->contents().isEmpty());
}

void TestContentParse::frozenTree()
{
    const QByteArray body("--b\nContent-Type: message/rfc822\n\nSubject: in\n\nx\n--b--\n");
    Content c;
    c.setContent("Content-Type: multipart/mixed; boundary=b\n\n" + body);
    // Frozen before parsing, so that the nodes created by parse take the state over, down to the
    // message inside the part.
    c.setFrozen(true);
    c.parse();
    QCOMPARE(c.contents().size(), 1);
    Content *child = c.contents().first();
    QVERIFY(child->isFrozen());
    QCOMPARE(child->contents().size(), 1);
    QVERIFY(child->contents().first()->isFrozen());
    QCOMPARE(c.encodedBody(), body);
}

void TestContentParse::reparseWithoutNewBytes()
{
    auto c = parsed("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nA\n--b--\n");
    QCOMPARE(c->contents().size(), 1);
    // The first parse moved the body into the child. The second one drops that child, finds no
    // delimiter in what is left and falls back to plain text, so the parts are lost unless new
    // content is set first.
    c->parse();
    QVERIFY(c->contents().isEmpty());
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("text/plain"));
}

void TestContentParse::preambleAndEpilogue()
{
    auto c = parsed("Content-Type: multipart/mixed; boundary=b\n\nthe preamble\n--b\n\nA\n--b--\nthe epilogue\n");
    // The line feed before the first delimiter belongs to that delimiter and is not part of the
    // preamble. The epilogue begins after the closing line and keeps its own final line feed.
    QCOMPARE(c->preamble(), QByteArray("the preamble"));
    QCOMPARE(c->epilogue(), QByteArray("the epilogue\n"));
}

void TestContentParse::uuencodedTextBody()
{
    // Three full lines of 45 zero bytes each.
    QByteArray data;
    for (int i = 0; i < 3; ++i) {
        // In uuencoding the first character gives the byte count: "M" is 77, less 32 makes 45
        // bytes, held in 60 characters. A backtick stands for six zero bits, so three lines decode
        // to 135 zero bytes.
        data += "M" + QByteArray(60, '`') + "\n";
    }
    auto c = parsed("Subject: files\n\nsee below\nbegin 644 zeros.bin\n" + data + "`\nend\nbye\n");
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("multipart/mixed"));
    QCOMPARE(c->contents().size(), 2);
    // The text before and after the encoded file is joined into the first part, with the file's
    // lines taken out.
    QCOMPARE(c->contents().at(0)->body(), QByteArray("see below\nbye\n"));
    Content *file = c->contents().at(1);
    QCOMPARE(file->contentType(false)->mimeType(), QByteArray("application/octet-stream"));
    QCOMPARE(file->decodedContent(), QByteArray(135, '\0'));
}

// A node parsed a second time reads its head anew, and lets go of the
// fields the first parse kept (under the sanitizers a lost block shows as a
// leak).
void TestContentParse::parsedAgain()
{
    const QByteArray raw("From: a@example.org\nTo: b@example.org\nSubject: s\nX-One: 1\n\nbody\n");
    Message once;
    once.setContent(raw);
    once.parse();
    Message message;
    message.setContent(raw);
    message.parse();
    message.parse();
    QCOMPARE(message.headers().size(), once.headers().size());
    QCOMPARE(message.header<Headers::Subject>()->asUnicodeString(), QStringLiteral("s"));
    QCOMPARE(message.encodedContent(), once.encodedContent());
}

void TestContentParse::manyParts()
{
    QByteArray raw("Content-Type: multipart/mixed; boundary=b\n\n");
    const int parts = 100000;
    raw.reserve(parts * 40);
    for (int i = 0; i < parts; ++i) {
        // The empty line right after the delimiter means the part has no head. With 100,000 parts,
        // work that grows with the parts already found would become very slow.
        raw += "--b\n\n" + QByteArray::number(i) + "\n";
    }
    raw += "--b--\n";
    auto c = parsed(raw);
    QCOMPARE(c->contents().size(), parts);
    QCOMPARE(c->contents().last()->body(), QByteArray::number(parts - 1));
}

void TestContentParse::largeTextBody()
{
    // 20 MB of text with "begin 644" and "=ybegin " lines scattered through it.
    QByteArray body;
    body.reserve(20 * 1024 * 1024 + 100);
    // Both openers promise a file, but no valid data follows them. Each has to be turned down
    // cheaply, since they recur through the whole 20 MB, and the body must stay in one piece.
    const QByteArray lines("begin 644 not-data.txt\nsome ordinary text line\n=ybegin line=128 size=5 name=x\n");
    while (body.size() < 20 * 1024 * 1024) {
        body += lines;
    }
    auto c = parsed("Subject: big\n\n" + body);
    QCOMPARE(c->contentType(false)->mimeType(), QByteArray("text/plain"));
    QCOMPARE(c->body().size(), body.size());
    QVERIFY(c->contents().isEmpty());
}

void TestContentParse::nestingAtTheLimit_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("leafParsed");
    QTest::newRow("at the limit") << Content::MaxNestingDepth << true;
    QTest::newRow("one past the limit") << Content::MaxNestingDepth + 1 << false;
}

void TestContentParse::nestingAtTheLimit()
{
    QFETCH(int, levels);
    QFETCH(bool, leafParsed);
    const QByteArray raw = nestedMessage(levels, Nesting::Multipart);
    auto c = parsed(raw);
    Content *leaf = nullptr;
    // Both rows expect the same depth: one level past the limit adds no node, but leaves the
    // deepest one unsplit.
    QCOMPARE(depthOfFirstLeaf(c.get(), &leaf), Content::MaxNestingDepth);
    if (leafParsed) {
        QCOMPARE(leaf->contentType(false)->mimeType(), QByteArray("text/plain"));
        QCOMPARE(leaf->body(), QByteArray("leaf\n"));
    } else {
        // Kept as it came: multipart, unsplit, nothing lost.
        QCOMPARE(leaf->contentType(false)->mimeType(), QByteArray("multipart/mixed"));
        // Levels count from 0, so the unsplit node's boundary carries the limit itself as its
        // number. With a limit of 3, levels 0 to 2 would be split and the node at depth 3 would
        // still hold "--b3x".
        QVERIFY(leaf->body().startsWith("--b" + QByteArray::number(Content::MaxNestingDepth) + "x\n"));
        QVERIFY(leaf->body().contains("leaf\n"));
    }
    QCOMPARE(c->encodedContent(false), raw);
}

void TestContentParse::deepNesting_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("multipart") << int(Nesting::Multipart);
    QTest::newRow("message/rfc822") << int(Nesting::Message);
    QTest::newRow("alternating") << int(Nesting::Alternating);
}

void TestContentParse::deepNesting()
{
    QFETCH(int, kind);
    const QByteArray raw = nestedMessage(100000, Nesting(kind));
    auto c = parsed(raw);
    Content *leaf = nullptr;
    QCOMPARE(depthOfFirstLeaf(c.get(), &leaf), Content::MaxNestingDepth);
    QVERIFY(!leaf->body().isEmpty());
    QCOMPARE(c->encodedContent(false), raw);
    // The deepest node is an unsplit container, so there may be no text node at all. If one is
    // found, it can only be that leaf.
    QVERIFY(c->textContent() == nullptr || c->textContent() == leaf);
}

void TestContentParse::deepNestingOnSmallStack()
{
    // Everything that walks the tree, parsing and destruction included, on a
    // thread with a 256 KB stack.
    const QByteArray raw = nestedMessage(100000, Nesting::Alternating);
    // Results are carried out of the thread in these variables and checked after it ends, because
    // a failing QVERIFY inside the lambda would return from the lambda alone.
    bool roundTrip = false;
    int depth = 0;
    std::unique_ptr<QThread> thread(QThread::create([&]() {
        auto message = std::make_unique<Message>();
        message->setContent(raw);
        message->parse();
        Content *leaf = nullptr;
        depth = depthOfFirstLeaf(message.get(), &leaf);
        // Compared before assemble, which writes the heads anew from the header lists and may
        // change their bytes.
        roundTrip = message->encodedContent(false) == raw;
        (void)message->encodedContent(true);
        (void)message->textContent();
        (void)message->storageSize();
        (void)message->hasContent();
        (void)message->attachments();
        (void)message->indexForContent(leaf);
        (void)leaf->index();
        message->assemble();
        (void)message->encodedContent(false);
        // The tree is destroyed while still on this thread, so destruction too has to manage with
        // the small stack.
        message.reset();
    }));
    // The stack size has to be set before start; it has no effect on a thread that is already
    // running.
    thread->setStackSize(256 * 1024);
    thread->start();
    QVERIFY(thread->wait());
    QCOMPARE(depth, Content::MaxNestingDepth);
    QVERIFY(roundTrip);
}

QUORVEL_TEST(TestContentParse)
#include "tst_contentparse.moc"

// A common mailer nests "X.REL" inside "X": the inner delimiter lines are
// text to the outer splitter, so the multipart/related stays a level of its
// own.
void TestContentParse::innerBoundaryExtendsOuter()
{
    const QByteArray raw = fixture("nested-boundary-prefix.eml");
    QVERIFY(!raw.isEmpty());
    auto m = parsedMessage(raw);
    // If "X.REL" lines counted as delimiters of "X", the HTML and the image would turn up at this
    // level and there would be more than two parts.
    QCOMPARE(m->contents().size(), 2);
    Content *related = m->contents().at(0);
    QCOMPARE(related->contentType(false)->mimeType(), QByteArray("multipart/related"));
    QCOMPARE(related->contents().size(), 2);
    QCOMPARE(related->contents().at(0)->contentType(false)->mimeType(), QByteArray("text/html"));
    QCOMPARE(related->contents().at(1)->contentType(false)->mimeType(), QByteArray("image/gif"));
    QCOMPARE(m->contents().at(1)->contentType(false)->mimeType(), QByteArray("application/pdf"));
    QCOMPARE(m->encodedContent(false), raw);
}

// Fifty levels whose boundaries each extend the one outside ("L", "L_",
// "L__", ...), and a leaf full of lines that begin with every one of them:
// the lines are text of the leaf, not fifty delimiters at once.
void TestContentParse::linesExtendingEveryOpenBoundary()
{
    const int levels = 50;
    const int lines = 2000;
    QByteArray raw;
    QByteArray boundary("L");
    QList<QByteArray> boundaries;
    for (int i = 0; i < levels; ++i) {
        raw += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n--" + boundary + "\n";
        boundaries.append(boundary);
        // Runs after the last level as well, so boundary ends up one underscore longer than the
        // longest one in use.
        boundary += '_';
    }
    // "--", "L", fifty underscores and an "X": the line starts with all fifty open delimiters but
    // equals none of them. A delimiter therefore has to match up to the end of its boundary, not
    // just at its start.
    const QByteArray textLine = "--" + boundary + "X\n";
    raw += "Content-Type: text/plain\n\n" + textLine.repeated(lines);
    for (qsizetype i = boundaries.size() - 1; i >= 0; --i) {
        raw += "\n--" + boundaries.at(i) + "--\n";
    }
    auto c = parsed(raw);
    Content *leaf = nullptr;
    QCOMPARE(depthOfFirstLeaf(c.get(), &leaf), levels);
    QCOMPARE(leaf->contentType(false)->mimeType(), QByteArray("text/plain"));
    // The 2000 lines come back whole, with the last line feed included, because the innermost
    // closing delimiter brings its own.
    QCOMPARE(leaf->body(), textLine.repeated(lines));
    QCOMPARE(c->encodedContent(false), raw);
}

namespace
{

// The lines end in CRLF, but the parsed tree holds plain line feeds, as the check for "--i\n"
// further down shows. An unchanged message therefore has to be written back from its encoded body
// as read, since encoding the tree again would give other bytes.
const QByteArray innerMessage(
    "From: a@example.com\r\nSubject: inner\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n"
    "--i\r\nContent-Type: text/plain\r\n\r\nhello\r\n--i\r\n"
    "Content-Type: application/zip; name=\"a.zip\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==\r\n--i--\r\n");

} // namespace

// RFC 2046 5.2.1 forbids it, but real mail sends message/rfc822 in Base64
// or quoted-printable: the message it carries is decoded and parsed, and
// the body is written back as it came while the message is unchanged.
void TestContentParse::encodedEncapsulatedMessage_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("base64, CRLF inside") << QByteArray("base64") << innerMessage.toBase64() + '\n';
    // The encoding name is in upper case to check that it is matched without regard to case. The
    // lambda is called on the spot to build the value for this row.
    QTest::newRow("base64 in lines of 76") << QByteArray("BASE64") << [] {
        QByteArray lines;
        const QByteArray encoded = innerMessage.toBase64();
        // Cuts the Base64 text into lines of 76 characters; mid gives a shorter last line when
        // fewer are left.
        for (qsizetype i = 0; i < encoded.size(); i += 76) {
            lines += encoded.mid(i, 76) + '\n';
        }
        return lines;
    }();
    // Works on a copy, since replace changes the array it is called on. In quoted-printable a
    // literal "=" has to be written as "=3D", and line breaks stand as plain line breaks.
    QTest::newRow("quoted-printable") << QByteArray("quoted-printable")
                                      << QByteArray(innerMessage).replace("\r\n", "\n").replace("=", "=3D");
}

void TestContentParse::encodedEncapsulatedMessage()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    const QByteArray raw = "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: message/rfc822\n"
                           "Content-Transfer-Encoding: "
        + encoding + "\n\n" + body + "\n--o--\n";
    auto c = parsed(raw);
    QCOMPARE(c->contents().size(), 1);
    Content *part = c->contents().first();
    const QSharedPointer<Message> m = part->bodyAsMessage();
    QVERIFY(m);
    QCOMPARE(m->subject(false)->asUnicodeString(), QStringLiteral("inner"));
    QCOMPARE(m->contents().size(), 2);
    QCOMPARE(m->contents().at(0)->body(), QByteArray("hello"));
    QCOMPARE(m->contents().at(1)->decodedContent().left(4), QByteArray("PK\x05\x06"));
    // Checked before the change below, because only an untouched message gives back the original
    // encoded body.
    QCOMPARE(c->encodedContent(false), raw);

    // A changed message is encoded again, and reads back as changed.
    m->subject(true)->fromUnicodeString(QStringLiteral("changed"), "utf-8");
    // The new subject is only in the header list until assemble writes it into the message's head.
    // As m is the node inside c, writing c then picks up the change.
    m->assemble();
    auto again = parsed(c->encodedContent(false));
    const QSharedPointer<Message> m2 = again->contents().first()->bodyAsMessage();
    QVERIFY(m2);
    QCOMPARE(m2->subject(false)->asUnicodeString(), QStringLiteral("changed"));
    QCOMPARE(m2->contents().size(), 2);
    QCOMPARE(m2->contents().at(1)->decodedContent(), m->contents().at(1)->decodedContent());
}

// The decoded message counts its depth like any other: one level past the
// limit it is kept unparsed, and the whole is still written back unchanged.
void TestContentParse::encodedEncapsulatedMessageAtTheLimit()
{
    QByteArray raw;
    QByteArray closing;
    // One multipart level fewer than the limit puts the message/rfc822 node at depth limit - 1 and
    // the message it carries exactly at the limit, where it exists but is not split.
    for (int i = 0; i < Content::MaxNestingDepth - 1; ++i) {
        const QByteArray boundary = "b" + QByteArray::number(i) + "x";
        raw += "Content-Type: multipart/mixed; boundary=" + boundary + "\n\n--" + boundary + "\n";
        // Prepending puts the innermost closing delimiter first, in the order in which the levels
        // have to end.
        closing.prepend("\n--" + boundary + "--\n");
    }
    raw += "Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n" + innerMessage.toBase64() + '\n';
    raw += closing;
    auto c = parsed(raw);
    Content *leaf = nullptr;
    QCOMPARE(depthOfFirstLeaf(c.get(), &leaf), Content::MaxNestingDepth);
    QCOMPARE(leaf->contentType(false)->mimeType(), QByteArray("multipart/mixed"));
    // The kept body is the decoded one, with its CRLFs already turned into line feeds, while the
    // comparison below still expects the Base64 text as it was read.
    QVERIFY(leaf->body().startsWith("--i\n"));
    QCOMPARE(c->encodedContent(false), raw);
}

// Part headers followed at once by Base64 lines: the head ends at the first
// line that is no field, and the part is written back without an empty line
// it never had.
void TestContentParse::headRunsIntoBody()
{
    const QByteArray raw = fixture("head-runs-into-body.eml");
    QVERIFY(!raw.isEmpty());
    auto m = parsedMessage(raw);
    QCOMPARE(m->contents().size(), 2);
    Content *zip = m->contents().at(1);
    QCOMPARE(zip->contentType(false)->mimeType(), QByteArray("application/zip"));
    QVERIFY(zip->contentDisposition(false));
    QByteArray expected;
    // Four rounds of the 256 byte values make 1024 bytes, so a wrong start of the body or a
    // dropped line shows up in the comparison.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 256; ++i) {
            expected += char(i);
        }
    }
    QCOMPARE(zip->decodedContent(), expected);
    QCOMPARE(m->encodedContent(false), raw);

    // A new body is written after an empty line, as any body.
    zip->setBody("AAEC\n");
    const QByteArray changed = m->encodedContent(false);
    // The header fields stay as they were, and the empty line now appears between the last of them
    // and the new body.
    QVERIFY(changed.contains("filename=\"data.zip\"\n\nAAEC\n"));
    auto again = parsedMessage(changed);
    // The part is still marked as Base64, so "AAEC" has to be read back as the three bytes 0, 1
    // and 2.
    QCOMPARE(again->contents().at(1)->decodedContent(), QByteArray("\x00\x01\x02", 3));
}

namespace
{
// The tree as "TYPE(CHILD CHILD ...)", leaves as their type and body.
QString treeOf(Content *node)
{
    const QList<Content *> parts = node->contents();
    QString text = QString::fromLatin1(node->contentType(false) ? node->contentType(false)->mimeType() : "?");
    if (parts.isEmpty()) {
        return text + QLatin1Char('=') + QString::fromLatin1(node->body().trimmed());
    }
    QStringList children;
    for (Content *part : parts) {
        children << treeOf(part);
    }
    return text + QLatin1Char('(') + children.join(QLatin1Char(' ')) + QLatin1Char(')');
}
} // namespace

// A multipart inside a part of a multipart of the same boundary: each
// delimiter line closes the part it stands in, so that the parts after the
// inner closing delimiter are not lost to the epilogue.
void TestContentParse::innerMultipartReusingOuterBoundary_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("tree");
    // Whether it is written back as read: a multipart left unclosed gains
    // its closing delimiter, as any does.
    QTest::addColumn<bool>("closed");

    const QByteArray outer("Content-Type: multipart/mixed; boundary=X\n\n");
    const QByteArray inner("--X\nContent-Type: multipart/alternative; boundary=X\n\n");
    QTest::newRow("inner closed, then a part of the outer")
        << QByteArray(outer + inner + "--X\n\na\n--X\n\nb\n--X--\n\n--X\nContent-Type: application/zip\n\nz\n--X--\n")
        << "multipart/mixed(multipart/alternative(text/plain=a text/plain=b) application/zip=z)" << true;
    QTest::newRow("inner closed at the end, outer closing missing")
        << QByteArray(outer + inner + "--X\n\na\n--X--\n")
        << "multipart/mixed(multipart/alternative(text/plain=a))" << false;
    QTest::newRow("inner never closed")
        << QByteArray(outer + inner + "--X\n\na\n--X\n\nb\n")
        << "multipart/mixed(multipart/alternative(text/plain=a text/plain=b))" << false;
    QTest::newRow("three levels of one boundary")
        << QByteArray(outer + inner + "--X\nContent-Type: multipart/related; boundary=X\n\n--X\n\na\n--X--\n"
                      "--X\n\nb\n--X--\n")
        << "multipart/mixed(multipart/alternative(multipart/related(text/plain=a)) text/plain=b)" << false;
    QTest::newRow("text part naming the boundary stays text")
        << QByteArray(outer + "--X\nContent-Type: text/plain; boundary=X\n\n--X\n\nb\n--X--\n")
        << "multipart/mixed(text/plain= text/plain=b)" << true;
}

void TestContentParse::innerMultipartReusingOuterBoundary()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, tree);
    auto m = std::make_unique<Message>();
    m->setContent(raw);
    ParseOptions options;
    options.setCollectDiagnostics(true);
    m->parse(options);
    QFETCH(bool, closed);
    QCOMPARE(treeOf(m.get()), tree);
    if (closed) {
        QCOMPARE(m->encodedContent(false), raw);
    }
    // Reported on the multipart whose boundary was used again inside it.
    bool reported = false;
    for (const Diagnostic &d : m->diagnostics()) {
        reported = reported || d.code == DiagnosticCode::ReusedBoundary;
    }
    QCOMPARE(reported, tree.count(QLatin1Char('(')) > 1);
}

// A byte order mark before the first field hides no field, and is written
// back as read.
void TestContentParse::byteOrderMarkBeforeHead()
{
    const QByteArray raw("\xEF\xBB\xBFSubject: marked\nContent-Type: text/plain; charset=utf-8\n\nbody\n");
    auto m = parsedMessage(raw);
    QVERIFY(m->subject(false));
    QCOMPARE(m->subject(false)->asUnicodeString(), QStringLiteral("marked"));
    QCOMPARE(m->contentType(false)->charset(), QByteArray("utf-8"));
    QCOMPARE(m->body(), QByteArray("body\n"));
    QCOMPARE(m->encodedContent(false), raw);
}

// An entity read without an empty line after its head is written back
// without one.
void TestContentParse::noEmptyLineAdded_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("head runs into its body") << QByteArray("Subject: x\nbody line\n");
    QTest::newRow("all head") << QByteArray("Subject: x\nFrom: a@example.com\n");
    // setHead puts a line feed after a head that lacks one, yet the text written back must not
    // show it.
    QTest::newRow("all head, no final LF") << QByteArray("Subject: x");
    // The first part ends right after its only field, and the line feed there is the one before
    // the next delimiter. The second part has an empty line and no head, so both forms occur in
    // one message.
    QTest::newRow("part of field lines only")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n--b\n\nB\n--b--\n");
    QTest::newRow("part running into its body")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\nA\n--b--\n");
}

void TestContentParse::noEmptyLineAdded()
{
    QFETCH(QByteArray, raw);
    auto m = parsedMessage(raw);
    QCOMPARE(m->encodedContent(false), raw);
}
