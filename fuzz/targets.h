// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_FUZZ_TARGETS_H
#define QUORVEL_FUZZ_TARGETS_H

// This file contains the list of fuzz targets, for the programs and for the
// regression test that replays every kept input through each of them.

#include "target_codecs.h"
#include "target_grammar.h"
#include "target_headers.h"
#include "target_message.h"
#include "target_writing.h"

namespace QuorvelFuzz
{

struct Target
{
    const char *name;
    Problems (*run)(const std::uint8_t *data, std::size_t size);
};

inline constexpr Target targets[] = {
    { "message", runMessageInput },
    { "headers", runHeadersInput },
    { "grammar", runGrammarInput },
    { "codecs", runCodecsInput },
    { "writing", runWritingInput },
};

} // namespace QuorvelFuzz

#endif
