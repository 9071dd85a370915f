// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of ContentWalker: order, addresses, skipping,
// and trees deeper than any recursion could walk.

#include "testregistry.h"

#include "contenttesthelpers.h"

#include <quorvel/content.h>
#include <quorvel/walker.h>

#include <QFile>
#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// multipart/mixed of a multipart/alternative, a message/rfc822 holding a
// multipart/mixed, and an image.
QByteArray nestedMessage()
{
    // If the file cannot be opened the result is empty, and the failure shows up in the
    // comparisons of the tests that use it.
    QFile file(QStringLiteral(QUORVEL_TEST_DATA "/walker/nested-encapsulated.eml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives an empty string for a node without a Content-Type, so the pointer is not followed when
// null.
QString mimeTypeOf(Content *node)
{
    return QString::fromLatin1(node->contentType(false) ? node->contentType(false)->mimeType() : QByteArray());
}

} // namespace

// Checks the walk on a parsed message of eight nodes and on trees built by hand. A walker starts
// before the root, so next() has to be called once before current() gives a node, which is why the
// loops have it as their condition.
class TestWalker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void depthFirstWithEncapsulatedMessages()
    {
        const auto message = parsedMessage(nestedMessage());
        QStringList seen;
        for (ContentWalker walker(message.get()); walker.next();) {
            seen << QStringLiteral("%1|%2|%3|%4")
                        .arg(walker.address())
                        .arg(walker.depth())
                        .arg(walker.childNumber())
                        .arg(mimeTypeOf(walker.current()));
        }
        // Parents come before their children. An address joins the child numbers from the root
        // down, so 2.1.1 has depth 3 and child number 1, and the root's is empty. The encapsulated
        // message is the only child of its message/rfc822 node.
        const QStringList expected { QStringLiteral("|0|0|multipart/mixed"),
            QStringLiteral("1|1|1|multipart/alternative"), QStringLiteral("1.1|2|1|text/plain"),
            QStringLiteral("1.2|2|2|text/html"), QStringLiteral("2|1|2|message/rfc822"),
            QStringLiteral("2.1|2|1|multipart/mixed"), QStringLiteral("2.1.1|3|1|text/plain"),
            QStringLiteral("3|1|3|image/png") };
        QCOMPARE(seen, expected);
    }

    // The walk's address of every node agrees with the tree's own addressing.
    void addressesAgreeWithTheTree()
    {
        const auto message = parsedMessage(nestedMessage());
        int count = 0;
        for (ContentWalker walker(message.get()); walker.next();) {
            ++count;
            QCOMPARE(walker.index().toString(), walker.address());
            QCOMPARE(message->content(walker.index()), walker.current());
            // Parsing the printed address must give the index back, also for the root with its
            // empty address.
            QCOMPARE(ContentIndex(walker.address()), walker.index());
        }
        // Without the count, a walk that ended at once would pass.
        QCOMPARE(count, 8);
    }

    void skipChildren()
    {
        const auto message = parsedMessage(nestedMessage());
        QStringList seen;
        for (ContentWalker walker(message.get()); walker.next();) {
            seen << walker.address();
            if (walker.current()->contentType(false)->isMultipart()) {
                walker.skipChildren();
            }
        }
        // One empty entry, the root: it is a multipart itself, so skipping there ends the walk.
        QCOMPARE(seen, QStringList { QString() });

        seen.clear();
        for (ContentWalker walker(message.get()); walker.next();) {
            seen << walker.address();
            if (walker.address() == QLatin1String("1")) {
                walker.skipChildren();
            }
        }
        // Skipping leaves out 1.1 and 1.2 but not the siblings 2 and 3. The outer parentheses keep
        // the commas from splitting the macro's arguments.
        QCOMPARE(seen, (QStringList { QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("2.1"),
                           QStringLiteral("2.1.1"), QStringLiteral("3") }));
    }

    void singleNodeAndNull()
    {
        Content single;
        ContentWalker walker(&single);
        QVERIFY(!walker.current());
        QVERIFY(walker.next());
        QCOMPARE(walker.current(), &single);
        QCOMPARE(walker.address(), QString());
        QVERIFY(!walker.index().isValid());
        QVERIFY(!walker.next());
        QVERIFY(!walker.current());
        // Calling next() again after the end must not restart the walk.
        QVERIFY(!walker.next());

        // A null root behaves like a walk that is already over.
        ContentWalker none(nullptr);
        QVERIFY(!none.next());
        QVERIFY(!none.current());
    }

    // A hand-built chain far deeper than a recursive walk could go (the
    // destructor and the walk are both iterative).
    void handBuiltDeepTree()
    {
        constexpr int depth = 200000;
        auto root = std::make_unique<Content>();
        Content *node = root.get();
        for (int i = 0; i < depth; ++i) {
            auto *child = new Content;
            node->appendContent(child);
            // Descends to the new child, so each node gets exactly one and the tree is a chain.
            node = child;
        }
        int visited = 0;
        int deepest = 0;
        for (ContentWalker walker(root.get()); walker.next();) {
            ++visited;
            // Reads depth() and not address(), which would be 399999 characters long at the last
            // node. In a chain the last depth is also the greatest.
            deepest = walker.depth();
        }
        // The root counts as a node but has depth 0, hence 200001 visits and a depth of 200000.
        QCOMPARE(visited, depth + 1);
        QCOMPARE(deepest, depth);
    }
};

QUORVEL_TEST(TestWalker)

#include "tst_walker.moc"
