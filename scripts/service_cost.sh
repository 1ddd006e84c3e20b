#!/usr/bin/env bash
# The background service's own cost, measured on the scripted audio engine: CPU time and resident
# memory of `sorvik daemon` over 60 s while idle (no meeting application, the engine's packet
# clock off) and while recording two 48 kHz tracks (a meeting application holds the microphone;
# tones play into the microphone and the output, paced every 10 ms).
# Usage: scripts/service_cost.sh [path to the sorvik program]   (default: build/src/main/sorvik)
set -euo pipefail
exe=$(realpath "${1:-build/src/main/sorvik}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)

endpoints='"endpoints": [
  {"id": "{m}", "direction": "capture", "name": "Mic", "tone_hz": 440, "amplitude": 0.5,
   "format": {"tag": "float", "rate": 48000, "channels": 2, "bits": 32}},
  {"id": "{s}", "direction": "render", "name": "Speakers", "tone_hz": 660, "amplitude": 0.4,
   "format": {"tag": "float", "rate": 48000, "channels": 2, "bits": 32}}],
 "defaults": [{"direction": "capture", "role": "console", "id": "{m}"},
   {"direction": "capture", "role": "communications", "id": "{m}"},
   {"direction": "render", "role": "console", "id": "{s}"},
   {"direction": "render", "role": "communications", "id": "{s}"}],
 "processes": [{"pid": 9, "exe": "zoom.exe"}]'

measure() {  # name, scenario
  local dir="$work/$1"
  mkdir -p "$dir/data"
  printf '%s' "$2" > "$dir/scenario.json"
  printf 'onboarded = true\n[recording]\nstart_delay_secs = 0.0\nsample_rate = 48000\n' > "$dir/data/config.toml"
  SORVIK_HOME="$dir/data" SORVIK_TEST_AUDIO="$dir/scenario.json" "$exe" daemon </dev/null >/dev/null 2>&1 &
  local pid=$!
  sleep 5
  local t0 t1
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 60
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  local rss
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  awk -v n="$1" -v t=$((t1 - t0)) -v hz="$hz" -v rss="$rss" \
    'BEGIN { printf "%s: %.2f s CPU over 60 s (%.2f%% of one core), %d MB resident\n", n, t / hz, 100 * t / hz / 60, rss / 1024 }'
  kill -TERM "$pid"
  wait "$pid" || true
}

measure idle "{$endpoints, \"sessions\": [], \"pacing_ms\": 0}"
measure recording "{$endpoints, \"sessions\": [{\"endpoint\": \"{m}\", \"pid\": 9}, {\"endpoint\": \"{s}\", \"pid\": 9}], \"pacing_ms\": 10}"
