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

. "$(dirname "$0")/lib/sound_server.sh"
start_sound_server "$work"
server=$SOUND_SERVER_PID

/usr/bin/python3 "$(dirname "$0")/lib/quit_stuck_output.py" "$BUILD_DIR" "$server" "$work"
