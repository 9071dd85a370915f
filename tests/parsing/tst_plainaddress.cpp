// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the one-pass reader of plain address
// lists against the full address grammar, and of writing an addr-spec.

#include "testregistry.h"

#include "parsing/address_p.h"

#include <quorvel/types.h>

#include <QRandomGenerator>
#include <QTest>

using namespace Quorvel;

// The plain reader may refuse a list, which is then left to the full grammar, but what it takes
// must come out the same in both. The last test is separate and checks how an address is turned
// back into text.
class TestPlainAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The one-pass reader of plain lists takes the forms nearly all mail
    // carries...
    void plainListsTaken_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("addr-spec") << QByteArray("alice@example.org");
        QTest::newRow("named") << QByteArray("Alice Example <alice@example.org>");
        QTest::newRow("list") << QByteArray("Bob Example <bob@example.net>, \"Carol C.\" <carol@example.com>");
        // The comma inside the quotes belongs to the name "x, y" and must not split the entry. The
        // folds between entries use a blank and a tab.
        QTest::newRow("folded") << QByteArray("a@b.c,\n \"x, y\" <first.last+tag@sub.example.org>,\n\t<z@w>");
        // A list of nothing but blanks and a comma is taken as well.
        QTest::newRow("empty") << QByteArray(" , ");
    }

    // This checks acceptance and the final cursor alone. What was read is compared in
    // plainReaderAgreesWithFullGrammar().
    void plainListsTaken()
    {
        QFETCH(QByteArray, input);
        const char *cursor = input.constData();
        QList<Types::Address> list;
        QVERIFY(HeaderParsing::readPlainAddressList(cursor, input.constData() + input.size(), list));
        QCOMPARE(cursor - input.constData(), input.size());
    }

    // ...and for every list it takes, appends what the full grammar appends.
    // The lists are made at random of pieces on both sides of the line
    // between the two readers.
    void plainReaderAgreesWithFullGrammar()
    {
        // Plain names stand beside ones with comments, escapes, encoded words, 8-bit text or an
        // "@", and beside blanks and quotes whose exact treatment decides the resulting name.
        static const char *const names[] = { "", "Alice", "Alice Example", "\"Carol C.\"", "\"\"", "\"\" Bob",
            "Bob \"x\"", "Bob\"x\"", "J. R.", "=?utf-8?q?a?=", "a=b", "\"a\\\"b\"", "\"=?x?q?y?=\"", "Caf\xc3\xa9",
            "(c) Bob", "a@b", "\"a, b\"", "  Spaced   Out  ", "x\t\"y\"" };
        // Some of these break the strict grammar, such as dots in the wrong place or a missing
        // local part, so the readers must also agree on what they make of faulty addresses.
        static const char *const addresses[] = { "a@b", "first.last@example.org", "a.@b", ".a@b", "a..b@c", "a@b.",
            "a@[1.2.3.4]", "\"q\"@b", "a@b (c)", "a", "@b", "a+tag=x@sub.b-c.d", "a @ b", "a@\xc3\xa9.fr" };
        // ";" and the empty string do not separate entries properly, so neighbouring entries run
        // into each other.
        static const char *const separators[] = { ",", ", ", " ,\n ", ";", ",,", " ", "" };
        // The fixed seed gives the same lists in each run, so a failure can be repeated.
        QRandomGenerator random(5322);
        int taken = 0;
        for (int round = 0; round < 20000; ++round) {
            QByteArray input;
            const int count = int(random.bounded(4));
            for (int i = 0; i < count; ++i) {
                // The first entry has a separator before it in about one list of four, which tries
                // lists that begin with a comma.
                if (i > 0 || random.bounded(4) == 0) {
                    input += separators[random.bounded(int(std::size(separators)))];
                }
                const QByteArray name = names[random.bounded(int(std::size(names)))];
                const QByteArray address = addresses[random.bounded(int(std::size(addresses)))];
                // The three forms are a bare address, a name with a blank before the "<", and a
                // name that touches it, such as Bob "x"<a@b>.
                switch (random.bounded(3)) {
                case 0:
                    input += address;
                    break;
                case 1:
                    input += name + " <" + address + ">";
                    break;
                default:
                    input += name + "<" + address + ">" + (random.bounded(2) ? " " : "");
                    break;
                }
            }
            const char *const end = input.constData() + input.size();
            const char *plainCursor = input.constData();
            // Both lists start with an entry of their own, so a reader that cleared the list
            // instead of appending to it would be found out by the comparison below.
            QList<Types::Address> plain { Types::Address { QStringLiteral("kept"), {} } };
            if (!HeaderParsing::readPlainAddressList(plainCursor, end, plain)) {
                continue;
            }
            ++taken;
            const char *cursor = input.constData();
            QList<Types::Address> full { Types::Address { QStringLiteral("kept"), {} } };
            // A new state for each list, so that nothing noted about an earlier input is used for
            // this one.
            HeaderParsing::ScanState state;
            QVERIFY2(HeaderParsing::parseAddressListFully(cursor, end, full, false, state), input.constData());
            QCOMPARE(plainCursor - input.constData(), cursor - input.constData());
            // The sizes are compared before the entries, here and for the members, so the indexes
            // below stay within both lists.
            QCOMPARE(plain.size(), full.size());
            for (qsizetype i = 0; i < full.size(); ++i) {
                QCOMPARE(plain[i].groupName, full[i].groupName);
                QCOMPARE(plain[i].members.size(), full[i].members.size());
                for (qsizetype m = 0; m < full[i].members.size(); ++m) {
                    const Types::Mailbox &a = plain[i].members[m];
                    const Types::Mailbox &b = full[i].members[m];
                    QVERIFY2(a.name() == b.name(), input.constData());
                    // The parts are compared as well as the text, because a different split into
                    // local part and domain could still be written the same way.
                    QCOMPARE(a.addrSpec().localName, b.addrSpec().localName);
                    QCOMPARE(a.addrSpec().domainName, b.addrSpec().domainName);
                    QCOMPARE(a.addrSpec().asString(), b.addrSpec().asString());
                }
            }
        }
        QVERIFY(taken > 100); // the generator reaches the plain reader at all
    }

    // An address written as it stands and one that needs quotes or brackets.
    void addrSpecText_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("first.last") << QStringLiteral("example.org")
                               << QStringLiteral("first.last@example.org");
        QTest::newRow("utf-8") << QStringLiteral("j\u00f6rg") << QStringLiteral("b\u00fccher.de")
                               << QStringLiteral("j\u00f6rg@b\u00fccher.de");
        // A blank cannot stand in a bare local part, so the text puts quotes around it.
        QTest::newRow("blank") << QStringLiteral("a b") << QStringLiteral("c") << QStringLiteral("\"a b\"@c");
        // A leading dot is written without quotes, unlike the double dot in the last row.
        QTest::newRow("leading-dot") << QStringLiteral(".a") << QStringLiteral("c") << QStringLiteral(".a@c");
        // The blank at the end keeps this from being an ordinary domain, so it is written in
        // brackets with the blank kept.
        QTest::newRow("literal") << QStringLiteral("a") << QStringLiteral("1.2.3.4 ") << QStringLiteral("a@[1.2.3.4 ]");
        // The line break is left out of the text altogether, and what remains needs no quotes.
        QTest::newRow("control") << QStringLiteral("a\nb") << QStringLiteral("c") << QStringLiteral("ab@c");
        // Without a domain there is no "@" either, just the local part, quoted because of its two
        // dots in a row.
        QTest::newRow("no-domain") << QStringLiteral("a..b") << QString() << QStringLiteral("\"a..b\"");
    }

    void addrSpecText()
    {
        QFETCH(QString, local);
        QFETCH(QString, domain);
        QFETCH(QString, text);
        // The parentheses keep the comma between the braces from being read as one that separates
        // macro arguments.
        QCOMPARE((Types::AddrSpec { local, domain }).asString(), text);
    }
};

QUORVEL_TEST(TestPlainAddress)
#include "tst_plainaddress.moc"
