// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_BENCH_GENERATED_H
#define QUORVEL_BENCH_GENERATED_H

// This file contains the generated-input mode of the benchmark: messages
// built in memory to measure time and peak memory per part.

// Runs the named cases (comma-separated; all of them for null), each in a
// process of its own so that its peak resident memory is its own, and prints
// one GENERATED record per case followed by a table. The cases:
//   tiny      multipart/mixed of 100,000 parts "--b\n\nx<n>\n" (1.2 MB)
//   typed     100,000 parts, each with a Content-Type line (5.6 MB)
//   tiny-27m  multipart/mixed of 2,250,000 tiny parts (27 MB)
//   rfc2231   one Content-Type parameter in 100,000 RFC 2231 sections (23 MB)
// Returns the exit status for main().
int runGenerated(const char *cases);

#endif
