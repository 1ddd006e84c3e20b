#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine when needed, builds everything and runs every test: once under
# AddressSanitizer and UBSan, then in the ordinary build. Ends with ctest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
# The tools the tests need were installed just now: a test that finds one missing fails here
# instead of skipping.
export SORVIK_REQUIRE_TEST_TOOLS=1
# Every target sees all of src/, so the build alone would not catch an include that crosses
# the declared module dependencies.
/usr/bin/python3 scripts/check_includes.py
jobs=$(nproc)

if [ "${SORVIK_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVIK_SANITIZE=ON -DSORVIK_TESTS=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error
fi

# A short libFuzzer run over the readers of untrusted attachments (skipped without clang).
if [ "${SORVIK_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVIK_TESTS=ON -DSORVIK_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error
