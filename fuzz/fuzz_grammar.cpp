// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the libFuzzer program of the grammar target (target_grammar.h).

#include "fuzzentry.h"
#include "target_grammar.h"

QUORVEL_FUZZ_TARGET("grammar", QuorvelFuzz::runGrammarInput)
