#!/usr/bin/env bash
# Runs the differential test by hand: builds Quorvel's and GMime's summary
# programs, then compares Quorvel with GMime and Python's email over
# ../shared/corpus and tests/differential/fixtures, and prints the
# Quorvel-alone disagreements per corpus folder and cause, then every one with
# its listed cause and reason (tests/differential/README.md).
#
#   bash tools/diff-peers.sh [--details] [BUILD_DIR]    (default build/plain)
#
# --details also prints Quorvel's and the peers' values of each. The exit
# status is the test's: 1 when a disagreement is not listed.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
details=()
if [ "${1:-}" = --details ]; then
    details=(--details)
    shift
fi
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
exec "$python" "$top/tests/differential/compare.py" --report "${details[@]}" \
    --quorvel "$build/tests/differential/quorvel_summary" \
    --gmime "$build/tests/differential/gmime_summary" \
    --python "$python" \
    --corpus "$top/../shared/corpus" \
    --fixtures "$top/tests/differential/fixtures" \
    --list "$top/tests/differential/known-disagreements.txt"
