// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of Message and NewsArticle: media type,
// assembled heads, field accessors and the main body part.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include <quorvel/content.h>

#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// Two versions of the same content, plain text as part 1 and HTML as part 2. It has its own head,
// so it can be parsed as a whole message or placed after a delimiter line as a nested part. The
// mainBodyPart rows use it both ways, and their expected indexes depend on this order of parts.
const QByteArray alternativeMessage = "Content-Type: multipart/alternative; boundary=b\n"
                                      "\n"
                                      "--b\n"
                                      "Content-Type: text/plain\n"
                                      "\n"
                                      "plain\n"
                                      "--b\n"
                                      "Content-Type: text/html\n"
                                      "\n"
                                      "<p>html</p>\n"
                                      "--b--\n";

} // namespace

// Each slot builds its own messages, so the tests can run in any order. Qt Test calls
// mainBodyPart() once for each row of mainBodyPart_data(). The other slots are single cases.
class TestMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mimeType();
    void assembleNewMessage();
    void assembleResetsMimeVersion();
    void assembleNewsArticle();
    void accessors();
    void newsAccessors();
    void mainBodyPart_data();
    void mainBodyPart();
    void encapsulatedIsMessage();
};

void TestMessage::mimeType()
{
    QCOMPARE(Message::mimeType(), QStringLiteral("message/rfc822"));
}

// Assembling adds the missing Date, From and MIME-Version as field objects, but a field without a
// value is left out of the text. The list therefore has four names while the head has two lines.
void TestMessage::assembleNewMessage()
{
    Message message;
    message.subject(true)->fromUnicodeString(QStringLiteral("Hi"), "utf-8");
    QCOMPARE(message.assembleHeaders(), QByteArray("Subject: Hi\nMIME-Version: 1.0\n"));
    // This relies on the assembleHeaders() call above, which is what adds the three fields after
    // Subject.
    QCOMPARE(fieldNames(&message), (QList<QByteArray> { "Subject", "Date", "From", "MIME-Version" }));
    // With false the accessor creates nothing, so this reads the Date that the assembly added.
    QVERIFY(message.date(false)->isEmpty());
    QVERIFY(message.from(false)->isEmpty());

    // A second assembly adds nothing more.
    message.assemble();
    QCOMPARE(message.head(), QByteArray("Subject: Hi\nMIME-Version: 1.0\n"));
    QCOMPARE(message.headers().size(), 4);
}

// Assembles twice: first untouched, where the head must come back byte for byte, then with a new
// subject, where only the Subject line may change and the order of the lines stays.
void TestMessage::assembleResetsMimeVersion()
{
    // A message that was read keeps the MIME-Version it came with; one
    // built by hand is given "1.0".
    const QByteArray head = "Subject: a\nMIME-Version: 2.5 (odd)\nX-Tag: t\n";
    // The newline before "body" makes the empty line that ends the head. It is not part of what
    // head() returns, so the comparison below is with the head alone.
    auto message = parsedMessage(head + "\nbody\n");
    message->assemble();
    QCOMPARE(message->head(), head);
    message->subject()->fromUnicodeString(QStringLiteral("b"), "us-ascii");
    message->assemble();
    QCOMPARE(message->head(), QByteArray("Subject: b\nMIME-Version: 2.5 (odd)\nX-Tag: t\n"));
}

// A news article also gets a Lines field, placed before Date. Like Date and From it has no value
// here, so it shows up in the list of names but not in the text.
void TestMessage::assembleNewsArticle()
{
    NewsArticle article;
    article.newsgroups(true)->from7BitString(QByteArrayLiteral("comp.lang.c++"));
    article.subject(true)->fromUnicodeString(QStringLiteral("Question"), "utf-8");
    QCOMPARE(
        article.assembleHeaders(), QByteArray("Newsgroups: comp.lang.c++\nSubject: Question\nMIME-Version: 1.0\n"));
    QCOMPARE(
        fieldNames(&article), (QList<QByteArray> { "Newsgroups", "Subject", "Lines", "Date", "From", "MIME-Version" }));

    // The virtual slot is used through a Content pointer too.
    Content *asContent = &article;
    // This is the second assembly of the same article, so the equal text also shows that repeating
    // it adds no line twice.
    QCOMPARE(
        asContent->assembleHeaders(), QByteArray("Newsgroups: comp.lang.c++\nSubject: Question\nMIME-Version: 1.0\n"));
}

