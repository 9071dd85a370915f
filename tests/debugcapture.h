// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TESTS_DEBUGCAPTURE_H
#define QUORVEL_TESTS_DEBUGCAPTURE_H

// This file contains DebugCapture, which collects the library's debug
// messages while a test runs, so that tests can check the warnings.

#include <QLoggingCategory>
#include <QStringList>

// Switches the library's debug messages on and collects them while alive;
// other messages go on to the handler that was installed before.
class DebugCapture
{
public:
    DebugCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("org.ostrand.velt.quorvel.debug=true"));
        current() = this;
        m_previous = qInstallMessageHandler(&DebugCapture::handler);
    }
    ~DebugCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    const QStringList &messages() const { return m_messages; }
    // Whether one message is exactly this text.
    bool contains(const QString &message) const { return m_messages.contains(message); }
    // Whether some message holds this text; the debug stream adds spaces and
    // line ends around the items, which an exact match would have to spell out.
    bool containsSubstring(const QString &text) const
    {
        for (const QString &message : m_messages) {
            if (message.contains(text)) {
                return true;
            }
        }
        return false;
    }

private:
    static DebugCapture *&current()
    {
        static DebugCapture *capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        DebugCapture *capture = current();
        if (capture && type == QtDebugMsg && context.category
            && qstrcmp(context.category, "org.ostrand.velt.quorvel") == 0) {
            capture->m_messages.append(message);
        } else if (capture && capture->m_previous) {
            capture->m_previous(type, context, message);
        }
    }

    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

#endif
