#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine when needed, builds the program and runs it with the given
# arguments (`--help` when none are given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program: the tests and benchmarks need packages of their own (scripts/test.sh).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVIK_TESTS=OFF -DSORVIK_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target sorvik
if [ $# -eq 0 ]; then set -- --help; fi
exec build/src/main/sorvik "$@"
