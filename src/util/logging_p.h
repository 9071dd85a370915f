// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_LOGGING_P_H
#define QUORVEL_LOGGING_P_H

// This file contains the declaration of the library's logging category.

#include <QLoggingCategory>

// The library's one logging category, enabled from the info level upward.
Q_DECLARE_LOGGING_CATEGORY(QUORVEL_LOG)

#endif
