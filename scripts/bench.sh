#!/usr/bin/env bash
# Builds the ordinary build and runs every benchmark program (or those named: bench.sh audio model).
# The transcription benchmarks' peer, whisper.cpp's own command-line program, is built first from
# the same source as our engine (scripts/build_peer_whisper.sh, into build/peer-whisper).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVIK_TESTS=ON -DSORVIK_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)"
# The benchmark programs are not the program: they load the speaker-separation runtime the build
# put beside it.
export SORVIK_ONNXRUNTIME_LIB="${SORVIK_ONNXRUNTIME_LIB:-$PWD/build/src/main/libonnxruntime.so}"
if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx transcribe; then
  SORVIK_JOBS="$(nproc)" bash scripts/build_peer_whisper.sh build/peer-whisper >/dev/null
  # ggml's own thread pool, one of the runtimes the engine's steps are timed on.
  PEER_OPENMP=OFF SORVIK_JOBS="$(nproc)" bash scripts/build_peer_whisper.sh build/peer-whisper-pool >/dev/null
fi
shopt -s nullglob
if [ $# -gt 0 ]; then
  for m in "$@"; do "build/bench/$m/bench_${m//\//_}"; done
else
  find build/bench -type f -name 'bench_*' -perm -u+x | sort | while read -r b; do "$b"; done
fi
