#!/usr/bin/env bash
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

echo "[bench-table.sh] running quorvel (the user's path: messages as stored)" >&2
"${pin[@]}" "$build/bench/quorvel_bench" "$corpus" | tee "$work/quorvel.out" >&2
grep '^RESULT' "$work/quorvel.out" > "$results"
if [ -n "${LF_COLUMN:-}" ]; then
    echo "[bench-table.sh] running quorvel on LF copies" >&2
    "${pin[@]}" "$build/bench/quorvel_bench" --lf "$corpus" | tee "$work/quorvel-lf.out" >&2
    grep '^RESULT' "$work/quorvel-lf.out" >> "$results"
fi

status=0
if [ -z "${QUORVEL_ONLY:-}" ]; then
    if [ -x "$peers/run.sh" ] || [ -f "$peers/run.sh" ]; then
        # run.sh prints its own table; only its RESULT lines are kept here.
        RESULTS=$work/peers.tsv bash "$peers/run.sh" "$corpus" > "$work/peers.out" || status=$?
        [ -f "$work/peers.tsv" ] && cat "$work/peers.tsv" >> "$results"
        if [ "$status" -ne 0 ]; then
            echo "[bench-table.sh] run.sh exited with status $status; its output:" >&2
            tail -n 40 "$work/peers.out" >&2
        fi
    else
        echo "[bench-table.sh] no peers in $peers; Quorvel alone" >&2
    fi
fi

[ -n "${RESULTS:-}" ] && cp "$results" "$RESULTS"
echo
python3 "$peers/format_table.py" "$results" ${MARKDOWN:+--markdown}
echo
echo "Quorvel: each message is handed over as stored (CRLF or LF) and converted to LF inside the timed"
echo "work (CRLFtoLF); W3 writes it back with the line ends it came with and compares with the stored bytes."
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
