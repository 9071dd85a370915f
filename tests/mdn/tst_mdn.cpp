// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of message disposition notifications: the
// body content, unknown keywords, non-ASCII recipients and the translated
// descriptions.

#include "testregistry.h"

#include <quorvel/mdn.h>

#include "util/translation_p.h"

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

#include <unistd.h>

using namespace Quorvel;

// addColumn() and QFETCH need these types known to the meta-type system. The macro has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(MDN::DispositionType)
Q_DECLARE_METATYPE(QList<MDN::DispositionModifier>)

namespace
{

// The expected first line of every body. The host name is asked for at run time, so the tests pass
// on any machine, but the version is fixed text and has to change along with the one the library
// writes.
QByteArray reportingUA()
{
    char buffer[256];
    // gethostname() may leave a name that was cut off without a final null. Passing one byte less
    // and setting the last byte keeps the buffer a valid string, and a failure gives an empty
    // name.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) {
        buffer[0] = '\0';
    }
    buffer[sizeof(buffer) - 1] = '\0';
    return "Reporting-UA: " + QByteArray(buffer) + "; Quorvel 6.0.1\n";
}

// A catalogue that knows one text of the library's domain.
class GermanCatalogue : public QTranslator
{
public:
    // No file is loaded, so the base class would call this translator empty and
    // installTranslator() would refuse it.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        Q_UNUSED(n)
        if (qstrcmp(context, Translation::domain) != 0) {
            // A null string means that this translator does not know the text. Qt then asks the
            // next one and in the end uses the source text.
            return QString();
        }
        // Both the text and its disambiguation have to match. The translation swaps the
        // placeholders, which shows that arguments are filled in by number and not by position.
        if (qstrcmp(sourceText, "%1 %2") == 0 && qstrcmp(disambiguation, "1. weekday, 2. time") == 0) {
            return QStringLiteral("%2 am %1");
        }
        // This text is looked up without a disambiguation, so a lookup that passes one by mistake
        // gets no translation.
        if (!disambiguation && QByteArray(sourceText).contains("processed by some automatic means")) {
            return QStringLiteral("Die Nachricht vom ${date} an ${to} mit dem Betreff \"${subject}\" wurde "
                                  "automatisch verarbeitet.");
        }
        return QString();
    }
};

} // namespace

class TestMdn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodyContent_data();
    void bodyContent();
    void unknownKeywordsLeaveGaps();
    void nonAsciiRecipientIsEncoded();
    void descriptionFor_data();
    void descriptionFor();
    void descriptionForUnknownType();
    void descriptionIsTranslated();
    void argumentsAreSubstitutedOnce();
};

