#!/usr/bin/env bash
# The output as it leaves the machine: the player (bench/engine) plays
# through PortAudio and the sound server into the null sink of a PulseAudio
# server of its own (its own runtime folder and socket), whose monitor is
# recorded at 16 bits, as a sink holds it; a remote controller plays and
# stops it over its control port (bench/lib/click_sink.py has the phases).
# Its settings live in a folder of its own, so every run starts from a
# device the app has never seen.
# First, on the fresh device, while nothing has played yet:
#   idle_stall_underruns        blocks the output reported late while nothing
#                               played, beside CLICK_SINK_LOAD busy loops (half
#                               the cores) with the player held still (SIGSTOP)
#                               for 0.2 s six times
#   buffer_after_idle_stalls_ms the buffer asked after that; goal: 35 or less
#                               (running dry on silence grows nothing)
# Then the plays, with nothing else running:
#   quiet_press_to_sound_ms     from a remote play to the first sample the
#                               sink made (median of the plays; _max_ms the
#                               most); goal: 80 or less
#   quiet_stop_to_silence_ms    from a remote stop to the last sample the
#                               sink made; goal: 80 or less
#   quiet_buffer_ms             the buffer asked of the device then, and
#                               quiet_buffer_given_ms what it reported
#   quiet_underruns, quiet_gaps blocks the output reported late, and
#                               silences longer than one block in the plays
#   quiet_load_average          the machine's load average (1 minute)
#   warmup_*                    the same as quiet_* beside the loops: the
#                               buffer may grow here
#   loaded_*                    more plays beside the loops after the warm-up
# Then, beside the loops, ten minutes (CLICK_SINK_SECONDS) of a click-only
# item at 84 BPM, accented tick at full click volume, or with "song" after
# the build folder a two-stem song at 120 BPM with the click on, whose stems
# never fall silent:
#   click_peak_dbfs     the recording's peak in dBFS; goal: -1.0 or below
#   click_rail_samples  samples at the 16-bit rails; goal: 0
#   click_gap_max_ms    the most by which a tick came later than one beat
#                       after the one before (silence the output let in);
#                       goal: one block (5.8 ms) or less
#   click_gaps          ticks that came more than one block late; goal: 0
#   click_ticks         ticks heard, click_beats the beats the time holds
#   click_device_underruns  blocks the output reported as late
#   click_late_reads    blocks a stem had no data for
#   click_stall_max_ms  the longest a real-time thread beside the player
#                       woke later than asked: the machine's own stalls,
#                       which no output buffer shorter than them bridges
#   song_*              the same for the song (song_gap_max_ms the longest
#                       silence between its first sound and its last)
#   loaded_buffer_settled_ms  the buffer asked of the device at the end
# Then, with the loops ended, a new player whose device is remembered at
# 240 ms (as a busy night leaves it) plays the song three times for 60 s:
#   buffer_recovery_steps_ms  the buffer asked at its start and after each song
#   buffer_after_recovery_ms  the buffer asked after the third; goal: 60 or less
#   recovery_*                press-to-sound and the rest for those songs
#   trial_log           each play as phase:press/stop/buffer/underruns/gaps@longest gap
set -euo pipefail
BUILD_DIR="${1:-build}"
ITEM="${2:-click}"
SECONDS_TO_PLAY="${CLICK_SINK_SECONDS:-600}"
BPM=84
[ "$ITEM" = song ] && BPM=120
LOAD="${CLICK_SINK_LOAD:-$(( $(nproc) / 2 ))}"
player="$BUILD_DIR/bench/vellor_click_player"
[ -x "$player" ] || { echo "no $player (build first)" >&2; exit 1; }
for tool in pulseaudio parec pactl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/vellor-click-sink.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A sound server of our own: nothing else plays into its sink. It runs as a
# desktop's does, its main thread at raised priority (nice -11) and its sink's
# thread at real-time priority (what RealtimeKit grants a desktop session),
# so a busy machine tests our output and not a server no desktop runs.
. "$(dirname "$0")/lib/sound_server.sh"
start_sound_server "$work" --high-priority=yes --realtime=yes

ps -L -o comm=,cls=,rtprio=,ni= -p "${pids[0]}" | sed 's/^/sound server thread: /' >&2
mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" VELLOR_CONTROL_PORT=0 \
  /usr/bin/python3 "$(dirname "$0")/lib/click_sink.py" "$player" "$ITEM" "$SECONDS_TO_PLAY" "$BPM" "$LOAD" "$work" ||
  { tail -n 40 "$work/player.log" >&2; exit 1; }
# What the output did with its device, for the log.
grep -F "[PortAudio]" "$work"/player*.log >&2 || true
