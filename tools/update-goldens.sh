#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Rewrites the golden files tests/data/golden/NAME.json and NAME.tree from
# the current `quorvel json` and `quorvel tree` output, after a change of
# output that is meant. Review the diff (git diff tests/data/golden) and
# commit it with the change.
#
#   bash tools/update-goldens.sh [BUILD_DIR]    (default build/plain)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/plain}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target quorvel >/dev/null
ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8 cmake -DQUORVEL="$build/cli/quorvel" -DDIR="$top/tests/data/golden" -DUPDATE=ON \
    -P "$top/tests/golden/goldens.cmake"
git -C "$top" status --short -- tests/data/golden
