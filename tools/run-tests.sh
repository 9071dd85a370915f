#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Builds and runs the whole test suite twice, once in a plain build and once
# with AddressSanitizer and UndefinedBehaviorSanitizer; then, when clang is
# there, runs every fuzz target for a bounded time (QUORVEL_FUZZ_SECONDS in
# all, default 75, two at a time); then builds the threads test and the
# command-line tool with ThreadSanitizer and runs it. Any failure or
# sanitizer report fails the run; an input the bounded fuzz run finds that
# breaks a property (and nothing worse) is kept in fuzz/open-findings/.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup-debian.sh"

# env: QUORVEL_JOBS (build and test jobs, default: all cores), QUORVEL_BUILD_ROOT,
#      QUORVEL_FUZZ_SECONDS, QUORVEL_FUZZ_JOBS, QUORVEL_FUZZ_STRICT (see run-fuzz.sh)
export QTEST_DISABLE_STACK_DUMP=1
jobs=${QUORVEL_JOBS:-$(nproc)}
build_root=${QUORVEL_BUILD_ROOT:-$top/build}

run_suite() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900
}

echo "== plain build =="
run_suite "$build_root/plain"

echo "== ABI of SONAME 6 =="
bash "$top/tools/check-abi.sh" "$build_root/plain/libQuorvel.so.6"
if [ -e "$build_root/plain/libQuorvelCrypto.so.6" ]; then
    bash "$top/tools/check-abi.sh" "$build_root/plain/libQuorvelCrypto.so.6"
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$build_root/sanitize" -DQUORVEL_SANITIZE=ON

if [ -f "$top/fuzz/CMakeLists.txt" ] && command -v clang++ >/dev/null 2>&1; then
    echo "== fuzzing =="
    bash "$top/tools/run-fuzz.sh" "${QUORVEL_FUZZ_SECONDS:-75}"
fi

echo "== ThreadSanitizer build: the threads test and the --jobs batch =="
cmake -S "$top" -B "$build_root/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON
cmake --build "$build_root/tsan" -j "$jobs" --target tst_threads quorvel
ctest --test-dir "$build_root/tsan" --output-on-failure -R '^threads/' --no-tests=error --timeout 600
echo "All test runs passed."
