// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_LOGCAPTURE_H
#define QUORVEL_CLI_LOGCAPTURE_H

// The library's log lines in the tool: each one named after the message it
// was logged for, and written with that message's other errors, in input
// order.

#include <QByteArray>
#include <QString>

namespace QuorvelCli
{

/// Makes the tool's handler of Qt's messages (the library's log lines) the
/// process's: a line logged while a LogCapture lives on the thread goes into
/// its sink as "quorvel: LABEL: TEXT", escaped as printable() does; any other
/// to standard error as "quorvel: TEXT".
void installLogHandler();

/// Collects the log lines of the running thread for one message.
class LogCapture
{
public:
    LogCapture(QByteArray &sink, const QString &label);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

private:
    LogCapture *m_outer;

public:
    QByteArray &sink;
    const QString &label;
};

} // namespace QuorvelCli

#endif
