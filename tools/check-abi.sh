#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
#
# Keeps the ABI of libQuorvel.so.6: compares the built shared library with
# the baseline abi/libQuorvel.so.6.abi (written by abidw) and fails on a
# change that breaks programs linked against an earlier 6.x. Given another
# library (libQuorvelCrypto.so.6), it uses that library's own baseline,
# abi/<library file name>.abi.
#
#   tools/check-abi.sh [LIBRARY]           compare (builds the library when
#                                           LIBRARY is not given)
#   tools/check-abi.sh --update [LIBRARY]  write the baseline anew, for an
#                                           intended change; commit it
#
# abidiff's exit status is a bit set: 1 an error, 2 a usage error, 4 the ABI
# changed, 8 the change is incompatible. Additions (new classes, functions,
# virtual functions appended to a new class) give 4 alone: the run passes and
# prints them, and the baseline should be updated with the change that adds
# them. A removed or changed symbol, a changed layout or vtable gives 4+8 and
# fails the run.
#
# Needs Debian's abigail-tools and a library with debug information (the
# RelWithDebInfo build has it).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
update=0
if [ "${1:-}" = "--update" ]; then
    update=1
    shift
fi
lib=${1:-}

if ! command -v abidiff >/dev/null 2>&1; then
    echo "check-abi: abidiff is missing (Debian package abigail-tools)" >&2
    exit 1
fi

if [ -z "$lib" ]; then
    dir=${QUORVEL_BUILD_ROOT:-$top/build}/abi
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$dir" --target Quorvel -j "$(nproc)" >/dev/null
    lib=$dir/libQuorvel.so.6
fi
if [ ! -e "$lib" ]; then
    echo "check-abi: no library at $lib" >&2
    exit 1
fi
baseline=$top/abi/$(basename "$lib").abi

# Only what the exported symbols reach counts (the library is built with
# hidden visibility, so that is the public API and the Qt types it uses).
# No --headers-dir: with it abidiff 2.2 filters out vtable and layout changes
# of the public classes as if they were private.
opts=(--exported-interfaces-only)

if [ "$update" = 1 ]; then
    mkdir -p "$(dirname "$baseline")"
    abidw "${opts[@]}" --no-show-locs --no-corpus-path --out-file "$baseline" "$lib"
    echo "check-abi: baseline written to ${baseline#"$top"/}"
    exit 0
fi

if [ ! -f "$baseline" ]; then
    echo "check-abi: no baseline; write one with tools/check-abi.sh --update" >&2
    exit 1
fi

set +e
report=$(abidiff "${opts[@]}" "$baseline" "$lib")
rc=$?
set -e
if [ $rc -eq 0 ]; then
    echo "check-abi: ABI of $(basename "$lib") unchanged"
    exit 0
fi
printf '%s\n' "$report"
if [ $((rc & 3)) -ne 0 ]; then
    echo "check-abi: abidiff failed (exit $rc)" >&2
    exit 1
fi
if [ $((rc & 8)) -ne 0 ]; then
    echo "check-abi: incompatible ABI change (above): programs built against the baseline may break." >&2
    echo "check-abi: Either undo it, or give the library a new SONAME; only where no program can" >&2
    echo "check-abi: have used what changed (a private member, say) record it with --update." >&2
    exit 1
fi
echo "check-abi: compatible additions only; record them with tools/check-abi.sh --update"
exit 0
