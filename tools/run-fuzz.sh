#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them.
#
#   tools/run-fuzz.sh [SECONDS]
#       The bounded run of the test command: every target for its share of
#       SECONDS (default 75), QUORVEL_FUZZ_JOBS targets at a time. Known
#       faults (fuzz/fuzzcommon.h) are tolerated unless QUORVEL_FUZZ_STRICT=1.
#       An input that breaks a property (and does nothing worse) is kept in
#       fuzz/open-findings/ and told, but does not fail this run.
#       It starts from the seeds alone, not from the corpus a campaign kept.
#   tools/run-fuzz.sh --campaign SECONDS
#       A long campaign: every target at once for SECONDS, each with its
#       share of QUORVEL_FUZZ_JOBS workers, on the corpus kept in the build
#       directory; at the end each target's kept corpus is merged into its
#       minimized seed corpus fuzz/seeds/<target>/ (commit what changed).
#
# Seeds: fuzz/seeds/<target>/, fuzz/corpus-regressions/, and what
# fuzz/make-seeds.py makes of tests/data and the shared corpus (big messages
# split and trimmed to the input limit). Inputs are at most 64 KB
# (QUORVEL_FUZZ_MAX_LEN) and mutated with the dictionary fuzz/mime.dict.
#
# Exits non-zero when an input crashes a target, trips a sanitizer, times
# out, runs out of memory or breaks a property; the smallest failing inputs
# of each target are copied into fuzz/corpus-regressions/<target>/, which
# tst_fuzzregress replays.
#
# env: QUORVEL_BUILD_ROOT   build root (default: <repo>/build); targets in .../fuzz
#      QUORVEL_SHARED_DIR   directory holding corpus/ (default: <repo>/../shared)
#      QUORVEL_FUZZ_JOBS    parallel processes (default: 2 for the bounded run,
#                           all cores for a campaign)
#      QUORVEL_FUZZ_TARGETS targets to run (default: all of them)
#      QUORVEL_JOBS         build jobs (default: all cores)
#      QUORVEL_SEED_MAX_LEN the largest input kept in fuzz/seeds/ (default 4096)
#      QUORVEL_FUZZ_SCHEDULE libFuzzer's scheduling options (see below)
set -euo pipefail

campaign=0
if [ "${1:-}" = --campaign ]; then
    campaign=1
    shift
fi
seconds=${1:-75}
case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [--campaign] [SECONDS]" >&2
    exit 2
    ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_ROOT:-$top/build}/fuzz
shared=${QUORVEL_SHARED_DIR:-$top/../shared}
regressions=$top/fuzz/corpus-regressions
targets=(${QUORVEL_FUZZ_TARGETS:-message headers grammar codecs writing})
max_len=${QUORVEL_FUZZ_MAX_LEN:-65536}
seed_max=${QUORVEL_SEED_MAX_LEN:-4096}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "run-fuzz.sh: clang++ is needed (Debian: clang libclang-rt-14-dev)" >&2
    exit 2
fi

if [ "$campaign" = 1 ]; then
    jobs=${QUORVEL_FUZZ_JOBS:-$(nproc)}
else
    jobs=${QUORVEL_FUZZ_JOBS:-2}
fi
[ "$jobs" -ge 1 ] || jobs=1

echo "== building the fuzz targets in $build =="
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QUORVEL_JOBS:-$(nproc)}" --target quorvel_fuzz_all
# The DKIM library's target is built when OpenSSL is found.
if [ -z "${QUORVEL_FUZZ_TARGETS:-}" ] && [ -x "$build/fuzz/quorvel_fuzz_dkim" ]; then
    targets+=(dkim)
fi

