#!/usr/bin/env bash
# A quit while the sound server renders nothing: the real vellor plays
# through PortAudio and a PulseAudio server of its own into a null sink (the
# server as click_sink.sh runs it); the server is stopped (SIGSTOP), and the
# app is sent SIGTERM: once idle, once while a song plays, once stopped
# after playing (bench/lib/quit_stuck_output.py has the phases). Figures:
#   quit_stuck_output_ms   from SIGTERM to the process's end, the longest
#                          of the three; goal: 2000 or less
#   quit_stuck_idle_ms, quit_stuck_playing_ms, quit_stuck_stopped_ms  each one's
#   quit_stuck_load_average  the machine's load average (1 minute)
set -euo pipefail
BUILD_DIR="${1:-build}"
app="$BUILD_DIR/app/vellor"
[ -x "$app" ] || { echo "no $app (build first)" >&2; exit 1; }
for tool in pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/vellor-quit-stuck.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
mkdir -p "$work/pulse"
HOME="$work" pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
  --load="module-native-protocol-unix socket=$work/pulse/native" \
  --load="module-null-sink sink_name=vellor_bench rate=44100 channels=2" \
  --log-target=file:"$work/pulse.log" &
server=$!
pids+=("$server")
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "the sound server did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }

/usr/bin/python3 "$(dirname "$0")/lib/quit_stuck_output.py" "$BUILD_DIR" "$server" "$work"
