#!/usr/bin/env bash
# The main job: builds the library and runs it on a bundled sample.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup-debian.sh"
build=${QUORVEL_BUILD_ROOT:-$top/build}/plain
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target compose-head >/dev/null
"$build/examples/compose-head"
