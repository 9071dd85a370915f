// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the classification of nodes and messages:
// crypto parts, attachments, invitations, signed and encrypted messages.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include <quorvel/content.h>
#include <quorvel/utils.h>

#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// A multipart/mixed message of a text part followed by a part with the given
// head lines.
std::unique_ptr<Message> withSecondPart(const QByteArray &head)
{
    // The head must end with a line break, since the "\n" added after it forms the blank line that
    // closes the part's header. The text part in front takes the role of main text, which leaves
    // the part at index 1 to be judged by its own head lines.
    return parsedMessage("Content-Type: multipart/mixed; boundary=b\n"
                         "\n"
                         "--b\n"
                         "Content-Type: text/plain\n"
                         "\n"
                         "main\n"
                         "--b\n"
        + head
        + "\n"
          "data\n"
          "--b--\n");
}

} // namespace

// Most slots parse a small literal message and ask the free functions of the library about one of
// its nodes. Several slots bear the name of the function they test and hide it inside the class,
// so those calls need the Quorvel:: prefix; without it the name would mean the slot.
class TestClassification : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isCryptoPart_data();
    void isCryptoPart();
    void isAttachment_data();
    void isAttachment();
    void mainTextIsNoAttachment();
    void hasAttachment();
    void invitations();
    void hasInvitationCreatesContentType();
    void signedAndEncrypted_data();
    void signedAndEncrypted();
    void nullArguments();
};

void TestClassification::isCryptoPart_data()
{
    // The head goes to withSecondPart(). Both answers are checked for the same part, because being
    // a crypto part has a bearing on whether it counts as an attachment.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("crypto");
    QTest::addColumn<bool>("attachment");

    QTest::newRow("pgp-signature") << QByteArray("Content-Type: application/pgp-signature\n") << true << false;
    // The media type is matched without regard to case.
    QTest::newRow("pkcs7-mime upper case") << QByteArray("Content-Type: Application/PKCS7-MIME\n") << true << false;
    QTest::newRow("x-pkcs7-signature") << QByteArray("Content-Type: application/x-pkcs7-signature\n") << true << false;
    QTest::newRow("pgp-encrypted") << QByteArray("Content-Type: application/pgp-encrypted\n") << true << false;
    // The generic type says nothing, so the file name decides, again in any case. Although a file
    // name normally makes a part an attachment, this one is not.
    QTest::newRow("octet-stream MSG.ASC")
        << QByteArray("Content-Type: application/octet-stream\nContent-Disposition: inline; filename=\"MSG.ASC\"\n")
        << true << false;
    // Even an explicit attachment disposition gives way once the file name marks the part as
    // crypto.
    QTest::newRow("octet-stream encrypted.asc")
        << QByteArray("Content-Type: application/octet-stream\n"
                      "Content-Disposition: attachment; filename=encrypted.asc\n")
        << true << false;
    // The ending .asc alone is not enough. The part is ordinary, and its file name makes it an
    // attachment in spite of "inline".
    QTest::newRow("octet-stream other.asc")
        << QByteArray("Content-Type: application/octet-stream\nContent-Disposition: inline; filename=other.asc\n")
        << false << true;
    // With no file name there is nothing to tell a crypto part by, and nothing that makes it an
    // attachment either.
    QTest::newRow("octet-stream without disposition")
        << QByteArray("Content-Type: application/octet-stream\n") << false << false;
    // The subtype counts only under "application".
    QTest::newRow("signature subtype under text") << QByteArray("Content-Type: text/pgp-signature\n") << false << false;
}

void TestClassification::isCryptoPart()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, crypto);
    QFETCH(bool, attachment);
    // The part below is a plain pointer taken from this message, so the message stays in a local
    // variable until the last check.
    auto message = withSecondPart(head);
    Content *part = message->contents().at(1);
    QCOMPARE(Quorvel::isCryptoPart(part), crypto);
    QCOMPARE(Quorvel::isAttachment(part), attachment);
}

