// This file contains the libFuzzer program of the codecs target (target_codecs.h).
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fuzzentry.h"
#include "target_codecs.h"

QUORVEL_FUZZ_TARGET("codecs", QuorvelFuzz::runCodecsInput)
