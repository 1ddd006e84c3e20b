#!/usr/bin/env bash
# Builds whisper.cpp's own command-line program, the peer of the transcription benchmarks, from the
# same cached source as our engine: whisper.cpp's own Release build (-O3) with the instruction-set
# options of our build (portable AVX2/FMA/F16C, OpenMP), into a folder of its own under build/.
# It is neither part of our build nor code of ours. Beside it, bench/transcribe/steps/engine_steps.cpp
# is built against the same libraries, so the benchmark times the engine's steps on each runtime.
# With PEER_OPENMP=OFF ggml runs its parallel work on its own thread pool instead of libgomp.
# Prints the program's path.
#
#   scripts/build_peer_whisper.sh [OUT_DIR]      (default build/peer-whisper)
set -euo pipefail
cd "$(dirname "$0")/.."
src="${SORVIK_WHISPER_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvik-deps/whisper.cpp-1.9.1}"
out="${1:-build/peer-whisper}"
if [ ! -f "$src/include/whisper.h" ]; then
  echo "build_peer_whisper: no whisper.cpp source in $src (run scripts/setup.sh)" >&2
  exit 1
fi
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
  -DGGML_NATIVE=OFF -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON -DGGML_BMI2=ON -DGGML_SSE42=ON \
  -DGGML_OPENMP="${PEER_OPENMP:-ON}" -DGGML_CCACHE=OFF -DGGML_BUILD_TESTS=OFF -DGGML_BUILD_EXAMPLES=OFF \
  -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF \
  -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF >/dev/null
cmake --build "$out" --target whisper-cli -j "${SORVIK_JOBS:-8}" >/dev/null
openmp=()
[ "${PEER_OPENMP:-ON}" = ON ] && openmp=(-fopenmp)
g++ -O2 -std=c++17 bench/transcribe/steps/engine_steps.cpp -I "$src/include" -I "$src/ggml/include" \
  "$out/src/libwhisper.a" "$out/ggml/src/libggml.a" "$out/ggml/src/libggml-cpu.a" "$out/ggml/src/libggml-base.a" \
  "${openmp[@]}" -pthread -o "$out/bin/engine_steps"
echo "$out/bin/whisper-cli"
