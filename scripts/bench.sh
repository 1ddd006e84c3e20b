#!/usr/bin/env bash
# Builds the ordinary build and runs every benchmark program (or those named: bench.sh audio model).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
shopt -s nullglob
if [ $# -gt 0 ]; then
  for m in "$@"; do "build/bench/$m/bench_${m//\//_}"; done
else
  find build/bench -type f -name 'bench_*' -perm -u+x | sort | while read -r b; do "$b"; done
fi
