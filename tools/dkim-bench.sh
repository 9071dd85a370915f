#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# DKIM verification speed beside dkimpy: signs every message of
# ../shared/corpus/eml with dkimpy (rsa-sha256, relaxed/relaxed, a key made
# here), then times Quorvel's verifier (a key map, one thread) and dkimpy's
# on the same signed messages and prints both rates and their ratio.
#   env: BENCH_MIN_TIME (seconds per run, default 1), BENCH_RUNS (default 5),
#        QUORVEL_SHARED_DIR, QUORVEL_BUILD_ROOT
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
shared=${QUORVEL_SHARED_DIR:-$top/../shared}
build=${QUORVEL_BUILD_ROOT:-$top/build}/bench
min_time=${BENCH_MIN_TIME:-1}
runs=${BENCH_RUNS:-5}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QUORVEL_JOBS:-$(nproc)}" --target quorvel_dkim_bench >/dev/null

work=$(mktemp -d -t quorvel-dkim-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plain" "$work/signed"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
echo "bench._domainkey.example.com v=DKIM1; k=rsa; p=$(openssl pkey -in "$work/key.pem" -pubout -outform DER | base64 -w0)" \
    >"$work/keys.txt"
i=0
while IFS= read -r -d '' f; do
    i=$((i + 1))
    cp "$f" "$work/plain/$(printf '%04d' "$i").eml"
done < <(find "$shared/corpus/eml" -name '*.eml' -print0 | sort -z)
"$python" "$top/bench/dkim_bench.py" sign "$work/key.pem" bench example.com "$work/plain" "$work/signed"

ours=$("$build/bench/quorvel_dkim_bench" "$work/keys.txt" "$work/signed" "$min_time" "$runs")
theirs=$("$python" "$top/bench/dkim_bench.py" verify "$work/keys.txt" "$work/signed" "$min_time" "$runs")
echo "$ours"
echo "$theirs"
awk -F'\t' -v a="$ours" -v b="$theirs" 'BEGIN {
    split(a, x, "\t"); split(b, y, "\t"); q = x[5] + 0; p = y[5] + 0;
    if (p > 0) printf "ratio: %.1f times dkimpy'"'"'s messages per second\n", q / p }'
