#!/usr/bin/env bash
# The click as it leaves the machine: a click-only item at 84 BPM, accented
# tick at full click volume, played for ten minutes (CLICK_SINK_SECONDS)
# through PortAudio and the sound server into the null sink of a PulseAudio
# server of its own (its own runtime folder and socket), whose monitor is
# recorded at 16 bits, as a sink holds it, while half the cores run busy
# loops (CLICK_SINK_LOAD of them).
#   click_peak_dbfs     the recording's peak in dBFS; goal: -1.0 or below
#   click_rail_samples  samples at the 16-bit rails; goal: 0
#   click_gap_max_ms    the most by which a tick came later than one beat
#                       after the one before (silence the output let in);
#                       goal: one block (5.8 ms) or less
#   click_gaps          ticks that came more than one block late
#   click_ticks         ticks heard, click_beats the beats the time holds
#   click_device_underruns  blocks the output reported as late
#   click_load_average  the machine's load average (1 minute) at the end
#   click_stall_max_ms  the longest a real-time thread beside the player
#                       woke later than asked: the machine's own stalls,
#                       which no output buffer shorter than them bridges
# With "song" after the build folder it plays a two-stem song at 120 BPM
# with the click on instead, whose stems never fall silent, and prints
# song_peak_dbfs, song_rail_samples, song_gap_max_ms (the longest silence
# between the first sound and the last: the output's gaps), song_gaps
# (silences longer than one block), song_device_underruns, song_late_reads, song_load_average and
# song_stall_max_ms.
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
export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
mkdir -p "$work/pulse"
HOME="$work" pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
  --high-priority=yes --realtime=yes \
  --load="module-native-protocol-unix socket=$work/pulse/native" \
  --load="module-null-sink sink_name=vellor_bench rate=44100 channels=2" \
  --log-target=file:"$work/pulse.log" &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "the sound server did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }

ps -L -o comm=,cls=,rtprio=,ni= -p "${pids[0]}" | sed 's/^/sound server thread: /' >&2
# The recorder asks for a short latency. With nothing better to wait for,
# the null sink renders as far ahead as its readers allow (2 s for a
# recorder that asks nothing), and a stream that joins makes it take back
# what it rendered ahead: a card's sink rewinds its buffer and plays the new
# stream at once, but silence already handed to a monitor stays in the
# recording. Kept short, the monitor hears what a card would play.
parec --latency-msec=10 --device=vellor_bench.monitor --format=s16le --rate=44100 --channels=2 --raw >"$work/rec.raw" &
pids+=($!)
for _ in $(seq "$LOAD"); do
  ( while :; do :; done ) &
  pids+=($!)
done
# A thread at the top real-time priority (normal priority where that is not
# allowed) sleeps 1 ms at a time and keeps the most it woke late.
probe='import sys, time
end = time.monotonic() + float(sys.argv[1]); worst = 0.0
while time.monotonic() < end:
    t = time.monotonic(); time.sleep(0.001); worst = max(worst, time.monotonic() - t - 0.001)
print(f"{worst * 1000.0:.1f}")'
prio=()
chrt -f 80 true 2>/dev/null && prio=(chrt -f 80)
"${prio[@]}" /usr/bin/python3 -c "$probe" "$(( ${SECONDS_TO_PLAY%.*} + 1 ))" >"$work/stall.out" &
pids+=($!)
sleep 0.5
"$player" "$ITEM" "$SECONDS_TO_PLAY" "$BPM" >"$work/player.out"
sleep 1
load_average="$(cut -d" " -f1 /proc/loadavg)"
wait "${pids[-1]}" 2>/dev/null || true
stall_max="$(cat "$work/stall.out" 2>/dev/null || true)"

/usr/bin/python3 - "$work/rec.raw" "$BPM" "$work/player.out" "$ITEM" "$load_average" "${stall_max:-nan}" <<'PY'
import array, math, sys

raw, bpm, player_out, item, load_average, stall_max = sys.argv[1:7]
bpm = float(bpm)
rate = 44100
one_block = 256
data = array.array("h")
with open(raw, "rb") as f:
    data.frombytes(f.read())
if sys.byteorder != "little":
    data.byteswap()
if len(data) < rate * 2:
    sys.exit("the recording holds no sound")
peak = max(max(data), -min(data))
rails = data.count(32767) + data.count(-32768)
left = data[0::2]
stats = dict(line.strip().split("=", 1) for line in open(player_out) if "=" in line)
peak_dbfs = 20 * math.log10(peak / 32768.0) if peak else -120.0

if item == "song":
    # The stems sound all through: the longest run of near silence between
    # the first sound and the last is the most the output left out.
    quiet_level, block = 8, 32
    longest = run = gaps = 0
    started = False
    for start in range(0, len(left) - block, block):
        chunk = left[start:start + block]
        if max(chunk) <= quiet_level and -min(chunk) <= quiet_level:
            run += block
            continue
        for s in chunk:
            if -quiet_level <= s <= quiet_level:
                run += 1
            else:
                if started:
                    longest = max(longest, run)
                    gaps += run > one_block
                started, run = True, 0
    if not started:
        sys.exit("the recording holds no sound")
    print(f"song_peak_dbfs={peak_dbfs:.2f}")
    print(f"song_rail_samples={rails}")
    print(f"song_gap_max_ms={longest / rate * 1000.0:.2f}")
    print(f"song_gaps={gaps}")
    print(f"song_device_underruns={stats.get('device_underruns', 'nan')}")
    print(f"song_late_reads={stats.get('late_reads', 'nan')}")
    print(f"song_load_average={load_average}")
    print(f"song_stall_max_ms={stall_max}")
    sys.exit(0)

# Tick onsets: the first sample above -40 dBFS after 45 ms of quiet, found
# block by block and then to the sample.
threshold, block, quiet_needed = 328, 32, 2000
onsets, quiet = [], quiet_needed
for start in range(0, len(left) - block, block):
    chunk = left[start:start + block]
    if max(chunk) > threshold or -min(chunk) > threshold:
        if quiet >= quiet_needed:
            onsets.append(start + next(i for i, s in enumerate(chunk) if abs(s) > threshold))
        quiet = 0
    else:
        quiet += block
if len(onsets) < 2:
    sys.exit("fewer than two ticks in the recording")
beat = rate * 60.0 / bpm
late = max(0.0, max(b - a - beat for a, b in zip(onsets, onsets[1:])))
heard_span = (onsets[-1] - onsets[0]) / rate
print(f"click_peak_dbfs={peak_dbfs:.2f}")
print(f"click_rail_samples={rails}")
print(f"click_gap_max_ms={late / rate * 1000.0:.2f}")
print(f"click_gaps={sum(1 for a, b in zip(onsets, onsets[1:]) if b - a - beat > one_block)}")
print(f"click_ticks={len(onsets)}")
print(f"click_beats={int(round(heard_span * bpm / 60.0)) + 1}")
print(f"click_device_underruns={stats.get('device_underruns', 'nan')}")
print(f"click_load_average={load_average}")
print(f"click_stall_max_ms={stall_max}")
PY
