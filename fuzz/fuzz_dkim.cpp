// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the libFuzzer program of the DKIM target (target_dkim.h).

#include "fuzzentry.h"
#include "target_dkim.h"

QUORVEL_FUZZ_TARGET("dkim", QuorvelFuzz::runDkimInput)
