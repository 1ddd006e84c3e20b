#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, and only those that are missing,
# so a second run costs a dpkg query and nothing else.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libfmt-dev libspdlog-dev nlohmann-json3-dev libtomlplusplus-dev libcli11-dev
  libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  procps python3
  libavformat-dev libavcodec-dev libavutil-dev ffmpeg
  libsoxr-dev libsamplerate0-dev
  libsdl2-dev
)

missing=()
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
