// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the libFuzzer program of the codecs target (target_codecs.h).

#include "fuzzentry.h"
#include "target_codecs.h"

QUORVEL_FUZZ_TARGET("codecs", QuorvelFuzz::runCodecsInput)
