#!/usr/bin/env bash
# Builds and runs every test: once plainly, the Debian package built once and
# checked, the concurrent parts under ThreadSanitizer, the fuzz targets for a
# bounded time each (clang, libFuzzer), and last the whole suite under
# AddressSanitizer with UndefinedBehaviorSanitizer. Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh build-test
# The soak test runs once, in the last tree.
(cd build-test && ctest --output-on-failure -j "$jobs" -LE soak)

scripts/package.sh
tests/package/check.sh build-deb

scripts/setup.sh build-tsan -DORVEK_SANITIZE=thread -DORVEK_BENCH=OFF
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" -L concurrent)

CC=clang CXX=clang++ scripts/setup.sh build-fuzz -DORVEK_SANITIZE=fuzzer -DORVEK_BENCH=OFF
(cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz)

scripts/setup.sh build-asan -DORVEK_SANITIZE=address -DORVEK_BENCH=OFF
cd build-asan
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  exec ctest --output-on-failure -j "$jobs"