// Each row gives the arguments and the exact bytes after the Reporting-UA line. Together they pin
// down the field order, which fields are left out, and which field carries the failure text.
void TestMdn::bodyContent_data()
{
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QByteArray>("originalRecipient");
    QTest::addColumn<QByteArray>("messageId");
    QTest::addColumn<MDN::DispositionType>("type");
    QTest::addColumn<QList<MDN::DispositionModifier>>("modifiers");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("expected"); // after the Reporting-UA line

    QTest::newRow("displayed, three lines") << QStringLiteral("joe@example.org") << QByteArray() << QByteArray()
                                            << MDN::TypeDisplayed << QList<MDN::DispositionModifier>() << QString()
                                            << QByteArray("Final-Recipient: rfc822; joe@example.org\n"
                                                          "Disposition: manual-action/MDN-sent-manually; displayed\n");
    // The failure text does not appear, because the type is not failed and there is no error or
    // warning modifier.
    QTest::newRow("all fields in order") << QStringLiteral("joe@example.org") << QByteArray("rfc822; JOE@Example.org")
                                         << QByteArray("<1234@example.org>") << MDN::TypeDispatched
                                         << QList<MDN::DispositionModifier>() << QStringLiteral("ignored")
                                         << QByteArray("Original-Recipient: rfc822; JOE@Example.org\n"
                                                       "Final-Recipient: rfc822; joe@example.org\n"
                                                       "Original-Message-ID: <1234@example.org>\n"
                                                       "Disposition: manual-action/MDN-sent-manually; dispatched\n");
    QTest::newRow("no recipient, no final-recipient line")
        << QString() << QByteArray() << QByteArray() << MDN::TypeDenied << QList<MDN::DispositionModifier>()
        << QString() << QByteArray("Disposition: manual-action/MDN-sent-manually; denied\n");
    // Modifiers are written in the order given, joined by commas without spaces. The LF at the end
    // of the reason is dropped, since the field writes its own and two would leave an empty line.
    QTest::newRow("warning modifier drops one final LF")
        << QString() << QByteArray() << QByteArray() << MDN::TypeDeleted
        << QList<MDN::DispositionModifier> { MDN::ModExpired, MDN::ModWarning } << QStringLiteral("disk full\n")
        << QByteArray("Disposition: manual-action/MDN-sent-manually; deleted/expired,warning\n"
                      "Warning: disk full\n");
    // One final LF is dropped; the LF left inside the text is written in an
    // encoded word, so it cannot end the field and start another.
    QTest::newRow("only one LF dropped") << QString() << QByteArray() << QByteArray() << MDN::TypeDeleted
                                         << QList<MDN::DispositionModifier> { MDN::ModWarning }
                                         << QStringLiteral("x\n\n")
                                         << QByteArray("Disposition: manual-action/MDN-sent-manually; deleted/warning\n"
                                                       "Warning: =?utf-8?B?eAo=?=\n");
    // The part of the text with the LF goes into an encoded word, so no line of the result starts
    // with "Bcc:".
    QTest::newRow("line end cannot add a field")
        << QString() << QByteArray() << QByteArray() << MDN::TypeDeleted
        << QList<MDN::DispositionModifier> { MDN::ModWarning } << QStringLiteral("a\nBcc: x")
        << QByteArray("Disposition: manual-action/MDN-sent-manually; deleted/warning\n"
                      "Warning: =?utf-8?B?YQpCY2M6?= x\n");
    // The type decides before the modifiers do: a failed type writes Failure even though the error
    // modifier is set.
    QTest::newRow("failed writes failure, not error")
        << QString() << QByteArray() << QByteArray() << MDN::TypeFailed
        << QList<MDN::DispositionModifier> { MDN::ModError } << QStringLiteral("no such user")
        << QByteArray("Disposition: manual-action/MDN-sent-manually; failed/error\n"
                      "Failure: no such user\n");
    // Both modifiers are listed in the Disposition, but the reason is written once, as Error,
    // although the warning comes first in the list.
    QTest::newRow("error wins over earlier warning")
        << QString() << QByteArray() << QByteArray() << MDN::TypeProcessed
        << QList<MDN::DispositionModifier> { MDN::ModWarning, MDN::ModError } << QStringLiteral("oops")
        << QByteArray("Disposition: manual-action/MDN-sent-manually; processed/warning,error\n"
                      "Error: oops\n");
    // A failed type has its Failure field even when there is no reason. The space after the colon
    // stays.
    QTest::newRow("empty reason still written") << QString() << QByteArray() << QByteArray() << MDN::TypeFailed
                                                << QList<MDN::DispositionModifier>() << QString()
                                                << QByteArray("Disposition: manual-action/MDN-sent-manually; failed\n"
                                                              "Failure: \n");
    // These are the three modifiers that call for no reason field. Error and warning are covered
    // by the rows above.
    QTest::newRow("every modifier keyword")
        << QString() << QByteArray() << QByteArray() << MDN::TypeDisplayed
        << QList<MDN::DispositionModifier> { MDN::ModSuperseded, MDN::ModMailboxTerminated, MDN::ModExpired }
        << QString()
        << QByteArray("Disposition: manual-action/MDN-sent-manually; "
                      "displayed/superseded,mailbox-terminated,expired\n");
}

void TestMdn::bodyContent()
{
    QFETCH(QString, recipient);
    QFETCH(QByteArray, originalRecipient);
    QFETCH(QByteArray, messageId);
    QFETCH(MDN::DispositionType, type);
    QFETCH(QList<MDN::DispositionModifier>, modifiers);
    QFETCH(QString, failure);
    QFETCH(QByteArray, expected);

    // The action and sending modes are the same for each row. Other values of them are tried in
    // unknownKeywordsLeaveGaps().
    const QByteArray body = MDN::dispositionNotificationBodyContent(
        recipient, originalRecipient, messageId, type, MDN::ActionManual, MDN::SentManually, modifiers, failure);
    // The whole body is compared, so an extra field, another order or a missing final LF fails as
    // well.
    QCOMPARE(body, reportingUA() + expected);
}

void TestMdn::unknownKeywordsLeaveGaps()
{
    // Values without a keyword leave their place empty while the punctuation stays. Action 5 gives
    // nothing before the slash, type 17 nothing after the semicolon, and modifier 9 nothing before
    // the comma. The known error modifier after it still selects the Error field.
    const QByteArray body = MDN::dispositionNotificationBodyContent(QString(), QByteArray(), QByteArray(),
        MDN::DispositionType(17), MDN::ActionMode(5), MDN::SendingMode(1),
        { MDN::DispositionModifier(9), MDN::ModError }, QStringLiteral("r"));
    QCOMPARE(body, reportingUA() + "Disposition: /MDN-sent-automatically; /,error\nError: r\n");

    // Here only the sending mode is unknown, so the slash is followed directly by the semicolon.
    const QByteArray automatic = MDN::dispositionNotificationBodyContent(QString(), QByteArray(), QByteArray(),
        MDN::TypeDisplayed, MDN::ActionAutomatic, MDN::SendingMode(3), {}, QString());
    QCOMPARE(automatic, reportingUA() + "Disposition: automatic-action/; displayed\n");
}

void TestMdn::nonAsciiRecipientIsEncoded()
{
    const QByteArray body = MDN::dispositionNotificationBodyContent(QStringLiteral("J\u00f6rg"), QByteArray(),
        QByteArray(), MDN::TypeDisplayed, MDN::ActionManual, MDN::SentManually, {}, QString());
    // Only the name is encoded. The address type before it stays plain text.
    QVERIFY2(body.contains("Final-Recipient: rfc822; =?utf-8?B?SsO2cmc=?=\n"), body.constData());
}

