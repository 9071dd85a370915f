// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the field reader: one field, a block of
// fields, lines without a colon, the registry and value extraction.

#include "testregistry.h"

#include "headers/fieldreader_p.h"

#include <quorvel/content.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>

#include <QSet>
#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{
// Deletes what parseHeaderBlock made.
struct HeaderList
{
    // The list owns its headers: pointers read from it stay valid only as long as this HeaderList,
    // so tests keep it in a local variable while they look at the entries.
    QList<Headers::Base *> list;
    explicit HeaderList(const QByteArray &head)
        : list(parseHeaderBlock(head))
    {
    }
    ~HeaderList() { qDeleteAll(list); }
};
} // namespace

// Qt Test runs the private slots. A slot named like a test plus "_data" fills the table for that
// test, which then runs once per row; a slot without such a partner runs once.
class TestFieldReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsOneField_data()
    {
        // A row gives the raw head, the name the header must report, its unfolded value, and
        // whether the reader must fall back to Headers::Generic because no registered class has
        // that name.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("generic");

        // The expected type is the registered spelling, not the one in the input: "subject" comes
        // back as "Subject".
        QTest::newRow("lower-case-name") << QByteArray("subject: Hi") << QByteArray("Subject") << QStringLiteral("Hi")
                                         << false;
        QTest::newRow("no-space") << QByteArray("SUBJECT:Hi") << QByteArray("Subject") << QStringLiteral("Hi") << false;
        // Just one space after the colon belongs to the syntax. Of the two here the second is part
        // of the value, so " Hi" is expected.
        QTest::newRow("second-space-kept")
            << QByteArray("Subject:  Hi") << QByteArray("Subject") << QStringLiteral(" Hi") << false;
        // A tab after the colon is not dropped the way a single space is.
        QTest::newRow("tab-kept") << QByteArray("X-A:\tHi") << QByteArray("X-A") << QStringLiteral("\tHi") << true;
        QTest::newRow("unknown-name") << QByteArray("X-Mailer: foo") << QByteArray("X-Mailer") << QStringLiteral("foo")
                                      << true;
        // The whole name has to match: "Subjects" begins with a registered name but must still
        // give a generic header.
        QTest::newRow("longer-name") << QByteArray("Subjects: x") << QByteArray("Subjects") << QStringLiteral("x")
                                     << true;
        // Blanks before the colon (RFC 5322 4.5.8) are no part of the name:
        // the field is the Subject.
        QTest::newRow("name-with-space") << QByteArray("Subject : x") << QByteArray("Subject") << QStringLiteral("x")
                                         << false;
        // Each line break and the blank after it turn into one space, whether that blank is a
        // space or a tab: "a\n b\n\tc" gives "a b c".
        QTest::newRow("folded") << QByteArray("Subject: a\n b\n\tc") << QByteArray("Subject") << QStringLiteral("a b c")
                                << false;
        // A fold directly after the colon must not leave a leading space in the value.
        QTest::newRow("value-on-next-line")
            << QByteArray("Subject:\n Hello") << QByteArray("Subject") << QStringLiteral("Hello") << false;
        // An encoded space "=20" at the start of a line counts as a blank, so the line continues
        // the field instead of ending it, and the "=20" merges into the single space of the fold.
        QTest::newRow("qp-blank-continuation")
            << QByteArray("Subject: x\n=20y") << QByteArray("Subject") << QStringLiteral("x y") << false;
        // Blanks on both sides of adjacent folds collapse together: "a  \n \n  b" has two line
        // breaks and five spaces, yet one space is left.
        QTest::newRow("folds-in-a-row") << QByteArray("X-A: a  \n \n  b") << QByteArray("X-A") << QStringLiteral("a b")
                                        << true;
        // The blanks-only line still belongs to X-A, but with nothing after it the fold adds no
        // trailing space. The value stops before X-B.
        QTest::newRow("fold-at-end-drops-blanks")
            << QByteArray("X-A: a\n \nX-B: c") << QByteArray("X-A") << QStringLiteral("a") << true;
        // RFC 5322 4.2: a continuation line of blanks alone is obsolete
        // folding, still part of the field.
        QTest::newRow("blanks-only-line-after-the-name-continues")
            << QByteArray("Subject:\n \n xxx\nFrom: a@b.c") << QByteArray("Subject") << QStringLiteral("xxx")
            << false;
        QTest::newRow("blanks-only-line-after-the-name-at-end")
            << QByteArray("Subject:\n \nFrom: a@b.c") << QByteArray("Subject") << QString() << false;
        QTest::newRow("empty-value-at-end") << QByteArray("X-A:") << QByteArray("X-A") << QString() << true;
        // A colon at offset 0 still makes a field: a generic header with an empty name, not a null
        // result.
        QTest::newRow("empty-name") << QByteArray(": v") << QByteArray("") << QStringLiteral("v") << true;
    }

    void readsOneField()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, type);
        QFETCH(QString, value);
        QFETCH(bool, generic);
        // No valid offset is negative, so the range check at the end fails if parseFieldAt leaves
        // this value untouched.
        qsizetype end = -2;
        std::unique_ptr<Headers::Base> h(parseFieldAt(head, 0, end));
        QVERIFY(h);
        QCOMPARE(QByteArray(h->type()), type);
        // The cast tells the fallback class from a registered one, which the name alone could not
        // show.
        QCOMPARE(dynamic_cast<Headers::Generic *>(h.get()) != nullptr, generic);
        QCOMPARE(h->asUnicodeString(), value);
        // The end may equal head.size(), as it does for a last field without a line break.
        QVERIFY(end >= 0 && end <= head.size());
    }

    void lineWithoutColonEndsTheHead()
    {
        // Read as the start of the next field's name, the line used to turn
        // "X-Cc" into "bogus\nX-Cc" and so lose the field; it is no field
        // line, and the head ends there as the head/body split ends it.
        HeaderList h(QByteArray("X-To: a\nbogus\nX-Cc: b"));
        // X-Cc is missing on purpose: reading stops at "bogus" and does not resume at the next
        // line that has a colon.
        QCOMPARE(h.list.size(), 1);
        QCOMPARE(QByteArray(h.list.at(0)->type()), QByteArray("X-To"));
        QCOMPARE(h.list.at(0)->asUnicodeString(), QStringLiteral("a"));
        Message message;
        message.setContent("Subject: s\nbogus\nTo: b@example.org\n\nbody\n");
        message.parse();
        QCOMPARE(message.subject(false)->asUnicodeString(), QStringLiteral("s"));
        // The same rule seen from a whole message: with no blank line before it, "bogus" already
        // starts the body, and the To line after it is body text too.
        QVERIFY(message.decodedContent().startsWith("bogus\nTo: b@example.org\n"));
    }

    void blanksOnlyLineKeepsTheNextField()
    {
        // Once the blanks-only line ended Subject, " xxx\nFrom" became the
        // name of a field and From was lost.
        HeaderList headers(QByteArray("Subject:\n \n xxx\nFrom: a@b.c\n"));
        QCOMPARE(headers.list.size(), 2);
        QCOMPARE(QByteArray(headers.list.at(1)->type()), QByteArray("From"));
        QCOMPARE(headers.list.at(1)->asUnicodeString(), QStringLiteral("a@b.c"));
    }

    void blockKeepsOrderAndDropsTrailingJunk()
    {
        HeaderList h(QByteArray("Subject: one\nX-A: two\nUser-Agent: three\ntrailing line\n"));
        // Three fields, not four: the last line has no colon. The registered and generic classes
        // must stay in the order of the head, which the check of index 2 relies on.
        QCOMPARE(h.list.size(), 3);
        QCOMPARE(QByteArray(h.list.at(2)->type()), QByteArray("User-Agent"));
        QCOMPARE(h.list.at(2)->asUnicodeString(), QStringLiteral("three"));
        QVERIFY(HeaderList(QByteArray("no colon at all\n")).list.isEmpty());
        QVERIFY(HeaderList(QByteArray()).list.isEmpty());
    }

    void noColonGivesNull()
    {
        // On failure the caller's end must stay as it was, so it is preset here and compared after
        // the call.
        qsizetype end = 7;
        QVERIFY(!parseFieldAt(QByteArrayView("abc\ndef"), 0, end));
        QCOMPARE(end, qsizetype(7));
    }

    // Every family's fields by name, in any case, and the names that must
    // not match; a new header is empty, and only Content-* fields are MIME.
    void registry_data()
    {
        // A null type, QByteArray(), marks a name that must not be found. QByteArray("") would not
        // do, since registry() tests isNull() and an empty array made from "" is not null.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("mime");
        QTest::newRow("subject-any-case") << QByteArray("sUbJeCt") << QByteArray("Subject") << false;
        QTest::newRow("user-agent") << QByteArray("user-agent") << QByteArray("User-Agent") << false;
        QTest::newRow("keywords") << QByteArray("keywords") << QByteArray("Keywords") << false;
        QTest::newRow("mime-version") << QByteArray("MIME-VERSION") << QByteArray("MIME-Version") << false;
        QTest::newRow("content-type") << QByteArray("content-type") << QByteArray("Content-Type") << true;
        QTest::newRow("content-disposition")
            << QByteArray("Content-Disposition") << QByteArray("Content-Disposition") << true;
        QTest::newRow("cte") << QByteArray("CONTENT-TRANSFER-ENCODING") << QByteArray("Content-Transfer-Encoding")
                             << true;
        QTest::newRow("date") << QByteArray("date") << QByteArray("Date") << false;
        QTest::newRow("lines") << QByteArray("LINES") << QByteArray("Lines") << false;
        QTest::newRow("newsgroups") << QByteArray("Newsgroups") << QByteArray("Newsgroups") << false;
        QTest::newRow("followup-to") << QByteArray("followup-to") << QByteArray("Followup-To") << false;
        QTest::newRow("control") << QByteArray("control") << QByteArray("Control") << false;
        QTest::newRow("mail-copies-to") << QByteArray("mail-copies-to") << QByteArray("Mail-Copies-To") << false;
        QTest::newRow("prefix-of-name") << QByteArray("Subjec") << QByteArray() << false;
        QTest::newRow("longer-than-name") << QByteArray("Subjectx") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("") << QByteArray() << false;
        QTest::newRow("unknown") << QByteArray("X-Foo") << QByteArray() << false;
        QTest::newRow("digit-first") << QByteArray("1Subject") << QByteArray() << false;
    }

    void registry()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, type);
        QFETCH(bool, mime);
        // The caller owns what createHeader returns, hence the unique_ptr; for an unknown name it
        // is null.
        std::unique_ptr<Headers::Base> h(Headers::createHeader(name));
        if (type.isNull()) {
            QVERIFY(!h);
        } else {
            QVERIFY(h);
            QCOMPARE(QByteArray(h->type()), type);
            QCOMPARE(h->isMimeHeader(), mime);
            QVERIFY(h->isEmpty());
        }
    }

    // Every class of the registry, so that a class is tested the day it is
    // registered: found by its name in any ASCII case, of that name, empty
    // when new, and the class that reads a field of that name in a head.
    void registeredClasses_data()
    {
        QTest::addColumn<QByteArray>("spelling");
        QTest::addColumn<QByteArray>("type");
        const QList<QByteArrayView> names = Headers::registeredFieldNames();
        // A lower bound, so that registering a class needs no change here while losing names from
        // the registry fails. Raise it if the registry should not shrink below a new size.
        QVERIFY(names.size() >= 28);
        QSet<QByteArray> seen;
        for (const QByteArrayView view : names) {
            // A view need not end in a NUL, but newRow() and QVERIFY2 take C strings, so each name
            // is copied first.
            const QByteArray name = view.toByteArray();
            // Names are compared in lower case because lookup ignores case: two entries that
            // differ only in case would compete for the same field.
            QVERIFY2(!seen.contains(name.toLower()), name.constData());
            seen.insert(name.toLower());
            // Three rows for each name, for instance "Date", "date" and "DATE", which must all
            // report the type "Date".
            QTest::newRow(name.constData()) << name << name;
            QTest::newRow((name + " lower case").constData()) << name.toLower() << name;
            QTest::newRow((name + " upper case").constData()) << name.toUpper() << name;
        }
    }

    void registeredClasses()
    {
        QFETCH(QByteArray, spelling);
        QFETCH(QByteArray, type);
        std::unique_ptr<Headers::Base> h(Headers::createHeader(spelling));
        QVERIFY(h);
        QCOMPARE(QByteArray(h->type()), type);
        QVERIFY(h->is(spelling.constData()));
        QVERIFY(h->isEmpty());
        // The expectation comes from the name itself, so a newly registered class is held to the
        // Content- rule without a table entry.
        QCOMPARE(h->isMimeHeader(), type.startsWith("Content-"));
        h->clear();
        QVERIFY(h->isEmpty());

        qsizetype end = -1;
        // "x" is no valid value for some classes, such as Date, yet the field must still come back
        // as the registered class. For "Date: x" the expected end is 7, the full length.
        const QByteArray field = spelling + ": x";
        std::unique_ptr<Headers::Base> read(parseFieldAt(QByteArrayView(field), 0, end));
        QVERIFY(read);
        QCOMPARE(QByteArray(read->type()), type);
        QCOMPARE(end, field.size());
    }

    void nextHeaderMovesTheView()
    {
        QByteArrayView view("Subject: a\nX-B: b");
        auto first = HeaderParsing::parseNextHeader(view);
        QVERIFY(first);
        QCOMPARE(QByteArray(first->type()), QByteArray("Subject"));
        // The view now starts at the next field: the line break after the first one was consumed
        // with it.
        QCOMPARE(view, QByteArrayView("X-B: b"));
        auto second = HeaderParsing::parseNextHeader(view);
        QVERIFY(second);
        QCOMPARE(QByteArray(second->type()), QByteArray("X-B"));
        QVERIFY(view.isEmpty());
        // An exhausted view gives null, which lets a caller loop until no header comes back.
        QVERIFY(!HeaderParsing::parseNextHeader(view));
    }

    // The fields as they stand go with the headers a node reads from the
    // same head, one by one, whatever the head begins or ends with.
    void splitFieldsGoesWithHeaders_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QList<QByteArray>>("fields");
        // Fields are kept raw: the fold and the blank before the colon stay, and just the line
        // break that ends a field is left out.
        QTest::newRow("folded, blanks before a colon")
            << QByteArray("Subject: a\n b\nX-A : c\n")
            << QList<QByteArray> { "Subject: a\n b", "X-A : c" };
        // The time in the separator contains colons, so without special handling the line would
        // pass for a field named "From someone Sat Jan  3 01".
        QTest::newRow("mbox separator at the top")
            << QByteArray("From someone Sat Jan  3 01:05:34 1996\nSubject: hi\nTo: a@b.c\n")
            << QList<QByteArray> { "Subject: hi", "To: a@b.c" };
        QTest::newRow("quoted separator at the top")
            << QByteArray(">From someone Sat Jan  3 01:05:34 1996\nSubject: hi\n") << QList<QByteArray> { "Subject: hi" };
        QTest::newRow("a line without a colon ends the fields")
            << QByteArray("Subject: a\nnot a field\nTo: x@y.z\n") << QList<QByteArray> { "Subject: a" };
        QTest::newRow("last field without LF, empty value")
            << QByteArray("X-A:\nSubject: x") << QList<QByteArray> { "X-A:", "Subject: x" };
        QTest::newRow("empty head") << QByteArray() << QList<QByteArray> {};
    }

    void splitFieldsGoesWithHeaders()
    {
        QFETCH(QByteArray, head);
        QFETCH(QList<QByteArray>, fields);
        // The views own no bytes, so head must stay alive and unchanged for as long as split is
        // used.
        const QList<QByteArrayView> split = HeaderParsing::splitFields(head);
        QList<QByteArray> got;
        for (const QByteArrayView field : split) {
            got.append(field.toByteArray());
        }
        QCOMPARE(got, fields);
        Content node;
        node.setHead(head);
        node.parse();
        const QList<Headers::Base *> headers = node.headers();
        // The node may hold more headers than the head has fields, but the first ones must pair
        // with the fields by index.
        QVERIFY(headers.size() >= split.size());
        for (qsizetype i = 0; i < split.size(); ++i) {
            QVERIFY(split.at(i).startsWith(headers.at(i)->type()));
        }
    }

    // A value the header class cannot read is shown as it stands rather
    // than as nothing; one it reads is shown in the class's own form.
    void readableValue_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("address without a domain") << QByteArray("Return-Path: <nsb>") << QStringLiteral("<nsb>");
        QTest::newRow("null return path") << QByteArray("Return-Path: <>") << QStringLiteral("<>");
        QTest::newRow("date in words") << QByteArray("Date: Whenever") << QStringLiteral("Whenever");
        QTest::newRow("identifier without brackets")
            << QByteArray("Message-Id: MSG961029151201#15@server1.opensoft.com")
            << QStringLiteral("MSG961029151201#15@server1.opensoft.com");
        // Unlike unfoldFieldValue, which puts one space for a fold, this drops the line break and
        // keeps the tab. The outer blanks go, and =C3=A9 is decoded to one character.
        QTest::newRow("folded, trimmed, encoded word decoded")
            << QByteArray("Content-Disposition:  attachement;\n\tfilename=\"=?utf-8?q?caf=C3=A9?=.pdf\"  ")
            << QString::fromUtf8("attachement;\tfilename=\"caf\xc3\xa9.pdf\"");
        // The date is understood, so it is rewritten: year 91 becomes 1991 and EDT becomes -0400.
        QTest::newRow("read: the class's form") << QByteArray("Date: Thu, 19 Sep 91 12:41:43 EDT")
                                                 << QStringLiteral("Thu, 19 Sep 1991 12:41:43 -0400");
        QTest::newRow("blank stays blank") << QByteArray("Date:  ") << QString();
        QTest::newRow("another field is not used") << QByteArray("Subject: Whenever") << QString();
    }

    void readableValue()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, value);
        // parseNextHeader moves the view it is given, so it works on this one and leaves field
        // whole for readableValue.
        QByteArrayView rest(field);
        auto header = HeaderParsing::parseNextHeader(rest);
        QVERIFY(header);
        if (QTest::currentDataTag() == QByteArray("another field is not used")) {
            // Swaps in an empty Date while field still holds a Subject line. The names differ, so
            // readableValue must not show the text "Whenever" as the value of the date.
            header = std::make_unique<Headers::Date>();
        }
        QCOMPARE(Headers::readableValue(header.get(), field), value);
    }

    void extractValue_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("third-line-any-case")
            << QByteArray("From: a\nTo: b\nsubject: hello\n") << QByteArray("Subject") << QByteArray("hello");
        QTest::newRow("first-line") << QByteArray("Subject: first\nX: y\n") << QByteArray("Subject")
                                    << QByteArray("first");
        QTest::newRow("folded") << QByteArray("X: y\nSubject: a\n b\n") << QByteArray("Subject") << QByteArray("a b");
        QTest::newRow("not-a-prefix") << QByteArray("Subjects: no\n") << QByteArray("Subject") << QByteArray();
        QTest::newRow("absent") << QByteArray("X: y\n") << QByteArray("Subject") << QByteArray();
        QTest::newRow("empty-head") << QByteArray() << QByteArray("Subject") << QByteArray();
        // The head ends right at the colon, so there is no byte left to read as a value. QCOMPARE
        // treats null and empty arrays as equal, so this row and "absent" expect the same result.
        QTest::newRow("name-at-end") << QByteArray("X: y\nSubject:") << QByteArray("Subject") << QByteArray();
    }

    void extractValue()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QCOMPARE(extractFieldValue(head, name), value);
    }

    void unfold_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("unfolded");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("blanks-around-fold") << QByteArray("a \t\n \t b") << QByteArray("a b");
        QTest::newRow("encoded-blank") << QByteArray("a\n=09b") << QByteArray("a b");
        QTest::newRow("trailing-fold") << QByteArray("a\n ") << QByteArray("a");
        // The length 5 is needed because the constructor would otherwise stop at the NUL. The fold
        // behind the NUL is left as it is.
        QTest::newRow("nul-stops-search") << QByteArray("a\0\n b", 5) << QByteArray("a\0\n b", 5);
        // Bytes that end UTF-8 characters stay: 'à' is C3 A0, 'ą' C4 85.
        QTest::newRow("utf8-a-grave-before-fold") << QByteArray("voil\xc3\xa0\n suite") << QByteArray("voil\xc3\xa0 suite");
        // Bytes 85 and A0 are white space in Latin-1, so trimming blanks by a locale-dependent or
        // Latin-1 test would cut these characters in half.
        QTest::newRow("utf8-a-ogonek-before-fold") << QByteArray("wi\xc4\x85\n \xc4\x85") << QByteArray("wi\xc4\x85 \xc4\x85");
        // The literal is split before "b" because b is a hex digit and would otherwise be read as
        // part of the \xa0 escape.
        QTest::newRow("latin1-nbsp-kept") << QByteArray("a\xa0\n\xa0" "b") << QByteArray("a\xa0 \xa0" "b");
    }

    void unfold()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, unfolded);
        QCOMPARE(unfoldFieldValue(raw.constData(), size_t(raw.size())), unfolded);
    }

    void hugeFoldedValueIsLinear()
    {
        // 200,000 continuation lines: each fold must cost O(1).
        QByteArray head = "X-Big: start";
        for (int i = 0; i < 200000; ++i) {
            head += "\n word";
        }
        HeaderList h(head);
        QCOMPARE(h.list.size(), 1);
        // "start" has 5 characters, and each "\n word" unfolds to " word", 5 more: 1,000,005 in
        // all.
        QCOMPARE(h.list.at(0)->asUnicodeString().size(), qsizetype(5 + 200000 * 5));
    }
};

QUORVEL_TEST(TestFieldReader)
#include "tst_fieldreader.moc"
