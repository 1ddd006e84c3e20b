#!/usr/bin/env bash
# The real window under an Xvfb server of its own, on the scripted (idle) audio engine:
#   - start to first frame: from starting `sorvik app` to the first frame drawn (the frame log's
#     first write), five runs;
#   - frame time with drawing (llvmpipe), as the window itself reports it, while the mouse moves
#     over it, with no meetings and with 1,000;
#   - CPU and memory over 60 s of `sorvik app --hidden` beside `sorvik daemon` (the idle service
#     alone), both idle, side by side.
# Usage: bench/ui/app/window_cost.sh [path to the sorvik program]   (default: build/src/main/sorvik)
set -euo pipefail
exe=$(realpath "${1:-build/src/main/sorvik}")
cd "$(dirname "$0")/../../.."
work=$(mktemp -d)
hz=$(getconf CLK_TCK)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 2>/dev/null &
pids+=($!)
exec 3>&-
until [ -s "$work/display" ]; do sleep 0.01; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GTK_THEME
export XDG_RUNTIME_DIR="$work" LIBGL_ALWAYS_SOFTWARE=1

# The scripted audio engine, idle: a microphone and speakers that nobody uses.
export SORVIK_TEST_AUDIO="$PWD/tests/data/audio/idle.json"


data_folder() {  # name, meetings
  local dir="$work/$1"
  mkdir -p "$dir/meetings"
  printf 'onboarded = true\nseen_version = "0.3.4"\ncheck_updates = false\n' > "$dir/config.toml"
  for ((i = 0; i < $2; i++)); do
    local id
    id=$(printf '2025-03-04_%06d_weekly-sync' "$i")
    mkdir -p "$dir/meetings/$id"
    printf '{"id": "%s", "title": "Weekly sync %d", "created_at": "2025-03-04T09:00:00Z", "duration_secs": 1800.0, "source": {"type": "recorded"}, "apps": ["Zoom"], "tracks": [], "events": [], "status": "analyzed"}' \
      "$id" "$i" > "$dir/meetings/$id/meeting.json"
  done
  echo "$dir"
}

now_ms() { date +%s%3N; }

echo "start to first frame (sorvik app, window shown; wall time, and the CPU time the process had used by then):"
for run in 1 2 3 4 5 6 7 8 9 10; do
  dir=$(data_folder "first-$run" 0)
  t0=$(now_ms)
  SORVIK_HOME="$dir" SORVIK_UI_FRAME_LOG="$dir/frame.json" "$exe" app </dev/null >/dev/null 2>&1 &
  pid=$!
  until [ -e "$dir/frame.json" ]; do sleep 0.001; done
  t1=$(now_ms)
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  echo "  run $run: $((t1 - t0)) ms, $((ticks * 1000 / hz)) ms CPU (load average $(cut -d' ' -f1 /proc/loadavg))"
  kill -TERM "$pid"
  wait "$pid" || true
done

frame_time() {  # meetings
  local dir
  dir=$(data_folder "frames-$1" "$1")
  SORVIK_HOME="$dir" SORVIK_UI_FRAME_LOG="$dir/frame.json" "$exe" -vv app </dev/null >/dev/null 2>&1 &
  local pid=$!
  until [ -e "$dir/frame.json" ]; do sleep 0.01; done
  local window
  window=$(xdotool search --onlyvisible --name '^Sorvik$' | head -1)
  local g
  g=$(xdotool getwindowgeometry --shell "$window")
  eval "$g"
  for ((i = 0; i < 300; i++)); do
    xdotool mousemove $((X + 300 + (i % 2) * 400)) $((Y + 300 + (i % 7) * 40))
  done
  xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+q
  wait "$pid" || true
  echo "  $1 meetings: $(grep -a 'window frames:' "$dir/logs/app.log" | tail -1 | sed 's/.*window frames: //')"
}
echo "frame time with drawing, mouse moving over the window:"
frame_time 0
frame_time 1000

echo "60 s idle, side by side (CPU time of the whole process, resident memory at the end):"
app_dir=$(data_folder hidden 0)
daemon_dir=$(data_folder daemon 0)
SORVIK_HOME="$app_dir" "$exe" app --hidden </dev/null >/dev/null 2>&1 &
app_pid=$!
pids+=("$app_pid")
SORVIK_HOME="$daemon_dir" "$exe" daemon </dev/null >/dev/null 2>&1 &
daemon_pid=$!
pids+=("$daemon_pid")
sleep 5
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
a0=$(cpu "$app_pid")
d0=$(cpu "$daemon_pid")
sleep 60
a1=$(cpu "$app_pid")
d1=$(cpu "$daemon_pid")
report() {  # name, ticks, pid
  local rss
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$3/status")
  awk -v n="$1" -v t="$2" -v hz="$hz" -v rss="$rss" \
    'BEGIN { printf "  %s: %.2f s CPU over 60 s (%.3f%% of one core), %d MB resident\n", n, t / hz, 100 * t / hz / 60, rss / 1024 }'
}
report "sorvik app --hidden" $((a1 - a0)) "$app_pid"
report "sorvik daemon" $((d1 - d0)) "$daemon_pid"
awk -v a=$((a1 - a0)) -v d=$((d1 - d0)) -v hz="$hz" \
  'BEGIN { printf "  the hidden window beyond the service: %.3f%% of one core\n", 100 * (a - d) / hz / 60 }'
kill -TERM "$app_pid" "$daemon_pid"
wait "$app_pid" "$daemon_pid" || true
