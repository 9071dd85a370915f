// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of parse diagnostics and parse options: what
// is reported, where, on which node, and what it costs when not asked for.

#include "testregistry.h"

#include "corpustesthelpers.h"
#include "debugcapture.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>

#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

using namespace Quorvel;

namespace
{

// Parses the raw text with diagnostics switched on and hands over the tree, whose nodes hold what
// was reported. An empty fallback means "leave the option alone", so the parse then runs with the
// default charset of ParseOptions.
std::unique_ptr<Message> collecting(const QByteArray &raw, const QByteArray &fallback = QByteArray())
{
    auto message = std::make_unique<Message>();
    message->setContent(raw);
    ParseOptions options;
    options.setCollectDiagnostics(true);
    if (!fallback.isEmpty()) {
        options.setFallbackCharset(fallback);
    }
    message->parse(options);
    return message;
}

// Every diagnostic of the tree as "address code@offset item", in tree order.
QStringList describeAll(Content *root)
{
    QStringList lines;
    // An explicit list of nodes still to visit takes the place of recursion, so the depth of the
    // tree costs no stack. That matters because deepCollectingOnSmallStack calls this function on
    // a thread with a small stack. The root starts with an empty address, which is printed as
    // "root".
    QList<std::pair<Content *, QString>> pending { { root, QString() } };
    while (!pending.isEmpty()) {
        // takeFirst() returns the pair by value, so node and address stay valid while the loop
        // below changes the list.
        const auto [node, address] = pending.takeFirst();
        for (const Diagnostic &d : node->diagnostics()) {
            // The four texts go in through one arg() call, which fills all places in a single
            // pass, so a "%1" inside an item is not taken for a place to fill. An empty item
            // leaves a space at the end of the line; the expected lines are built the same way and
            // carry it too.
            lines << QStringLiteral("%1 %2@%3 %4")
                         .arg(address.isEmpty() ? QStringLiteral("root") : address,
                             QString::fromLatin1(diagnosticCodeName(d.code)), QString::number(d.offset),
                             QString::fromLatin1(d.item));
        }
        const QList<Content *> parts = node->contents();
        // Children are put at the front from last to first, so the first child is taken next and
        // its whole subtree comes before its sibling. A node "2" with two parts prepends "2.2",
        // then "2.1", and the visit goes 2, 2.1, 2.2. The loop counts from size() down to 1
        // because addresses start at 1, hence at(i - 1).
        for (qsizetype i = parts.size(); i > 0; --i) {
            const QString number = QString::number(i);
            pending.prepend({ parts.at(i - 1), address.isEmpty() ? number : address + QLatin1Char('.') + number });
        }
    }
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row. The class has no fields, so tests share
// no messages and do not depend on their order. Most of them parse through collecting(); those
// that check several nodes or exact texts read the tree with describeAll().
class TestDiagnostics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row: a message, the one diagnostic it must give, and the marker
    // whose first position in the message is the expected offset ("" for an
    // unknown offset).
    void reportsWhatIsMalformed_data()
    {
        // The column names and types must match the QFETCH lines of the test slot, or the fetch
        // fails when the test runs.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<QByteArray>("item");

        // The marker has to reach as far as "two" because only its first position counts: "--b"
        // alone would be found at 43, the first delimiter, while the report is expected at 52, the
        // last delimiter that was opened.
        QTest::newRow("multipart without closing delimiter")
            << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b\n\ntwo\n") << "root"
            << "unclosed-multipart" << QByteArray("--b\n\ntwo") << QByteArray("b");
        // What is missing has no place in the text, so the marker is empty and the expected offset
        // is -1.
        QTest::newRow("multipart without boundary")
            << QByteArray("Content-Type: multipart/mixed\n\nbody\n") << "root" << "missing-boundary" << QByteArray()
            << QByteArray("multipart/mixed");
        QTest::newRow("multipart whose boundary never comes")
            << QByteArray("Content-Type: multipart/mixed; boundary=zz\n\nbody\n") << "root" << "no-multipart-parts"
            << QByteArray("body") << QByteArray("zz");
        // The literal is split before the "e" because a hex escape takes every hex digit that
        // follows; "\xdfe" would be read as one number too large for a char. Two 8-bit bytes stand
        // in the field, yet one diagnostic is expected, at the first of them (offset 11).
        QTest::newRow("8-bit bytes in a header, first byte")
            << QByteArray("Subject: Gr\xfc\xdf" "e\n\nx\n") << "root" << "8bit-header" << QByteArray("\xfc")
            << QByteArray("Subject");
        QTest::newRow("invalid address")
            << QByteArray("To: a@@b\n\nx\n") << "root" << "invalid-address" << QByteArray("a@@b") << QByteArray("To");
        // The expected offset is 23, the end of the field's value: the place where the closing '>'
        // was still missing.
        QTest::newRow("invalid message id")
            << QByteArray("Message-ID: <no-closing\n\nx\n") << "root" << "invalid-message-id" << QByteArray("\n\n")
            << QByteArray("Message-ID");
        QTest::newRow("unknown time zone")
            << QByteArray("Date: Mon, 1 Jan 2024 10:00:00 QQQ\n\nx\n") << "root" << "unknown-time-zone"
            << QByteArray("QQQ") << QByteArray("QQQ");
        // Inside a phrase the report points at the start of the field, offset 0. In a subject, as
        // a later row shows, it points at the "=?" itself.
        QTest::newRow("unterminated encoded word in a phrase")
            << QByteArray("From: =?utf-8?q?abc <a@b.example>\n\nx\n") << "root" << "unterminated-encoded-word"
            << QByteArray("From") << QByteArray();
        // The offset is that of the charset name, 8, and not that of the encoded word, which
        // starts at 6.
        QTest::newRow("unknown charset of an encoded word in a phrase")
            << QByteArray("From: =?x-nonesuch?q?abc?= <a@b.example>\n\nx\n") << "root" << "unknown-charset"
            << QByteArray("x-nonesuch") << QByteArray("x-nonesuch");
        QTest::newRow("unterminated encoded word in a subject")
            << QByteArray("Subject: a =?utf-8?q?abc\n\nx\n") << "root" << "unterminated-encoded-word"
            << QByteArray("=?") << QByteArray();
        QTest::newRow("unknown charset of an encoded word in a subject")
            << QByteArray("Subject: =?x-nonesuch?q?abc?=\n\nx\n") << "root" << "unknown-charset"
            << QByteArray("x-nonesuch") << QByteArray("x-nonesuch");
        QTest::newRow("RFC 2231 value without charset part")
            << QByteArray("Content-Type: text/plain; name*=nocharset\n\nx\n") << "root" << "malformed-parameter"
            << QByteArray("nocharset") << QByteArray();
        // The '=' in the value would call for quotes. The boundary must still be used whole, since
        // a wrong one would add a diagnostic about the missing parts and the test accepts just
        // one. The marker is first found in the header, at 40, ahead of the delimiters in the
        // body.
        QTest::newRow("unquoted parameter value with specials")
            << QByteArray("Content-Type: multipart/mixed; boundary=----=_Next_00\n\n------=_Next_00\n\nx\n"
                          "------=_Next_00--\n")
            << "root" << "malformed-parameter" << QByteArray("----=") << QByteArray("boundary");
        // The mark must not spoil the field after it: a malformed-header-line for the Subject
        // would be a second diagnostic and fail the row.
        QTest::newRow("byte order mark before the first field")
            << QByteArray("\xEF\xBB\xBFSubject: s\n\nx\n") << "root" << "byte-order-mark" << QByteArray("\xEF")
            << QByteArray();
        QTest::newRow("first line no field")
            << QByteArray("garbage line\nSubject: s\n\nx\n") << "root" << "malformed-header-line"
            << QByteArray("garbage") << QByteArray("garbage line");
        QTest::newRow("line in the middle of a head no field")
            << QByteArray("Subject: s\nno colon here\nTo: a@b.example\n\nx\n") << "root" << "malformed-header-line"
            << QByteArray("no colon") << QByteArray("no colon here");
        QTest::newRow("date: word before the comma no day name")
            << QByteArray("Date: RANDOM_Wed, 21 Sep 2016 22:42:07 +0300\n\nx\n") << "root" << "nonstandard-date"
            << QByteArray("RANDOM") << QByteArray("RANDOM_Wed");
        QTest::newRow("date: 12-hour time")
            << QByteArray("Date: Wed, 21 Sep 2016 06:09:22 PM EDT\n\nx\n") << "root" << "nonstandard-date"
            << QByteArray("PM") << QByteArray("PM");
        QTest::newRow("date: three-digit zone")
            << QByteArray("Date: Wed, 21 Sep 2016 06:09:22 -600\n\nx\n") << "root" << "nonstandard-date"
            << QByteArray("-600") << QByteArray("-600");
        // The node is the part, "1", but the offset counts from the start of the whole message:
        // the '!' is at 86, not at 4 as it would be within the part's body.
        QTest::newRow("bad base64 byte in a part")
            << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n\n"
                          "aGVs!G8=\n--b--\n")
            << "1" << "bad-base64" << QByteArray("!") << QByteArray();
        // Base64 works in groups of four characters. "aGVs" is a full group, and the lone "b"
        // after it carries six bits, too few for a byte. The marker includes the line end because
        // a bare "b" would first be found in "base64".
        QTest::newRow("base64 cut after one character of a group")
            << QByteArray("Content-Transfer-Encoding: base64\n\naGVsb\n") << "root" << "bad-base64"
            << QByteArray("b\n") << QByteArray();
        // Both size fields say 3, but the data line "*+" holds two characters and so decodes to
        // two bytes.
        QTest::newRow("yEnc size that lies")
            << QByteArray("Subject: y\n\n=ybegin line=128 size=3 name=f.bin\n*+\n=yend size=3\n") << "root"
            << "yenc-size-mismatch" << QByteArray("=ybegin") << QByteArray("f.bin");
        // With the value on one line, as in the "invalid address" row, the offset is that of the
        // bad address. Here the field is folded, and the offset falls back to where the field
        // begins, 11.
        QTest::newRow("folded field: offset of the field")
            << QByteArray("Subject: s\nTo: a@@b,\n c@d\n\nx\n") << "root" << "invalid-address" << QByteArray("To:")
            << QByteArray("a@@b"); // the list is kept without its bad entry
        // The inner message is a child node of its own, so the address is "1", while the offset
        // still counts from the start of the outer message.
        QTest::newRow("in an encapsulated message")
            << QByteArray("Content-Type: message/rfc822\n\nSubject: inner\nDate: Mon, 1 Jan 2024 10:00:00 QQQ\n\nx\n")
            << "1" << "unknown-time-zone" << QByteArray("QQQ") << QByteArray("QQQ");
    }
    void reportsWhatIsMalformed()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, address);
        QFETCH(QString, code);
        QFETCH(QByteArray, marker);
        QFETCH(QByteArray, item);
        const auto message = collecting(raw);
        // The empty marker needs its own case: indexOf() of an empty array gives 0, which would
        // stand for the first byte and not for "unknown".
        const qsizetype offset = marker.isEmpty() ? -1 : raw.indexOf(marker);
        const QString expected = QStringLiteral("%1 %2@%3 %4")
                                     .arg(address, code, QString::number(offset), QString::fromLatin1(item));
        // Comparing the whole list also catches a second diagnostic, or one that turns up on
        // another node.
        QCOMPARE(describeAll(message.get()), QStringList { expected });
    }

    // The grammar tells of what it reads around in one way: each complaint
    // is a diagnostic of a collecting parse, and the same call writes its
    // debug line. Each row: a message, the one diagnostic it gives (as in
    // reportsWhatIsMalformed), and a text of the debug line.
    void grammarSitesReport_data()
    {
        // There is no address column: the faults are all in the head of the root, so the test
        // writes "root" into the expected line itself.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("logged");

        // The marker starts with the stray '?' and runs to the end of the word, because a bare "?"
        // would be found in the opening "=?". The expected offset is 17.
        QTest::newRow("stray '?' in an encoded word of a phrase")
            << QByteArray("From: =?utf-8?q?a?b?= <a@b.example>\n\nx\n") << "malformed-encoded-word"
            << QByteArray("?b?=") << QByteArray() << "Stray '?' in q-encoded word";
        // The grammar meets each 8-bit byte; the field tells of them once.
        QTest::newRow("8-bit bytes in a display name")
            << QByteArray("From: J\xf6r\xe9 <a@b.example>\n\nx\n") << "8bit-header" << QByteArray("\xf6")
            << QByteArray("From") << "8Bit character";
        QTest::newRow("8-bit bytes in a quoted string")
            << QByteArray("To: \"J\xf6rg\" <a@b.example>\n\nx\n") << "8bit-header" << QByteArray("\xf6")
            << QByteArray("To") << "8Bit character";
        QTest::newRow("group in a mailbox list")
            << QByteArray("From: friends: a@b.example;\n\nx\n") << "invalid-address" << QByteArray("From")
            << QByteArray("From") << "mailbox groups in header disallowing them";
        QTest::newRow("two mailboxes where one is allowed")
            << QByteArray("Sender: a@b.example, c@d.example\n\nx\n") << "invalid-address" << QByteArray("Sender")
            << QByteArray("Sender") << "multiple mailboxes in header allowing only a single one!";
        QTest::newRow("display name in Return-Path")
            << QByteArray("Return-Path: Name <a@b.example>\n\nx\n") << "invalid-address" << QByteArray("Name")
            << QByteArray("Return-Path") << "in Return-Path!";
        QTest::newRow("text after the address of Return-Path")
            << QByteArray("Return-Path: <a@b.example> junk\n\nx\n") << "invalid-address" << QByteArray("junk")
            << QByteArray("Return-Path") << "trailing garbage after angle-addr in Return-Path!";
        QTest::newRow("obsolete source route")
            << QByteArray("To: <@relay.example:a@b.example>\n\nx\n") << "invalid-address" << QByteArray("@relay")
            << QByteArray() << "obsolete source route found! ignoring.";
        QTest::newRow("two msg-ids where one is allowed")
            << QByteArray("Message-ID: <a@b.example> <c@d.example>\n\nx\n") << "invalid-message-id"
            << QByteArray("Message-ID") << QByteArray("Message-ID") << "more than one msg-id in header";
        // The body is valid base64, so decoding it adds no diagnostic to the one about the field.
        QTest::newRow("text after the one token")
            << QByteArray("Content-Transfer-Encoding: base64 junk\n\naGk=\n") << "malformed-field" << QByteArray("junk")
            << QByteArray("Content-Transfer-Encoding")
            << "trailing garbage after token in header allowing only a single token!";
        QTest::newRow("text after the one dot-atom")
            << QByteArray("MIME-Version: 1.0 junk\n\nx\n") << "malformed-field" << QByteArray("junk")
            << QByteArray("MIME-Version")
            << "trailing garbage after dot-atom in header allowing only a single dot-atom!";
        QTest::newRow("unknown encoding of an encoded word")
            << QByteArray("From: =?utf-8?x?abc?= <a@b.example>\n\nx\n") << "unknown-encoded-word-encoding"
            << QByteArray("x?abc") << QByteArray("x") << "unknown Encoding:";
    }
    void grammarSitesReport()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, code);
        QFETCH(QByteArray, marker);
        QFETCH(QByteArray, item);
        QFETCH(QString, logged);
        QStringList lines;
        QStringList messages;
        {
            // The block ends this capture before the second one starts. The captures share one
            // static pointer to the active object and restore the previous handler when destroyed,
            // so they must not overlap in this test.
            DebugCapture capture;
            const auto message = collecting(raw);
            lines = describeAll(message.get());
            // messages() returns a reference into the capture, so the list is copied out before
            // the block ends.
            messages = capture.messages();
        }
        const QString expected = QStringLiteral("root %1@%2 %3")
                                     .arg(code, QString::number(raw.indexOf(marker)), QString::fromLatin1(item));
        QCOMPARE(lines, QStringList { expected });
        // isEmpty() is tested first because first() must not be called on an empty list. The
        // expected text may be in any of the messages, hence the join.
        QVERIFY2(!messages.isEmpty() && messages.first().startsWith(QLatin1String("Tokenizer Warning:"))
                && messages.join(QLatin1Char('\n')).contains(logged),
            qPrintable(messages.join(QLatin1Char('\n'))));
        // A parse that collects nothing still logs, once its fields are
        // read, and keeps nothing.
        DebugCapture capture;
        Message plain;
        plain.setContent(raw);
        plain.parse();
        QVERIFY(!plain.headers().isEmpty());
        // This comes after the headers have been read, so a diagnostic kept at that late point
        // would show as well.
        QVERIFY(plain.diagnostics().isEmpty());
        // The lists must agree in number, order and text: collecting may neither add a debug line
        // nor swallow one.
        QCOMPARE(capture.messages(), messages);
    }

    // No false alarms: well-formed messages of every structure give nothing.
    void wellFormedGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("plain") << QByteArray("From: A <a@b.example>\nTo: c@d.example\nSubject: hi\n"
                                             "Date: Mon, 1 Jan 2024 10:00:00 +0100\nMessage-ID: <x@y>\n\nbody\n");
        // This is the sound counterpart of several faulty rows: the closing delimiter is there,
        // the RFC 2231 value has its charset part, and the base64 ends on a full group.
        QTest::newRow("multipart with base64")
            << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\none\n--b\n"
                          "Content-Type: image/png; name*=utf-8''a%C3%A4.png\nContent-Transfer-Encoding: base64\n\n"
                          "aGVsbG8=\n--b--\n");
        QTest::newRow("encapsulated") << QByteArray("Content-Type: message/rfc822\n\nSubject: inner\n\nx\n");
        // The "=?" is followed by a space, so it does not begin an encoded word and must not be
        // reported as an unterminated one.
        QTest::newRow("=? that is no word") << QByteArray("Subject: is x =? y\n\nx\n");
        QTest::newRow("encoded words")
            << QByteArray("From: =?utf-8?q?J=C3=B6rg?= <j@example.org>\nSubject: =?utf-8?b?R3LDvMOfZQ==?=\n\nx\n");
    }
    void wellFormedGivesNothing()
    {
        QFETCH(QByteArray, raw);
        // The temporary message lives until the end of the whole expression, so the pointer passed
        // to describeAll() is valid during the call; the result holds only strings.
        QCOMPARE(describeAll(collecting(raw).get()), QStringList());
    }

    // Without the option nothing is kept, also not from an earlier parse.
    void onlyWhenAskedFor()
    {
        // Two faults are built in: a multipart type without a boundary and an 8-bit byte in the
        // subject.
        const QByteArray raw("Content-Type: multipart/mixed\nSubject: \xff\n\nx\n");
        auto message = collecting(raw);
        QCOMPARE(message->diagnostics().size(), 2);
        // The same object is parsed again without new content, so the faults are still in the text
        // and an empty list can only come from the option being off.
        message->parse();
        QVERIFY(message->diagnostics().isEmpty());
        message->parse(ParseOptions());
        QVERIFY(message->diagnostics().isEmpty());
    }

    // A fault in every line cannot make the list grow with the input.
    void boundedPerNode()
    {
        QByteArray raw;
        // Each fault sits in a field of its own, because 8-bit bytes are reported once per field.
        // The count of 1000 has to stay above Diagnostic::MaxPerNode for the limit to be reached.
        for (int i = 0; i < 1000; ++i) {
            raw += "X-Bad: \xe9\n";
        }
        raw += "\nx\n";
        // The list is held by value because the message it comes from is destroyed at the end of
        // this statement.
        const QList<Diagnostic> list = collecting(raw)->diagnostics();
        // The extra entry is the closing TooManyDiagnostics, which comes on top of the limit and
        // tells a reader that the list was cut.
        QCOMPARE(list.size(), Diagnostic::MaxPerNode + 1);
        QCOMPARE(list.last().code, DiagnosticCode::TooManyDiagnostics);
        QCOMPARE(list.first().code, DiagnosticCode::EightBitHeader);

        // The field name is 502 bytes long and would be the item of the diagnostic; it has to be
        // longer than MaxItemLength for the cut to show.
        const QByteArray longName = "X-" + QByteArray(500, 'a');
        const auto message = collecting(longName + ": \xe9\n\nx\n");
        QCOMPARE(message->diagnostics().first().item.size(), Diagnostic::MaxItemLength);
    }

    // The node at the depth limit says that it was not split further.
    void depthLimit()
    {
        QByteArray raw;
        // The "<=" gives one wrapper more than the tree may split, so the node at the limit is
        // itself a message/rfc822 that has to be left whole.
        for (int i = 0; i <= Content::MaxNestingDepth; ++i) {
            raw += "Content-Type: message/rfc822\n\n";
        }
        raw += "Subject: deepest\n\nx\n";
        auto message = collecting(raw);
        Content *node = message.get();
        for (int i = 0; i < Content::MaxNestingDepth; ++i) {
            QVERIFY(node->diagnostics().isEmpty());
            // value(0) gives a null pointer when there is no child, so a tree that is too shallow
            // fails the check below and does not crash.
            node = node->contents().value(0);
            QVERIFY(node);
        }
        QCOMPARE(node->diagnostics().size(), 1);
        QCOMPARE(node->diagnostics().first().code, DiagnosticCode::DepthLimitReached);
        // One wrapper is 30 bytes: 28 for the field and two line ends. The node at the limit
        // starts after MaxNestingDepth of them, and the last 30 skip its own head, so the offset
        // is where its unsplit body begins.
        QCOMPARE(node->diagnostics().first().offset, qint64(30) * Content::MaxNestingDepth + 30);
    }

    // A collecting parse of a tree at the nesting limit fits a 256 KB thread
    // stack, as a plain parse does: the collecting work stays out of the
    // recursing frames.
    void deepCollectingOnSmallStack()
    {
        QByteArray raw;
        for (int i = 0; i < 3 * Content::MaxNestingDepth; ++i) {
            raw += i % 2 ? "Content-Type: message/rfc822\nX: \xff\n\n"
                         : "Content-Type: multipart/mixed; boundary=b\nTo: a@@b\n\n--b\n";
        }
        raw += "Subject: deepest\n\nx\n";
        int found = 0;
        // The message is built, described and destroyed inside the thread, so all three have to
        // fit the small stack. An overflow would end the process and not just fail a check. The
        // checks themselves stay in the main thread.
        std::unique_ptr<QThread> thread(QThread::create([&]() {
            const auto message = collecting(raw);
            found = int(describeAll(message.get()).size());
        }));
        // The stack size takes effect only if it is set before start().
        thread->setStackSize(256 * 1024);
        thread->start();
        // Once wait() has returned, the thread is done and found can be read without a lock.
        QVERIFY(thread->wait());
        // Two per level above the limit (8-bit or invalid address, unclosed
        // multipart or not), one at the limit.
        QVERIFY(found >= Content::MaxNestingDepth);
    }

    // A head and a body set apart count as if the body followed the head.
    void offsetWithHeadAndBodySetApart()
    {
        Message message;
        message.setHead("Content-Transfer-Encoding: base64\n");
        message.setBody(QByteArray("ab!c\n"));
        ParseOptions options;
        options.setCollectDiagnostics(true);
        message.parse(options);
        QCOMPARE(message.diagnostics().size(), 1);
        // The sum is the head, one byte for the empty line that would separate the two, and 2 for
        // the place of '!' in "ab!c".
        QCOMPARE(message.diagnostics().first().offset, qint64(message.head().size() + 1 + 2));
    }

    // Over real mail: collecting changes nothing of what is read or written,
    // and every offset lies inside the message.
    void corpusCollectingChangesNothing_data()
    {
        // Without rows the test would have nothing to run on, so a missing corpus is shown as a
        // skip and not as a failure.
        if (!addCorpusMessageRows()) {
            QSKIP("the shared corpus is not there");
        }
    }
    void corpusCollectingChangesNothing()
    {
        QFETCH(QString, path);
        const QByteArray raw = readCorpusMessage(path);
        // An unreadable file would give two empty trees that agree in everything, and the test
        // would pass without having checked anything.
        QVERIFY(!raw.isEmpty());
        auto plain = std::make_unique<Message>();
        plain->setContent(raw);
        plain->parse();
        auto message = collecting(raw);
        // Both trees node by node (output would differ by the fresh
        // boundaries it makes for multipart nodes that lack one).
        QList<std::pair<Content *, Content *>> pending { { message.get(), plain.get() } };
        // The two trees are walked in step, each pair holding the nodes at the same place. The
        // order of the visits does not matter here, so the cheaper end of the list is used.
        while (!pending.isEmpty()) {
            const auto [node, other] = pending.takeLast();
            QCOMPARE(node->head(), other->head());
            QCOMPARE(node->body(), other->body());
            QCOMPARE(node->preamble(), other->preamble());
            QCOMPARE(node->epilogue(), other->epilogue());
            QCOMPARE(node->headers().size(), other->headers().size());
            for (const Diagnostic &d : node->diagnostics()) {
                // An offset of -1 means unknown and is allowed; one equal to the size of the
                // message is already outside.
                QVERIFY2(d.offset >= -1 && d.offset < raw.size(), diagnosticCodeName(d.code));
            }
            const QList<Content *> parts = node->contents();
            const QList<Content *> otherParts = other->contents();
            // QCOMPARE leaves the function on a mismatch, so the loop below can use one index for
            // both lists.
            QCOMPARE(parts.size(), otherParts.size());
            for (qsizetype i = 0; i < parts.size(); ++i) {
                pending.append(std::make_pair(parts.at(i), otherParts.at(i)));
            }
        }
    }

    // Bytes the caller keeps (raw data) are copied piecewise by the split;
    // offsets still count from the start of the message.
    void offsetsOnRawData_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("one empty line") << QByteArray("Content-Transfer-Encoding: base64\n\nab!c\n");
        QTest::newRow("two empty lines") << QByteArray("Content-Transfer-Encoding: base64\n\n\nab!c\n");
        QTest::newRow("no head") << QByteArray("\nab!c\n");
        QTest::newRow("head runs into the body") << QByteArray("Content-Transfer-Encoding: base64\nab!c\n");
    }
    void offsetsOnRawData()
    {
        QFETCH(QByteArray, raw);
        Message message;
        // fromRawData() does not copy, so raw must outlive the message. It does, because it is
        // declared first and locals are destroyed in reverse order.
        message.setContent(QByteArray::fromRawData(raw.constData(), raw.size()));
        if (!raw.startsWith('\n')) {
            ParseOptions options;
            options.setCollectDiagnostics(true);
            message.parse(options);
            // A head that runs into its body also stops at a line that is
            // no field.
            const QList<Diagnostic> found = message.diagnostics();
            // Without an empty line, "ab!c" is first met as a header line that is no field and
            // then read as the body, which makes two diagnostics. The base64 one comes second,
            // hence last() below.
            QCOMPARE(found.size(), raw.contains("\n\n") ? 1 : 2);
            QCOMPARE(found.last().code, DiagnosticCode::BadBase64);
            QCOMPARE(found.last().offset, qint64(raw.indexOf('!')));
        } else {
            // Content that starts with an empty line has no field to name an encoding, so head and
            // body are set apart here. mid(1) drops the leading line end and leaves "ab!c\n" as
            // the body.
            message.setHead("Content-Transfer-Encoding: base64\n");
            message.setBody(raw.mid(1));
            ParseOptions options;
            options.setCollectDiagnostics(true);
            message.parse(options);
            QCOMPARE(message.diagnostics().first().offset, qint64(message.head().size() + 1 + 2));
        }
    }

    void codeNames()
    {
        QCOMPARE(diagnosticCodeName(DiagnosticCode::UnclosedMultipart), "unclosed-multipart");
        QCOMPARE(diagnosticCodeName(DiagnosticCode::MalformedField), "malformed-field");
        QCOMPARE(diagnosticCodeName(DiagnosticCode::CharsetGuessed), "charset-guessed");
        QCOMPARE(diagnosticCodeName(DiagnosticCode::TooManyParts), "too-many-parts");
        QCOMPARE(diagnosticCodeName(DiagnosticCode::MalformedEncodedWord), "malformed-encoded-word");
        // Values that belong to no code still give a text, so callers can print the result without
        // checking it.
        QCOMPARE(diagnosticCodeName(DiagnosticCode(0)), "unknown");
        QCOMPARE(diagnosticCodeName(DiagnosticCode(1000)), "unknown");
    }

    void fallbackCharset_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("subject");
        // ISO-8859-1 holding a C1 byte is read as windows-1252.
        QTest::newRow("default ISO-8859-1") << QByteArray() << QString(QChar(0x20ac)) + QStringLiteral("5");
        QTest::newRow("windows-1252") << QByteArray("windows-1252") << QString(QChar(0x20ac)) + QStringLiteral("5");
        // The same byte 0x80 is the euro sign in windows-1252 but U+2500 in KOI8-R, so this row
        // passes only if the option reaches the decoder.
        QTest::newRow("KOI8-R") << QByteArray("KOI8-R") << QString(QChar(0x2500)) + QStringLiteral("5");
    }
    void fallbackCharset()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QString, subject);
        // The literal is split so that the digit 5 is not read as part of the hex escape.
        const auto message = collecting("Subject: \x80" "5\n\nx\n", charset);
        QCOMPARE(message->subject(false)->asUnicodeString(), subject);
        // Structured fields (a display name, a file name) fall back alike.
        const auto structured = collecting("From: \x80" "5 <a@example.org>\n"
                                           "Content-Type: text/plain; name=\x80" "5.txt\n\nx\n", charset);
        // value(0) gives an empty mailbox if none was read, so the comparison fails cleanly.
        QCOMPARE(structured->from(false)->mailboxes().value(0).name(), subject);
        QCOMPARE(structured->contentType(false)->name(), subject + QStringLiteral(".txt"));
        // The option ends with its parse: a plain parse falls back as before
        // (to ISO-8859-1, read as windows-1252 for its C1 byte).
        const auto plain = std::make_unique<Message>();
        // The byte 0xe9 tells a leftover option apart: it is é in windows-1252 but a Cyrillic
        // letter in KOI8-R. This parse follows those with the row's charset, so a setting that
        // outlived them would show here.
        plain->setContent("Subject: \x80\xe9" "5\n\nx\n");
        plain->parse();
        QCOMPARE(plain->subject(false)->asUnicodeString(), QString(QChar(0x20ac)) + QStringLiteral("\u00e95"));
    }

    void defaultOptions()
    {
        ParseOptions options;
        QVERIFY(!options.collectDiagnostics());
        QCOMPARE(options.fallbackCharset(), QByteArray("ISO-8859-1"));
        options.setFallbackCharset("KOI8-R");
        ParseOptions copy = options;
        // An empty charset brings back the default and does not leave the option empty. The copy
        // was taken before, so it must keep KOI8-R: the two objects share no state that can be
        // changed.
        options.setFallbackCharset(QByteArray());
        QCOMPARE(copy.fallbackCharset(), QByteArray("KOI8-R"));
        QCOMPARE(options.fallbackCharset(), QByteArray("ISO-8859-1"));
    }

    // Options belong to their parse: threads parsing at once each read with
    // their own and collect into their own tree.
    void threadsKeepTheirOwnOptions()
    {
        // The text has two faults, the 8-bit subject and the bad address, which gives the count of
        // 2 expected from the collecting thread.
        const QByteArray raw("Subject: \x80\nTo: a@@b\n\nx\n");
        QString subjects[2];
        int counts[2] = { 0, 0 };
        const QByteArray charsets[2] = { "windows-1252", "KOI8-R" };
        auto work = [&](int i) {
            // Many rounds make it likely that the two parses really overlap. Each round overwrites
            // the result of the one before, so the checks see the last one.
            for (int round = 0; round < 200; ++round) {
                Message message;
                message.setContent(raw);
                ParseOptions options;
                // Only thread 0 collects; if the setting leaked between the threads, thread 1
                // would not end with a count of 0.
                options.setCollectDiagnostics(i == 0);
                options.setFallbackCharset(charsets[i]);
                message.parse(options);
                // Each thread writes only to its own index, and the main thread reads after both
                // joins, so the arrays need no lock.
                subjects[i] = message.subject(false)->asUnicodeString();
                counts[i] = int(message.diagnostics().size());
            }
        };
        std::thread first(work, 0);
        std::thread second(work, 1);
        first.join();
        second.join();
        QCOMPARE(subjects[0], QString(QChar(0x20ac)));
        QCOMPARE(subjects[1], QString(QChar(0x2500)));
        QCOMPARE(counts[0], 2);
        QCOMPARE(counts[1], 0);
    }
};

QUORVEL_TEST(TestDiagnostics)

#include "tst_diagnostics.moc"
