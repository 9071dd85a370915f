#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# The main job: builds the library and the quorvel tool, then shows the MIME
# tree of the bundled sample message.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup-debian.sh"
build=${QUORVEL_BUILD_ROOT:-$top/build}/plain
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel >/dev/null
"$build/cli/quorvel" tree "$top/examples/sample.eml"
