// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests that the pieces parsing hands out behave as
// QByteArrays of their own: equal to mid(), detached on write, terminated,
// and not keeping the raw input alive.

#include "testregistry.h"

#include "util/bytesearch_p.h"
#include "util/sharedbytes_p.h"

#include <quorvel/content.h>

#include <QTest>

#include <cstring>
#include <memory>

using namespace Quorvel;

namespace
{

// The line break before a boundary line belongs to the boundary, so the parsed pieces read
// "preamble", "first part" and "second part" without a trailing newline, while the epilogue keeps
// its own. Two tests also compare encodedContent(false) with this literal byte for byte.
const QByteArray kMessage = QByteArrayLiteral("Subject: pieces\n"
                                              "Content-Type: multipart/mixed; boundary=\"b\"\n"
                                              "\n"
                                              "preamble\n"
                                              "--b\n"
                                              "Content-Type: text/plain\n"
                                              "\n"
                                              "first part\n"
                                              "--b\n"
                                              "Content-Type: text/plain\n"
                                              "\n"
                                              "second part\n"
                                              "--b--\n"
                                              "epilogue\n");

// Reads the byte just behind the data, so that byte must exist. It does for a slice of a larger
// array, where it is simply the next byte of the whole; raw data that ends with its allocation
// must not be passed in.
bool nulTerminated(const QByteArray &bytes)
{
    return bytes.constData()[bytes.size()] == '\0';
}

} // namespace