void TestMdn::descriptionFor_data()
{
    QTest::addColumn<MDN::DispositionType>("type");
    QTest::addColumn<QString>("expected");

    // Five of the six texts begin with this, and the failed one has its own. The ${...} parts are
    // expected unchanged in the result: descriptionFor() does not fill them in.
    const QString start = QStringLiteral("The message sent on ${date} to ${to} with subject \"${subject}\" has been ");
    QTest::newRow("displayed") << MDN::TypeDisplayed
                               << start
            + QStringLiteral("displayed. This is no guarantee that the message has "
                             "been read or understood.");
    QTest::newRow("deleted") << MDN::TypeDeleted
                             << start
            + QStringLiteral("deleted unseen. This is no guarantee that the message "
                             "will not be \"undeleted\" and nonetheless read later on.");
    QTest::newRow("dispatched") << MDN::TypeDispatched
                                << start
            + QStringLiteral("dispatched. This is no guarantee that the message will "
                             "not be read later on.");
    QTest::newRow("processed") << MDN::TypeProcessed << start + QStringLiteral("processed by some automatic means.");
    QTest::newRow("denied") << MDN::TypeDenied
                            << start
            + QStringLiteral("acted upon. The sender does not wish to disclose more "
                             "details to you than that.");
    QTest::newRow("failed") << MDN::TypeFailed
                            << QStringLiteral("Generation of a Message Disposition Notification for the message "
                                              "sent on ${date} to ${to} with subject \"${subject}\" failed. "
                                              "Reason is given in the Failure: header field below.");
}

void TestMdn::descriptionFor()
{
    QFETCH(MDN::DispositionType, type);
    QFETCH(QString, expected);
    QCOMPARE(MDN::descriptionFor(type, {}), expected);
    // Modifiers must not change the text, which depends on the type alone.
    QCOMPARE(MDN::descriptionFor(type, { MDN::ModError, MDN::ModWarning }), expected);
}

void TestMdn::descriptionForUnknownType()
{
    // The expected warning has to be announced before the call that causes it. The test also fails
    // if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "Quorvel::MDN::descriptionFor(): No such disposition type: 9");
    const QString text = MDN::descriptionFor(MDN::DispositionType(9), {});
    // Null and not merely empty, so that a caller can tell an unknown type from a text.
    QVERIFY(text.isNull());
}

void TestMdn::descriptionIsTranslated()
{
    GermanCatalogue catalogue;
    QVERIFY(QCoreApplication::installTranslator(&catalogue));
    const QString processed = MDN::descriptionFor(MDN::TypeProcessed);
    // The catalogue does not know this text, so the English source has to come back while the
    // translator is installed.
    const QString displayed = MDN::descriptionFor(MDN::TypeDisplayed);
    const QString weekday
        = Translation::translate("1. weekday, 2. time", "%1 %2", { QStringLiteral("Montag"), QStringLiteral("10:30") });
    // The same source text without its disambiguation must miss the catalogue's entry and keep the
    // English order, "a b".
    const QString noContext = Translation::translate(nullptr, "%1 %2", { QStringLiteral("a"), QStringLiteral("b") });
    // The translator is removed before the comparisons, because a failing one returns at once and
    // would skip this call.
    QCoreApplication::removeTranslator(&catalogue);

    QCOMPARE(processed,
        QStringLiteral("Die Nachricht vom ${date} an ${to} mit dem Betreff \"${subject}\" wurde "
                       "automatisch verarbeitet."));
    QVERIFY(displayed.endsWith(QStringLiteral("has been read or understood.")));
    // The first argument, "Montag", goes where the translation has %1, which is after %2.
    QCOMPARE(weekday, QStringLiteral("10:30 am Montag"));
    QCOMPARE(noContext, QStringLiteral("a b"));
}

void TestMdn::argumentsAreSubstitutedOnce()
{
    using Translation::substituteArguments;
    // Inserted text is not searched again. Replacing one argument after the other would turn the
    // inserted "%2" into "x" as well and give "x x".
    QCOMPARE(substituteArguments(u"%1 %2", { u"%2", u"x" }), QStringLiteral("%2 x"));
    // The number picks the argument, and one that no placeholder names is ignored.
    QCOMPARE(substituteArguments(u"%2 only", { u"a", u"b" }), QStringLiteral("b only"));
    // With a single argument %3 has nothing to stand for, so it stays as it is, as does a percent
    // sign with no digit after it.
    QCOMPARE(substituteArguments(u"%3 and 100% and %", { u"a" }), QStringLiteral("%3 and 100% and %"));
    // A placeholder may occur more than once and is filled in each time.
    QCOMPARE(substituteArguments(u"%1%1", { u"ab" }), QStringLiteral("abab"));
    // An empty argument still replaces its placeholder, and the space before it is not trimmed.
    QCOMPARE(substituteArguments(u"Today %1", { u"" }), QStringLiteral("Today "));
}

QUORVEL_TEST(TestMdn)
#include "tst_mdn.moc"
