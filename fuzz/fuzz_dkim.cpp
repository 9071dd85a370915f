// This file contains the libFuzzer program of the DKIM target (target_dkim.h).
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fuzzentry.h"
#include "target_dkim.h"

QUORVEL_FUZZ_TARGET("dkim", QuorvelFuzz::runDkimInput)
