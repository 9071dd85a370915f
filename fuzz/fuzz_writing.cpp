// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the libFuzzer program of the writing target (target_writing.h).

#include "fuzzentry.h"
#include "target_writing.h"

QUORVEL_FUZZ_TARGET("writing", QuorvelFuzz::runWritingInput)
