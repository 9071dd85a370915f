// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of a Content node's own state: head, body and
// their sharing, the header list, assembling and folding, storage size and
// clearing.

#include "testregistry.h"

#include "content/content_p.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QTest>

using namespace Quorvel;

class TestContent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setHeadAddsFinalLf_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("empty") << QByteArray() << QByteArray("\n");
        QTest::newRow("no-final-lf") << QByteArray("Subject: x") << QByteArray("Subject: x\n");
        QTest::newRow("final-lf") << QByteArray("Subject: x\n") << QByteArray("Subject: x\n");
    }

    void setHeadAddsFinalLf()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, stored);
        Content c;
        c.setHead(input);
        QCOMPARE(c.head(), stored);
    }

    void rawPartsAreShared()
    {
        const QByteArray body(1 << 20, 'x');
        Content c;
        c.setBody(body);
        QCOMPARE(c.body().constData(), body.constData());
        c.setContent("A: b\n\nbody");
        QCOMPARE(c.head(), QByteArray("A: b\n"));
        QCOMPARE(c.body(), QByteArray("body"));
        QVERIFY(c.hasContent());
        QVERIFY(!Content().hasContent());
    }

    void setHeaderReplacesFirstOnly()
    {
        Content c;
        auto *first = new Headers::Subject;
        first->fromUnicodeString(QStringLiteral("first"), "us-ascii");
        auto *second = new Headers::Subject;
        second->fromUnicodeString(QStringLiteral("second"), "us-ascii");
        auto *other = new Headers::Organization;
        other->fromUnicodeString(QStringLiteral("org"), "us-ascii");
        c.appendHeader(first);
        c.appendHeader(other);
        c.appendHeader(second);

        auto *third = new Headers::Subject;
        third->fromUnicodeString(QStringLiteral("third"), "us-ascii");
        c.setHeader(third);
        const QList<Headers::Base *> list = c.headers();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0), other);
        QCOMPARE(list.at(1), second);
        QCOMPARE(list.at(2), third);
        QCOMPARE(c.headersByType("subject").size(), 2);
    }

    void lookupIgnoresCase()
    {
        Content c;
        auto *g = new Headers::Generic("Content-Type");
        g->from7BitString(QByteArray("text/plain"));
        c.appendHeader(g);
        QCOMPARE(c.headerByType("content-type"), g);
        QVERIFY(c.hasHeader("CONTENT-TYPE"));
        QVERIFY(!c.hasHeader("Content-Typ"));
        QVERIFY(c.removeHeader("content-TYPE"));
        QVERIFY(!c.removeHeader("content-type"));
        QVERIFY(c.headers().isEmpty());
    }

    void typedAccessCreatesOnlyWhenAsked()
    {
        Content c;
        QVERIFY(c.header<Headers::Subject>(false) == nullptr);
        QVERIFY(c.headers().isEmpty());
        Headers::Subject *s = c.header<Headers::Subject>(true);
        QVERIFY(s);
        QCOMPARE(c.headers().size(), 1);
        QCOMPARE(c.header<Headers::Subject>(false), s);
        // Created and never filled: not written.
        QCOMPARE(c.assembleHeaders(), QByteArray());
        s->fromUnicodeString(QStringLiteral("Hi"), "utf-8");
        QCOMPARE(c.assembleHeaders(), QByteArray("Subject: Hi\n"));
    }

    void assembleKeepsOrderAndEncodes()
    {
        Content c;
        c.header<Headers::Subject>(true)->fromUnicodeString(QStringLiteral("Grüße"), "utf-8");
        c.header<Headers::Organization>(true)->fromUnicodeString(QStringLiteral("ACME"), "utf-8");
        c.assemble();
        QCOMPARE(c.head(), QByteArray("Subject: =?UTF-8?B?R3LDvMOfZQ==?=\nOrganization: ACME\n"));
    }

    void fold_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("folded");

        const QByteArray line78 = "Subject: " + QByteArray(69, 'a');
        QTest::newRow("78-unchanged") << line78 << line78;
        const QByteArray line79 = "Subject: " + QByteArray(70, 'a');
        QTest::newRow("79-folded-after-colon") << line79 << "Subject:\n " + QByteArray(70, 'a');
        const QByteArray noSpace = "X-Long: " + QByteArray(100, 'a');
        QTest::newRow("no-space-after-fold-stays-long") << noSpace << "X-Long:\n " + QByteArray(100, 'a');
        const QByteArray noColon(100, 'a');
        QTest::newRow("no-colon") << noColon << noColon;

        // "To: " and five addresses of 19 bytes each ("userN@example.com, ").
        // The spaces after the commas stand at 22, 41, 60 and 79: the line
        // reaches 79 characters just before the one at 79, so the fold goes
        // before the one at 60.
        QByteArray to = "To: ";
        for (int i = 0; i < 5; ++i) {
            to += "user" + QByteArray::number(i) + "@example.com, ";
        }
        to.chop(2);
        QByteArray toFolded = to;
        toFolded.insert(60, '\n');
        QTest::newRow("to-at-last-comma-space") << to << toFolded;

        // A 100-byte subject with no comma folds after the colon first, and
        // the continuation again at its last space once it reaches 79.
        QByteArray subject = "Subject:";
        while (subject.size() < 100) {
            subject += " word";
        }
        subject = subject.left(100);
        QByteArray expected = subject;
        expected.insert(8, '\n');
        // The continuation starts at 9; it reaches 79 characters before the
        // byte at 88, so its last space up to 87 is folded.
        const qsizetype lastSpace = expected.lastIndexOf(' ', 87);
        expected.insert(lastSpace, '\n');
        QTest::newRow("subject-100") << subject << expected;

        // A comma inside quotes is no preferred point, so the first line is
        // folded right after the colon; the second line at its last space.
        QTest::newRow("quoted-comma-not-preferred")
            << QByteArray("To: \"a, b\" " + QByteArray(40, 'x') + " " + QByteArray(40, 'y'))
            << QByteArray("To:\n \"a, b\" " + QByteArray(40, 'x') + "\n " + QByteArray(40, 'y'));

        // Reading joins a fold into one space and drops the blanks around it:
        // a fold goes only before a single space between two other
        // characters, so no blank is lost and no line holds blanks alone.
        QTest::newRow("blank-then-long-word-not-folded")
            << QByteArray("Subject:  " + QByteArray(110, 'x')) << QByteArray("Subject:  " + QByteArray(110, 'x'));
        QTest::newRow("two-blanks-not-a-fold-point")
            << QByteArray("Subject: " + QByteArray(60, 'a') + "  " + QByteArray(30, 'b'))
            << QByteArray("Subject:\n " + QByteArray(60, 'a') + "  " + QByteArray(30, 'b'));
        QTest::newRow("tab-not-a-fold-point") << QByteArray("X-A: a" + QByteArray(80, 'a') + "\tb c")
                                              << QByteArray("X-A:\n a" + QByteArray(80, 'a') + "\tb\n c");
        // A0 there ends the UTF-8 'à' and is no blank: the space after it
        // is a fold point, and reading keeps the character whole.
        QTest::newRow("after-utf8-a-grave") << QByteArray("Subject: " + QByteArray(80, 'a') + "\xc3\xa0 suite")
                                            << QByteArray("Subject:\n " + QByteArray(80, 'a') + "\xc3\xa0\n suite");
    }

    void fold()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, folded);
        QCOMPARE(foldFieldLine(line), folded);
    }

    void foldLinesStayShortWhereTheyCan()
    {
        QByteArray line = "References:";
        for (int i = 0; i < 20000; ++i) {
            line += " <id" + QByteArray::number(i) + "@example.org>";
        }
        const QByteArray folded = foldFieldLine(line);
        QCOMPARE(QByteArray(folded).replace("\n", ""), line);
        for (const QByteArray &l : folded.split('\n')) {
            QVERIFY2(l.size() <= 79, l.constData());
        }
    }

    void storageSizeCountsChildrenNotPreamble()
    {
        Content parent;
        parent.setHead("Content-Type: multipart/mixed\n");
        parent.setPreamble("preamble text");
        parent.setEpilogue("epilogue");
        parent.setBody("ignored body");
        QCOMPARE(parent.storageSize(), int(parent.head().size() + parent.body().size()));
    }

    void clearKeepsPreambleAndEpilogue()
    {
        Content c;
        c.setContent("A: b\n\nbody");
        c.setPreamble("pre");
        c.setEpilogue("epi");
        c.appendHeader(new Headers::Subject);
        c.setFrozen(true);
        c.clear();
        QVERIFY(c.head().isEmpty());
        QVERIFY(c.body().isEmpty());
        QVERIFY(c.headers().isEmpty());
        QCOMPARE(c.preamble(), QByteArray("pre"));
        QCOMPARE(c.epilogue(), QByteArray("epi"));
        QVERIFY(c.isFrozen());
    }

    void frozenNodeIsNotAssembled()
    {
        Content c;
        c.setHead("Subject: as read\n");
        c.header<Headers::Subject>(true)->fromUnicodeString(QStringLiteral("changed"), "utf-8");
        c.setFrozen(true);
        c.assemble();
        QCOMPARE(c.head(), QByteArray("Subject: as read\n"));
        c.setFrozen(false);
        c.assemble();
        QCOMPARE(c.head(), QByteArray("Subject: changed\n"));
    }

    void deepHandBuiltTreeIsWalkedWithoutRecursion()
    {
        // Far deeper than any stack would take if these walks recursed.
        auto *top = new Content;
        Content *node = top;
        for (int i = 0; i < 200000; ++i) {
            auto *child = new Content;
            child->setBody("x");
            node->appendContent(child);
            node = child;
        }
        top->assemble();
        QCOMPARE(top->storageSize(), 1); // no headers, so every assembled head is empty
        delete top;
    }

    void nodeAddedTwiceIsDeletedOnce()
    {
        // Adding a child a second time lists it twice; destroying the tree
        // or clearing its children must still delete it only once.
        auto *parent = new Content;
        auto *child = new Content;
        parent->appendContent(child);
        parent->appendContent(child);
        QCOMPARE(parent->contents().size(), 2);
        delete parent;

        Content other;
        auto *twice = new Content;
        other.appendContent(twice);
        other.prependContent(twice);
        other.clearContents(true);
        QVERIFY(other.contents().isEmpty());
    }

    void defaultCharset()
    {
        QCOMPARE(Content::defaultCharset(), QByteArray("ISO-8859-1"));
        QCOMPARE(Content::defaultCharset().constData(), Content::defaultCharset().constData());
    }
};

QUORVEL_TEST(TestContent)
#include "tst_content.moc"
