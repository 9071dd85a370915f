// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the split of a message into head and body.

#include "testregistry.h"

#include "parsing/headbody_p.h"

#include <quorvel/headerparsing.h>

#include <QTest>

using namespace Quorvel;

// Feeds whole messages to two splitters and compares the head and body they write. The slot split
// covers extractHeaderAndBody, and splitWithoutEmptyLine covers splitHeadAndBody, which also
// returns whether an empty line separated the parts. Each takes its rows from the slot with the
// same name plus _data. The expected strings show which bytes belong to which side: the line feed
// ending the last field stays in the head, and the separating empty line is normally dropped.
class TestHeadBody : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("single-lf") << QByteArray("\n") << QByteArray() << QByteArray();
        // An empty first line means an empty head. That line feed is dropped, and later empty
        // lines are ordinary body text.
        QTest::newRow("no-head-keeps-later-empty-lines")
            << QByteArray("\ntext\n\nmore") << QByteArray() << QByteArray("text\n\nmore");
        QTest::newRow("field-then-body") << QByteArray("A: b\n\ntext") << QByteArray("A: b\n") << QByteArray("text");
        // Two line feeds follow the field's own. One is the separator, which leaves one before the
        // text, yet the body is expected to begin with two.
        QTest::newRow("extra-empty-line-kept")
            << QByteArray("A: b\n\n\ntext") << QByteArray("A: b\n") << QByteArray("\n\ntext");
        // Only one line feed is added, however many there are: of the four after the field's own,
        // one separates, three remain, and the body begins with four.
        QTest::newRow("many-empty-lines-one-lf-added")
            << QByteArray("A: b\n\n\n\n\ntext") << QByteArray("A: b\n") << QByteArray("\n\n\n\ntext");
        QTest::newRow("empty-body") << QByteArray("A: b\n\n") << QByteArray("A: b\n") << QByteArray();
        QTest::newRow("head-only") << QByteArray("A: b\nC: d\n") << QByteArray("A: b\nC: d\n") << QByteArray();
        // Lines end at LF, so a line holding just CR is not empty. It ends the head as a line that
        // is no field and therefore stays in the body.
        QTest::newRow("crlf-empty-line-is-no-field-and-ends-the-head")
            << QByteArray("A: b\r\n\r\nbody") << QByteArray("A: b\r\n") << QByteArray("\r\nbody");
    }

    // The head ends at its empty line, or at the first line that is neither
    // a field nor a continuation; separator says whether an empty line
    // stood there.
    void splitWithoutEmptyLine_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("separator");

        // The first base64 line has no colon, so it ends the head and is kept as the start of the
        // body, with separator false.
        QTest::newRow("head runs into base64")
            << QByteArray("Content-Type: application/zip\nContent-Transfer-Encoding: base64\nUEsDBBQAAAAI\nAAAA\n")
            << QByteArray("Content-Type: application/zip\nContent-Transfer-Encoding: base64\n")
            << QByteArray("UEsDBBQAAAAI\nAAAA\n") << false;
        QTest::newRow("continuation lines stay head")
            << QByteArray("Subject: a\n b\n\tc\nbody text\n") << QByteArray("Subject: a\n b\n\tc\n")
            << QByteArray("body text\n") << false;
        QTest::newRow("blanks before the colon") << QByteArray("Subject : x\nA\t: y\n\nbody")
                                                 << QByteArray("Subject : x\nA\t: y\n") << QByteArray("body") << true;
        // The three mark bytes are tolerated at the very start and kept in the head, although
        // 8-bit bytes in a later field name end it.
        QTest::newRow("byte order mark before the first field stays in the head")
            << QByteArray("\xEF\xBB\xBFSubject: x\n\nbody") << QByteArray("\xEF\xBB\xBFSubject: x\n")
            << QByteArray("body") << true;
        // Once the first line is no field, the Subject line after it does not reopen the head, and
        // the later empty line is no separator but body text.
        QTest::newRow("first line no field: all body")
            << QByteArray("garbage\nSubject: x\n\nbody") << QByteArray() << QByteArray("garbage\nSubject: x\n\nbody")
            << false;
        // This line is no field, yet as the first line it is kept in the head. The same kind of
        // line further down ends the head, as a row below shows.
        QTest::newRow("first line From is an mbox separator")
            << QByteArray("From a@example.com Mon Jan  1 00:00:00 2001\nSubject: x\n\nbody")
            << QByteArray("From a@example.com Mon Jan  1 00:00:00 2001\nSubject: x\n") << QByteArray("body") << true;
        QTest::newRow("first line >From, quoted, too")
            << QByteArray(">From a@example.com Mon Jan  1 00:00:00 2001\nSubject: x\n\nbody")
            << QByteArray(">From a@example.com Mon Jan  1 00:00:00 2001\nSubject: x\n") << QByteArray("body") << true;
        QTest::newRow("a later From line ends the head")
            << QByteArray("Subject: x\nFrom nobody\n") << QByteArray("Subject: x\n") << QByteArray("From nobody\n")
            << false;
        QTest::newRow("no field at all: all body")
            << QByteArray("hello world\n\nmore\n") << QByteArray() << QByteArray("hello world\n\nmore\n") << false;
        // Dashes and letters before a colon would look like a field name, so a line starting with
        // two dashes has to be ruled out.
        QTest::newRow("a delimiter holding a colon is no field")
            << QByteArray("Content-Type: text/plain\n--a:b\n") << QByteArray("Content-Type: text/plain\n")
            << QByteArray("--a:b\n") << false;
        // The literal is broken after \xbc because the b of bject is a hex digit and would
        // otherwise be read as part of the escape.
        QTest::newRow("8-bit field name is no field") << QByteArray("A: b\nS\xc3\xbc"
                                                                    "bject: x\n")
                                                      << QByteArray("A: b\n")
                                                      << QByteArray("S\xc3\xbc"
                                                                    "bject: x\n")
                                                      << false;
        QTest::newRow("colon first is no field")
            << QByteArray("A: b\n: x\n") << QByteArray("A: b\n") << QByteArray(": x\n") << false;
        QTest::newRow("all head, no final LF")
            << QByteArray("A: b\nC: d") << QByteArray("A: b\nC: d") << QByteArray() << false;
        QTest::newRow("empty line") << QByteArray("A: b\n\nx") << QByteArray("A: b\n") << QByteArray("x") << true;
        // The head is empty as in the first-line-no-field row, but here an empty line was found
        // and dropped; the return value tells the two apart.
        QTest::newRow("only an empty line") << QByteArray("\nx") << QByteArray() << QByteArray("x") << true;
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << false;
    }

    void splitWithoutEmptyLine()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(bool, separator);
        // Preset so that rows expecting an empty head or body fail if the splitter leaves an
        // output unwritten.
        QByteArray h = "stale";
        QByteArray b = "stale";
        QCOMPARE(HeaderParsing::splitHeadAndBody(input, h, b), separator);
        QCOMPARE(h, head);
        QCOMPARE(b, body);
    }

    void split()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QByteArray h = "stale";
        QByteArray b = "stale";
        HeaderParsing::extractHeaderAndBody(input, h, b);
        QCOMPARE(h, head);
        QCOMPARE(b, body);
    }
};

QUORVEL_TEST(TestHeadBody)
#include "tst_headbody.moc"