// Parsing hands out pieces of one shared buffer; what callers get must still
// behave as QByteArrays of their own.
class TestSharedPieces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sliceEqualsMid_data()
    {
        QTest::addColumn<qsizetype>("pos");
        QTest::addColumn<qsizetype>("length");
        QTest::newRow("inside") << qsizetype(3) << qsizetype(4);
        QTest::newRow("prefix") << qsizetype(0) << qsizetype(5);
        QTest::newRow("suffix") << qsizetype(6) << qsizetype(4);
        QTest::newRow("whole") << qsizetype(0) << qsizetype(10);
        // Positions 10 and 11 differ although both give no bytes: mid() returns an empty but
        // non-null array at the end of the ten-byte source, and a null one beyond it.
        QTest::newRow("empty at end") << qsizetype(10) << qsizetype(0);
        QTest::newRow("past the end") << qsizetype(11) << qsizetype(2);
    }

    void sliceEqualsMid()
    {
        QFETCH(qsizetype, pos);
        QFETCH(qsizetype, length);
        const QByteArray source("0123456789");
        const QByteArray piece = sharedSlice(source, pos, length);
        const QByteArray expected = source.mid(pos, length);
        QCOMPARE(piece, expected);
        // QByteArray's comparison treats null and empty as equal, so nullness needs a check of its
        // own.
        QCOMPARE(piece.isNull(), expected.isNull());
    }

    void writingToASliceLeavesTheWholeAlone()
    {
        const QByteArray source("0123456789");
        QByteArray piece = sharedSlice(source, 2, 3);
        // The slice "234" is followed by '5' and '6' in the source. An append in place would
        // overwrite those two, so the piece has to move to its own storage before it becomes
        // "234xy" and then "A34xy".
        piece.append("xy");
        piece[0] = 'A';
        QCOMPARE(piece, QByteArray("A34xy"));
        QCOMPARE(source, QByteArray("0123456789"));
    }

    void rawDataIsCopied()
    {
        std::unique_ptr<char[]> buffer(new char[8]);
        std::memcpy(buffer.get(), "abcdefgh", 8);
        // fromRawData() neither copies nor owns the buffer, so a slice that shared it would read
        // "zzz" after the memset below.
        const QByteArray piece = sharedSlice(QByteArray::fromRawData(buffer.get(), 8), 2, 3);
        std::memset(buffer.get(), 'z', 8);
        QCOMPARE(piece, QByteArray("cde"));
    }

    void ensureTerminatedGivesANul()
    {
        const QByteArray source("0123456789");
        QByteArray piece = sharedSlice(source, 2, 3);
        // Proves that the slice really shares the source: the byte behind "234" is the source's
        // '5'. A sharedSlice() that copied would already be terminated and fail here, and the
        // check after ensureTerminated() would then show nothing.
        QVERIFY(!nulTerminated(piece));
        ensureTerminated(piece);
        QVERIFY(nulTerminated(piece));
        QCOMPARE(piece, QByteArray("234"));
    }

    void accessorsAreTerminated()
    {
        Message message;
        message.setContent(kMessage);
        message.parse();
        // In kMessage each of these pieces is followed by more text or by a line break, apart from
        // the epilogue, so a NUL behind them shows that the accessor terminated the piece before
        // returning it.
        QVERIFY(nulTerminated(message.head()));
        QCOMPARE(message.preamble(), QByteArray("preamble"));
        QVERIFY(nulTerminated(message.preamble()));
        QCOMPARE(message.epilogue(), QByteArray("epilogue\n"));
        QVERIFY(nulTerminated(message.epilogue()));
        const QList<Content *> parts = message.contents();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0)->body(), QByteArray("first part"));
        QVERIFY(nulTerminated(parts.at(0)->body()));
        QVERIFY(nulTerminated(parts.at(0)->head()));
        QVERIFY(nulTerminated(parts.at(0)->decodedContent()));
        QVERIFY(nulTerminated(parts.at(1)->encodedBody()));
    }

    void partsOutliveTheInput()
    {
        auto input = std::make_unique<QByteArray>(kMessage);
        Message message;
        message.setContent(*input);
        message.parse();
        (*input)[0] = 'X'; // the caller's copy detaches
        input.reset();
        QCOMPARE(message.contents().at(1)->body(), QByteArray("second part"));
        // The write above changed only the caller's array, so the message must still give back the
        // text starting with 'S'.
        QCOMPARE(message.encodedContent(false), kMessage);
    }

    void rawInputIsNotKept()
    {
        // Exactly as large as the message, with no room for a NUL, so nothing may rely on a
        // terminator behind the raw input.
        std::unique_ptr<char[]> buffer(new char[size_t(kMessage.size())]);
        std::memcpy(buffer.get(), kMessage.constData(), size_t(kMessage.size()));
        Message message;
        message.setContent(QByteArray::fromRawData(buffer.get(), kMessage.size()));
        message.parse();
        // Overwriting before freeing makes a leftover reference show up as a run of 'z' rather
        // than depend on what freed memory happens to hold.
        std::memset(buffer.get(), 'z', size_t(kMessage.size()));
        buffer.reset();
        QCOMPARE(message.contents().at(0)->body(), QByteArray("first part"));
        QCOMPARE(message.encodedContent(false), kMessage);
    }

    void changingAPartLeavesItsSiblings()
    {
        Message message;
        message.setContent(kMessage);
        message.parse();
        Content *first = message.contents().at(0);
        // The concatenation builds a new array, longer than the parsed piece. The second part and
        // the preamble came from the same input and must keep their text.
        first->setBody(first->body() + "\nmore");
        QCOMPARE(message.contents().at(1)->body(), QByteArray("second part"));
        QCOMPARE(message.preamble(), QByteArray("preamble"));
    }

    void findBytesAgreesWithIndexOf_data()
    {
        QTest::addColumn<QByteArray>("haystack");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<qsizetype>("from");
        QTest::newRow("found") << QByteArray("a begin 644 x") << QByteArray("begin ") << qsizetype(0);
        QTest::newRow("first byte repeats") << QByteArray("bbbbegin ") << QByteArray("begin ") << qsizetype(0);
        // The search starts behind the first "=?", so the match is the one at 3, not at 0.
        QTest::newRow("after from") << QByteArray("=?a=?b") << QByteArray("=?") << qsizetype(1);
        QTest::newRow("at the very end") << QByteArray("xx\nend") << QByteArray("\nend") << qsizetype(0);
        // The haystack ends inside a possible match; the search must give -1 without reading on
        // for the missing 'd'.
        QTest::newRow("cut short") << QByteArray("xx\nen") << QByteArray("\nend") << qsizetype(0);
        QTest::newRow("from past the end") << QByteArray("abc") << QByteArray("c") << qsizetype(5);
        // A negative start counts from the end: -3 in six bytes means position 3, where the second
        // 'a' stands.
        QTest::newRow("negative from") << QByteArray("abcabc") << QByteArray("a") << qsizetype(-3);
        QTest::newRow("empty needle") << QByteArray("abc") << QByteArray() << qsizetype(1);
        QTest::newRow("empty haystack") << QByteArray() << QByteArray("a") << qsizetype(0);
    }

    void findBytesAgreesWithIndexOf()
    {
        QFETCH(QByteArray, haystack);
        QFETCH(QByteArray, needle);
        QFETCH(qsizetype, from);
        // Qt's own search supplies the expected value, so the rows list no positions and the edge
        // cases follow Qt's conventions, such as an empty needle being found at the start
        // position.
        QCOMPARE(findBytes(haystack, needle, from), QByteArrayView(haystack).indexOf(needle, from));
    }
};

QUORVEL_TEST(TestSharedPieces)
#include "tst_sharedpieces.moc"
