// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the libFuzzer program of the cryptography target (target_crypto.h).

#include "fuzzentry.h"
#include "target_crypto.h"

QUORVEL_FUZZ_TARGET("crypto", QuorvelFuzz::runCryptoInput)
