#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Runs the differential test by hand: builds Quorvel's and GMime's summary
# programs, then compares Quorvel with GMime and Python's email over
# ../shared/corpus and tests/differential/fixtures, and prints the
# Quorvel-alone disagreements per corpus folder and cause, then every one with
# its listed cause and reason (tests/differential/README.md).
#
#   bash tools/diff-peers.sh [--details] [--update-list] [BUILD_DIR]
#
# BUILD_DIR defaults to build/plain. --details also prints Quorvel's and the
# peers' values of each disagreement. --update-list rewrites
# tests/differential/known-disagreements.txt after a fix is merged: entries
# that now agree go, unlisted disagreements are added with the cause "open"
# and the values read, for their cause and reason to be written by hand.
# The exit status is the test's: 1 when a disagreement is not listed.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
options=()
while [ "${1:-}" = --details ] || [ "${1:-}" = --update-list ]; do
    options+=("$1")
    shift
done
build=${1:-$top/build/plain}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=(quorvel_summary)
if grep -q '^GMIME_FOUND:INTERNAL=1' "$build/CMakeCache.txt"; then
    targets+=(gmime_summary)
else
    echo "GMime 3 not found: install libgmime-3.0-dev and pkg-config (tools/setup-debian.sh), then run CMake again" >&2
    exit 1
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
exec "$python" "$top/tests/differential/compare.py" --report "${options[@]}" \
    --quorvel "$build/tests/differential/quorvel_summary" \
    --gmime "$build/tests/differential/gmime_summary" \
    --python "$python" \
    --corpus "$top/../shared/corpus" \
    --fixtures "$top/tests/differential/fixtures" \
    --list "$top/tests/differential/known-disagreements.txt"
