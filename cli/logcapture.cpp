// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tool's handler of Qt's messages, which names the
// message a log line of the library comes from.

#include "logcapture.h"
#include "batch.h"
#include "common.h"

#include <QLoggingCategory>
#include <QtGlobal>

namespace QuorvelCli
{

namespace
{

thread_local LogCapture *currentCapture = nullptr;

void handleMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (LogCapture *capture = currentCapture) {
        capture->sink += "quorvel: " + printable(capture->label) + ": " + printable(text) + '\n';
        return;
    }
    writeErr("quorvel: " + printable(text) + '\n');
}

} // namespace

void installLogHandler()
{
    qInstallMessageHandler(handleMessage);
    // Qt reads QT_LOGGING_RULES when a QCoreApplication is made, which the
    // tool does not make: the rules are set here (";" between rules, as
    // there).
    const QByteArray rules = qgetenv("QT_LOGGING_RULES");
    if (!rules.isEmpty()) {
        QLoggingCategory::setFilterRules(QString::fromLocal8Bit(rules).replace(QLatin1Char(';'), QLatin1Char('\n')));
    }
}

LogCapture::LogCapture(QByteArray &sinkBytes, const QString &messageLabel)
    : m_outer(currentCapture)
    , sink(sinkBytes)
    , label(messageLabel)
{
    currentCapture = this;
}

LogCapture::~LogCapture()
{
    currentCapture = m_outer;
}

} // namespace QuorvelCli
