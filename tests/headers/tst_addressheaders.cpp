// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the address headers: round trips, group
// and list accessors, rejected values, warnings, Unicode input and huge
// fields.

#include "testregistry.h"

#include "debugcapture.h"

#include <quorvel/headers.h>

#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// Turns the raw addresses into strings, so that a whole list can be compared with a QStringList in
// one QCOMPARE. Latin-1 maps each byte to one character, so no byte is lost.
QStringList addressTexts(const QList<QByteArray> &list)
{
    QStringList result;
    for (const QByteArray &a : list) {
        result << QString::fromLatin1(a);
    }
    return result;
}

} // namespace

// The tests feed field bodies to from7BitString() and compare what the header then holds and
// writes. as7BitString(true) gives the field with its name, as in "To: baz"; as7BitString(false)
// gives the body alone.
class TestAddressHeaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The column type goes to createHeader(), value is a field body without its name, and written
    // is the complete field expected back. An empty written means that the header writes nothing,
    // not even its name.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("from") << QByteArray("From") << QByteArray("Joe <joe@example.org>, ann@example.org")
                              << QByteArray("From: Joe <joe@example.org>, ann@example.org");
        // The type is given in lower case but written as "From". The comma in the name makes the
        // quotes necessary: without them "Doe" and "John" would be two entries.
        QTest::newRow("from quoted name") << QByteArray("from") << QByteArray("\"Doe, John\" <j@example.org>")
                                          << QByteArray("From: \"Doe, John\" <j@example.org>");
        // The group name is dropped, and its two members stand in order before the address that
        // follows the group.
        QTest::newRow("to flattens groups")
            << QByteArray("To") << QByteArray("Friends: a@example.org, b@example.org;, c@example.org")
            << QByteArray("To: a@example.org, b@example.org, c@example.org");
        // A comment after a bare address serves as its display name and is then written in front
        // of the address.
        QTest::newRow("cc comment as name")
            << QByteArray("Cc") << QByteArray("a@example.org (Ann)") << QByteArray("Cc: Ann <a@example.org>");
        QTest::newRow("bcc") << QByteArray("Bcc") << QByteArray("<a@example.org>") << QByteArray("Bcc: a@example.org");
        // The empty entry between the two commas is skipped.
        QTest::newRow("reply-to") << QByteArray("Reply-To") << QByteArray("a@example.org,,b@example.org")
                                  << QByteArray("Reply-To: a@example.org, b@example.org");
        QTest::newRow("sender") << QByteArray("Sender") << QByteArray(" Ann <a@example.org> ")
                                << QByteArray("Sender: Ann <a@example.org>");
        // Flattened, an empty group would leave an empty field, which is not
        // read back: it stays a group.
        QTest::newRow("empty group kept") << QByteArray("To") << QByteArray("undisclosed-recipients:;")
                                          << QByteArray("To: undisclosed-recipients:;");
        QTest::newRow("empty from") << QByteArray("From") << QByteArray("") << QByteArray("");
        QTest::newRow("return-path") << QByteArray("Return-Path") << QByteArray("<bounce@example.org>")
                                     << QByteArray("Return-Path: <bounce@example.org>");
        // Return-Path is written in angle brackets even when it was read without them, unlike the
        // Bcc row above, which loses its brackets.
        QTest::newRow("return-path bare") << QByteArray("Return-Path") << QByteArray("bounce@example.org")
                                          << QByteArray("Return-Path: <bounce@example.org>");
        QTest::newRow("return-path empty") << QByteArray("Return-Path") << QByteArray("<>") << QByteArray("");
        // The name is dropped from the output; debugMessages() checks that a warning tells of it.
        QTest::newRow("return-path name dropped")
            << QByteArray("Return-Path") << QByteArray("Bounce <bounce@example.org>")
            << QByteArray("Return-Path: <bounce@example.org>");
        // What is readable of a list survives, so assembling keeps the field.
        QTest::newRow("rfc5322 obsolete list")
            << QByteArray("To") << QByteArray("Mary Smith <@machine.tld:mary@example.net>, , jdoe@test   . example")
            << QByteArray("To: Mary Smith <mary@example.net>, jdoe@test.example");
        // A local part without a domain that is no dot-atom reads back
        // only quoted.
        QTest::newRow("empty quoted string then a dot")
            << QByteArray("To") << QByteArray("\"\".") << QByteArray("To: \".\"");
        QTest::newRow("local part of a leading dot") << QByteArray("To") << QByteArray("\".a\"")
                                                     << QByteArray("To: \".a\"");
        QTest::newRow("local part of two dots in a row")
            << QByteArray("To") << QByteArray("\"a..b\"") << QByteArray("To: \"a..b\"");
        // With a domain present the quotes are not written back, although the local part has two
        // dots in a row. The second reading in roundTrip() shows that the bare form is accepted.
        QTest::newRow("with a domain, as read") << QByteArray("To") << QByteArray("\"a..b\"@example.jp")
                                                << QByteArray("To: a..b@example.jp");
        // Text after a complete mailbox is dropped and the mailbox kept. This row and the next two
        // vary what follows: plain words, an encoded word, an open comment.
        QTest::newRow("junk after a mailbox")
            << QByteArray("To") << QByteArray("test@test.com junk junk") << QByteArray("To: test@test.com");
        QTest::newRow("encoded words holding colons after a mailbox")
            << QByteArray("Cc") << QByteArray("\"t\" <t@example.com> =?utf-8?Q?a:b?=") << QByteArray("Cc: t <t@example.com>");
        QTest::newRow("unclosed comment after a mailbox")
            << QByteArray("From") << QByteArray("a@example.com (((") << QByteArray("From: a@example.com");
        // The name holds an "@", so it has to be quoted on writing even though it was read bare.
        QTest::newRow("display name that looks like an address")
            << QByteArray("From") << QByteArray("jang.abcdef@xyzlinu <jang.abcdef@xyzlinux12345678.it>")
            << QByteArray("From: \"jang.abcdef@xyzlinu\" <jang.abcdef@xyzlinux12345678.it>");
        // An address without a domain can carry a name too: the comment becomes the name, and the
        // lone local part is put in angle brackets.
        QTest::newRow("lone local part with comment")
            << QByteArray("From") << QByteArray("root (Cron Daemon)") << QByteArray("From: Cron Daemon <root>");
        QTest::newRow("lone local part") << QByteArray("To") << QByteArray("baz") << QByteArray("To: baz");
        // "=?" in a bare local part, and a "?=" later in the field: written
        // bare, the two would read back as one encoded word.
        QTest::newRow("lone local part that starts an encoded word, then an encoded name")
            << QByteArray("From") << QByteArray("=??Q?,\xa4<g@o>")
            << QByteArray("From: \"=\\??Q?\", =?ISO-8859-1?Q?=A4?= <g@o>");
        // The backslash written between "=" and "?" breaks up the start of an encoded word. A
        // quoted pair stands for the character itself, so the local part still reads as "a=?b".
        QTest::newRow("address that starts an encoded word, then an encoded name")
            << QByteArray("To") << QByteArray("a=?b@example.org, =?ISO-8859-1?Q?=E9?= <c@d>")
            << QByteArray("To: \"a=\\?b\"@example.org, =?ISO-8859-1?Q?=E9?= <c@d>");
        // One bare word is taken as a local part, as in the "baz" row; three words without an "@"
        // are not.
        QTest::newRow("several words are no address")
            << QByteArray("To") << QByteArray("not an address") << QByteArray("");
        // Control characters are never written: an address of nothing else
        // writes nothing, not a field that reads back empty, and not a
        // comma beside the others.
        // A domain is bracketed as it is written, its controls left out, so
        // that it reads back as written; an empty literal names no domain.
        QTest::newRow("domain literal that stays one")
            << QByteArray("To") << QByteArray("a@[1.2 3]") << QByteArray("To: a@[1.2 3]");
        // The value gives no usable address, so the new header stays empty and writes nothing.
        QTest::newRow("empty domain literal")
            << QByteArray("Return-Path") << QByteArray("ut06@[].") << QByteArray("");
        QTest::newRow("quoted controls only")
            << QByteArray("To") << QByteArray("\"\a\t\"") << QByteArray("");
        QTest::newRow("quoted controls beside an address")
            << QByteArray("From") << QByteArray("\"\a\", a@example.org, \"\x01\"") << QByteArray("From: a@example.org");
    }

    // Reads the value into a new header, compares the written field, then feeds the body of that
    // field to a second header. The second writing must equal the first, which shows that the
    // written form is stable.
    void roundTrip()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, written);
        std::unique_ptr<Headers::Base> h(Headers::createHeader(type));
        QVERIFY(h);
        QVERIFY(h->is(type.constData()));
        h->from7BitString(value);
        QCOMPARE(h->as7BitString(true), written);
        // What was written reads back the same.
        if (written.size() > written.indexOf(':') + 2) {
            // The body starts two characters after the first colon: in "To: baz" the colon is at
            // 2, so mid(4) gives "baz". For an empty field indexOf() gives -1, and 0 > 1 is false,
            // so nothing is read again. The name comes first, so colons in the body do not matter.
            std::unique_ptr<Headers::Base> again(Headers::createHeader(type));
            again->from7BitString(written.mid(written.indexOf(':') + 2));
            QCOMPARE(again->as7BitString(true), written);
        }
    }

    // One value with a group, a named mailbox and a bare address goes through each accessor, so
    // that they are seen to agree on order and number.
    void addressListAccessors()
    {
        Headers::To to;
        to.from7BitString("Friends: a@example.org, Bee <b@example.org>;, c@example.org");
        QVERIFY(!to.isEmpty());
        QCOMPARE(to.as7BitString(false), QByteArray("a@example.org, Bee <b@example.org>, c@example.org"));
        // The display texts use the name where there is one and fall back to the address, so only
        // "Bee" hides its address here.
        QCOMPARE(to.displayString(), QStringLiteral("a@example.org, Bee, c@example.org"));
        QCOMPARE(to.displayNames(),
            (QStringList { QStringLiteral("a@example.org"), QStringLiteral("Bee"), QStringLiteral("c@example.org") }));
        QCOMPARE(addressTexts(to.addresses()),
            (QStringList {
                QStringLiteral("a@example.org"), QStringLiteral("b@example.org"), QStringLiteral("c@example.org") }));
        // Counts the mailboxes and not the entries of the field: two from the group and one after
        // it.
        QCOMPARE(to.mailboxes().size(), 3);
        QCOMPARE(to.asUnicodeString(), QStringLiteral("a@example.org, Bee <b@example.org>, c@example.org"));

        Headers::To one;
        one.from7BitString("Bee <b@example.org>");
        QCOMPARE(one.displayString(), QStringLiteral("Bee"));

        to.clear();
        QVERIFY(to.isEmpty());
        QCOMPARE(to.as7BitString(true), QByteArray());
    }

    // An empty group makes the header non-empty while its list of mailboxes is empty. Code that
    // needs a recipient has to look at mailboxes(), not at isEmpty().
    void emptyGroup()
    {
        Headers::To to;
        to.from7BitString("undisclosed-recipients:;");
        QVERIFY(!to.isEmpty());
        QVERIFY(to.mailboxes().isEmpty());
        QCOMPARE(to.as7BitString(true), QByteArray("To: undisclosed-recipients:;"));
    }

    void mailboxListAccessors()
    {
        Headers::From from;
        QCOMPARE(from.displayString(), QString());
        from.from7BitString("ann@example.org");
        QCOMPARE(from.displayString(), QStringLiteral("ann@example.org"));
        from.from7BitString("Joe <joe@example.org>, ann@example.org");
        QCOMPARE(from.displayString(), QStringLiteral("Joe, ann@example.org"));
        QCOMPARE(addressTexts(from.addresses()),
            (QStringList { QStringLiteral("joe@example.org"), QStringLiteral("ann@example.org") }));
        QCOMPARE(from.asUnicodeString(), QStringLiteral("Joe <joe@example.org>, ann@example.org"));
        from.clear();
        QVERIFY(from.isEmpty());
        QCOMPARE(from.as7BitString(true), QByteArray());
    }

    // A value from which nothing can be read leaves the header as it was. Each part therefore sets
    // a good value first, then a bad one, and expects the good one.
    void rejectedValueKeepsOld()
    {
        Headers::From from;
        from.from7BitString("joe@example.org");
        // Two words without an address give no mailbox, so there is nothing to replace the old
        // list with.
        from.from7BitString("Joe Bloggs");
        QCOMPARE(from.as7BitString(false), QByteArray("joe@example.org"));
        // A bad entry costs only itself: the readable one replaces the list.
        from.from7BitString("a@example.org, Joe Bloggs");
        QCOMPARE(from.as7BitString(false), QByteArray("a@example.org"));

        Headers::Cc cc;
        cc.from7BitString("joe@example.org");
        cc.from7BitString("(unclosed");
        QCOMPARE(cc.as7BitString(false), QByteArray("joe@example.org"));

        Headers::ReturnPath rp;
        rp.from7BitString("<bounce@example.org>");
        // A lone local part is accepted in the address lists, as roundTrip_data() shows for "baz",
        // but not in Return-Path.
        rp.from7BitString("x");
        QCOMPARE(rp.as7BitString(false), QByteArray("<bounce@example.org>"));
        // An empty value does not empty the header either; that takes the clear() below.
        rp.from7BitString("");
        QCOMPARE(rp.as7BitString(false), QByteArray("<bounce@example.org>"));
        rp.clear();
        QVERIFY(rp.isEmpty());
    }

    // The column mailboxes is the number expected after reading, or -1 for Return-Path, which is
    // not read as a mailbox list. The message is the warning text that must be logged.
    void debugMessages_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("mailboxes");
        QTest::addColumn<QString>("message");

        // The warning does not cost the content: the member of the group is still counted as a
        // mailbox.
        QTest::newRow("group in from") << QByteArray("From") << QByteArray("Friends: a@example.org;") << 1
                                       << QStringLiteral(
                                              "Tokenizer Warning: mailbox groups in header disallowing them! Name: \" "
                                              "\"Friends\" \"");
        // Both mailboxes are kept although Sender should name a single one.
        QTest::newRow("two senders")
            << QByteArray("Sender") << QByteArray("a@example.org, b@example.org") << 2
            << QStringLiteral("Tokenizer Warning: multiple mailboxes in header allowing only a single one!");
        QTest::newRow("return-path name")
            << QByteArray("Return-Path") << QByteArray("Bounce <bounce@example.org>") << -1
            << QStringLiteral("Tokenizer Warning: display-name \" \"Bounce\" \" in Return-Path!");
        QTest::newRow("return-path garbage")
            << QByteArray("Return-Path") << QByteArray("<bounce@example.org> x") << -1
            << QStringLiteral("Tokenizer Warning: trailing garbage after angle-addr in Return-Path!");
    }

    void debugMessages()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, value);
        QFETCH(int, mailboxes);
        QFETCH(QString, message);
        std::unique_ptr<Headers::Base> h(Headers::createHeader(type));
        QVERIFY(h);
        {
            // The capture lives in a block of its own, so that it covers the reading alone and not
            // the checks after it.
            DebugCapture capture;
            h->from7BitString(value);
            QVERIFY2(capture.containsSubstring(message), qPrintable(capture.messages().join(u'|')));
        }
        if (mailboxes >= 0) {
            // The cast is unchecked. A row with a count of 0 or more must name a type derived from
            // MailboxList, as From and Sender are; others need -1.
            QCOMPARE(static_cast<Headers::Generics::MailboxList *>(h.get())->mailboxes().size(), mailboxes);
        } else {
            // Both Return-Path rows hold the same address, so one expected text serves them: the
            // name in one and the trailing "x" in the other are gone.
            QCOMPARE(h->as7BitString(true), QByteArray("Return-Path: <bounce@example.org>"));
        }
    }

    // Adds mailboxes one by one instead of reading a field. An address that cannot be parsed adds
    // nothing and logs a warning; good ones are appended in the order of the calls.
    void addAddress()
    {
        Headers::To to;
        // The expected warning has to be announced before the call that logs it. Each announcement
        // covers one message, and the test fails if that message does not come.
        QTest::ignoreMessage(QtWarningMsg, "stringToMailbox: Invalid address");
        to.addAddress(QByteArray("not an address"), QString());
        QVERIFY(to.isEmpty());
        // A lone local part is kept only when read from a field.
        QTest::ignoreMessage(QtWarningMsg, "stringToMailbox: Invalid address");
        to.addAddress(QByteArray("baz"), QString());
        QVERIFY(to.isEmpty());

        // The angle brackets around the address are accepted and not doubled on writing, and the
        // name comes from the second argument.
        to.addAddress(QByteArray("<joe@example.org>"), QStringLiteral("Joe"));
        to.addAddress(QByteArray("ann@example.org"));
        QCOMPARE(to.as7BitString(false), QByteArray("Joe <joe@example.org>, ann@example.org"));

        Types::Mailbox mbox;
        mbox.setName(QStringLiteral("Bee"));
        mbox.setAddress(QByteArray("b@example.org"));
        // A ready Mailbox is appended like the others, so it is found third, at index 2.
        to.addAddress(mbox);
        QCOMPARE(to.mailboxes().size(), 3);
        QCOMPARE(to.mailboxes().at(2).name(), QStringLiteral("Bee"));

        Headers::From from;
        QTest::ignoreMessage(QtWarningMsg, "stringToMailbox: Invalid address");
        // A name alone does not make a mailbox: with an empty address the call is refused.
        from.addAddress(QByteArray(""), QStringLiteral("Nobody"));
        QVERIFY(from.isEmpty());
        from.addAddress(QByteArray("joe@example.org"), QStringLiteral("Joe"));
        from.addAddress(mbox);
        QCOMPARE(from.as7BitString(true), QByteArray("From: Joe <joe@example.org>, Bee <b@example.org>"));
    }

    void fromUnicode()
    {
        Headers::From from;
        // The charset is kept and used on writing: the o with diaeresis is byte F6 in ISO-8859-1,
        // so the name becomes "J=F6hn" in the encoded word.
        from.fromUnicodeString(QStringLiteral("J\u00F6hn <j@example.org>"), "ISO-8859-1");
        QCOMPARE(from.mailboxes().size(), 1);
        QCOMPARE(from.mailboxes().at(0).name(), QStringLiteral("J\u00F6hn"));
        QCOMPARE(from.mailboxes().at(0).address(), QByteArray("j@example.org"));
        QCOMPARE(from.rfc2047Charset(), QByteArray("ISO-8859-1"));
        QCOMPARE(from.as7BitString(true), QByteArray("From: =?ISO-8859-1?Q?J=F6hn?= <j@example.org>"));

        Headers::Cc cc;
        // The comma within the quotes does not separate entries, so two mailboxes result and not
        // three. The quotes are not part of the stored name.
        cc.fromUnicodeString(QStringLiteral("\"M\u00FCller, Ann\" <a@example.org>, b@example.org"), "UTF-8");
        QCOMPARE(cc.mailboxes().size(), 2);
        QCOMPARE(cc.mailboxes().at(0).name(), QStringLiteral("M\u00FCller, Ann"));
        // The Unicode form leaves the name without quotes despite its comma, unlike the 7-bit form
        // of "Doe, John" in roundTrip_data().
        QCOMPARE(cc.asUnicodeString(), QStringLiteral("M\u00FCller, Ann <a@example.org>, b@example.org"));
    }

    // Inputs that would take minutes with quadratic rescanning or overflow
    // the stack with recursion.
    void hugeFields()
    {
        QByteArray many;
        const int count = 100000;
        // An entry takes 23 to 27 bytes, depending on the digits of its number, so this is an
        // estimate that saves most of the regrowth; the array can still grow past it.
        many.reserve(count * 24);
        for (int i = 0; i < count; ++i) {
            many += "User <u" + QByteArray::number(i) + "@example.org>, ";
        }
        Headers::To to;
        to.from7BitString(many);
        QCOMPARE(to.mailboxes().size(), count);
        // Only the ", " after the last entry is missing from the output. The input has 2688890
        // bytes, so 2688888 come back, which also shows that nothing was folded or quoted.
        QCOMPARE(to.as7BitString(false).size(), many.size() - 2);

        Headers::From from;
        from.from7BitString("joe@example.org");
        // Neither the colons here nor the open parentheses below hold an address, so the mailbox
        // set before must survive both.
        from.from7BitString(QByteArray(200000, ':'));
        QCOMPARE(from.mailboxes().size(), 1);
        from.from7BitString(QByteArray(200000, '('));
        QCOMPARE(from.mailboxes().size(), 1);
        // Groups nested 100000 deep, then comments opened again and again and never closed. No
        // result is checked for these two; they have to return without exhausting time or stack.
        from.from7BitString("a" + QByteArray(":a").repeated(100000));
        from.from7BitString(QByteArray("a@b (").repeated(100000));
        // The comments are skipped and the address behind them is found. It replaces whatever the
        // two values before have left, so the checks below do not depend on them.
        from.from7BitString(QByteArray("(a)").repeated(100000) + "x@y");
        QCOMPARE(from.mailboxes().size(), 1);
        QCOMPARE(from.mailboxes().at(0).address(), QByteArray("x@y"));
    }
};

// Q_OBJECT in a .cpp file needs the .moc include that follows, and that include has to come after
// the class definition.
QUORVEL_TEST(TestAddressHeaders)
#include "tst_addressheaders.moc"
