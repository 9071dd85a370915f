// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests that hostile header values (encoded words that
// never close, repeated again and again) are read in linear time.

#include "testregistry.h"

#include <quorvel/headers.h>

#include <QTest>

using namespace Quorvel;

// Header values that try an encoded word "=?a?b?c" that never closes again
// and again: every try must not search the rest of the value for "?=" anew.
// The values are sized so that doing so would take minutes; nothing is timed.

namespace
{

constexpr int hostileCount = 100000;

QByteArray repeated(const QByteArray &unit, const QByteArray &tail = QByteArray())
{
    QByteArray result;
    result.reserve(unit.size() * hostileCount + tail.size());
    for (int i = 0; i < hostileCount; ++i) {
        result += unit;
    }
    result += tail;
    return result;
}

} // namespace

class TestHostileHeaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressLists();
    void identifiers_data();
    void identifiers();
    void contentIdWithoutAtSign();
    void keywords_data();
    void keywords();
    void contentTypeParameters();
    void newsgroups();
    void date();
};

void TestHostileHeaders::addressLists()
{
    const QByteArray value = repeated("(=?a?b?c) a@b, ");
    Headers::To to;
    to.from7BitString(value);
    QCOMPARE(to.mailboxes().size(), hostileCount);
    Headers::From from;
    from.from7BitString(value);
    QCOMPARE(from.mailboxes().size(), hostileCount);
    QCOMPARE(from.mailboxes().last().address(), QByteArray("a@b"));
}

void TestHostileHeaders::identifiers_data()
{
    QTest::addColumn<QByteArray>("unit");

    QTest::newRow("comment before each msg-id") << QByteArray("(=?a?b?c) <a@b> ");
    QTest::newRow("comment inside each msg-id") << QByteArray("<(=?a?b?c) a@b>, ");
}

void TestHostileHeaders::identifiers()
{
    QFETCH(QByteArray, unit);

    Headers::References references;
    references.from7BitString(repeated(unit));
    const QList<QByteArray> ids = references.identifiers();
    QCOMPARE(ids.size(), hostileCount);
    QCOMPARE(ids.first(), QByteArray("a@b"));
    QCOMPARE(ids.last(), QByteArray("a@b"));
}

void TestHostileHeaders::contentIdWithoutAtSign()
{
    // Read twice: as msg-ids first, which fails on the missing at sign, then
    // as bare dot-atoms.
    Headers::ContentID contentId;
    contentId.from7BitString(repeated("<x> (=?a?b?c) "));
    const QList<QByteArray> ids = contentId.identifiers();
    QCOMPARE(ids.size(), hostileCount);
    QCOMPARE(ids.last(), QByteArray("x"));
}

void TestHostileHeaders::keywords_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QString>("phrase");

    QTest::newRow("broken word as keyword") << QByteArray("=?a?b?c, ") << QStringLiteral("=?a?b?c");
    QTest::newRow("comment before each keyword") << QByteArray("(=?a?b?c) k, ") << QStringLiteral("k");
    QTest::newRow("broken word in quoted keyword") << QByteArray("\"=?a?b?c\", ") << QStringLiteral("=?a?b?c");
}

void TestHostileHeaders::keywords()
{
    QFETCH(QByteArray, unit);
    QFETCH(QString, phrase);

    Headers::Keywords keywords;
    keywords.from7BitString(repeated(unit));
    const QStringList phrases = keywords.phrases();
    QCOMPARE(phrases.size(), hostileCount);
    QCOMPARE(phrases.first(), phrase);
    QCOMPARE(phrases.last(), phrase);
}

void TestHostileHeaders::contentTypeParameters()
{
    QByteArray value = "text/plain";
    for (int i = 0; i < hostileCount; ++i) {
        value += "; p" + QByteArray::number(i) + "=\"=?a?b?c\"";
    }
    Headers::ContentType contentType;
    contentType.from7BitString(value);
    QCOMPARE(contentType.mimeType(), QByteArray("text/plain"));
    QCOMPARE(contentType.parameter(QStringLiteral("p0")), QStringLiteral("=?a?b?c"));
    QCOMPARE(contentType.parameter(QStringLiteral("p%1").arg(hostileCount - 1)), QStringLiteral("=?a?b?c"));
}

void TestHostileHeaders::newsgroups()
{
    Headers::Newsgroups newsgroups;
    newsgroups.from7BitString(repeated("(=?a?b?c) a.b, "));
    const QList<QByteArray> groups = newsgroups.groups();
    QCOMPARE(groups.size(), hostileCount);
    QCOMPARE(groups.last(), QByteArray("a.b"));
}

void TestHostileHeaders::date()
{
    const QByteArray comments = repeated("(=?a?b?c) ");
    Headers::Date date;
    date.from7BitString(comments + "Mon, " + comments + "1 Jan 2001 " + comments + "10:20:30 +0100" + comments);
    QCOMPARE(date.dateTime(), QDateTime(QDate(2001, 1, 1), QTime(9, 20, 30), Qt::UTC));
}

QUORVEL_TEST(TestHostileHeaders)
#include "tst_hostileheaders.moc"
