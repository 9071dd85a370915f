// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the address grammar, from domains and
// addr-specs up to address lists.

#include "testregistry.h"

#include "debugcapture.h"

#include <quorvel/headerparsing.h>
#include <quorvel/types.h>

#include <QTest>

using namespace Quorvel;

namespace
{

// Hands the parser a cursor at the start of the input and a fixed end, and returns the parser's
// own verdict. The parser moves the cursor itself, so true means that something valid was read,
// not that the input was used up: the domain parser accepts a latin-1 "mächine" after reading just
// "m". A check that nothing is left over would need the stop pointer.
template<typename T, typename F> bool parseAll(const QByteArray &input, T &out, F parser, const char **stop = nullptr)
{
    const char *cursor = input.constData();
    const bool ok = parser(cursor, cursor + input.size(), out, false);
    if (stop) {
        *stop = cursor;
    }
    return ok;
}

} // namespace

// Most tests here are pairs: Qt Test calls the slot ending in _data first, then runs the slot of
// the same name once for each row. The column names and types in the table must match the QFETCH
// lines of the partner slot. A failed QCOMPARE or QVERIFY leaves the slot at once, so later checks
// can rely on earlier ones.
class TestAddressGrammar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void domain_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("domain");

        QTest::newRow("dot-atom") << QByteArray(" example.org") << true << QStringLiteral("example.org");
        // The closing dot belongs to the result; it is neither dropped nor an error.
        QTest::newRow("final dot taken") << QByteArray("example.org.") << true << QStringLiteral("example.org.");
        QTest::newRow("literal without brackets") << QByteArray("[192.0.2.1]") << true << QStringLiteral("192.0.2.1");
        // Within a literal an opening bracket is plain text and does not nest, so the first
        // unquoted "]" closes it. That is also why "[a[" below fails: it has no closing bracket at
        // all.
        QTest::newRow("literal with inner bracket") << QByteArray("[a[b]") << true << QStringLiteral("a[b");
        // The bytes are [a\]b]. The backslash makes the first "]" content and is itself dropped,
        // which leaves "a]b".
        QTest::newRow("literal with quoted pair") << QByteArray("[a\\]b]") << true << QStringLiteral("a]b");
        QTest::newRow("unclosed literal") << QByteArray("[192.0.2.1") << false << QString();
        QTest::newRow("literal ending in open bracket") << QByteArray("[a[") << false << QString();
        // Blanks and comments are skipped before the domain, and here nothing remains after them.
        QTest::newRow("no domain") << QByteArray("  (c) ") << false << QString();
        QTest::newRow("special") << QByteArray("<x>") << false << QString();
        // obs-domain (RFC 5322 4.4): CFWS around the dots.
        QTest::newRow("blanks around a dot") << QByteArray("test   . example") << true
                                             << QStringLiteral("test.example");
        QTest::newRow("comment after a dot") << QByteArray("a.(c) b") << true << QStringLiteral("a.b");
        // After a dot the parser may skip blanks to look for another atom. Finding none must not
        // cost the dot or fail the domain.
        QTest::newRow("final dot before blanks") << QByteArray("example.org. ") << true
                                                 << QStringLiteral("example.org.");
        // The string literal is split because a hex escape takes every hex digit that follows:
        // without the split, the "c" of "chine" would become part of the escape.
        QTest::newRow("raw utf-8 domain") << QByteArray("m\xC3\xA4" "chine.example") << true
                                          << QStringLiteral("m\u00E4chine.example");
        // E4 opens a three-byte UTF-8 sequence, but "c" cannot continue one. The domain ends
        // before that byte and still counts as parsed, with "m" as its value.
        QTest::newRow("latin-1 byte ends domain") << QByteArray("m\xE4" "chine") << true << QStringLiteral("m");
        // Both dot styles in one domain: the blanks around the first dot must not keep the parser
        // from going on through the tight dots after it.
        QTest::newRow("blanks, then dots without") << QByteArray("a . b.c.d") << true << QStringLiteral("a.b.c.d");
        QTest::newRow("comment after the last atom")
            << QByteArray("a.b.c (note)") << true << QStringLiteral("a.b.c");
    }

    void domain()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QString, domain);
        // A preset value shows that a failing parse leaves the output alone; an empty string could
        // not be told from one the parser had cleared. The domain column is therefore ignored in
        // rows that are expected to fail.
        QString result = QStringLiteral("untouched");
        QCOMPARE(parseAll(input, result, &HeaderParsing::parseDomain), ok);
        QCOMPARE(result, ok ? domain : QStringLiteral("untouched"));
    }

    // Calls the parser directly, since it takes one argument more than parseAll passes. That last
    // flag decides whether the domains are stored; the route is checked and skipped either way.
    void obsRoute()
    {
        QList<QString> route;
        const QByteArray input("@a.example, @b.example:rest");
        const char *stop = nullptr;
        const char *cursor = input.constData();
        QVERIFY(HeaderParsing::parseObsRoute(cursor, cursor + input.size(), route, false, true));
        stop = cursor;
        QCOMPARE(route, (QList<QString> { QStringLiteral("a.example"), QStringLiteral("b.example") }));
        // The cursor must stand just behind the colon, so that an addr-spec can be read from
        // there. Building a QByteArray from the bare pointer reads up to the zero that ends the
        // input's data.
        QCOMPARE(QByteArray(stop), QByteArray("rest"));

        // Without this the two domains from the first call would still be in the list, and the
        // check for an empty route would say nothing about the flag.
        route.clear();
        cursor = input.constData();
        QVERIFY(HeaderParsing::parseObsRoute(cursor, cursor + input.size(), route, false, false));
        QVERIFY(route.isEmpty());

        // A route has to end in a colon. Here a word comes where a comma or colon is due; in the
        // next input the text ends after the comma.
        const QByteArray bad("@a.example x");
        cursor = bad.constData();
        QVERIFY(!HeaderParsing::parseObsRoute(cursor, cursor + bad.size(), route, false, true));
        const QByteArray unended("@a.example,");
        cursor = unended.constData();
        QVERIFY(!HeaderParsing::parseObsRoute(cursor, cursor + unended.size(), route, false, true));
    }

    void addrSpec_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("domain");

        QTest::newRow("plain") << QByteArray("joe@example.org") << true << QStringLiteral("joe")
                               << QStringLiteral("example.org");
        // The quotes go but the blank inside them stays, unlike a blank between bare atoms, which
        // disappears in the rows below.
        QTest::newRow("quoted local part with blank") << QByteArray("\"john doe\"@example.org") << true
                                                      << QStringLiteral("john doe") << QStringLiteral("example.org");
        QTest::newRow("blanks and comment dropped") << QByteArray("john  (a comment) @example.org") << true
                                                    << QStringLiteral("john") << QStringLiteral("example.org");
        // Words before the at sign are joined without the blank, so "john" and "doe" give
        // "johndoe". The mailbox tests rely on the same reading.
        QTest::newRow("two atoms joined")
            << QByteArray("john doe@example.org") << true << QStringLiteral("johndoe") << QStringLiteral("example.org");
        // Dots need not stand between atoms: leading, doubled and trailing ones are all kept as
        // written.
        QTest::newRow("free dots") << QByteArray(".a..b.@example.org") << true << QStringLiteral(".a..b.")
                                   << QStringLiteral("example.org");
        QTest::newRow("dotted local part") << QByteArray("first.middle.last@example.org") << true
                                           << QStringLiteral("first.middle.last") << QStringLiteral("example.org");
        QTest::newRow("comment between dotted atoms")
            << QByteArray("first(c).last@example.org") << true << QStringLiteral("first.last")
            << QStringLiteral("example.org");
        QTest::newRow("utf-8 atom between ascii atoms")
            << QByteArray("first.m\xC3\xA4x.last@example.org") << true << QStringLiteral("first.m\u00E4x.last")
            << QStringLiteral("example.org");
        // Atoms, dots and quoted words may mix in one local part. Only the quotes are removed, so
        // the result holds a blank and would need quoting again to be written out.
        QTest::newRow("quoted word between atoms") << QByteArray("a.\"b c\".d@example.org") << true
                                                   << QStringLiteral("a.b c.d") << QStringLiteral("example.org");
        QTest::newRow("domain literal") << QByteArray("a@[192.0.2.1]") << true << QStringLiteral("a")
                                        << QStringLiteral("192.0.2.1");
        QTest::newRow("no at sign") << QByteArray("john") << false << QString() << QString();
        QTest::newRow("no domain") << QByteArray("john@") << false << QString() << QString();
        QTest::newRow("empty") << QByteArray() << false << QString() << QString();
        // An unquoted "<" cannot be part of an atom, so the local part stops before any at sign is
        // reached.
        QTest::newRow("special in local part") << QByteArray("jo<e@example.org") << false << QString() << QString();
        // The open quote swallows the at sign and the domain as well, so no local part is ever
        // completed.
        QTest::newRow("unclosed quote") << QByteArray("\"john@example.org") << false << QString() << QString();
    }

    void addrSpec()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QString, local);
        QFETCH(QString, domain);
        // The spec starts out empty and is compared in failing rows too. For "john@" this means
        // that the local part already read must not show up in the result.
        Types::AddrSpec spec;
        QCOMPARE(parseAll(input, spec, &HeaderParsing::parseAddrSpec), ok);
        QCOMPARE(spec.localName, local);
        QCOMPARE(spec.domainName, domain);
    }

    void angleAddr_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("routeMessage");

        QTest::newRow("plain") << QByteArray("<joe@example.org>") << true << QStringLiteral("joe@example.org") << false;
        QTest::newRow("cfws inside") << QByteArray(" ( c ) < joe@example.org (x) >") << true
                                     << QStringLiteral("joe@example.org") << false;
        QTest::newRow("obsolete route") << QByteArray("<@a.example,@b.example:joe@example.org>") << true
                                        << QStringLiteral("joe@example.org") << true;
        // Empty entries in a route are allowed, even ahead of the first domain.
        QTest::newRow("route starting with comma")
            << QByteArray("<,@a.example:joe@example.org>") << true << QStringLiteral("joe@example.org") << true;
        // The route is complete and is reported before the missing addr-spec makes the parse fail,
        // so the message is expected although ok is false.
        QTest::newRow("route without addr-spec") << QByteArray("<@a.example:") << false << QString() << true;
        QTest::newRow("empty") << QByteArray("<>") << false << QString() << false;
        QTest::newRow("unclosed") << QByteArray("<joe@example.org") << false << QString() << false;
        QTest::newRow("no bracket") << QByteArray("joe@example.org") << false << QString() << false;
    }

    void angleAddr()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QString, address);
        QFETCH(bool, routeMessage);
        // The capture has to exist before the parser runs, or the warning would be gone by the
        // time it is looked for.
        DebugCapture capture;
        Types::AddrSpec spec;
        QCOMPARE(parseAll(input, spec, &HeaderParsing::parseAngleAddr), ok);
        QCOMPARE(spec.asString(), address);
        // Compared with the column rather than just required, so a warning for an address without
        // a route fails the test as well.
        QCOMPARE(capture.containsSubstring(QStringLiteral("Tokenizer Warning: obsolete source route found! ignoring.")),
            routeMessage);
    }

    void mailbox_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");

        QTest::newRow("phrase and angle address")
            << QByteArray("Joe Q. Public <john.q.public@example.com>") << true << QStringLiteral("Joe Q. Public")
            << QStringLiteral("john.q.public@example.com");
        QTest::newRow("quoted name with comma") << QByteArray("\"Doe, John\" <john@example.org>") << true
                                                << QStringLiteral("Doe, John") << QStringLiteral("john@example.org");
        // With no phrase before the address, a comment after it supplies the display name. Quotes
        // around the comment's text are dropped, as the next row shows.
        QTest::newRow("addr-spec and comment") << QByteArray("joe@example.org (Joe Bloggs)") << true
                                               << QStringLiteral("Joe Bloggs") << QStringLiteral("joe@example.org");
        QTest::newRow("addr-spec and quoted comment")
            << QByteArray("joe@example.org (\"Joe Bloggs\")") << true << QStringLiteral("Joe Bloggs")
            << QStringLiteral("joe@example.org");
        QTest::newRow("angle address and comment") << QByteArray("<joe@example.org> (Joe)") << true
                                                   << QStringLiteral("Joe") << QStringLiteral("joe@example.org");
        QTest::newRow("bare addr-spec") << QByteArray("  joe@example.org") << true << QString()
                                        << QStringLiteral("joe@example.org");
        // Without an angle bracket "john" is no display name: the text is read as an addr-spec
        // with its two atoms joined, so the name stays empty.
        QTest::newRow("two atoms read as address")
            << QByteArray("john doe@example.org") << true << QString() << QStringLiteral("johndoe@example.org");
        QTest::newRow("phrase without address") << QByteArray("Joe Bloggs") << false << QString() << QString();
        QTest::newRow("phrase then end") << QByteArray("Joe (c)") << false << QString() << QString();
        QTest::newRow("empty") << QByteArray(" ") << false << QString() << QString();
        // The address is stored before the trailing comment is read, so it survives although the
        // parse fails. The list parser is expected to keep such an address too; see the same case
        // in addressListRecovery_data.
        QTest::newRow("unclosed trailing comment")
            << QByteArray("joe@example.org (Joe") << false << QString() << QStringLiteral("joe@example.org");
        QTest::newRow("at-domain alone is no mailbox") << QByteArray("@example.org") << false << QString() << QString();
        // The text before the bracket is a valid addr-spec by itself. The "<" that follows makes
        // it the name, so the parser must not settle for the first address it can read.
        QTest::newRow("display name that looks like an address")
            << QByteArray("jang.abcdef@xyzlinu <jang.abcdef@xyzlinux12345678.it>") << true
            << QStringLiteral("jang.abcdef@xyzlinu") << QStringLiteral("jang.abcdef@xyzlinux12345678.it");
        QTest::newRow("raw utf-8 name and address")
            << QByteArray("\"J\xC3\xB6hn Doe\" <jd\xC3\xB6" "e@m\xC3\xA4" "chine.example>") << true
            << QStringLiteral("J\u00F6hn Doe") << QStringLiteral("jd\u00F6e@m\u00E4chine.example");
        QTest::newRow("raw utf-8 atom in name") << QByteArray("J\xC3\xB6rg <j@example.org>") << true
                                               << QStringLiteral("J\u00F6rg") << QStringLiteral("j@example.org");
        // F6 is not valid UTF-8 and is read as latin-1 instead, which gives the same name as the
        // two UTF-8 bytes C3 B6 in the row above.
        QTest::newRow("raw latin-1 atom in name") << QByteArray("J\xF6rg <j@example.org>") << true
                                                 << QStringLiteral("J\u00F6rg") << QStringLiteral("j@example.org");
        // The two bytes of "é", C3 and A9, sit in different encoded words. Decoding each word
        // alone would give two broken characters, so the bytes must be joined first; the blank
        // between the words is dropped as well.
        QTest::newRow("utf-8 character split between name words")
            << QByteArray("=?utf-8?Q?Andr=C3?= =?UTF-8?Q?=A9?= <a@example.org>") << true
            << QStringLiteral("Andr\u00E9") << QStringLiteral("a@example.org");
    }

    void mailbox()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(QString, address);
        Types::Mailbox mbox;
        QCOMPARE(parseAll(input, mbox, &HeaderParsing::parseMailbox), ok);
        QCOMPARE(mbox.name(), name);
        QCOMPARE(mbox.addrSpec().asString(), address);
    }

    // A mailbox used before must not keep its old name when the new text has none.
    void mailboxReplacesName()
    {
        Types::Mailbox mbox;
        mbox.setName(QStringLiteral("Old"));
        QVERIFY(parseAll(QByteArray("joe@example.org"), mbox, &HeaderParsing::parseMailbox));
        QVERIFY(!mbox.hasName());
    }

    void group()
    {
        Types::Address address;
        QVERIFY(parseAll(
            QByteArray("Friends: a@example.org, Bee <b@example.org>;"), address, &HeaderParsing::parseAddress));
        QCOMPARE(address.groupName, QStringLiteral("Friends"));
        QCOMPARE(address.members.size(), 2);
        QCOMPARE(address.members.at(0).address(), QByteArray("a@example.org"));
        QCOMPARE(address.members.at(1).name(), QStringLiteral("Bee"));

        // A group without members is valid as long as both the colon and the semicolon are there.
        Types::Address empty;
        QVERIFY(parseAll(QByteArray("undisclosed-recipients:;"), empty, &HeaderParsing::parseGroup));
        QCOMPARE(empty.groupName, QStringLiteral("undisclosed-recipients"));
        QVERIFY(empty.members.isEmpty());

        // A missing semicolon fails the group, but the members read so far stay in the output for
        // a caller that wants to keep them.
        Types::Address unclosed;
        QVERIFY(!parseAll(QByteArray("Friends: a@example.org, b@example.org"), unclosed, &HeaderParsing::parseGroup));
        QCOMPARE(unclosed.members.size(), 2);

        // An encoded word may serve as a group name; the name is stored in its decoded form and
        // must equal "Friends" exactly.
        Types::Address stripped;
        QVERIFY(
            parseAll(QByteArray("=?utf-8?b?4oCuRnJpZW5kcw==?=: a@example.org;"), stripped, &HeaderParsing::parseGroup));
        QCOMPARE(stripped.groupName, QStringLiteral("Friends"));

        // First the colon is missing, then the semicolon. Only the return value matters here, so
        // the object from the check above is used again.
        QVERIFY(!parseAll(QByteArray("Friends a@example.org;"), stripped, &HeaderParsing::parseGroup));
        QVERIFY(!parseAll(QByteArray("Friends:"), stripped, &HeaderParsing::parseGroup));
    }

    void addressAppendsAndReplaces()
    {
        Types::Address address;
        address.groupName = QStringLiteral("Old");
        QVERIFY(parseAll(QByteArray("a@example.org"), address, &HeaderParsing::parseAddress));
        // The name must be null and not merely empty, so the old one has to be reset even for a
        // plain mailbox.
        QVERIFY(address.groupName.isNull());
        QCOMPARE(address.members.size(), 1);
        // Parses into the same object on purpose: one member afterwards, not two, shows that the
        // earlier mailbox was replaced.
        QVERIFY(parseAll(QByteArray("G: b@example.org;"), address, &HeaderParsing::parseAddress));
        QCOMPARE(address.groupName, QStringLiteral("G"));
        QCOMPARE(address.members.size(), 1);
        QCOMPARE(address.members.at(0).address(), QByteArray("b@example.org"));
    }

    void addressList_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("addresses");

        QTest::newRow("two mailboxes") << QByteArray("a@example.org,  Bee <b@example.org>") << true
                                       << QStringList { QString(), QString() }
                                       << QStringList { QStringLiteral("a@example.org"),
                                              QStringLiteral("b@example.org") };
        // Outside a group a semicolon separates entries just as a comma does, and empty entries
        // are skipped without an error.
        QTest::newRow("doubled and trailing commas")
            << QByteArray(",, a@example.org,,;b@example.org ,") << true << QStringList { QString(), QString() }
            << QStringList { QStringLiteral("a@example.org"), QStringLiteral("b@example.org") };
        // A complete address that follows another one starts a new entry even without a comma.
        QTest::newRow("missing comma") << QByteArray("Ann <a@example.org> b@example.org") << true
                                       << QStringList { QString(), QString() }
                                       << QStringList { QStringLiteral("a@example.org"),
                                              QStringLiteral("b@example.org") };
        // The columns differ in length: groups has one entry for each address in the list,
        // addresses one for each mailbox. The group with two members and the single mailbox give
        // two groups but three addresses.
        QTest::newRow("group and mailbox") << QByteArray("Friends: a@example.org, b@example.org;, c@example.org")
                                           << true << QStringList { QStringLiteral("Friends"), QString() }
                                           << QStringList { QStringLiteral("a@example.org"),
                                                  QStringLiteral("b@example.org"), QStringLiteral("c@example.org") };
        // No entries at all is a success. The parse fails only when there is text but no address
        // can be had from it, as in "not an address" further down.
        QTest::newRow("empty") << QByteArray() << true << QStringList() << QStringList();
        QTest::newRow("only separators") << QByteArray(" (c) , ; ,") << true << QStringList() << QStringList();
        QTest::newRow("bad second address keeps first")
            << QByteArray("a@example.org, Joe Bloggs") << true << QStringList { QString() }
            << QStringList { QStringLiteral("a@example.org") };
        QTest::newRow("unclosed comment") << QByteArray("a@example.org, (x") << true << QStringList { QString() }
                                          << QStringList { QStringLiteral("a@example.org") };
    }

    void addressList()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, addresses);
        QList<Types::Address> list;
        QCOMPARE(parseAll(input, list, &HeaderParsing::parseAddressList), ok);
        QStringList gotGroups;
        QStringList gotAddresses;
        for (const Types::Address &a : std::as_const(list)) {
            gotGroups << a.groupName;
            for (const Types::Mailbox &m : a.members) {
                gotAddresses << QString::fromLatin1(m.address());
            }
        }
        QCOMPARE(gotGroups, groups);
        QCOMPARE(gotAddresses, addresses);
    }

    // Address lists keep what is readable: a bad entry costs only itself.
    void addressListRecovery_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("addresses");

        QTest::newRow("rfc5322 obsolete list example")
            << QByteArray("Mary Smith <@machine.tld:mary@example.net>, , jdoe@test   . example") << true
            << QStringList { QStringLiteral("Mary Smith"), QString() }
            << QStringList { QStringLiteral("mary@example.net"), QStringLiteral("jdoe@test.example") };
        QTest::newRow("good mailbox then junk") << QByteArray("test@test.com junk junk") << true
                                                << QStringList { QString() }
                                                << QStringList { QStringLiteral("test@test.com") };
        QTest::newRow("encoded words holding a colon after a mailbox")
            << QByteArray("\"t\" <t@example.com> =?utf-8?Q?a:b?= =?utf-8?Q?c:?=") << true
            << QStringList { QStringLiteral("t") } << QStringList { QStringLiteral("t@example.com") };
        QTest::newRow("unclosed comment after the address")
            << QByteArray("a@example.com (((") << true << QStringList { QString() }
            << QStringList { QStringLiteral("a@example.com") };
        QTest::newRow("bad entry between good ones")
            << QByteArray("a@example.org, bad bad, <broken, d@example.org") << true
            << QStringList { QString(), QString() }
            << QStringList { QStringLiteral("a@example.org"), QStringLiteral("d@example.org") };
        // Skipping the bad entry must step over the quoted string as a unit. Stopping at the comma
        // inside it would start the next entry in the middle of the name.
        QTest::newRow("comma inside a bad entry's quoted string")
            << QByteArray("\"Doe, John\" <, b@example.org") << true << QStringList { QString() }
            << QStringList { QStringLiteral("b@example.org") };
        QTest::newRow("unclosed quoted string runs to the end")
            << QByteArray("a@example.org, \"x, y@example.org") << true << QStringList { QString() }
            << QStringList { QStringLiteral("a@example.org") };
        QTest::newRow("display name that looks like an address")
            << QByteArray("jang.abcdef@xyzlinu <jang.abcdef@xyzlinux12345678.it>") << true
            << QStringList { QStringLiteral("jang.abcdef@xyzlinu") }
            << QStringList { QStringLiteral("jang.abcdef@xyzlinux12345678.it") };
        // A single word without a domain is accepted as a local part, so that mail from local
        // accounts keeps its sender. The comment still gives the name.
        QTest::newRow("lone local part with comment") << QByteArray("root (Cron Daemon)") << true
                                                      << QStringList { QStringLiteral("Cron Daemon") }
                                                      << QStringList { QStringLiteral("root") };
        QTest::newRow("lone local parts in a list")
            << QByteArray("baz, first.last , a@example.org") << true << QStringList { QString(), QString(), QString() }
            << QStringList { QStringLiteral("baz"), QStringLiteral("first.last"), QStringLiteral("a@example.org") };
        QTest::newRow("lone local part in angle brackets")
            << QByteArray("Cron Daemon <root>, <baz>") << true << QStringList { QStringLiteral("Cron Daemon"), QString() }
            << QStringList { QStringLiteral("root"), QStringLiteral("baz") };
        QTest::newRow("angle address cut off by the end")
            << QByteArray("a@example.org, John Doe <john@example.org") << true
            << QStringList { QString(), QStringLiteral("John Doe") }
            << QStringList { QStringLiteral("a@example.org"), QStringLiteral("john@example.org") };
        // The comma stands in for the missing bracket, and the next entry is read as usual. The
        // comma inside the quoted name must not have that effect.
        QTest::newRow("angle address without its closing bracket before a comma")
            << QByteArray("\"Doe, John\" <john@example.org, b@example.org") << true
            << QStringList { QStringLiteral("Doe, John"), QString() }
            << QStringList { QStringLiteral("john@example.org"), QStringLiteral("b@example.org") };
        QTest::newRow("angle address without a name or closing bracket")
            << QByteArray("<john@example.org") << true << QStringList { QString() }
            << QStringList { QStringLiteral("john@example.org") };
        // Outside angle brackets a leading route is not accepted, and the colon does not start a
        // group either. Everything up to the comma is dropped.
        QTest::newRow("source route without brackets is no address")
            << QByteArray("@develop:sblab!att!nsb, a@example.org") << true << QStringList { QString() }
            << QStringList { QStringLiteral("a@example.org") };
        QTest::newRow("several words stay no address")
            << QByteArray("not an address") << false << QStringList() << QStringList();
        // "junk" would pass as a lone local part in an entry of its own, but right after a mailbox
        // only a full address counts.
        QTest::newRow("word after a mailbox without comma is junk")
            << QByteArray("Ann <a@example.org> junk") << true << QStringList { QStringLiteral("Ann") }
            << QStringList { QStringLiteral("a@example.org") };
        // The members come out as ordinary entries. The columns here hold mailbox names, so the
        // lost group name is not checked.
        QTest::newRow("group cut off by the end keeps its members")
            << QByteArray("Friends: a@example.org, b@example.org") << true << QStringList { QString(), QString() }
            << QStringList { QStringLiteral("a@example.org"), QStringLiteral("b@example.org") };
        QTest::newRow("raw utf-8 mailbox")
            << QByteArray("\"J\xC3\xB6hn Doe\" <jd\xC3\xB6" "e@m\xC3\xA4" "chine.example>") << true
            << QStringList { QStringLiteral("J\u00F6hn Doe") }
            << QStringList { QStringLiteral("jd\u00F6e@m\u00E4chine.example") };
    }

    void addressListRecovery()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QStringList, names);
        QFETCH(QStringList, addresses);
        QList<Types::Address> list;
        QCOMPARE(parseAll(input, list, &HeaderParsing::parseAddressList), ok);
        QStringList gotNames;
        QStringList gotAddresses;
        for (const Types::Address &a : std::as_const(list)) {
            for (const Types::Mailbox &m : a.members) {
                gotNames << m.name();
                // Compares the decoded text, since the raw UTF-8 row has characters outside ASCII
                // in its address.
                gotAddresses << m.addrSpec().asString();
            }
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotAddresses, addresses);
    }

    // Inputs that would take minutes with quadratic rescanning.
    void hugeInputs()
    {
        QByteArray many;
        const int count = 100000;
        many.reserve(count * 20);
        for (int i = 0; i < count; ++i) {
            many += "u" + QByteArray::number(i) + "@example.org, ";
        }
        QList<Types::Address> list;
        QVERIFY(parseAll(many, list, &HeaderParsing::parseAddressList));
        QCOMPARE(list.size(), count);

        // Emptied so that the check at the end proves that none of the failing inputs below left
        // an address behind.
        list.clear();
        QVERIFY(!parseAll(QByteArray(200000, ':'), list, &HeaderParsing::parseAddressList));
        QVERIFY(!parseAll(QByteArray(200000, '('), list, &HeaderParsing::parseAddressList));
        // Every "a:" looks like the start of a group, yet no group is ever closed. Trying each one
        // up to the end of the input would make the work grow with the square of its length.
        QVERIFY(!parseAll(
            QByteArray("a").repeated(1) + QByteArray(":a").repeated(100000), list, &HeaderParsing::parseAddressList));
        // Each "(" opens a comment inside the one before, and none is closed, so everything after
        // the first "x" is one unfinished comment.
        QVERIFY(!parseAll(QByteArray("x (").repeated(100000), list, &HeaderParsing::parseAddressList));
        // Any of these words could belong to a local part until the end shows that no at sign
        // follows, so giving up must not mean starting over at the next word.
        QVERIFY(!parseAll(QByteArray("a ").repeated(100000), list, &HeaderParsing::parseAddressList));
        QVERIFY(list.isEmpty());

        Types::AddrSpec spec;
        // The route has 100000 domains and a comma right before its colon, which is accepted like
        // the other empty entries. Just the address behind the colon reaches the result.
        QVERIFY(parseAll("<" + QByteArray("@a,").repeated(100000) + ":x@y>", spec, &HeaderParsing::parseAngleAddr));
        QCOMPARE(spec.asString(), QStringLiteral("x@y"));
    }
};

QUORVEL_TEST(TestAddressGrammar)
#include "tst_address.moc"
