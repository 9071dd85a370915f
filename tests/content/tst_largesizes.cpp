// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of sizes and offsets past 2 GiB: the 64-bit
// sizes of a node, their int twins clamped at INT_MAX, and a parse that
// reads parts, offsets and diagnostics beyond the int range.
//
// The large inputs cost address space, not memory: a buffer of that size
// comes from the C library as a fresh mapping whose pages stay unbacked
// until written, and reading an unwritten page reads the shared zero page.
// Only the few bytes of structure around the large body are written, and
// nothing the tests call copies the body. Under AddressSanitizer, though,
// freeing a buffer marks its shadow, real memory of an eighth of its size
// (290 MB for 2 GiB): there the large cases run only when
// QUORVEL_LARGE_TESTS is set.

#include "testregistry.h"

#include "codecs/varnel_p.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>

#include <QTest>

#include <climits>
#include <cstring>
#include <new>

using namespace Quorvel;

namespace
{

constexpr qsizetype Int = INT_MAX;
constexpr char Head[] = "X-A: 1\n";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// Whether large buffers cost no memory here (see above).
bool largeBuffersCheap()
{
    return !Sanitized || qEnvironmentVariableIsSet("QUORVEL_LARGE_TESTS");
}

#define SKIP_IF_COSTLY(size)                                                                                           \
    if ((size) > (qsizetype(64) << 20) && !largeBuffersCheap()) {                                                      \
        QSKIP("a large buffer under AddressSanitizer costs memory: set QUORVEL_LARGE_TESTS to run it");                \
    }

// A buffer of size bytes that are not written. They read as zero, apart
// from what a sanitizer's allocator fills in. Null when the system grants
// no such mapping (a small machine that counts what it promises).
QByteArray unwritten(qsizetype size)
{
    try {
        return QByteArray(size, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return QByteArray();
    }
}

#define SKIP_IF_NULL(buffer)                                                                                           \
    if ((buffer).isNull()) {                                                                                           \
        QSKIP("the system grants no buffer of that size");                                                             \
    }

// Writes text into bytes at pos, detaching nothing.
void put(QByteArray &bytes, qsizetype pos, QByteArrayView text)
{
    memcpy(bytes.data() + pos, text.data(), size_t(text.size()));
}

} // namespace

class TestLargeSizes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // size64() is the body length (or the base64 bound); size() the same up
    // to INT_MAX and INT_MAX above it, never a wrapped negative number.
    void bodySizes_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("base64");
        QTest::newRow("small") << qsizetype(1000) << false;
        QTest::newRow("INT_MAX - 1") << Int - 1 << false;
        QTest::newRow("INT_MAX") << Int << false;
        QTest::newRow("INT_MAX + 1") << Int + 1 << false;
        QTest::newRow("base64, small") << qsizetype(1000) << true;
        // The body fits an int, the encoded bound of its base64 does not.
        QTest::newRow("base64, bound past INT_MAX") << Int / 4 * 3 << true;
    }
    void bodySizes()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, base64);
        SKIP_IF_COSTLY(length)
        const QByteArray body = unwritten(length);
        SKIP_IF_NULL(body)
        Content node;
        node.setBody(body);
        if (base64) {
            node.contentTransferEncoding()->setEncoding(Headers::EncBase64);
        }
        const qsizetype expected
            = base64 ? Varnel::Codec::codecForName("base64")->encodedSizeBound(length, Varnel::LineEndLF) : length;
        QCOMPARE(node.size64(), expected);
        QCOMPARE(node.size(), int(qMin(expected, Int)));
        QVERIFY(node.size() >= 0);
    }

    // storageSize64() adds heads and bodies over the whole tree; the sum
    // passes INT_MAX although no piece does.
    void storageSizes_data()
    {
        QTest::addColumn<qsizetype>("first");
        QTest::addColumn<qsizetype>("second");
        const qsizetype heads = 2 * qsizetype(sizeof(Head) - 1);
        QTest::newRow("small") << qsizetype(10) << qsizetype(20);
        QTest::newRow("sum INT_MAX") << Int / 2 << Int - Int / 2 - heads;
        QTest::newRow("sum INT_MAX + 1") << Int / 2 << Int - Int / 2 - heads + 1;
    }
    void storageSizes()
    {
        QFETCH(qsizetype, first);
        QFETCH(qsizetype, second);
        SKIP_IF_COSTLY(first + second)
        const QByteArray bodies[] = { unwritten(first), unwritten(second) };
        SKIP_IF_NULL(bodies[0])
        SKIP_IF_NULL(bodies[1])
        Content top;
        for (const QByteArray &body : bodies) {
            auto *child = new Content;
            child->setHead(Head);
            child->setBody(body);
            top.appendContent(child);
        }
        const qsizetype expected = first + second + 2 * qsizetype(sizeof(Head) - 1);
        QCOMPARE(top.storageSize64(), expected);
        QCOMPARE(top.storageSize(), int(qMin(expected, Int)));
    }

    // A multipart whose first part holds more than 2 GiB: the part after it
    // is found, its diagnostic has its offset past INT_MAX, and the sizes
    // count every byte.
    void partsPastTwoGiB()
    {
        const QByteArray top = "Content-Type: multipart/mixed; boundary=b\n\n";
        const QByteArray firstHead = "--b\nContent-Type: application/octet-stream\n\n";
        const QByteArray rest = "\n--b\nContent-Type: text/plain\nX-Note: caf\xe9\n\nend\n--b--\n";
        const qsizetype large = Int + 65536;
        SKIP_IF_COSTLY(large)
        QByteArray raw = unwritten(top.size() + firstHead.size() + large + rest.size());
        SKIP_IF_NULL(raw)
        put(raw, 0, top);
        put(raw, top.size(), firstHead);
        const qsizetype restAt = top.size() + firstHead.size() + large;
        put(raw, restAt, rest);
        // No line in the large part, so no delimiter.
        QVERIFY(!memchr(raw.constData() + top.size() + firstHead.size(), '\n', size_t(large)));

        Message message;
        message.setContent(raw);
        ParseOptions options;
        options.setCollectDiagnostics(true);
        message.parse(options);

        const QList<Content *> parts = message.contents();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0]->size64(), large);
        QCOMPARE(parts[0]->size(), INT_MAX);
        QCOMPARE(parts[1]->body(), QByteArray("end"));
        QCOMPARE(parts[1]->contentTypeView()->mimeType(), QByteArray("text/plain"));

        const QList<Diagnostic> found = parts[1]->diagnostics();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].code, DiagnosticCode::EightBitHeader);
        QCOMPARE(found[0].offset, qint64(restAt + rest.indexOf('\xe9')));

        const qsizetype held = message.head().size() + parts[0]->head().size() + large + parts[1]->head().size() + 3;
        QCOMPARE(message.storageSize64(), held);
        QCOMPARE(message.storageSize(), INT_MAX);
    }
};

QUORVEL_TEST(TestLargeSizes)
#include "tst_largesizes.moc"
