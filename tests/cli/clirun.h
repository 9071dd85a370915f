// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TESTS_CLIRUN_H
#define QUORVEL_TESTS_CLIRUN_H

// This file contains what the tests of the command-line tool share: running
// the tool (QUORVEL_CLI_BINARY) and taking what it printed and its exit
// status, a sanitizer report failing the run whatever the status.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace CliRun
{

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Long enough for the big mbox under the sanitizers.
constexpr int RunTimeoutMs = 10 * 60 * 1000;

inline bool sanitizerReport(const QByteArray &err)
{
    return err.contains("Sanitizer") || err.contains("runtime error:");
}

// Waits for a started process and takes what it printed; exit status -1
// when it did not exit normally, -2 when a sanitizer reported.
inline Run finished(QProcess &process)
{
    process.waitForFinished(RunTimeoutMs);
    Run run;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (sanitizerReport(run.err)) {
        qWarning("%s", run.err.constData());
        run.exitCode = -2;
    }
    return run;
}

// The tool run with arguments and input on its standard input.
inline Run quorvel(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(QStringLiteral(QUORVEL_CLI_BINARY), arguments);
    if (!process.waitForStarted()) {
        qWarning("cannot start %s", QUORVEL_CLI_BINARY);
        return Run();
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
    process.closeWriteChannel();
    return finished(process);
}

} // namespace CliRun

#endif