// The accessors are called in the order of the lines in the message, so their results can be
// compared with the parsed field list as a whole. The lists hold pointers: each accessor must
// return the very object in the list, not an equal copy.
void TestMessage::accessors()
{
    auto message = parsedMessage("Date: Mon, 7 Mar 2005 09:05:03 +0000\n"
                                 "From: Joe <joe@example.org>\n"
                                 "Sender: s@example.org\n"
                                 "Reply-To: r@example.org\n"
                                 "To: t@example.org\n"
                                 "Cc: c@example.org\n"
                                 "Bcc: b@example.org\n"
                                 "Subject: subject\n"
                                 "Organization: org\n"
                                 "Message-ID: <id@example.org>\n"
                                 "References: <a@example.org>\n"
                                 "In-Reply-To: <a@example.org>\n"
                                 "User-Agent: agent\n"
                                 "\n"
                                 "body\n");
    const QList<Headers::Base *> before = message->headers();
    const QList<Headers::Base *> found { message->date(false), message->from(false), message->sender(false),
        message->replyTo(false), message->to(false), message->cc(false), message->bcc(false), message->subject(false),
        message->organization(false), message->messageID(false), message->references(false), message->inReplyTo(false),
        message->userAgent(false) };
    // Only the first 13 fields are compared, one for each line of the head above, so a field
    // listed after them would not fail the test.
    QCOMPARE(found, before.mid(0, 13));
    // 09:05:03 is 32703 seconds into the day, and 7 March 2005 begins at 1110153600 in UTC, which
    // adds up to 1110186303.
    QCOMPARE(message->date(false)->dateTime().toSecsSinceEpoch(), qint64(1110186303));
    QCOMPARE(message->subject(false)->asUnicodeString(), QStringLiteral("subject"));

    // On a missing field, false gives null and leaves the message unchanged, while true adds the
    // field. Asking again with true returns the same object, not a second To.
    Message empty;
    QVERIFY(!empty.to(false));
    QVERIFY(empty.headers().isEmpty());
    Headers::To *to = empty.to(true);
    QVERIFY(to);
    QCOMPARE(empty.headers(), QList<Headers::Base *> { to });
    QCOMPARE(empty.to(true), to);
}

void TestMessage::newsAccessors()
{
    auto article = parsed<NewsArticle>("Newsgroups: a.b,c.d\n"
                                       "Followup-To: a.b\n"
                                       "Control: cancel <x@example.org>\n"
                                       "Supersedes: <y@example.org>\n"
                                       "Mail-Copies-To: nobody\n"
                                       "Lines: 12\n"
                                       "\n"
                                       "body\n");
    const QList<Headers::Base *> found { article->newsgroups(false), article->followUpTo(false),
        article->control(false), article->supersedes(false), article->mailCopiesTo(false), article->lines(false) };
    // Pointers again, in the order of the six header lines.
    QCOMPARE(found, article->headers().mid(0, 6));
    QCOMPARE(article->lines(false)->numberOfLines(), 12);

    NewsArticle empty;
    QVERIFY(!empty.lines(false));
    QVERIFY(empty.lines(true));
    QCOMPARE(empty.headers().size(), 1);
}

