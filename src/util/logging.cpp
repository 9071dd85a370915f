#include "util/logging_p.h"

Q_LOGGING_CATEGORY(QUORVEL_LOG, "org.ostrand.velt.quorvel", QtInfoMsg)
