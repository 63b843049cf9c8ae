"""How a stop ends as the sound server hears it, for bench/stop_edge.sh:
drives the player (bench/engine/click_player.cpp) with its "edge" song, one
stem at -6 dBFS from its first sample to its last, records the null sink's
monitor (the Recorder and Player of click_sink.py) and reads the recorded
samples around each end.

    stop_edge.py PLAYER WORKDIR

Three plays, each followed by a rest of silence: one stopped by a remote
stop, one by a remote pause, one trimmed to end at TRIM_END seconds. Prints:
  stop_edge_dbfs       the worst of the three: the level of the last sample
                       before the silence, in dBFS; goal: -40 or below
  stop_dbfs, pause_dbfs, trim_dbfs  each one's
  trim_end_overrun_ms  sound past the trim end: from the play's first
                       sample to its last, less TRIM_END; goal: 5 or less"""
import array
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from click_sink import RATE, Player, Recorder  # noqa: E402
from vellor_bench import BenchError, print_figures  # noqa: E402

TRIM_END = 2.0
PLAY = 1.5
REST = 1.5
# Silence longer than this parts one play from the next.
GAP = int(0.3 * RATE)


def plays(samples):
    """(first, last) frame of every stretch of sound, either channel."""
    found, first, quiet = [], None, 0
    for f in range(len(samples) // 2):
        if samples[2 * f] or samples[2 * f + 1]:
            if first is None:
                first = f
            last, quiet = f, 0
        elif first is not None:
            quiet += 1
            if quiet > GAP:
                found.append((first, last))
                first = None
    if first is not None:
        found.append((first, last))
    return found


def dbfs(samples, f):
    level = max(abs(samples[2 * f]), abs(samples[2 * f + 1]))
    return 20 * math.log10(level / 32768) if level else -math.inf


def main():
    program, work = sys.argv[1:3]
    player = Player(program, 10, os.path.join(work, "player.log"))
    recorder = Recorder(os.path.join(work, "edge.raw"))
    try:
        player.command("edge")
        time.sleep(REST)
        for action in ("stop", "pause"):
            player.remote("play")
            time.sleep(PLAY)
            player.remote(action)
            time.sleep(REST)
            player.remote("stop")  # from the pause: nothing more sounds
            time.sleep(0.5)
        player.command(f"trim {TRIM_END}")
        time.sleep(0.5)
        player.remote("play")
        time.sleep(TRIM_END + REST)
        player.remote("stop")
        time.sleep(0.5)
    finally:
        recorder.stop()
        player.close()
    samples = array.array("h")
    with open(recorder.path, "rb") as f:
        samples.frombytes(f.read())
    found = plays(samples)
    if len(found) != 3:
        raise BenchError(f"expected 3 plays in the recording, found {len(found)}: {found}")
    figures = {}
    for name, (first, last) in zip(("stop", "pause", "trim"), found):
        figures[f"{name}_dbfs"] = round(dbfs(samples, last), 1)
        print(f"{name}: sound {first}..{last}, the last samples "
              f"{[samples[2 * f] for f in range(max(first, last - 8), last + 2)]}", file=sys.stderr)
    first, last = found[2]
    figures["stop_edge_dbfs"] = max(figures["stop_dbfs"], figures["pause_dbfs"], figures["trim_dbfs"])
    figures["trim_end_overrun_ms"] = round(((last + 1 - first) / RATE - TRIM_END) * 1000, 2)
    print_figures({k: figures[k] for k in ("stop_edge_dbfs", "trim_end_overrun_ms", "stop_dbfs", "pause_dbfs", "trim_dbfs")})


if __name__ == "__main__":
    try:
        main()
    except BenchError as e:
        print(e, file=sys.stderr)
        sys.exit(1)
