#!/usr/bin/env bash
# The background service's own cost on a real audio server: `sorvik daemon` against a private
# PulseAudio server, idle (no meeting application) and recording two tracks (a copy of parecord
# named `zoom` holds the microphone; tones play into the microphone's source and the speakers).
# Prints, per thread, the voluntary context switches per second and the CPU ticks over the
# measure, then the whole process's share of a core and its resident memory.
# Usage: scripts/service_cost_pulse.sh [path to the sorvik program] [seconds, default 60]
set -euo pipefail
exe=$(realpath "${1:-build/src/main/sorvik}")
secs=${2:-60}
work=$(mktemp -d)
hz=$(getconf CLK_TCK)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR/pulse"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --system=false \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
  -L "module-null-sink sink_name=speakers" -L "module-null-sink sink_name=micsrc" \
  -L "module-remap-source source_name=mic master=micsrc.monitor" >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink speakers
pactl set-default-source mic
sox -n -r 48000 -c 2 "$work/mic.wav" synth 600 sine 440 vol 0.5
sox -n -r 48000 -c 2 "$work/out.wav" synth 600 sine 660 vol 0.4
cp "$(command -v parecord)" "$work/zoom"

snapshot() {  # pid -> "thread voluntary-switches ticks" per thread
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "$(tr ' ' _ <"$t/comm")" "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")" \
      "$(awk '{print $14 + $15}' "$t/stat")"
  done
}

measure() {  # name
  local dir="$work/$1"
  mkdir -p "$dir/data"
  printf 'onboarded = true\n[recording]\nstart_delay_secs = 0.0\nsample_rate = 48000\n' > "$dir/data/config.toml"
  SORVIK_HOME="$dir/data" "$exe" daemon </dev/null >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 10
  snapshot "$pid" | sort -k1,1 > "$dir/a"
  local t0 t1
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$secs"
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  snapshot "$pid" | sort -k1,1 > "$dir/b"
  local rss
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  echo "$1 (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
  join "$dir/a" "$dir/b" | awk -v s="$secs" '{printf "  %-16s %7.2f wakeups/s %5d ticks\n", $1, ($4 - $2) / s, $5 - $3}'
  awk -v n="$1" -v t=$((t1 - t0)) -v hz="$hz" -v rss="$rss" -v s="$secs" \
    'BEGIN { printf "  %s: %.2f s CPU over %d s (%.2f%% of one core), %d MB resident\n", n, t / hz, s, 100 * t / hz / s, rss / 1024 }'
  kill -TERM "$pid"
  wait "$pid" || true
}

measure idle
"$work/zoom" --record --device=mic "$work/zoom.wav" &
pids+=($!)
paplay --device=micsrc "$work/mic.wav" &
pids+=($!)
paplay --device=speakers "$work/out.wav" &
pids+=($!)
measure recording
