#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Builds the benchmark (Release), runs it on the peers' input sets and
# workloads, runs the peer libraries with shared/peers/run.sh (which installs
# what they need), and prints one table holding Quorvel and the peers.
#
# usage: tools/bench-table.sh
# env:   QUORVEL_BUILD_ROOT  build root (default: <repo>/build); built in .../bench
#        QUORVEL_SHARED_DIR  directory holding corpus/ and peers/ (default: <repo>/../shared)
#        BENCH_MIN_TIME, BENCH_RUNS, PEERS, MARKDOWN, BENCH_CPU, NO_INSTALL
#                            as for shared/peers/run.sh (passed on to it)
#        RESULTS=FILE        also keep the raw RESULT lines of all of them
#        QUORVEL_ONLY=1      run Quorvel alone, not the peers
#        LF_COLUMN=1         also run Quorvel on LF copies made when loading
#                            (the parser alone, peer "quorvel-VERSION-lf")
#        GENERATED=1         also print the generated-input figures (time
#                            and peak memory per part, quorvel_bench --generated)
#        SMALL=0             leave out the generated sets small-1k, fields-10k
#                            and parts-10k (quorvel_bench --write-small), which
#                            Quorvel, GMime and the Rust parser otherwise run too
#
# Beside the peers' W1 to W3, Quorvel and GMime (bench/gmime/gmime_bench.c,
# built here) run W4: parse, append "X-Spam-Status: No, score=0.1", write.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_ROOT:-$top/build}/bench
shared=${QUORVEL_SHARED_DIR:-$top/../shared}
corpus=$shared/corpus
peers=$shared/peers
[ -d "$corpus" ] || { echo "bench-table.sh: no corpus in $corpus" >&2; exit 2; }

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target quorvel_bench >/dev/null

work=$(mktemp -d -t quorvel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=$work/results.tsv

pin=()
if [ -n "${BENCH_CPU:-}" ] && command -v taskset >/dev/null; then pin=(taskset -c "$BENCH_CPU"); fi

sets=startrek,mbox,eml
small_sets=small-1k,fields-10k,parts-10k
[ "${SMALL:-1}" = 0 ] && small_sets=
echo "[bench-table.sh] running quorvel (the user's path: messages as stored)" >&2
"${pin[@]}" "$build/bench/quorvel_bench" "$corpus" W1,W2,W3,W4 "$sets${small_sets:+,$small_sets}" \
    | tee "$work/quorvel.out" >&2
grep '^RESULT' "$work/quorvel.out" > "$results"
if [ -n "${LF_COLUMN:-}" ]; then
    echo "[bench-table.sh] running quorvel on LF copies" >&2
    "${pin[@]}" "$build/bench/quorvel_bench" --lf "$corpus" | tee "$work/quorvel-lf.out" >&2
    grep '^RESULT' "$work/quorvel-lf.out" >> "$results"
fi

want() { [[ ",${PEERS:-gmime,python,mimetic,vmime,node,rust}," == *",$1,"* ]]; }
status=0
if [ -z "${QUORVEL_ONLY:-}" ]; then
    if [ -x "$peers/run.sh" ] || [ -f "$peers/run.sh" ]; then
        # run.sh prints its own table; only its RESULT lines are kept here.
        # Its build directory is kept for the Rust parser's run on the
        # generated sets below.
        RESULTS=$work/peers.tsv BUILD_DIR=$work/peers bash "$peers/run.sh" "$corpus" > "$work/peers.out" || status=$?
        [ -f "$work/peers.tsv" ] && cat "$work/peers.tsv" >> "$results"
        if [ "$status" -ne 0 ]; then
            echo "[bench-table.sh] run.sh exited with status $status; its output:" >&2
            tail -n 40 "$work/peers.out" >&2
        fi
    else
        echo "[bench-table.sh] no peers in $peers; Quorvel alone" >&2
    fi
    sets_dir=$work/peers/sets
    if [ ! -d "$sets_dir/eml" ]; then
        sets_dir=$work/sets
        python3 "$peers/prepare_sets.py" "$corpus" "$sets_dir" >&2
    fi
    if [ -n "$small_sets" ]; then
        "$build/bench/quorvel_bench" --write-small "$sets_dir" >&2
    fi
    # W4, which the peers' GMime harness does not have, and the generated
    # sets, from the copy of that harness in bench/gmime.
    if want gmime; then
        if command -v gcc >/dev/null && pkg-config --exists gmime-3.0 \
            && gcc -O2 -Wall -o "$work/gmime_bench" "$top/bench/gmime/gmime_bench.c" \
                $(pkg-config --cflags --libs gmime-3.0) -lm >&2; then
            echo "[bench-table.sh] running gmime: W4, and the generated sets" >&2
            "${pin[@]}" "$work/gmime_bench" "$sets_dir" W4 "$sets" | tee "$work/gmime.out" >&2
            if [ -n "$small_sets" ]; then
                "${pin[@]}" "$work/gmime_bench" "$sets_dir" W1,W2,W3,W4 "$small_sets" | tee -a "$work/gmime.out" >&2
            fi
            grep '^RESULT' "$work/gmime.out" >> "$results" || true
        else
            echo "[bench-table.sh] GMime (libgmime-3.0-dev) missing: no GMime W4" >&2
            printf 'SKIPPED\tgmime W4\tlibgmime-3.0-dev or gcc missing\n' >> "$results"
        fi
    fi
    rust_bench=$work/peers/rust/mpbench/target/release/mpbench
    if [ -n "$small_sets" ] && want rust && [ -x "$rust_bench" ]; then
        echo "[bench-table.sh] running the Rust parser on the generated sets" >&2
        "${pin[@]}" "$rust_bench" "$sets_dir" W1,W2 "$small_sets" | tee "$work/rust-small.out" >&2
        grep '^RESULT' "$work/rust-small.out" >> "$results" || true
    fi
fi

[ -n "${RESULTS:-}" ] && cp "$results" "$RESULTS"
echo
python3 "$top/bench/format_table.py" "$results" ${MARKDOWN:+--markdown}
echo
echo "Quorvel: each message is handed over as stored (CRLF or LF) and converted to LF inside the timed"
echo "work (CRLFtoLF); W3 writes it back with the line ends it came with and compares with the stored bytes."
echo "W4 appends X-Spam-Status: No, score=0.1, assembles and writes; \"same\" counts outputs that differ"
echo "from the stored bytes only by that line, added in the head."
[ -n "${LF_COLUMN:-}" ] && echo "quorvel-*-lf: LF copies made when loading (untimed); W3 writes and compares LF."
echo "timing: BENCH_MIN_TIME=${BENCH_MIN_TIME:-1.0} s, BENCH_RUNS=${BENCH_RUNS:-5}, median."
if [ -n "${GENERATED:-}" ]; then
    echo
    if command -v column >/dev/null; then
        "${pin[@]}" "$build/bench/quorvel_bench" --generated | column -t -s $'\t'
    else
        "${pin[@]}" "$build/bench/quorvel_bench" --generated
    fi
fi
exit "$status"
