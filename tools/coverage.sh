#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Line coverage of src/ by the test suite plus the fuzz corpus, with clang's
# source-based coverage: builds the library, the tests and the command-line
# tool in build/coverage with -fprofile-instr-generate -fcoverage-mapping,
# runs ctest (tst_fuzzregress replays fuzz/seeds/, fuzz/corpus-regressions/
# and, when a campaign kept one, the corpus of build/fuzz/corpus/), and
# prints the report per file, the total, and every function of src/ that
# nothing ran. The HTML report goes to build/coverage/html/.
#
# usage: tools/coverage.sh
# env:   QUORVEL_BUILD_ROOT  build root (default: <repo>/build)
#        QUORVEL_JOBS        build and test jobs (default: all cores)
#        QUORVEL_FUZZ_CORPUS corpus with a folder per target (default:
#                            $QUORVEL_BUILD_ROOT/fuzz/corpus when it exists)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
root=${QUORVEL_BUILD_ROOT:-$top/build}
build=$root/coverage
corpus=${QUORVEL_FUZZ_CORPUS:-$root/fuzz/corpus}
llvm_suffix=
command -v llvm-profdata >/dev/null 2>&1 || llvm_suffix=-14
profdata=llvm-profdata$llvm_suffix
cov=llvm-cov$llvm_suffix
for tool in clang++ "$profdata" "$cov"; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "coverage.sh: $tool is needed (Debian: clang llvm-14)" >&2
        exit 2
    }
done

jobs=${QUORVEL_JOBS:-$(nproc)}
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$jobs"

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
extra=()
[ -d "$corpus" ] && extra=(QUORVEL_FUZZ_EXTRA_CORPUS="$corpus")
env LLVM_PROFILE_FILE="$build/profiles/%p-%m.profraw" "${extra[@]}" \
    ctest --test-dir "$build" -j "$jobs" --timeout 1800 -E '^packaging' >"$build/ctest.log" 2>&1 || {
    echo "coverage.sh: some tests failed (the figures still count what ran; see $build/ctest.log)" >&2
}
"$profdata" merge -sparse "$build"/profiles/*.profraw -o "$build/merged.profdata"

objects=()
while IFS= read -r f; do
    objects+=(-object "$f")
done < <(find "$build/tests" "$build/cli" -maxdepth 2 -type f -perm -u+x \( -name 'tst_*' -o -name quorvel \))
lib=$(find "$build" -maxdepth 1 -name 'libQuorvel.so.*.*' | head -1)

"$cov" report "$lib" "${objects[@]}" -instr-profile="$build/merged.profdata" "$top/src" | tee "$build/report.txt"
"$cov" show "$lib" "${objects[@]}" -instr-profile="$build/merged.profdata" -format=html \
    -output-dir="$build/html" "$top/src" >/dev/null

echo
echo "== functions of src/ that nothing ran =="
"$cov" export "$lib" "${objects[@]}" -instr-profile="$build/merged.profdata" -skip-expansions \
    "$top/src" | python3 -c '
import json, sys
data = json.load(sys.stdin)
runs, where = {}, {}
for d in data["data"]:
    for f in d["functions"]:
        files = [x for x in f["filenames"] if "/src/" in x]
        if not files:
            continue
        name = f["name"]
        runs[name] = max(runs.get(name, 0), f["count"])
        where[name] = (files[0].split("/src/", 1)[1], f["regions"][0][0] if f["regions"] else 0)
dead = sorted((where[n], n) for n, c in runs.items() if c == 0)
for (path, line), name in dead:
    print("%s:%d %s" % (path, line, name))
print("%d of %d functions never ran" % (len(dead), len(runs)))
' | (command -v c++filt >/dev/null && c++filt || cat) | tee "$build/uncovered.txt"
