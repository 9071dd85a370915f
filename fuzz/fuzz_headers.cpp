// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the libFuzzer program of the headers target (target_headers.h).

#include "fuzzentry.h"
#include "target_headers.h"

QUORVEL_FUZZ_TARGET("headers", QuorvelFuzz::runHeadersInput)