void TestClassification::isAttachment_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("attachment");

    // An encapsulated message counts by its type alone, with neither a name nor a disposition.
    QTest::newRow("encapsulated message") << QByteArray("Content-Type: message/rfc822\n") << true;
    QTest::newRow("encapsulated message/global") << QByteArray("Content-Type: message/global\n") << true;
    // The file name outweighs "inline"; the row without a name further down gives the opposite
    // answer.
    QTest::newRow("filename") << QByteArray("Content-Type: image/png\nContent-Disposition: inline; filename=a.png\n")
                              << true;
    // The name parameter of Content-Type is as good as a file name in Content-Disposition.
    QTest::newRow("name parameter") << QByteArray("Content-Type: application/pdf; name=\"a.pdf\"\n") << true;
    // The disposition is enough without any name.
    QTest::newRow("disposition only") << QByteArray("Content-Type: application/pdf\nContent-Disposition: attachment\n")
                                      << true;
    QTest::newRow("inline without name") << QByteArray("Content-Type: image/png\nContent-Disposition: inline\n")
                                         << false;
    // A type that cannot be shown as text is no sign by itself: a name, a disposition or an
    // encapsulated message is needed.
    QTest::newRow("no sign at all") << QByteArray("Content-Type: application/pdf\n") << false;
}

void TestClassification::isAttachment()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, attachment);
    auto message = withSecondPart(head);
    // Makes sure the literal was parsed into two parts before index 1 is used.
    QCOMPARE(message->contents().size(), 2);
    QCOMPARE(Quorvel::isAttachment(message->contents().at(1)), attachment);
    // The text part in front is never counted, so the answer for the whole message must equal that
    // for the second part.
    QCOMPARE(Quorvel::hasAttachment(message.get()), attachment);
}

void TestClassification::mainTextIsNoAttachment()
{
    // Both parts carry a name, and the first even the attachment disposition. Only their position
    // differs: the first text part is the main text and is exempt, the second is not.
    auto message = parsedMessage("Content-Type: multipart/mixed; boundary=b\n"
                                 "\n"
                                 "--b\n"
                                 "Content-Type: text/plain; name=notes.txt\n"
                                 "Content-Disposition: attachment; filename=notes.txt\n"
                                 "\n"
                                 "main\n"
                                 "--b\n"
                                 "Content-Type: text/plain; name=more.txt\n"
                                 "\n"
                                 "more\n"
                                 "--b--\n");
    const QList<Content *> parts = message->contents();
    QVERIFY(!Quorvel::isAttachment(parts.at(0)));
    QVERIFY(Quorvel::isAttachment(parts.at(1)));
    // The list the message builds must follow the same rule as the function, so the main text is
    // missing from it as well.
    QCOMPARE(message->attachments(), QList<Content *> { parts.at(1) });

    // Without a parent the main-text rule does not apply.
    auto single = parsedMessage("Content-Type: text/plain; name=notes.txt\n\ntext\n");
    // The same kind of named text part that was exempt above counts here, because the node is the
    // root.
    QVERIFY(Quorvel::isAttachment(single.get()));

    // A multipart node never is one, whatever it carries.
    Content container;
    // The argument true creates the header if it is absent, which a node built by hand needs
    // before a value can be set.
    container.contentType(true)->setMimeType("multipart/mixed");
    container.contentDisposition(true)->setFilename(QStringLiteral("a.zip"));
    // False only looks the header up. The line before has created it, so the pointer is valid;
    // swapping the two would break this.
    container.contentDisposition(false)->setDisposition(Headers::DispositionAttachment);
    // The node now has both a file name and the attachment disposition, either of which would be
    // enough for a single part.
    QVERIFY(!Quorvel::isAttachment(&container));
}

