#!/usr/bin/env bash
# Builds the libFuzzer targets of context extraction with clang (in build-fuzz/) and runs each
# for a short while (SORVIK_FUZZ_SECONDS, default 10) from the seeds in tests/context/fuzz/seeds.
# Without clang it says so and succeeds (fails under scripts/test.sh, which installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  # Under scripts/test.sh clang was installed; missing, it is a failure, not an extra skipped.
  if [ "${SORVIK_REQUIRE_TEST_TOOLS:-0}" = 1 ]; then
    echo "fuzz: clang++ not found (package clang, installed by scripts/setup.sh --tests)" >&2
    exit 1
  fi
  echo "fuzz: clang++ not found, fuzz targets skipped"
  exit 0
fi
seconds="${SORVIK_FUZZ_SECONDS:-10}"
cmake -S tests/context/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=tests/context/fuzz/seeds
mkdir -p "$work/xml" "$work/text" "$work/zip"
# Zip seeds are packages of the XML seeds, stored and deflated, made here so no binary is kept.
/usr/bin/python3 - "$seeds/xml" "$work/zip" <<'PY'
import pathlib, sys, zipfile
src, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for i, method in enumerate((zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(out / f"seed{i}.zip", "w", method) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        for f in sorted(src.iterdir()):
            z.writestr(f"ppt/slides/{f.stem}1.xml" if f.stem == "slide" else f"word/{f.name}", f.read_bytes())
PY
for target in xml text zip; do
  seed_dir="$seeds/$target"
  [ -d "$seed_dir" ] || seed_dir="$work/$target"
  echo "fuzz: $target for ${seconds}s"
  ./build-fuzz/fuzz_$target -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=0 "$work/$target" "$seed_dir" 2>"$work/$target.log" || {
    tail -n 60 "$work/$target.log"
    echo "fuzz: $target found a fault" >&2
    exit 1
  }
done
echo "fuzz: no faults"
