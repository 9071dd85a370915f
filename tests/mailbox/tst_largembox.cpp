// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the test of an mbox whose offsets pass 2 GiB: a
// message larger than that, read through under a size bound, and the
// messages after it at their 64-bit offsets.
//
// The large message is a run of zeros that a device makes up as it is read
// (a sparse file would do, but the kernel's copy of its hole takes seconds),
// and the reader keeps only a few bytes of it (setMaxMessageSize()).

#include "testregistry.h"

#include <quorvel/mailboxes.h>

#include <QIODevice>
#include <QTest>

#include <climits>
#include <cstring>

namespace
{

constexpr qint64 Large = qint64(INT_MAX) + 65536;

// A random-access device reading as before, then gap zero bytes, then after.
class GapDevice : public QIODevice
{
public:
    GapDevice(const QByteArray &before, qint64 gap, const QByteArray &after)
        : m_before(before)
        , m_gap(gap)
        , m_after(after)
    {
    }
    qint64 size() const override { return m_before.size() + m_gap + m_after.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 n = qMin(maxSize, size() - at);
        for (qint64 i = 0; i < n;) {
            const qint64 p = at + i;
            qint64 run;
            if (p < m_before.size()) {
                run = qMin(n - i, m_before.size() - p);
                memcpy(data + i, m_before.constData() + p, size_t(run));
            } else if (p < m_before.size() + m_gap) {
                run = qMin(n - i, m_before.size() + m_gap - p);
                memset(data + i, 0, size_t(run));
            } else {
                run = n - i;
                memcpy(data + i, m_after.constData() + (p - m_before.size() - m_gap), size_t(run));
            }
            i += run;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_before;
    qint64 m_gap;
    QByteArray m_after;
};

} // namespace

class TestLargeMbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messagesPastTwoGiB()
    {
        const QByteArray first = "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: large\n\n";
        const QByteArray after = "\nFrom b@example.org Mon Jan  1 00:00:00 2024\nSubject: small\n\nhi\n";
        GapDevice device(first, Large, after);
        QVERIFY(device.open(QIODevice::ReadOnly));
        Quorvel::MboxReader reader(&device);
        reader.setMaxMessageSize(1 << 20);
        Quorvel::MboxMessage message;
        QVERIFY(reader.readNext(message));
        const qint64 firstOffset = first.indexOf('\n') + 1;
        QCOMPARE(message.offset, firstOffset);
        QCOMPARE(message.length, first.size() - firstOffset + Large + 1); // with the LF before "From "
        QVERIFY(message.data.isNull()); // beyond the bound

        QVERIFY(reader.readNext(message));
        QCOMPARE(message.fromLineOffset, first.size() + Large + 1);
        QCOMPARE(message.offset, message.fromLineOffset + after.indexOf('\n', 1));
        QCOMPARE(message.fromLine, QByteArray("From b@example.org Mon Jan  1 00:00:00 2024"));
        QCOMPARE(message.data, QByteArray("Subject: small\n\nhi\n"));
        QVERIFY(!reader.readNext(message));
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(reader.bytesRead(), first.size() + Large + after.size());
    }
};

QUORVEL_TEST(TestLargeMbox)
#include "tst_largembox.moc"