void TestClassification::hasAttachment()
{
    // The image has a file name and would count in a multipart/mixed message, as the table above
    // shows. Inside multipart/related it belongs to the HTML text and must not.
    auto related = parsedMessage("Content-Type: multipart/related; boundary=b\n"
                                 "\n"
                                 "--b\n"
                                 "Content-Type: text/html\n"
                                 "\n"
                                 "<img>\n"
                                 "--b\n"
                                 "Content-Type: image/png\n"
                                 "Content-Disposition: inline; filename=i.png\n"
                                 "\n"
                                 "png\n"
                                 "--b--\n");
    QVERIFY(!Quorvel::hasAttachment(related.get()));

    // A multipart node never counts itself, so a file name on it changes nothing.
    related->contentDisposition(true)->setFilename(QStringLiteral("page.html"));
    // The new header is on the root itself, while the image below is unchanged, so the answer
    // stays false.
    QVERIFY(!Quorvel::hasAttachment(related.get()));

    // The only attachment lies two levels down, inside an inner container that is none itself. The
    // search has to descend to find it.
    auto nested = parsedMessage("Content-Type: multipart/mixed; boundary=outer\n"
                                "\n"
                                "--outer\n"
                                "Content-Type: text/plain\n"
                                "\n"
                                "main\n"
                                "--outer\n"
                                "Content-Type: multipart/mixed; boundary=inner\n"
                                "\n"
                                "--inner\n"
                                "Content-Type: application/zip; name=z.zip\n"
                                "\n"
                                "zip\n"
                                "--inner--\n"
                                "--outer--\n");
    QVERIFY(Quorvel::hasAttachment(nested.get()));
    // Asked about the first part only, the function must not look at its siblings.
    QVERIFY(!Quorvel::hasAttachment(nested->contents().at(0)));
}

void TestClassification::invitations()
{
    // The calendar type comes with a method parameter, which marks it as a request to the reader.
    auto message = withSecondPart("Content-Type: text/calendar; method=REQUEST\n");
    QVERIFY(isInvitation(message->contents().at(1)));
    QVERIFY(!isInvitation(message->contents().at(0)));
    // One function judges a single node, the other searches the tree. The root is no invitation
    // itself, yet it has one.
    QVERIFY(!isInvitation(message.get()));
    QVERIFY(hasInvitation(message.get()));

    // A calendar file under another media type is not taken for an invitation.
    auto plain = withSecondPart("Content-Type: application/ics\n");
    QVERIFY(!hasInvitation(plain.get()));
}

void TestClassification::hasInvitationCreatesContentType()
{
    // Built by hand and not parsed, so that the message has no Content-Type header at the start.
    Message message;
    message.setBody("text");
    // Asks with false, because true would create the very header whose absence is checked.
    QVERIFY(!message.contentType(false));
    QVERIFY(!hasInvitation(&message));
    // The query is not free of side effects: it leaves an empty Content-Type header behind.
    // Callers that compare or store the message afterwards can see the difference, and this pins
    // the behaviour down.
    QVERIFY(message.contentType(false));
    QVERIFY(message.contentType(false)->isEmpty());
}

