// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the property test of the canonical forms: bodies and
// fields made at random from the bytes that matter (blanks, tabs, CR, LF,
// colons and letters), in lines short and long, each compared with a plain
// byte-at-a-time form written from RFC 6376 sections 3.4.2 to 3.4.4. The
// library's forms copy whole the lines they need not change and keep
// blanks across words and pieces: the faults this catches sit there.

#include "testregistry.h"

#include "canonical_p.h"

#include <QRandomGenerator>
#include <QTest>

#include <iterator>

using namespace Quorvel::Dkim;

namespace
{

bool isWsp(char c)
{
    return c == ' ' || c == '\t';
}

// The lines of text, as the library reads them: a LF ends a line, with the
// CR before it; a last line without one is a line too.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].endsWith('\r'))
            lines[i].chop(1);
    }
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray referenceBody(const QByteArray &body, bool relaxed)
{
    QList<QByteArray> lines = linesOf(body);
    if (relaxed) {
        for (QByteArray &line : lines) {
            QByteArray out;
            bool blank = false;
            for (char c : std::as_const(line)) {
                if (isWsp(c)) {
                    blank = true;
                    continue;
                }
                if (blank)
                    out += ' ';
                blank = false;
                out += c;
            }
            line = out;
        }
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QByteArray out;
    for (const QByteArray &line : std::as_const(lines))
        out += line + "\r\n";
    return out.isEmpty() && !relaxed ? QByteArray("\r\n") : out;
}

QByteArray referenceField(const QByteArray &field, bool relaxed)
{
    if (!relaxed) {
        QByteArray out;
        for (qsizetype i = 0; i < field.size(); ++i) {
            if (field[i] == '\n' && (i == 0 || field[i - 1] != '\r'))
                out += '\r';
            out += field[i];
        }
        return out + "\r\n";
    }
    const qsizetype colon = field.indexOf(':');
    QByteArray name = colon < 0 ? field : field.left(colon);
    while (!name.isEmpty() && (isWsp(name.back()) || name.back() == '\r' || name.back() == '\n'))
        name.chop(1);
    QByteArray out = name.toLower();
    if (colon >= 0) {
        // Unfolded, blank runs made one space, blanks at both ends dropped.
        QByteArray value;
        const QByteArray rest = field.mid(colon + 1);
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i] == '\n' || (rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n'))
                continue;
            value += rest[i];
        }
        QByteArray squeezed;
        bool blank = false;
        for (char c : std::as_const(value)) {
            if (isWsp(c)) {
                blank = true;
                continue;
            }
            if (blank && !squeezed.isEmpty())
                squeezed += ' ';
            blank = false;
            squeezed += c;
        }
        out += ':' + squeezed;
    }
    return out + "\r\n";
}

// Bytes from the few that matter, letters most often, in runs of any
// length up to longest.
QByteArray randomText(QRandomGenerator &random, int pieces, int longest)
{
    static const char alphabet[] = "aaaaaaaab: \t\r\n  ";
    QByteArray out;
    for (int p = 0; p < pieces; ++p) {
        const char c = alphabet[random.bounded(int(sizeof alphabet - 1))];
        const int run = c == 'a' ? random.bounded(1, longest + 1) : random.bounded(1, 4);
        out += QByteArray(run, c);
    }
    return out;
}

// Lines of words and single spaces ended by CRLF, as most mail is, some
// of them empty; now and then one thing the forms change, anywhere.
QByteArray randomMail(QRandomGenerator &random, int lines, int longest)
{
    static const char *const oddities[] = { "\t", "  ", " \r\n", "\n", "\r", " \n", "\r\n\r\n" };
    QByteArray out;
    for (int l = 0; l < lines; ++l) {
        const int words = random.bounded(0, 6);
        for (int w = 0; w < words; ++w) {
            if (w > 0 || random.bounded(8) == 0)
                out += ' ';
            out += QByteArray(random.bounded(1, longest + 1), char('a' + random.bounded(26)));
        }
        if (random.bounded(10) == 0)
            out += oddities[random.bounded(int(std::size(oddities)))];
        out += "\r\n";
    }
    // A last line without its line end, or a blank at the very end.
    if (random.bounded(4) == 0)
        out += QByteArray(random.bounded(1, 20), 'z');
    else if (random.bounded(10) == 0)
        out += ' ';
    return out;
}

