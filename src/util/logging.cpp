// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the definition of the library's logging category.

#include "util/logging_p.h"

Q_LOGGING_CATEGORY(QUORVEL_LOG, "org.ostrand.velt.quorvel", QtInfoMsg)
