// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the address values AddrSpec and Mailbox:
// their text forms, names and addresses set from text.

#include "testregistry.h"

#include <quorvel/types.h>

#include <QTest>

using namespace Quorvel;

namespace
{

// Turns mailbox and address values into text and text back into values, and compares the results
// with exact strings. The tables keep the form written to a message apart from the forms meant for
// display, since the two follow different rules for quotes, escapes and control characters. Where
// a slot has a partner ending in _data, Qt Test runs the partner first and then the slot once for
// each row, so column names and types must agree in both. Values are built either field by field,
// which bypasses the parser, or by parsing, so a failure points at one side. Each test makes its
// own objects and none depends on another.
Types::Mailbox makeMailbox(const QString &name, const QString &local, const QString &domain)
{
    // Filling the fields directly lets a local part with blanks, quotes or nothing at all reach
    // the code under test without being parsed first.
    Types::AddrSpec spec;
    spec.localName = local;
    spec.domainName = domain;
    Types::Mailbox mbox;
    mbox.setName(name);
    mbox.setAddress(spec);
    return mbox;
}

} // namespace

// Qt Test runs the private slots as tests. Because Q_OBJECT stands in a source file, the moc
// output has to be included at the end, after the class is complete.
class TestAddressValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addrSpecText_data()
    {
        // The last two columns are asString() and asPrettyString(). They differ in the rows with a
        // decodable ACE domain, with control characters and with the encoded word look-alike.
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("pretty");

        QTest::newRow("plain parts") << QStringLiteral("joe.q") << QStringLiteral("example.org")
                                     << QStringLiteral("joe.q@example.org") << QStringLiteral("joe.q@example.org");
        // RFC 5322 allows all of these characters in an atom, so no quotes are needed. The run
        // even contains =? and still stays bare here; the read-back table below covers such text
        // in the 7-bit form.
        QTest::newRow("atext specials unquoted")
            << QStringLiteral("a!#$%&'*+-/=?^_`{|}~b") << QStringLiteral("example.org")
            << QStringLiteral("a!#$%&'*+-/=?^_`{|}~b@example.org")
            << QStringLiteral("a!#$%&'*+-/=?^_`{|}~b@example.org");
        // A blank cannot stand in an atom, so the whole local part goes into quotes while the
        // domain stays outside them.
        QTest::newRow("blank quoted") << QStringLiteral("john doe") << QStringLiteral("example.org")
                                      << QStringLiteral("\"john doe\"@example.org")
                                      << QStringLiteral("\"john doe\"@example.org");
        // Without the C++ escapes, the three characters a"b become the six characters "a\"b" in
        // front of the at sign.
        QTest::newRow("quote escaped") << QStringLiteral("a\"b") << QStringLiteral("example.org")
                                       << QStringLiteral("\"a\\\"b\"@example.org")
                                       << QStringLiteral("\"a\\\"b\"@example.org");
        QTest::newRow("backslash escaped")
            << QStringLiteral("a\\b") << QStringLiteral("example.org") << QStringLiteral("\"a\\\\b\"@example.org")
            << QStringLiteral("\"a\\\\b\"@example.org");
        // A character outside ASCII does not call for quotes by itself; in the next row it is the
        // blank that does.
        QTest::newRow("non-ascii unquoted")
            << QStringLiteral("j\u00F6e") << QStringLiteral("example.org") << QStringLiteral("j\u00F6e@example.org")
            << QStringLiteral("j\u00F6e@example.org");
        QTest::newRow("non-ascii with blank quoted")
            << QStringLiteral("j\u00F6 e") << QStringLiteral("example.org") << QStringLiteral("\"j\u00F6 e\"@example.org")
            << QStringLiteral("\"j\u00F6 e\"@example.org");
        // The plain form keeps the domain as it was stored, and the pretty form decodes its xn--
        // label to Unicode.
        QTest::newRow("ace domain") << QStringLiteral("joe") << QStringLiteral("xn--bcher-kva.de")
                                    << QStringLiteral("joe@xn--bcher-kva.de") << QStringLiteral("joe@b\u00FCcher.de");
        // Nothing follows the xn-- prefix, so there is nothing to decode and the pretty form falls
        // back to the stored text.
        QTest::newRow("undecodable ace domain kept") << QStringLiteral("joe") << QStringLiteral("xn--.de")
                                                     << QStringLiteral("joe@xn--.de") << QStringLiteral("joe@xn--.de");
        // The at sign belongs to the domain: without a domain it is left out, while the next row
        // keeps it although the local part is missing.
        QTest::newRow("local part only") << QStringLiteral("part1.abc") << QString() << QStringLiteral("part1.abc")
                                         << QStringLiteral("part1.abc");
        QTest::newRow("domain only") << QString() << QStringLiteral("example.org") << QStringLiteral("@example.org")
                                     << QStringLiteral("@example.org");
        // Controls are never written; brackets are for what is written.
        QTest::newRow("domain of atext and controls bare")
            << QStringLiteral("joe") << QStringLiteral("ex\u0001ample.org") << QStringLiteral("joe@example.org")
            << QStringLiteral("joe@ex\u0001ample.org");
        // After the control is dropped a blank remains, which an atom cannot hold, so the plain
        // form puts the domain in brackets. The pretty form keeps the control and adds no
        // brackets.
        QTest::newRow("domain literal keeps its brackets")
            << QStringLiteral("joe") << QStringLiteral("1.2\u0001 3") << QStringLiteral("joe@[1.2 3]")
            << QStringLiteral("joe@1.2\u0001 3");
        // The plain form breaks up =? with a backslash, which a reader of quoted text removes
        // again. The pretty form is for display and needs just the quotes.
        QTest::newRow("encoded word look-alike quoted")
            << QStringLiteral("=?utf-8?Q?a b?=") << QStringLiteral("example.org")
            << QStringLiteral("\"=\\?utf-8?Q?a b?=\"@example.org") << QStringLiteral("\"=?utf-8?Q?a b?=\"@example.org");
    }

    // A quoted local part is read as it stands: text in it that looks like an
    // encoded word is written so that it is not decoded when read back.
    void quotedLocalPartReadsBack_data()
    {
        // One column is enough, because the expected result is the input itself.
        QTest::addColumn<QString>("local");
        QTest::newRow("look-alike") << QStringLiteral("=?utf-8?Q?a b?=");
        // Decoding would turn =3D into a single equals sign, so a look-alike wrongly decoded in
        // the middle of the text shows up as a changed local part.
        QTest::newRow("look-alike among words") << QStringLiteral("x =?x?Q?=3D?= y");
        // The local part holds one real backslash right before =?, so its own escape and the one
        // that breaks up the look-alike must not be confused.
        QTest::newRow("backslash before it") << QStringLiteral("a\\=?b c");
        // All atext, so unquoted as an address; quoted when written.
        QTest::newRow("look-alike of atext alone") << QStringLiteral("=?utf-8?Q?ab?=");
        QTest::newRow("start of a word of atext alone") << QStringLiteral("a=?b");
    }

    // Writes an address to 7-bit text, reads that text into a second mailbox and compares the
    // parts. No name is set, so the text is the address alone.
    void quotedLocalPartReadsBack()
    {
        QFETCH(QString, local);
        Types::Mailbox mbox;
        Types::AddrSpec spec;
        spec.localName = local;
        spec.domainName = QStringLiteral("example.org");
        mbox.setAddress(spec);
        Types::Mailbox back;
        // Reading into a fresh mailbox means that equal parts can come from the written text
        // alone, not from values left over.
        back.from7BitString(mbox.as7BitString("utf-8"));
        QCOMPARE(back.addrSpec().localName, local);
        QCOMPARE(back.addrSpec().domainName, spec.domainName);
    }

    void addrSpecText()
    {
        QFETCH(QString, local);
        QFETCH(QString, domain);
        QFETCH(QString, plain);
        QFETCH(QString, pretty);
        Types::AddrSpec spec;
        spec.localName = local;
        spec.domainName = domain;
        // One filled part is enough to be non-empty, as the rows with just a local part or just a
        // domain show.
        QVERIFY(!spec.isEmpty());
        QCOMPARE(spec.asString(), plain);
        QCOMPARE(spec.asPrettyString(), pretty);
    }

    // Asks for null where it matters: an empty but non-null string would fail isNull(). For
    // prettyAddress() either kind passes.
    void emptyAddrSpec()
    {
        Types::AddrSpec spec;
        QVERIFY(spec.isEmpty());
        QVERIFY(spec.asString().isNull());
        QVERIFY(spec.asPrettyString().isNull());

        Types::Mailbox mbox;
        QVERIFY(!mbox.hasAddress());
        QVERIFY(!mbox.hasName());
        QVERIFY(mbox.address().isNull());
        QVERIFY(mbox.as7BitString("UTF-8").isNull());
        QVERIFY(mbox.prettyAddress().isEmpty());
    }

    void mailboxText_data()
    {
        // The charset column is the one asked for, not always the one used. The last three columns
        // hold one expected text for each quoting mode.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("sevenBit");
        QTest::addColumn<QString>("prettyNone");
        QTest::addColumn<QString>("prettyAsNeeded");
        QTest::addColumn<QString>("prettyForced");

        // Without a name there are no angle brackets, and even forced quoting adds nothing, since
        // it applies to the name and not to the address.
        QTest::newRow("no name") << QString() << QByteArray("ISO-8859-1") << QByteArray("joe@example.org")
                                 << QStringLiteral("joe@example.org") << QStringLiteral("joe@example.org")
                                 << QStringLiteral("joe@example.org");
        QTest::newRow("plain name") << QStringLiteral("John") << QByteArray("ISO-8859-1")
                                    << QByteArray("John <joe@example.org>") << QStringLiteral("John <joe@example.org>")
                                    << QStringLiteral("John <joe@example.org>")
                                    << QStringLiteral("\"John\" <joe@example.org>");
        // A bare comma would separate two addresses in a header, so the 7-bit form and quoting as
        // needed both put the name in quotes. QuotingNone shows it as it is.
        QTest::newRow("name with comma") << QStringLiteral("Doe, John") << QByteArray("ISO-8859-1")
                                         << QByteArray("\"Doe, John\" <joe@example.org>")
                                         << QStringLiteral("Doe, John <joe@example.org>")
                                         << QStringLiteral("\"Doe, John\" <joe@example.org>")
                                         << QStringLiteral("\"Doe, John\" <joe@example.org>");
        QTest::newRow("name with quote") << QStringLiteral("a\"b") << QByteArray("ISO-8859-1")
                                         << QByteArray("\"a\\\"b\" <joe@example.org>")
                                         << QStringLiteral("a\"b <joe@example.org>")
                                         << QStringLiteral("\"a\\\"b\" <joe@example.org>")
                                         << QStringLiteral("\"a\\\"b\" <joe@example.org>");
        // The letter is byte F6 in ISO-8859-1, hence =F6 in the encoded word. The display forms
        // keep the letter, and it does not count as a reason for quotes.
        QTest::newRow("non-ascii name") << QStringLiteral("J\u00F6hn") << QByteArray("ISO-8859-1")
                                        << QByteArray("=?ISO-8859-1?Q?J=F6hn?= <joe@example.org>")
                                        << QStringLiteral("J\u00F6hn <joe@example.org>")
                                        << QStringLiteral("J\u00F6hn <joe@example.org>")
                                        << QStringLiteral("\"J\u00F6hn\" <joe@example.org>");
        // ISO-8859-1 has no euro sign, so the writer falls back to utf-8: the bytes E2 82 AC are
        // 4oKs in base64.
        QTest::newRow("name outside charset")
            << QStringLiteral("\u20AC") << QByteArray("ISO-8859-1") << QByteArray("=?utf-8?B?4oKs?= <joe@example.org>")
            << QStringLiteral("\u20AC <joe@example.org>") << QStringLiteral("\u20AC <joe@example.org>")
            << QStringLiteral("\"\u20AC\" <joe@example.org>");
    }

    void mailboxText()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, sevenBit);
        QFETCH(QString, prettyNone);
        QFETCH(QString, prettyAsNeeded);
        QFETCH(QString, prettyForced);
        const Types::Mailbox mbox = makeMailbox(name, QStringLiteral("joe"), QStringLiteral("example.org"));
        QCOMPARE(mbox.as7BitString(charset), sevenBit);
        // Pins the default argument: a call without a mode must give the same text as QuotingNone.
        QCOMPARE(mbox.prettyAddress(), prettyNone);
        QCOMPARE(mbox.prettyAddress(Types::Mailbox::QuotingNone), prettyNone);
        QCOMPARE(mbox.prettyAddress(Types::Mailbox::QuotingAsNeeded), prettyAsNeeded);
        QCOMPARE(mbox.prettyAddress(Types::Mailbox::QuotingForced), prettyForced);
    }

    // With no address the name stands alone, without empty angle brackets. The 7-bit form still
    // quotes it because of the comma.
    void nameWithoutAddress()
    {
        const Types::Mailbox mbox = makeMailbox(QStringLiteral("Doe, John"), QString(), QString());
        QCOMPARE(mbox.as7BitString("UTF-8"), QByteArray("\"Doe, John\""));
        QCOMPARE(mbox.prettyAddress(), QStringLiteral("Doe, John"));
    }

    void addressOutsideLatin1()
    {
        const Types::Mailbox mbox = makeMailbox(QString(), QStringLiteral("\u20AC"), QStringLiteral("example.org"));
        // address() returns bytes and loses what Latin-1 cannot hold: the euro sign becomes a
        // question mark. Code that needs the exact local part has to use addrSpec().
        QCOMPARE(mbox.address(), QByteArray("?@example.org"));
    }

    void setNameStripsEmbeddingControls()
    {
        Types::Mailbox mbox;
        mbox.setName(QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\"g"));
        QCOMPARE(mbox.name(), QStringLiteral("abc\u202Cdef\"g"));
    }

    void setNameFrom7Bit()
    {
        Types::Mailbox mbox;
        // The encoded word names its own charset, which wins over the second argument: w6k= is the
        // bytes C3 A9, one letter in UTF-8 but two in ISO-8859-1.
        mbox.setNameFrom7Bit("=?UTF-8?B?w6k=?= x", "ISO-8859-1");
        QCOMPARE(mbox.name(), QStringLiteral("\u00E9 x"));
        // A raw byte carries no charset, so here the second argument decides and E9 is read as
        // Latin-1. The new name replaces the earlier one.
        mbox.setNameFrom7Bit("caf\xE9", "ISO-8859-1");
        QCOMPARE(mbox.name(), QStringLiteral("caf\u00E9"));
    }

    void setAddressFromText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("address");

        QTest::newRow("angle address") << QByteArray("<joe@example.org>") << QByteArray("joe@example.org");
        QTest::newRow("addr-spec") << QByteArray("joe@example.org") << QByteArray("joe@example.org");
        QTest::newRow("addr-spec after blanks") << QByteArray("  joe@example.org") << QByteArray("joe@example.org");
    }

    void setAddressFromText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, address);
        Types::Mailbox mbox;
        // The name is set first to show that setting an address from text leaves it alone.
        mbox.setName(QStringLiteral("Joe"));
        mbox.setAddress(text);
        QCOMPARE(mbox.address(), address);
        QCOMPARE(mbox.name(), QStringLiteral("Joe"));
    }

    void setAddressInvalid()
    {
        // Starts from a valid address, so that the checks can tell a value that was kept from one
        // that was cleared.
        Types::Mailbox mbox = makeMailbox(QStringLiteral("Joe"), QStringLiteral("old"), QStringLiteral("example.org"));
        // Must come before the call that warns. The test also fails if this exact warning does not
        // appear, so changing its wording means changing this line.
        QTest::ignoreMessage(QtWarningMsg, "Mailbox: Invalid address");
        mbox.setAddress(QByteArray("not an address"));
        QCOMPARE(mbox.address(), QByteArray("old@example.org"));
        QCOMPARE(mbox.name(), QStringLiteral("Joe"));
    }

    void fromText()
    {
        Types::Mailbox mbox;
        // The quotes are removed from the name on reading, and the comma inside them does not end
        // the address.
        mbox.from7BitString("\"Doe, John\" <john@example.org>");
        QCOMPARE(mbox.name(), QStringLiteral("Doe, John"));
        QCOMPARE(mbox.address(), QByteArray("john@example.org"));

        Types::Mailbox uni;
        uni.fromUnicodeString(QStringLiteral("J\u00F6hn <j@example.org>"));
        QCOMPARE(uni.name(), QStringLiteral("J\u00F6hn"));
        QCOMPARE(uni.address(), QByteArray("j@example.org"));
    }

    void lists()
    {
        // The group is flattened: its two members and the address after it form one list of three,
        // and the group name is not kept, as the text written below shows.
        const QList<Types::Mailbox> three
            = Types::Mailbox::listFrom7BitString("Friends: a@example.org, Bee <b@example.org>;, c@example.org");
        QCOMPARE(three.size(), 3);
        QCOMPARE(three.at(1).name(), QStringLiteral("Bee"));
        QCOMPARE(three.at(2).address(), QByteArray("c@example.org"));
        QCOMPARE(Types::Mailbox::listToUnicodeString(three),
            QStringLiteral("a@example.org, Bee <b@example.org>, c@example.org"));
        // A list of one is written without a separator.
        QCOMPARE(Types::Mailbox::listToUnicodeString(three.mid(1, 1)), QStringLiteral("Bee <b@example.org>"));
        // QString compares null and empty as equal, so this accepts either.
        QCOMPARE(Types::Mailbox::listToUnicodeString({}), QString());

        // A bad entry costs only itself; a list with nothing readable is empty.
        const QList<Types::Mailbox> kept = Types::Mailbox::listFrom7BitString("a@example.org, Joe Bloggs");
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).address(), QByteArray("a@example.org"));
        QVERIFY(Types::Mailbox::listFrom7BitString("Joe Bloggs").isEmpty());

        // The comma inside the quotes does not split, so there are two entries and not three.
        const QList<Types::Mailbox> uni = Types::Mailbox::listFromUnicodeString(
            QStringLiteral("J\u00F6hn <j@example.org>, \"Doe, Ann\" <a@example.org>"));
        QCOMPARE(uni.size(), 2);
        QCOMPARE(uni.at(0).name(), QStringLiteral("J\u00F6hn"));
        QCOMPARE(uni.at(1).name(), QStringLiteral("Doe, Ann"));
    }
};

QUORVEL_TEST(TestAddressValues)
#include "tst_addressvalues.moc"
