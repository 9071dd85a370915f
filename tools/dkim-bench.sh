#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# DKIM verification speed beside dkimpy: signs every message of
# ../shared/corpus/eml with dkimpy (rsa-sha256, relaxed/relaxed, a key made
# here), then times Quorvel's verifier and dkimpy's on the same signed
# messages and prints both rates and their ratio.
# Each side is handed the same files and the same key record, and times
# the same thing in its own process with one thread: the message's bytes,
# already read from the file, to its verdict (parse, key from a local map,
# body and header hashes, RSA); see bench/dkim_bench.cpp and .py. The two
# run in turn, one run each per round, and the ratio is taken round by
# round: a machine whose speed drifts (others build on it) then moves both
# sides of a ratio alike. The median of the rounds is printed, with the
# lowest and highest ratio.
#   env: BENCH_MIN_TIME (seconds per run, default 1), BENCH_RUNS (rounds,
#        default 5), QUORVEL_SHARED_DIR, QUORVEL_BUILD_ROOT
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

rounds=$work/rounds.txt
for _ in $(seq "$runs"); do
    ours=$("$build/bench/quorvel_dkim_bench" "$work/keys.txt" "$work/signed" "$min_time" 1)
    theirs=$("$python" "$top/bench/dkim_bench.py" verify "$work/keys.txt" "$work/signed" "$min_time" 1)
    printf '%s\t%s\n' "$ours" "$theirs" >>"$rounds"
done
# A round's line: quorvel's five columns, then dkimpy's; a rate is the
# number before " messages/s".
sort -t "$(printf '\t')" -k5,5n "$rounds" | awk -F'\t' -v n="$runs" 'NR == int((n + 1) / 2) { print $1 "\t" $2 "\t" $3 "\t" $4 "\t" $5 }'
sort -t "$(printf '\t')" -k10,10n "$rounds" | awk -F'\t' -v n="$runs" 'NR == int((n + 1) / 2) { print $6 "\t" $7 "\t" $8 "\t" $9 "\t" $10 }'
awk -F'\t' '{ r = $10 + 0 > 0 ? ($5 + 0) / ($10 + 0) : 0; print r }' "$rounds" | sort -n | awk '
    { r[NR] = $1 }
    END { if (NR > 0) printf "ratio: %.1f times dkimpy'"'"'s messages per second (median of %d rounds; lowest %.1f, highest %.1f)\n", r[int((NR + 1) / 2)], NR, r[1], r[NR] }'
