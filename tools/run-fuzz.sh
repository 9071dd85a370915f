#!/usr/bin/env bash
# Builds the libFuzzer target with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs it for about SECONDS seconds (default 60), seeded with
# the test fixtures, the inputs of fuzz/corpus-regressions/ and the shared
# corpus when it is there. Exits non-zero when an input crashes the target,
# trips a sanitizer, times out, runs out of memory or breaks an invariant of
# the fuzz body; every such input is copied into fuzz/corpus-regressions/.
#
# usage: tools/run-fuzz.sh [SECONDS]
# env:   QUORVEL_BUILD_ROOT  build root (default: <repo>/build); the target is
#                            built in $QUORVEL_BUILD_ROOT/fuzz, and the corpus
#                            grown by earlier runs is kept in .../fuzz/corpus
#        QUORVEL_SHARED_DIR  directory holding corpus/ (default: <repo>/../shared)
#        QUORVEL_FUZZ_JOBS   parallel fuzzing processes (default: a quarter of
#                            the cores, 1 to 8)
set -euo pipefail

seconds=${1:-60}
case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [SECONDS]" >&2
    exit 2
    ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_ROOT:-$top/build}/fuzz
shared=${QUORVEL_SHARED_DIR:-$top/../shared}
regressions=$top/fuzz/corpus-regressions

if ! command -v clang++ >/dev/null 2>&1; then
    echo "run-fuzz.sh: clang++ is needed (Debian: clang libclang-rt-14-dev)" >&2
    exit 2
fi

jobs=${QUORVEL_FUZZ_JOBS:-$(($(nproc) / 4))}
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le 8 ] || jobs=8

echo "== building the fuzz target in $build =="
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel_fuzz
fuzzer=$build/fuzz/quorvel_fuzz

# Seeds go to a temporary directory; new inputs the fuzzer finds go to the
# kept corpus, so that the next run starts where this one stopped.
seeds=$(mktemp -d -t quorvel-fuzz-seeds.XXXXXX)
trap 'rm -rf "$seeds"' EXIT
# Every failing input of this run; the few smallest of each kind are copied
# into the repository, the rest stay here for a look.
artifacts=$build/artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"
corpus=$build/corpus
mkdir -p "$corpus"

n=0
copy_seeds() { # copy_seeds DIR: every regular file below DIR, flattened
    local dir=$1 f
    [ -d "$dir" ] || return 0
    while IFS= read -r -d '' f; do
        case $(basename "$f") in README.md | .*) continue ;; esac
        n=$((n + 1))
        cp "$f" "$seeds/$n-$(basename "$f")"
    done < <(find "$dir" -type f -print0)
}
copy_seeds "$top/tests/data"
copy_seeds "$regressions"
copy_seeds "$shared/corpus/eml"
copy_seeds "$shared/corpus/bench"
echo "== fuzzing for ${seconds}s with $jobs worker(s), $n seed inputs =="

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
(cd "$build" && "$fuzzer" -fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=1048576 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds") || status=$?

found=0
# (slow-unit files are libFuzzer's warnings, not failures.)
for kind in crash leak timeout oom; do
    kept=0
    while IFS= read -r f; do
        [ -n "$f" ] || continue
        found=$((found + 1))
        [ "$kept" -lt 3 ] || continue
        kept=$((kept + 1))
        cp "$f" "$regressions/"
        echo "run-fuzz.sh: failing input saved as fuzz/corpus-regressions/$(basename "$f")" >&2
    done < <(find "$artifacts" -maxdepth 1 -type f -name "$kind-*" -printf '%s %p\n' | sort -n | cut -d' ' -f2-)
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "run-fuzz.sh: the fuzz target failed (exit status $status, $found failing input(s))." >&2
    if [ "$found" -ne 0 ]; then
        echo "Commit the saved input(s) in fuzz/corpus-regressions/ with the fix: tst_fuzzregress replays them." >&2
        echo "Reproduce with: $fuzzer fuzz/corpus-regressions/<file>; all failing inputs of this run: $artifacts" >&2
    fi
    [ "$status" -ne 0 ] || status=1
    exit "$status"
fi
echo "== fuzzing found nothing =="
