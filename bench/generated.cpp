// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the generated-input mode of the benchmark: multipart
// messages of very many small parts and a parameter of very many RFC 2231
// sections, built in memory, parsed on the user's path, with their rate and
// the peak resident memory of the process that parsed them.

#include "generated.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct Case
{
    const char *name;
    const char *what;
    QByteArray (*make)();
    long expectedParts; // direct children of the top node
    qsizetype expectedParameter; // length of the parameter "name", or -1
};

constexpr int kSections = 100000;
constexpr int kSectionLetters = 203;

QByteArray multipart(long parts, const char *partHead, long numberModulo)
{
    const QByteArray head = partHead;
    QByteArray out;
    out.reserve(qsizetype(parts) * (head.size() + 16) + 64);
    out += "Content-Type: multipart/mixed; boundary=b\n\n";
    for (long i = 0; i < parts; ++i) {
        out += "--b\n";
        out += head;
        out += "\nx";
        out += QByteArray::number(qlonglong(i % numberModulo));
        out += '\n';
    }
    out += "--b--\n";
    return out;
}

QByteArray tinyParts()
{
    return multipart(100000, "", 1000000);
}

QByteArray typedParts()
{
    return multipart(100000, "Content-Type: text/plain; charset=us-ascii\n", 1000000);
}

QByteArray manyTinyParts()
{
    return multipart(2250000, "", 100000);
}

QByteArray rfc2231Sections()
{
    QByteArray letters(kSectionLetters, Qt::Uninitialized);
    for (int i = 0; i < kSectionLetters; ++i) {
        letters[i] = char('a' + i % 26);
    }
    QByteArray out;
    out.reserve(qsizetype(kSections) * (kSectionLetters + 32) + 64);
    out += "Content-Type: application/octet-stream";
    for (int i = 0; i < kSections; ++i) {
        out += ";\n name*";
        out += QByteArray::number(i);
        out += i == 0 ? "*=utf-8''" : "*=";
        out += letters;
        out += "%C3%A9%20";
    }
    out += "\n\nbody\n";
    return out;
}

const Case kCases[] = {
    { "tiny", "100,000 parts --b LF LF x<n> LF", tinyParts, 100000, -1 },
    { "typed", "100,000 parts with a Content-Type line", typedParts, 100000, -1 },
    { "tiny-27m", "2,250,000 tiny parts", manyTinyParts, 2250000, -1 },
    { "rfc2231", "one parameter in 100,000 RFC 2231 sections", rfc2231Sections, 1,
        qsizetype(kSections) * (kSectionLetters + 2) },
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0 / 1e6; // ru_maxrss is in KiB on Linux
}

// One life of a message on the user's path: the stored bytes converted
// where needed, parsed, looked at, and deleted.
bool parseOnce(const Case &c, const QByteArray &input, double &parseTime, double &freeTime)
{
    const double t0 = now();
    auto *message = new Quorvel::Message;
    message->setContent(Quorvel::CRLFtoLF(input));
    // Past the default bound on the parts of a message: the case measures
    // what a message of that many parts costs when it is split.
    Quorvel::ParseOptions options;
    options.setMaxParts(qMax<qsizetype>(c.expectedParts + 1, Quorvel::ParseOptions::DefaultMaxParts));
    message->parse(options);
    const double t1 = now();
    bool ok = true;
    if (c.expectedParameter >= 0) {
        ok = message->contentType()->parameter(QStringLiteral("name")).size() == c.expectedParameter;
    } else {
        ok = message->contents().size() == c.expectedParts;
    }
    const double t2 = now();
    delete message;
    const double t3 = now();
    parseTime = t1 - t0;
    freeTime = t3 - t2;
    return ok;
}

int runCase(const Case &c)
{
    const QByteArray input = c.make();
    const double inputPeak = peakMegabytes();
    const double mb = double(input.size()) / 1e6;
    const char *runsEnv = std::getenv("BENCH_RUNS");
    const int maxRuns = std::max(1, runsEnv && *runsEnv ? std::atoi(runsEnv) : 5);
    std::vector<double> parse, total;
    bool ok = true;
    // Slow cases get fewer runs: stop after the first run past 10 s in all.
    double spent = 0;
    for (int run = 0; run < maxRuns && (run == 0 || spent < 10.0); ++run) {
        double p = 0;
        double f = 0;
        ok = parseOnce(c, input, p, f) && ok;
        parse.push_back(p);
        total.push_back(p + f);
        spent += p + f;
    }
    std::sort(parse.begin(), parse.end());
    std::sort(total.begin(), total.end());
    const double peak = peakMegabytes();
    const double parseMedian = parse[parse.size() / 2];
    const double totalMedian = total[total.size() / 2];
    std::printf("GENERATED\t%s\t%lld\t%ld\t%zu\t%.4f\t%.4f\t%.1f\t%.1f\t%.1f\t%.1f\t%s\n", c.name,
        static_cast<long long>(input.size()), c.expectedParts, parse.size(), parseMedian, totalMedian, mb / totalMedian,
        peak, inputPeak, peak / mb, ok ? "ok" : "WRONG");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int runGenerated(const char *cases)
{
    QList<QByteArray> wanted;
    if (cases && *cases) {
        wanted = QByteArray(cases).split(',');
    }
    for (const QByteArray &name : std::as_const(wanted)) {
        if (std::none_of(std::begin(kCases), std::end(kCases), [&](const Case &c) { return name == c.name; })) {
            std::fprintf(stderr, "quorvel_bench: no generated case %s; the cases:", name.constData());
            for (const Case &c : kCases) {
                std::fprintf(stderr, " %s", c.name);
            }
            std::fputc('\n', stderr);
            return 2;
        }
    }
    std::printf("#\tcase\tbytes\tparts\truns\tparse_s\tparse+free_s\tMB/s\tpeak_rss_MB\tinput_rss_MB\t"
                "peak/size\tcheck\n");
    std::fflush(stdout);
    int status = 0;
    for (const Case &c : kCases) {
        if (!wanted.isEmpty() && !wanted.contains(c.name)) {
            continue;
        }
        // A process of its own, so that the peak is this case's alone.
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0) {
            _exit(runCase(c));
        }
        int childStatus = 0;
        if (waitpid(pid, &childStatus, 0) < 0 || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
            std::fprintf(stderr, "quorvel_bench: the case %s failed (%s)\n", c.name, c.what);
            status = 1;
        }
    }
    return status;
}
