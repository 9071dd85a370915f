// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the DKIM verification benchmark: every message file in
// a folder checked with a key map, the set repeated until at least the
// minimum time has passed, the median of several runs printed as messages
// per second. tools/dkim-bench.sh runs it beside dkimpy on the same signed
// messages. What is timed is Verifier::verify() on each message's bytes as
// read from its file: the cut into fields and body, every signature of the
// message (dkimpy checks the first only), its key from the map (read once,
// then kept by the verifier), both hashes and the RSA check. A message is
// counted once however many signatures it has.

#include <quorvel/dkim.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: quorvel_dkim_bench KEYS-FILE MESSAGE-DIR [MIN-SECONDS] [RUNS]\n");
        return 2;
    }
    Quorvel::Dkim::KeyMap keys;
    QString error;
    if (keys.readFile(args[1], &error) < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QList<QByteArray> messages;
    qint64 bytes = 0;
    const QDir dir(args[2]);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            messages.append(file.readAll());
            bytes += messages.last().size();
        }
    }
    if (messages.isEmpty()) {
        std::fprintf(stderr, "no message in %s\n", qPrintable(args[2]));
        return 1;
    }
    const double minSeconds = args.size() > 3 ? args[3].toDouble() : 1.0;
    const int runs = args.size() > 4 ? args[4].toInt() : 5;
    Quorvel::Dkim::Verifier verifier(&keys);
    int passed = 0;
    for (const QByteArray &m : std::as_const(messages)) {
        const auto results = verifier.verify(m);
        passed += !results.isEmpty() && results.first().status == Quorvel::Dkim::Status::Pass ? 1 : 0;
    }
    std::vector<double> rates;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        qint64 done = 0;
        do {
            for (const QByteArray &m : std::as_const(messages))
                verifier.verify(m);
            done += messages.size();
        } while (timer.nsecsElapsed() < qint64(minSeconds * 1e9));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        rates.push_back(double(done) / seconds);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("quorvel\t%lld messages\t%lld bytes\t%d pass\t%.0f messages/s\n", static_cast<long long>(messages.size()),
        static_cast<long long>(bytes), passed, rates[rates.size() / 2]);
    return 0;
}
