// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of ByteFinder against memchr(): every start
// position of random buffers of every size around the block size, with the
// byte sought dense, sparse or absent, and searches that go back.

#include "testregistry.h"

#include "util/bytefinder_p.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <memory>

using namespace Quorvel;

class TestByteFinder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agreesWithMemchr()
    {
        QRandomGenerator random(64);
        for (int round = 0; round < 600; ++round) {
            const qsizetype size = round < 200 ? round : qsizetype(random.bounded(1, 700));
            const int density = int(random.bounded(4)); // one in 2, 8, 64 bytes, or never
            QByteArray bytes(size, Qt::Uninitialized);
            for (char &c : bytes) {
                const bool hit = density < 3 && random.bounded(density == 0 ? 2 : density == 1 ? 8 : 64) == 0;
                c = hit ? '\n' : char('a' + random.bounded(26));
            }
            // The buffer is copied to the heap at its exact size, so that a
            // read past its end shows under the address sanitizer.
            const std::unique_ptr<char[]> exact(new char[size_t(qMax<qsizetype>(size, 1))]);
            std::memcpy(exact.get(), bytes.constData(), size_t(size));
            const char *const data = exact.get();
            ByteFinder finder(data, size, '\n');
            // Compared as offsets: QCOMPARE reads two char pointers as C strings.
            const auto at = [data](const char *p) { return p ? p - data : qsizetype(-1); };
            for (qsizetype from = 0; from <= size; ++from) {
                const char *expected = from < size
                    ? static_cast<const char *>(std::memchr(data + from, '\n', size_t(size - from)))
                    : nullptr;
                QCOMPARE(at(finder.next(data + from)), at(expected));
            }
            // Going back, or jumping, gives the same answers.
            for (int jump = 0; jump < 50 && size > 0; ++jump) {
                const qsizetype from = qsizetype(random.bounded(int(size)));
                const char *expected
                    = static_cast<const char *>(std::memchr(data + from, '\n', size_t(size - from)));
                QCOMPARE(at(finder.next(data + from)), at(expected));
            }
        }
    }
};

QUORVEL_TEST(TestByteFinder)
#include "tst_bytefinder.moc"
