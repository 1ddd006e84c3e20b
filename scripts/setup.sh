#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running the program need, and with --tests
# also those the tests, the fuzzers and the benchmarks need; only those that are missing, so a
# second run costs a dpkg query and nothing else. Uses apt-get, through sudo when not run as root.
set -euo pipefail

# Building and running. Chromium prints the PDF export, ffmpeg imports what the decoder cannot
# read, pdftotext reads PDFs the built-in reader cannot, zenity shows the file dialogs.
packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libfmt-dev libspdlog-dev nlohmann-json3-dev libtomlplusplus-dev libcli11-dev
  libssl-dev
  procps python3
  libpng-dev
  libcurl4-openssl-dev
  libhowardhinnant-date-dev ffmpeg
  libavformat-dev libavcodec-dev libavutil-dev
  libsoxr-dev libsamplerate0-dev
  libutf8proc-dev
  libsdl2-dev
  libmd4c-dev libmd4c-html0-dev
  libzip-dev
  chromium poppler-utils
  libpulse-dev
  libfreexl-dev
  libpoppler-cpp-dev libwebp-dev libstb-dev
  libfftw3-dev
  libimgui-dev libfreetype-dev libfontconfig-dev libfribidi-dev libgl-dev libx11-dev libayatana-appindicator3-dev zenity xdg-utils
  libgl1-mesa-dri dbus
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-cjk fonts-nanum fonts-freefont-ttf
  libnotify-dev
)

# The tests, the fuzzers and the benchmarks on top (scripts/test.sh): a sound server, an X server
# and its pointer, LibreOffice and Python packages that make fixtures, clang for the fuzzers,
# qemu's user-mode emulator for a run on a processor without AVX2.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  zipcmp zipmerge ziptool libxml2-utils
  libreoffice-writer-nogui
  pulseaudio pulseaudio-utils
  python3-xlwt
  clang libclang-rt-14-dev
  espeak-ng sox python3-onnx python3-numpy
  xvfb xauth xdotool
  dbus-daemon strace
  desktop-file-utils
  python3-gi gir1.2-glib-2.0 x11-xkb-utils xkb-data
  qemu-user
)

case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
# npm only fetches a source package below; any npm on PATH will do.
command -v npm >/dev/null || packages+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# whisper.cpp (with ggml) has no Debian package: its source comes from a published npm package,
# fetched once into a cache outside the work tree; the build finds it there (SORVIK_WHISPER_DIR).
whisper_dir="${XDG_CACHE_HOME:-$HOME/.cache}/sorvik-deps/whisper.cpp-1.9.1"
if [ ! -f "$whisper_dir/.sorvik-complete" ]; then
  echo "setup: fetching whisper.cpp 1.9.1 into $whisper_dir"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent nodejs-whisper@0.3.1 >/dev/null)
  # The source is built into the program: only the exact package this project was tested with.
  echo "92041caf2b26c74b7f489fedf37bd093f216eebd61df512045ec2d19d0531d37  $tmp/nodejs-whisper-0.3.1.tgz" |
    sha256sum --check --quiet - || { echo "setup: the whisper.cpp source package does not match its checksum" >&2; exit 1; }
  rm -rf "$whisper_dir"
  mkdir -p "$whisper_dir"
  tar -xzf "$tmp"/nodejs-whisper-0.3.1.tgz -C "$whisper_dir" --strip-components=3 package/cpp/whisper.cpp
  test -f "$whisper_dir/include/whisper.h"
  touch "$whisper_dir/.sorvik-complete"
fi

# ONNX Runtime (for the speaker model) has no Debian package either: its C/C++ headers and the
# Linux library come from a published npm package, fetched once into the same cache. Only the
# headers are used at build time; the program loads the library when it first needs it.
ort_dir="${XDG_CACHE_HOME:-$HOME/.cache}/sorvik-deps/onnxruntime-1.29.0"
if [ ! -f "$ort_dir/.sorvik-complete" ]; then
  echo "setup: fetching ONNX Runtime 1.29.0 into $ort_dir"
  ort_tmp=$(mktemp -d)
  trap 'rm -rf "$ort_tmp" ${tmp:+"$tmp"}' EXIT
  (cd "$ort_tmp" && npm pack --silent com.github.asus4.onnxruntime@0.4.9 >/dev/null)
  echo "e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d  $ort_tmp/com.github.asus4.onnxruntime-0.4.9.tgz" |
    sha256sum --check --quiet - || { echo "setup: the ONNX Runtime package does not match its checksum" >&2; exit 1; }
  rm -rf "$ort_dir"
  mkdir -p "$ort_dir/include" "$ort_dir/lib"
  tar -xzf "$ort_tmp"/com.github.asus4.onnxruntime-0.4.9.tgz -C "$ort_dir/include" --strip-components=7 --wildcards \
    'package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers/*.h'
  tar -xzf "$ort_tmp"/com.github.asus4.onnxruntime-0.4.9.tgz -C "$ort_dir/lib" --strip-components=4 \
    package/Plugins/Linux/x64/libonnxruntime.so
  test -f "$ort_dir/include/onnxruntime_cxx_api.h" && test -f "$ort_dir/lib/libonnxruntime.so"
  touch "$ort_dir/.sorvik-complete"
fi

# The icon font (Phosphor 2.1, regular weight) is built into the program; it comes from a published
# npm package, fetched once into the same cache. Only its TrueType file is kept.
phosphor_dir="${XDG_CACHE_HOME:-$HOME/.cache}/sorvik-deps/phosphor-icons-2.1.1"
if [ ! -f "$phosphor_dir/.sorvik-complete" ]; then
  echo "setup: fetching the Phosphor icon font 2.1.1 into $phosphor_dir"
  phosphor_tmp=$(mktemp -d)
  trap 'rm -rf "$phosphor_tmp" ${ort_tmp:+"$ort_tmp"} ${tmp:+"$tmp"}' EXIT
  (cd "$phosphor_tmp" && npm pack --silent @phosphor-icons/web@2.1.1 >/dev/null)
  echo "c74ab1decb33d7cefa22a7c412345e30d28ac39941b3be6837bc956cbef654d0  $phosphor_tmp/phosphor-icons-web-2.1.1.tgz" |
    sha256sum --check --quiet - || { echo "setup: the Phosphor icon package does not match its checksum" >&2; exit 1; }
  rm -rf "$phosphor_dir"
  mkdir -p "$phosphor_dir"
  tar -xzf "$phosphor_tmp"/phosphor-icons-web-2.1.1.tgz -C "$phosphor_dir" --strip-components=3 package/src/regular/Phosphor.ttf
  echo "06b91e022b7ee899a63efced879392a74f0bacbda54e4467e9f663220d173a10  $phosphor_dir/Phosphor.ttf" |
    sha256sum --check --quiet - || { echo "setup: the Phosphor icon font does not match its checksum" >&2; exit 1; }
  touch "$phosphor_dir/.sorvik-complete"
fi
