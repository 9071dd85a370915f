// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the identifier headers: reading, appending
// and generating msg-ids, invalid identifiers and huge References.

#include "testregistry.h"

#include "debugcapture.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Quorvel;

// Feeds raw header values to the identifier headers and checks the bracket-less ids they keep and
// the text they write back. The slots with a matching _data slot run once for each row that slot
// adds, and the columns are fetched by name; the others build their headers themselves. Headers
// are filled by parsing, by setting or appending one id, by taking over another header or by
// generating, and then read back through the same few accessors. No header outlives its slot or
// row, so the slots do not depend on each other's order.
class TestIdentHeaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data()
    {
        // Each row gives the header name, the raw value, the ids expected without their brackets,
        // and the full line expected back. An empty list goes with an empty line: a header with no
        // ids writes not even its name.
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QList<QByteArray>>("ids");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("references mixed separators")
            << QByteArray("References") << QByteArray("<a@example.org> <b@example.org>,<c@example.org>")
            << QList<QByteArray> { "a@example.org", "b@example.org", "c@example.org" }
            << QByteArray("References: <a@example.org> <b@example.org> <c@example.org>");
        QTest::newRow("comments and folding blanks")
            << QByteArray("References") << QByteArray(" (x) <a@example.org>\n\t,, <b@example.org> (y)")
            << QList<QByteArray> { "a@example.org", "b@example.org" }
            << QByteArray("References: <a@example.org> <b@example.org>");
        QTest::newRow("in-reply-to junk keeps first")
            << QByteArray("In-Reply-To") << QByteArray("<a@example.org> junk") << QList<QByteArray> { "a@example.org" }
            << QByteArray("In-Reply-To: <a@example.org>");
        QTest::newRow("in-reply-to obsolete phrase")
            << QByteArray("In-Reply-To") << QByteArray("Your message of \"Tue, 1 Jul 2003\" <a@example.org>")
            << QList<QByteArray> { "a@example.org" } << QByteArray("In-Reply-To: <a@example.org>");
        QTest::newRow("in-reply-to name and address")
            << QByteArray("In-Reply-To") << QByteArray("John Doe <a@example.org> (Tue, 1 Jul 2003)")
            << QList<QByteArray> { "a@example.org" } << QByteArray("In-Reply-To: <a@example.org>");
        QTest::newRow("references identifier without domain")
            << QByteArray("References") << QByteArray("<20030701.1234> <b@example.org>")
            << QList<QByteArray> { "20030701.1234", "b@example.org" }
            << QByteArray("References: <20030701.1234> <b@example.org>");
        QTest::newRow("references cut off before the last bracket")
            << QByteArray("References") << QByteArray("<a@example.org> <b@example.org")
            << QList<QByteArray> { "a@example.org", "b@example.org" }
            << QByteArray("References: <a@example.org> <b@example.org>");
        QTest::newRow("references unclosed identifier before the next")
            << QByteArray("References") << QByteArray("<a@example.org <b@example.org>")
            << QList<QByteArray> { "b@example.org" } << QByteArray("References: <b@example.org>");
        QTest::newRow("message-id without closing bracket")
            << QByteArray("Message-ID") << QByteArray("<1234.abc@example.org") << QList<QByteArray> { "1234.abc@example.org" }
            << QByteArray("Message-ID: <1234.abc@example.org>");
        QTest::newRow("message-id without domain")
            << QByteArray("Message-ID") << QByteArray("<1234.abc>") << QList<QByteArray> { "1234.abc" }
            << QByteArray("Message-ID: <1234.abc>");
        QTest::newRow("message-id after a word")
            << QByteArray("Message-ID") << QByteArray("id: <1234.abc@example.org>")
            << QList<QByteArray> { "1234.abc@example.org" } << QByteArray("Message-ID: <1234.abc@example.org>");
        // The two UTF-8 bytes C3 A9 are held as the one Latin-1 byte E9 in the id and become C3 A9
        // again on writing, so the id and the written text differ in length.
        QTest::newRow("message-id in utf-8")
            << QByteArray("Message-ID") << QByteArray("<caf\xC3\xA9.1@example.org>")
            << QList<QByteArray> { "caf\xE9.1@example.org" } << QByteArray("Message-ID: <caf\xC3\xA9.1@example.org>");
        QTest::newRow("message-id without brackets")
            << QByteArray("Message-ID") << QByteArray("a@example.org") << QList<QByteArray> {} << QByteArray();
        QTest::newRow("message-id") << QByteArray("Message-ID") << QByteArray("<1234.abc@example.org>")
                                    << QList<QByteArray> { "1234.abc@example.org" }
                                    << QByteArray("Message-ID: <1234.abc@example.org>");
        QTest::newRow("empty value") << QByteArray("References") << QByteArray("  ") << QList<QByteArray> {}
                                     << QByteArray();
        QTest::newRow("content-id dot-atom")
            << QByteArray("Content-ID") << QByteArray("<part1.abc>") << QList<QByteArray> { "part1.abc" }
            << QByteArray("Content-ID: <part1.abc>");
        QTest::newRow("content-id msg-id")
            << QByteArray("Content-ID") << QByteArray("<part1@example.org>")
            << QList<QByteArray> { "part1@example.org" } << QByteArray("Content-ID: <part1@example.org>");
        QTest::newRow("content-id mixed forms rejected")
            << QByteArray("Content-ID") << QByteArray("<a@example.org> <part1.abc>") << QList<QByteArray> {}
            << QByteArray();
        QTest::newRow("content-id dot-atom list")
            << QByteArray("Content-ID") << QByteArray("< a.b >, <c>") << QList<QByteArray> { "a.b", "c" }
            << QByteArray("Content-ID: <a.b> <c>");
    }

    void read()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, value);
        QFETCH(QList<QByteArray>, ids);
        QFETCH(QByteArray, written);
        std::unique_ptr<Headers::Base> h(Headers::createHeader(type));
        QVERIFY(h);
        QVERIFY(h->is(type.constData()));
        h->from7BitString(value);
        // The static cast has no run-time check, so the type column may name only headers derived
        // from Ident. The call to is() above confirms the name, not the class.
        auto *ident = static_cast<Headers::Generics::Ident *>(h.get());
        QCOMPARE(ident->identifiers(), ids);
        QCOMPARE(ident->isEmpty(), ids.isEmpty());
        QCOMPARE(h->as7BitString(true), written);
        QCOMPARE(h->asUnicodeString(), QString::fromLatin1(h->as7BitString(false)));
    }

    void singleIdent()
    {
        Headers::MessageID mid;
        QVERIFY(mid.identifier().isNull());
        mid.from7BitString("<1234.abc@example.org>");
        QCOMPARE(mid.identifier(), QByteArray("1234.abc@example.org"));

        Headers::Supersedes sup;
        {
            DebugCapture capture;
            sup.from7BitString("<a@example.org> <b@example.org>");
            // Two message items: the stream puts its space after the first one's own.
            QVERIFY(capture.containsSubstring(
                QStringLiteral("Tokenizer Warning: more than one msg-id in header  allowing only a single one!")));
        }
        // The warning does not cost the second id: both are stored, and identifier() gives the
        // first.
        QCOMPARE(sup.identifiers().size(), 2);
        QCOMPARE(sup.identifier(), QByteArray("a@example.org"));

        Headers::ContentID cid;
        cid.from7BitString("<part1.abc>");
        QCOMPARE(cid.identifier(), QByteArray("part1.abc"));
    }

    void appendIdentifier_data()
    {
        // All four spellings stand for the same id. appendIdentifier() has to handle each bracket
        // on its own, since a row may have just one of the two.
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("bare") << QByteArray("a@example.org");
        QTest::newRow("bracketed") << QByteArray("<a@example.org>");
        QTest::newRow("open bracket only") << QByteArray("<a@example.org");
        QTest::newRow("close bracket only") << QByteArray("a@example.org>");
    }

    void appendIdentifier()
    {
        QFETCH(QByteArray, id);
        Headers::References refs;
        refs.appendIdentifier("<first@example.org>");
        refs.appendIdentifier(id);
        QCOMPARE(refs.identifiers(), (QList<QByteArray> { "first@example.org", "a@example.org" }));
        QCOMPARE(refs.as7BitString(false), QByteArray("<first@example.org> <a@example.org>"));
    }

    void invalidIdentifiers()
    {
        Headers::References refs;
        // The message has to be announced before the call that prints it. QTest also fails the
        // slot if it never comes, so this checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, "Unable to parse address spec!");
        refs.appendIdentifier("");
        QVERIFY(refs.isEmpty());
        QCOMPARE(refs.as7BitString(true), QByteArray());

        Headers::MessageID mid;
        mid.setIdentifier("<a@example.org>");
        QCOMPARE(mid.identifier(), QByteArray("a@example.org"));
        QTest::ignoreMessage(QtWarningMsg, "Unable to parse address spec!");
        mid.setIdentifier("no identifier");
        QVERIFY(mid.isEmpty());
        QVERIFY(mid.identifier().isNull());
    }

    // The reads of identifier() between the changes matter, since such a read is what could leave
    // a stale cached value behind. Setting, parsing and clearing each have to drop it; without
    // those reads the slot would show only the last state.
    void setIdentifierResetsCache()
    {
        Headers::MessageID mid;
        mid.setIdentifier("a@example.org");
        QCOMPARE(mid.identifier(), QByteArray("a@example.org"));
        mid.setIdentifier("b@example.org");
        QCOMPARE(mid.identifier(), QByteArray("b@example.org"));
        mid.from7BitString("<c@example.org>");
        QCOMPARE(mid.identifier(), QByteArray("c@example.org"));
        mid.clear();
        QVERIFY(mid.isEmpty());
        QVERIFY(mid.identifier().isNull());
    }

    void fromIdent()
    {
        Headers::References refs;
        refs.setRFC2047Charset("UTF-8");
        refs.from7BitString("<a@example.org> <b@example.org>");
        Headers::InReplyTo irt;
        irt.fromIdent(&refs);
        QCOMPARE(irt.identifiers(), refs.identifiers());
        QCOMPARE(irt.rfc2047Charset(), QByteArray("UTF-8"));
        QCOMPARE(irt.as7BitString(true), QByteArray("In-Reply-To: <a@example.org> <b@example.org>"));
    }

    void generate()
    {
        Headers::MessageID mid;
        mid.generate("example.org");
        const QString id = QString::fromLatin1(mid.identifier());
        // The pattern wants one to ten digits, a dot, ten letters or digits and the given domain.
        // Anchors at both ends keep extra characters out, and the id is printed on failure because
        // it is not fixed.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^[0-9]{1,10}\\.[0-9a-zA-Z]{10}@example\\.org$")).match(id).hasMatch(),
            qPrintable(id));
        QCOMPARE(mid.as7BitString(false), '<' + id.toLatin1() + '>');

        Headers::MessageID other;
        other.generate("example.org");
        QVERIFY(other.identifier() != mid.identifier());
    }

    void contentAccessor()
    {
        Content c;
        // With false a missing header gives null; with true it is created empty and put at the end
        // of the header list. The second lookup returns the same pointer, so a value parsed into
        // it is seen through the Content at once.
        QVERIFY(!c.contentID(false));
        Headers::ContentID *cid = c.contentID(true);
        QVERIFY(cid);
        QVERIFY(cid->isEmpty());
        QCOMPARE(c.contentID(false), cid);
        QCOMPARE(c.headers().last(), static_cast<Headers::Base *>(cid));
        cid->from7BitString("<part1.abc>");
        QCOMPARE(c.contentID()->identifier(), QByteArray("part1.abc"));
    }

    // 100,000 identifiers: linear reading and writing.
    void hugeReferences()
    {
        QByteArray value;
        const int count = 100000;
        // Enough for every entry: two characters, at most five digits for 99999 and fourteen for
        // the rest make 21.
        value.reserve(count * 22);
        for (int i = 0; i < count; ++i) {
            value += "<m" + QByteArray::number(i) + "@example.org> ";
        }
        Headers::References refs;
        refs.from7BitString(value);
        QCOMPARE(refs.identifiers().size(), count);
        // The writer puts a blank between ids and none at the end, so the last blank of the input
        // is left out.
        QCOMPARE(refs.as7BitString(false), value.chopped(1));

        QByteArray phrases;
        phrases.reserve(count * 26);
        for (int i = 0; i < count; ++i) {
            phrases += "re \"x\" <m" + QByteArray::number(i) + "@example.org> ";
        }
        // The same header is parsed again, and the count stays at 100000 and does not double: a
        // parse replaces the ids. The words and the quoted text in front of each id are skipped.
        refs.from7BitString(phrases);
        QCOMPARE(refs.identifiers().size(), count);
        // No bracket here has any text before the next one or the end, so not even the last gives
        // an id.
        refs.from7BitString(QByteArray(200000, '<'));
        QVERIFY(refs.isEmpty());
        // Each unclosed before the next; only the last, cut off by the end,
        // is read.
        refs.from7BitString(QByteArray("<\"<\" ").repeated(count));
        QCOMPARE(refs.identifiers().size(), 1);

        Headers::ContentID cid;
        cid.from7BitString(QByteArray("<a.b> ").repeated(count));
        QCOMPARE(cid.identifiers().size(), count);
        cid.from7BitString(QByteArray(200000, '<'));
        QVERIFY(cid.isEmpty());
    }
};

QUORVEL_TEST(TestIdentHeaders)
#include "tst_identheaders.moc"