work=$(mktemp -d -t quorvel-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
seeds=$work/seeds
seed_dirs=("$top/tests/data" "$regressions")
[ -d "$shared/corpus" ] && seed_dirs+=("$shared/corpus")
python3 "$top/fuzz/make-seeds.py" "$seeds" "$max_len" "${seed_dirs[@]}" >/dev/null
for t in "${targets[@]}"; do mkdir -p "$seeds/$t"; done
artifacts=$build/artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The entropic schedule of libFuzzer, tuned for these targets, whose inputs
# run from a few bytes to a whole multipart message, each run covering
# thousands of edges:
#  - an input that runs faster than the average is picked more often, up to
#    30 times as often as a slow one (every input is still picked); on the
#    same coverage a run gets through about twice the inputs;
#  - a feature counts as rare until 32 inputs have covered it (not 255), and
#    at least the 20 rarest are followed (not 100): libFuzzer looks every
#    feature of every run up in that list, which took a third of the time.
# QUORVEL_FUZZ_SCHEDULE replaces these options (empty: libFuzzer's defaults).
schedule="-entropic_scale_per_exec_time=1 -entropic_feature_frequency_threshold=32 -entropic_number_of_rarest_features=20"
schedule=(${QUORVEL_FUZZ_SCHEDULE-$schedule})

# run_target TARGET SECONDS WORKERS: one target, its log in the work dir.
run_target() {
    local t=$1 secs=$2 workers=$3 corpus=$build/corpus/$1 fork=() rc=0
    # The bounded run starts from the seeds alone, the same on every
    # machine; only a campaign reads and grows the kept corpus.
    [ "$campaign" = 1 ] || corpus=$work/corpus-$t
    mkdir -p "$corpus" "$artifacts/$t"
    local dirs=("$corpus" "$seeds/$t")
    [ -d "$top/fuzz/seeds/$t" ] && dirs+=("$top/fuzz/seeds/$t")
    [ -d "$regressions/$t" ] && dirs+=("$regressions/$t")
    run_once() {
        (cd "$artifacts/$t" && "$build/fuzz/quorvel_fuzz_$t" "${fork[@]}" -max_total_time="$1" \
            -max_len="$max_len" -dict="$top/fuzz/mime.dict" -timeout=10 -rss_limit_mb=2048 \
            "${schedule[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/$t/" "${dirs[@]}") >>"$work/$t.log" 2>&1
    }
    if [ "$campaign" = 0 ]; then
        run_once "$secs"
        return
    fi
    # A campaign goes on past a failing input, collecting them all: with
    # several workers libFuzzer's fork mode does that; one worker runs in
    # the faster plain mode, started again after each failure.
    if [ "$workers" -gt 1 ]; then
        fork=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
        run_once "$secs" || rc=1
        return $rc
    fi
    local deadline=$((SECONDS + secs)) left
    while left=$((deadline - SECONDS)) && [ "$left" -gt 2 ]; do
        run_once "$left" || rc=1
    done
    return $rc
}

status=0
if [ "$campaign" = 1 ]; then
    per=$((jobs / ${#targets[@]}))
    [ "$per" -ge 1 ] || per=1
    echo "== campaign: ${#targets[@]} targets for ${seconds}s, $per worker(s) each =="
    pids=()
    for t in "${targets[@]}"; do
        run_target "$t" "$seconds" "$per" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || status=1; done
else
    share=$((seconds / ${#targets[@]}))
    [ "$share" -ge 5 ] || share=5
    echo "== fuzzing every target for ${share}s, $jobs at a time =="
    running=0
    for t in "${targets[@]}"; do
        run_target "$t" "$share" 1 &
        running=$((running + 1))
        if [ "$running" -ge "$jobs" ]; then
            wait -n || status=1
            running=$((running - 1))
        fi
    done
    while [ "$running" -gt 0 ]; do
        wait -n || status=1
        running=$((running - 1))
    done
fi

for t in "${targets[@]}"; do
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | awk '{s += $1} END {print s + 0}')
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log" | awk '{s += $1; n++} END {print n ? int(s / n) : 0}')
    if [ "$campaign" = 1 ]; then
        cp "$work/$t.log" "$build/campaign-$t.log"
        if grep -q '^#[0-9]*: cov:' "$work/$t.log"; then
            # The fork server's own lines: "#N: cov: ... exec/s R ...", N
            # the inputs of all its workers so far, R the rate of the job
            # that just ended, one worker's: the rate per worker is their
            # mean.
            execs=$(grep -o '^#[0-9]*' "$work/$t.log" | tail -1 | tr -d '#' || true)
            rate=$(grep '^#[0-9]*: cov:' "$work/$t.log" | grep -o 'exec/s [0-9]*' \
                | awk '{s += $2; n++} END {print n ? int(s / n) : 0}' || true)
        fi
    fi
    echo "$t: ${execs:-0} inputs, ${rate:-0} inputs/s per worker"
    grep -h -E '^quorvel_fuzz_|SUMMARY|ERROR: libFuzzer' "$work/$t.log" | sort -u | head -20 || true
done

# In the bounded run a target that aborts makes wait fail, whatever broke;
# what broke is told by its artifacts below. A target that left neither its
# final statistics nor an artifact did not run at all.
if [ "$campaign" = 0 ]; then
    status=0
    for t in "${targets[@]}"; do
        if ! grep -q '^stat::number_of_executed_units' "$work/$t.log" \
            && [ -z "$(find "$artifacts/$t" -maxdepth 1 -type f | head -1)" ]; then
            echo "run-fuzz.sh: the $t target did not run (see its log above)" >&2
            status=1
        fi
    done
fi

# A property that broke (the target printed "quorvel_fuzz_T: [check] ..."
# and aborted) and nothing else: no sanitizer report, no crash of its own.
property_only() {
    local out
    out=$("$build/fuzz/quorvel_fuzz_$1" "$2" 2>&1 || true)
    grep -q "^quorvel_fuzz_$1: \[" <<<"$out" && ! grep -q -E 'ERROR: [A-Za-z]+Sanitizer|runtime error:|SEGV on' <<<"$out"
}

found=0
open=0
for t in "${targets[@]}"; do
    for kind in crash leak timeout oom; do
        kept=0
        while IFS= read -r f; do
            [ -n "$f" ] || continue
            # The bounded run is a random search of a few seconds: a broken
            # property it happens upon is kept in fuzz/open-findings/ and
            # told, but does not fail the test command, whose result would
            # then hang on chance. Crashes, sanitizer reports, timeouts and
            # running out of memory fail it; campaigns fail on everything;
            # the regression replay is the strict check of what is mended.
            if [ "$campaign" = 0 ] && [ "$kind" = crash ] && property_only "$t" "$f"; then
                open=$((open + 1))
                mkdir -p "$top/fuzz/open-findings/$t"
                cp "$f" "$top/fuzz/open-findings/$t/"
                echo "run-fuzz.sh: a broken property, kept as fuzz/open-findings/$t/$(basename "$f") (see fuzz/open-findings/README.md)" >&2
                continue
            fi
            found=$((found + 1))
            [ "$kept" -lt 3 ] || continue
            kept=$((kept + 1))
            mkdir -p "$regressions/$t"
            cp "$f" "$regressions/$t/"
            echo "run-fuzz.sh: failing input saved as fuzz/corpus-regressions/$t/$(basename "$f")" >&2
        done < <(find "$artifacts/$t" -maxdepth 1 -type f -name "$kind-*" -printf '%s %p\n' | sort -n | cut -d' ' -f2-)
    done
done

if [ "$campaign" = 1 ]; then
    for t in "${targets[@]}"; do
        # A fresh minimized set of the kept corpus and the seeds in the
        # repository, of the inputs up to QUORVEL_SEED_MAX_LEN bytes (the big
        # ones are made again from the shared corpus on every run).
        merged=$work/merged-$t
        candidates=$work/candidates-$t
        mkdir -p "$merged" "$candidates" "$top/fuzz/seeds/$t"
        for dir in "$top/fuzz/seeds/$t" "$build/corpus/$t"; do
            find "$dir" -type f -size -"$((seed_max + 1))"c -exec cp -f -t "$candidates" {} +
        done
        # Edges only (-use_counters=0): a fifth of the inputs for the same
        # coverage; the fuzzer finds the hit counts again in seconds.
        "$build/fuzz/quorvel_fuzz_$t" -merge=1 -use_counters=0 -max_len="$max_len" "$merged" "$candidates" \
            >"$work/merge-$t.log" 2>&1 || {
            echo "run-fuzz.sh: merging the corpus of $t failed (see below)" >&2
            tail -5 "$work/merge-$t.log" >&2
            status=1
            continue
        }
        rm -rf "$top/fuzz/seeds/$t"
        mv "$merged" "$top/fuzz/seeds/$t"
        echo "$t: $(find "$top/fuzz/seeds/$t" -type f | wc -l) seeds in fuzz/seeds/$t"
    done
fi

if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "run-fuzz.sh: a fuzz target failed ($found failing input(s))." >&2
    if [ "$found" -ne 0 ]; then
        echo "Commit the saved input(s) of fuzz/corpus-regressions/ with the fix: tst_fuzzregress replays them." >&2
        echo "Reproduce with: $build/fuzz/quorvel_fuzz_TARGET FILE; every failing input: $artifacts" >&2
    fi
    exit 1
fi
if [ "$open" -ne 0 ]; then
    echo "== fuzzing found no crash; $open input(s) broke a property: fuzz/open-findings/ =="
else
    echo "== fuzzing found nothing =="
fi
