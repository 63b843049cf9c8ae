"""How a stop ends and a start begins as the sound server hears them, for
bench/stop_edge.sh: drives the player (bench/engine/click_player.cpp) with
its "edge" song, one stem at -6 dBFS from its first sample to its last,
records the null sink's monitor (the Recorder and Player of click_sink.py)
and reads the recorded samples around each end and each start.

    stop_edge.py PLAYER WORKDIR

Four plays, each followed by a rest of silence: one from the top stopped by
a remote stop; one paused by a remote pause and, after the rest, resumed and
stopped; one after a seek to SEEK seconds made while stopped, then stopped;
one trimmed to end at TRIM_END seconds. Prints:
  stop_edge_dbfs       the worst of the stop, the pause and the trim end: the
                       level of the last sample before the silence, in dBFS;
                       goal: -40 or below
  start_edge_dbfs      the worst of the resume and the play after the seek:
                       the level of the first sample after the silence, in
                       dBFS; goal: -40 or below
  stop_dbfs, pause_dbfs, trim_dbfs, resume_dbfs, seek_dbfs  each one's
  top_dbfs             the first sample of the play from the top, heard
                       whole (the stem's -6 dBFS)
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
SEEK = 1.0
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
        # The first play is recorded only once the recorder hears the sink.
        deadline = time.monotonic() + 30
        while recorder.frames < RATE // 2:
            if time.monotonic() > deadline:
                raise BenchError("the recorder got nothing from the sink's monitor in 30 s")
            time.sleep(0.05)
        player.command("edge")
        time.sleep(REST)
        player.remote("play")
        time.sleep(PLAY)
        player.remote("stop")
        time.sleep(REST)
        player.remote("play")
        time.sleep(PLAY)
        player.remote("pause")
        time.sleep(REST)
        player.remote("play")  # the resume
        time.sleep(PLAY)
        player.remote("stop")
        time.sleep(REST)
        player.command(f"seek {SEEK}")
        time.sleep(0.5)
        player.remote("play")
        time.sleep(PLAY)
        player.remote("stop")
        time.sleep(REST)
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
    names = ("top", "pause", "resume", "seek", "trim")
    if len(found) != len(names):
        raise BenchError(f"expected {len(names)} stretches of sound in the recording, found {len(found)}: {found}")
    stretch = dict(zip(names, found))
    for name, (first, last) in stretch.items():
        print(f"{name}: sound {first}..{last}, the first samples "
              f"{[samples[2 * f] for f in range(first - 1, min(last, first + 8))]}, the last samples "
              f"{[samples[2 * f] for f in range(max(first, last - 8), last + 2)]}", file=sys.stderr)
    figures = {
        "stop_dbfs": round(dbfs(samples, stretch["top"][1]), 1),
        "pause_dbfs": round(dbfs(samples, stretch["pause"][1]), 1),
        "trim_dbfs": round(dbfs(samples, stretch["trim"][1]), 1),
        "resume_dbfs": round(dbfs(samples, stretch["resume"][0]), 1),
        "seek_dbfs": round(dbfs(samples, stretch["seek"][0]), 1),
        "top_dbfs": round(dbfs(samples, stretch["top"][0]), 1),
    }
    first, last = stretch["trim"]
    figures["stop_edge_dbfs"] = max(figures["stop_dbfs"], figures["pause_dbfs"], figures["trim_dbfs"])
    figures["start_edge_dbfs"] = max(figures["resume_dbfs"], figures["seek_dbfs"])
    figures["trim_end_overrun_ms"] = round(((last + 1 - first) / RATE - TRIM_END) * 1000, 2)
    print_figures({k: figures[k] for k in ("stop_edge_dbfs", "start_edge_dbfs", "trim_end_overrun_ms", "stop_dbfs",
                                           "pause_dbfs", "trim_dbfs", "resume_dbfs", "seek_dbfs", "top_dbfs")})


if __name__ == "__main__":
    try:
        main()
    except BenchError as e:
        print(e, file=sys.stderr)
        sys.exit(1)
