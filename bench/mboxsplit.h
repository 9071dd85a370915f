// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_BENCH_MBOXSPLIT_H
#define QUORVEL_BENCH_MBOXSPLIT_H

// This file contains splitMbox(), the mbox split of the peer benchmarks,
// shared by the benchmark and the corpus round-trip test so that both see
// the same messages.

#include <QByteArray>
#include <QList>

// The mbox split of the peer benchmarks (their prepare_sets.py): a separator
// is every line that begins with "From "; the separator line is dropped, and
// a message runs up to the next separator line. Shared by the benchmark and
// the corpus round-trip test, so both see the same messages.
inline QList<QByteArray> splitMbox(const QByteArray &data)
{
    QList<qsizetype> starts;
    qsizetype pos = 0;
    while (pos < data.size()) {
        if (data.mid(pos, 5) == "From ") {
            starts.append(pos);
        }
        const qsizetype lineEnd = data.indexOf('\n', pos);
        if (lineEnd < 0) {
            break;
        }
        pos = lineEnd + 1;
    }
    QList<QByteArray> messages;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype lineEnd = data.indexOf('\n', starts.at(i));
        const qsizetype begin = lineEnd < 0 ? data.size() : lineEnd + 1;
        const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : data.size();
        messages.append(data.mid(begin, end - begin));
    }
    return messages;
}

#endif