QByteArray canonicalBody(const QByteArray &body, bool relaxed, qint64 limit, qint64 *total = nullptr)
{
    QByteArray out;
    const qint64 length = canonicalizeBody(
        body, relaxed, limit, [&out](const char *data, size_t size) { out.append(data, qsizetype(size)); });
    if (total)
        *total = length;
    return out;
}

} // namespace

class TestDkimCanonical : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodiesAsTheReference_data()
    {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("longest");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("mail");
        QTest::newRow("short lines") << 12 << 12 << 3000 << false;
        QTest::newRow("word-long runs") << 40 << 30 << 1000 << false;
        // Lines past the pieces the form is written in (8 KiB) and the
        // buffer the hash is fed from (16 KiB).
        QTest::newRow("long lines") << 60 << 1500 << 40 << false;
        // Bodies that are their own form, but for one byte or none.
        QTest::newRow("mail, short words") << 6 << 4 << 3000 << true;
        QTest::newRow("mail, long words") << 30 << 40 << 1000 << true;
    }
    void bodiesAsTheReference()
    {
        QFETCH(int, pieces);
        QFETCH(int, longest);
        QFETCH(int, count);
        QFETCH(bool, mail);
        QRandomGenerator random { quint32(pieces * 7 + longest) };
        for (int i = 0; i < count; ++i) {
            const int n = random.bounded(1, pieces + 1);
            const QByteArray body = mail ? randomMail(random, n, longest) : randomText(random, n, longest);
            for (bool relaxed : { false, true }) {
                const QByteArray expected = referenceBody(body, relaxed);
                qint64 total = 0;
                const QByteArray got = canonicalBody(body, relaxed, -1, &total);
                if (got != expected) {
                    QCOMPARE(got.toPercentEncoding(), expected.toPercentEncoding());
                    QFAIL(body.toPercentEncoding().constData());
                }
                QCOMPARE(total, qint64(expected.size()));
                const qint64 limit = random.bounded(int(expected.size()) + 1);
                QCOMPARE(canonicalBody(body, relaxed, limit), expected.left(limit));
            }
        }
    }

    // A run of blanks where the form's pieces of a long line meet.
    void blanksWherePiecesMeet()
    {
        for (int at = 8186; at <= 8196; ++at) {
            for (const QByteArray &run : { QByteArray(" "), QByteArray("  "), QByteArray(" \t "), QByteArray("\t") }) {
                for (const QByteArray &after : { QByteArray("b\r\n"), QByteArray("\r\n"), QByteArray("b c d\r\n") }) {
                    const QByteArray body = QByteArray(at, 'a') + run + after;
                    QCOMPARE(canonicalBody(body, true, -1), referenceBody(body, true));
                }
            }
        }
    }

    void fieldsAsTheReference()
    {
        QRandomGenerator random { 20270103u };
        for (int i = 0; i < 5000; ++i) {
            // A name, a colon, and a value whose folding lines begin with a blank.
            QByteArray field = randomText(random, random.bounded(1, 4), 6).replace('\n', 'n').replace('\r', 'r');
            field += ':';
            const int lines = random.bounded(1, 4);
            for (int l = 0; l < lines; ++l) {
                if (l > 0)
                    field += QByteArray(random.bounded(2) ? "\r\n" : "\n") + (random.bounded(2) ? ' ' : '\t');
                field += randomText(random, random.bounded(0, 10), 20).replace('\n', 'n');
            }
            for (bool relaxed : { false, true }) {
                QByteArray got;
                appendCanonicalField(got, field, relaxed);
                const QByteArray expected = referenceField(field, relaxed);
                if (got != expected) {
                    QCOMPARE(got.toPercentEncoding(), expected.toPercentEncoding());
                    QFAIL(field.toPercentEncoding().constData());
                }
            }
        }
    }
};

QUORVEL_TEST(TestDkimCanonical)
#include "tst_dkimcanonical.moc"
