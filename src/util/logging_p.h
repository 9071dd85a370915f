#ifndef QUORVEL_LOGGING_P_H
#define QUORVEL_LOGGING_P_H

#include <QLoggingCategory>

// The library's one logging category, enabled from the info level upward.
Q_DECLARE_LOGGING_CATEGORY(QUORVEL_LOG)

#endif
