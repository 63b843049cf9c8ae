#!/usr/bin/env bash
# How a stop, a pause and a trim end, and a resume and a play after a seek,
# sound as they leave the machine: the player (bench/engine) plays a song
# whose stem holds -6 dBFS through PortAudio and a PulseAudio server of its
# own into a null sink, whose monitor is recorded at 16 bits (the harness of
# click_sink.sh); a remote controller plays, stops, pauses and resumes it, a
# seek moves it while stopped, and the last play ends on a trim end at
# 2.000 s (bench/lib/stop_edge.py has the phases). Figures:
#   stop_edge_dbfs       the level of the last sample before the silence,
#                        the worst of the stop, the pause and the trim end;
#                        goal: -40 or below (stop_dbfs, pause_dbfs, trim_dbfs each)
#   start_edge_dbfs      the level of the first sample after the silence,
#                        the worst of the resume and the play after the seek;
#                        goal: -40 or below (resume_dbfs, seek_dbfs each;
#                        top_dbfs, a play from the top, is heard whole)
#   trim_end_overrun_ms  sound heard past the trim end; goal: 5 or less
set -euo pipefail
BUILD_DIR="${1:-build}"
player="$BUILD_DIR/bench/vellor_click_player"
[ -x "$player" ] || { echo "no $player (build first)" >&2; exit 1; }
for tool in pulseaudio parec pactl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/vellor-stop-edge.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The sound server as click_sink.sh runs it.
. "$(dirname "$0")/lib/sound_server.sh"
start_sound_server "$work" --high-priority=yes --realtime=yes

mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" VELLOR_CONTROL_PORT=0 \
  /usr/bin/python3 "$(dirname "$0")/lib/stop_edge.py" "$player" "$work" ||
  { tail -n 40 "$work/player.log" >&2; exit 1; }
