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
#   click_ticks         ticks heard, click_beats the beats the time holds
#   click_device_underruns  blocks the output reported as late
set -euo pipefail
BUILD_DIR="${1:-build}"
SECONDS_TO_PLAY="${CLICK_SINK_SECONDS:-600}"
BPM=84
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

# A sound server of our own: nothing else plays into its sink.
export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
mkdir -p "$work/pulse"
HOME="$work" pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
  --load="module-native-protocol-unix socket=$work/pulse/native" \
  --load="module-null-sink sink_name=vellor_bench rate=44100 channels=2" \
  --log-target=file:"$work/pulse.log" &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "the sound server did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }

parec --device=vellor_bench.monitor --format=s16le --rate=44100 --channels=2 --raw >"$work/rec.raw" &
pids+=($!)
for _ in $(seq "$LOAD"); do
  ( while :; do :; done ) &
  pids+=($!)
done
sleep 0.5
"$player" click "$SECONDS_TO_PLAY" "$BPM" >"$work/player.out"
sleep 1

/usr/bin/python3 - "$work/rec.raw" "$BPM" "$work/player.out" <<'PY'
import array, math, sys

raw, bpm, player_out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
rate = 44100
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
stats = dict(line.strip().split("=", 1) for line in open(player_out) if "=" in line)
print(f"click_peak_dbfs={20 * math.log10(peak / 32768.0) if peak else -120.0:.2f}")
print(f"click_rail_samples={rails}")
print(f"click_gap_max_ms={late / rate * 1000.0:.2f}")
print(f"click_ticks={len(onsets)}")
print(f"click_beats={int(round(heard_span * bpm / 60.0)) + 1}")
print(f"click_device_underruns={stats.get('device_underruns', 'nan')}")
PY