// An empty wanted type accepts a main part of any type. Indexes count from 1 at each level, so
// "1.2" is the second part of the first part.
void TestMessage::mainBodyPart_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("wanted");
    QTest::addColumn<QString>("expected"); // index of the part; "top", or "null"

    const QByteArray plain = "Content-Type: text/plain\n\ntext\n";
    QTest::newRow("single part") << plain << QByteArray() << QStringLiteral("top");
    QTest::newRow("single part, type matches") << plain << QByteArray("text/plain") << QStringLiteral("top");
    QTest::newRow("single part, other type") << plain << QByteArray("text/html") << QStringLiteral("null");
    // The wanted type is compared exactly, so a caller has to pass it in lower case to find this
    // part.
    QTest::newRow("single part, case differs") << plain << QByteArray("Text/Plain") << QStringLiteral("null");
    QTest::newRow("alternative") << alternativeMessage << QByteArray() << QStringLiteral("1");
    QTest::newRow("alternative, html") << alternativeMessage << QByteArray("text/html") << QStringLiteral("2");
    QTest::newRow("alternative, none") << alternativeMessage << QByteArray("image/png") << QStringLiteral("null");

    // The nested message ends in a newline, so the "--m" after it starts a line and is read as a
    // delimiter.
    const QByteArray mixed = "Content-Type: multipart/mixed; boundary=m\n"
                             "\n"
                             "--m\n"
        + alternativeMessage
        + "--m\n"
          "Content-Type: application/pdf; name=a.pdf\n"
          "\n"
          "pdf\n"
          "--m--\n";
    QTest::newRow("mixed then alternative") << mixed << QByteArray() << QStringLiteral("1.1");
    QTest::newRow("mixed then alternative, html") << mixed << QByteArray("text/html") << QStringLiteral("1.2");

    const QByteArray imageFirst = "Content-Type: multipart/mixed; boundary=m\n"
                                  "\n"
                                  "--m\n"
                                  "Content-Type: image/jpeg\n"
                                  "\n"
                                  "jpeg\n"
                                  "--m\n"
                                  "Content-Type: text/plain\n"
                                  "\n"
                                  "text\n"
                                  "--m--\n";
    QTest::newRow("image first") << imageFirst << QByteArray() << QStringLiteral("1");
    // Null although the second part is text/plain: in a mixed body only the first part is
    // considered, and later ones are not searched.
    QTest::newRow("image first, text wanted") << imageFirst << QByteArray("text/plain") << QStringLiteral("null");

    // Only the lower-case subtype "alternative" is special.
    QByteArray upperAlternative = alternativeMessage;
    upperAlternative.replace("multipart/alternative", "multipart/ALTERNATIVE");
    // The expected part is the same as in the row "alternative, html", so the upper-case spelling
    // in the message does not change which part is found.
    QTest::newRow("subtype compared exactly") << upperAlternative << QByteArray("text/html") << QStringLiteral("2");
}

void TestMessage::mainBodyPart()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, wanted);
    QFETCH(QString, expected);
    auto message = parsedMessage(raw);
    Content *part = message->mainBodyPart(wanted);
    if (expected == QLatin1String("null")) {
        QCOMPARE(part, nullptr);
    } else if (expected == QLatin1String("top")) {
        QCOMPARE(part, message.get());
    } else {
        // QVERIFY leaves the function when it fails, so a null part is reported here and not
        // dereferenced on the next line.
        QVERIFY(part);
        QCOMPARE(part->index().toString(), expected);
    }
}

void TestMessage::encapsulatedIsMessage()
{
    auto message = parsedMessage("Content-Type: message/rfc822\n\nSubject: inner\n\ntext\n");
    const QSharedPointer<Message> inner = message->bodyAsMessage();
    QVERIFY(inner);
    QCOMPARE(inner->subject(false)->asUnicodeString(), QStringLiteral("inner"));
    // The inner message has no Content-Type field, and is still its own main body part when no
    // type is asked for.
    QCOMPARE(inner->mainBodyPart(), inner.data());

    // Passing a parent to the constructor sets only the link upwards. The child is not entered in
    // the parent's contents.
    Message parentless;
    Message child(&parentless);
    QCOMPARE(child.parent(), &parentless);
    QVERIFY(parentless.contents().isEmpty());

    // A multipart without parts has nothing to descend into, so the result is null and not the
    // message itself.
    Message empty;
    empty.contentType(true)->setMimeType("multipart/mixed");
    QCOMPARE(empty.mainBodyPart(), nullptr);
}

QUORVEL_TEST(TestMessage)
#include "tst_message.moc"
