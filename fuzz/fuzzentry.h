// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_FUZZENTRY_H
#define QUORVEL_FUZZENTRY_H

// This file contains the libFuzzer entry points of a target: the message
// handler that keeps the library's debug output from slowing the run, and the
// abort with a message when a property does not hold.

#include "fuzzcommon.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace QuorvelFuzz
{

// The library logs freely about malformed input; printing it all would slow
// the fuzzer to a crawl. Debug output stays switched on, so that the code
// formatting those messages runs too.
inline void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

inline void initialize()
{
    qInstallMessageHandler(dropMessages);
    QLoggingCategory::setFilterRules(QStringLiteral("org.ostrand.velt.quorvel.debug=true"));
}

inline void abortOn(const char *target, const Problems &problems)
{
    const Problems left = unexpected(problems);
    if (left.isEmpty()) {
        return;
    }
    for (const Problem &p : left) {
        std::fprintf(stderr, "quorvel_fuzz_%s: [%s] %s\n", target, p.check, qPrintable(p.text));
    }
    std::abort();
}

} // namespace QuorvelFuzz

#define QUORVEL_FUZZ_TARGET(name, function)                                                                            \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                                               \
    {                                                                                                                  \
        QuorvelFuzz::initialize();                                                                                     \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)                                  \
    {                                                                                                                  \
        QuorvelFuzz::abortOn(name, function(data, size));                                                              \
        return 0;                                                                                                      \
    }

#endif
