// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the libFuzzer program of the message target (target_message.h).

#include "fuzzentry.h"
#include "target_message.h"

QUORVEL_FUZZ_TARGET("message", QuorvelFuzz::runMessageInput)