void TestClassification::signedAndEncrypted_data()
{
    // Each row is a whole message, since the answer depends on the root and on what lies below it.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<bool>("isEncrypted");

    // The type of the root decides here: signed, and not encrypted as well.
    QTest::newRow("multipart/signed") << QByteArray(
        "Content-Type: multipart/signed; boundary=b; protocol=\"application/pgp-signature\"\n"
        "\n"
        "--b\n"
        "Content-Type: text/plain\n"
        "\n"
        "text\n"
        "--b\n"
        "Content-Type: application/pgp-signature\n"
        "\n"
        "sig\n"
        "--b--\n") << true << false;
    // The counterpart to the row above, with the two answers swapped.
    QTest::newRow("multipart/encrypted") << QByteArray("Content-Type: multipart/encrypted; boundary=b\n"
                                                       "\n"
                                                       "--b\n"
                                                       "Content-Type: application/pgp-encrypted\n"
                                                       "\n"
                                                       "Version: 1\n"
                                                       "--b\n"
                                                       "Content-Type: application/octet-stream\n"
                                                       "\n"
                                                       "data\n"
                                                       "--b--\n")
                                         << false << true;
    // The signed container is the second child, after a plain text part, and is still found. In
    // the next row the root is multipart/mixed with the signed container in front, and there the
    // answer is no.
    QTest::newRow("signed alternative") << QByteArray("Content-Type: multipart/alternative; boundary=o\n"
                                                      "\n"
                                                      "--o\n"
                                                      "Content-Type: text/plain\n"
                                                      "\n"
                                                      "t\n"
                                                      "--o\n"
                                                      "Content-Type: multipart/signed; boundary=i\n"
                                                      "\n"
                                                      "--i\n"
                                                      "Content-Type: text/plain\n"
                                                      "\n"
                                                      "t\n"
                                                      "--i--\n"
                                                      "--o--\n")
                                        << true << false;
    // Below the first part only a single part is found, never a container.
    QTest::newRow("signed part first in mixed") << QByteArray("Content-Type: multipart/mixed; boundary=o\n"
                                                              "\n"
                                                              "--o\n"
                                                              "Content-Type: multipart/signed; boundary=i\n"
                                                              "\n"
                                                              "--i\n"
                                                              "Content-Type: text/plain\n"
                                                              "\n"
                                                              "t\n"
                                                              "--i--\n"
                                                              "--o--\n")
                                                << false << false;
    // Same place as in the row above, but a single part instead of a container, so it is found and
    // the message counts as signed.
    QTest::newRow("signature part first in mixed") << QByteArray("Content-Type: multipart/mixed; boundary=o\n"
                                                                 "\n"
                                                                 "--o\n"
                                                                 "Content-Type: application/pkcs7-signature\n"
                                                                 "\n"
                                                                 "s\n"
                                                                 "--o--\n")
                                                   << true << false;
    // A message of one node without any multipart. The type makes it encrypted, and it must not be
    // reported as signed too.
    QTest::newRow("smime opaque") << QByteArray(
        "Content-Type: application/pkcs7-mime; smime-type=enveloped-data\n\nx\n")
                                  << false << true;
    // The media type is not looked at, only the subtype, so even "text" passes here.
    QTest::newRow("text with signed subtype") << QByteArray("Content-Type: text/signed\n\nx\n") << true << false;
    // The base case: neither answer may be true when nothing points to crypto.
    QTest::newRow("plain text") << QByteArray("Content-Type: text/plain\n\nx\n") << false << false;
}

void TestClassification::signedAndEncrypted()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, isSigned);
    QFETCH(bool, isEncrypted);
    auto message = parsedMessage(raw);
    // QFETCH has declared a local bool of the same name, which hides the function, so the prefix
    // is needed here as well.
    QCOMPARE(Quorvel::isSigned(message.get()), isSigned);
    QCOMPARE(Quorvel::isEncrypted(message.get()), isEncrypted);
}

void TestClassification::nullArguments()
{
    // Null gives false in all six functions, so callers may pass on the result of a failed lookup
    // without checking it first.
    QVERIFY(!Quorvel::isAttachment(nullptr));
    QVERIFY(!Quorvel::hasAttachment(nullptr));
    QVERIFY(!isInvitation(nullptr));
    QVERIFY(!hasInvitation(nullptr));
    // Nothing in this scope hides the name, since no slot is called isSigned and no column is
    // fetched, so it works without the prefix.
    QVERIFY(!isSigned(nullptr));
    QVERIFY(!isEncrypted(nullptr));
}

// As Q_OBJECT stands in a .cpp file, the moc output must be included after the class for the slots
// to be found and the program to link.
QUORVEL_TEST(TestClassification)
#include "tst_classification.moc"
