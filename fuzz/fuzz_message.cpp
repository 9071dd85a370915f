// libFuzzer target: raw bytes in, the whole library over them. The body is in
// fuzzbody.h, shared with the regression test that replays the inputs kept in
// fuzz/corpus-regressions/.

#include "fuzzbody.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace
{

// The library logs freely about malformed input; printing every message would
// slow the fuzzer down to a crawl. Debug output is switched on all the same, so
// that the code that formats those messages runs too.
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessages);
    QLoggingCategory::setFilterRules(QStringLiteral("org.ostrand.velt.quorvel.debug=true"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QuorvelFuzz::Problems problems = QuorvelFuzz::runInput(data, size);
    if (!problems.isEmpty()) {
        for (const QString &problem : problems) {
            std::fprintf(stderr, "quorvel_fuzz: %s\n", qPrintable(problem));
        }
        std::abort();
    }
    return 0;
}
