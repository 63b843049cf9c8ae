"""The output as it leaves the machine, for bench/click_sink.sh: drives the
player (bench/engine/click_player.cpp) over its control port as a remote
controller does, records the sound server's sink beside it, and measures
the recording against the times the commands were sent.

    click_sink.py PLAYER ITEM SECONDS BPM LOAD WORKDIR

The sound server (PULSE_SERVER) runs already with a null sink
"vellor_bench". Phases, one after the other, all on one player:
  idle     on a device the player has never played on, nothing plays;
           LOAD busy loops run beside the player, and the player is held
           still (SIGSTOP) for STALL seconds STALLS times, so that its output
           runs dry on silence; then the loops end and a rest follows
  quiet    TRIALS plays of the song from the top, each stopped after a few
           seconds and followed by a rest, with nothing else running here
  warm-up  plays beside LOAD busy loops: an output that runs dry where it
           is heard grows its buffer in the rests
  loaded   TRIALS more plays beside the loops, at the buffer the warm-up
           left, then ITEM ("click": a click-only item at BPM; "song": the
           song with the click) played for SECONDS and stopped
  recovery the loops end; the player is started anew with its device
           remembered at 240 ms, as a run on a busy night leaves it, and
           plays the song RECOVERY_SONGS times for RECOVERY_PLAY seconds,
           each followed by a rest
Times: the recorder stamps every piece of the recording as it arrives;
sample n of the recording was made at t0 + n / rate, with t0 the earliest
that every stamp allows (a piece cannot arrive before its last sample was
made). The sink's clock is not the host's (they part by about 0.1 ms a
second, a minute's worth of milliseconds over the long run), so t0 is taken
afresh at every command from the stamps of the seconds around it. A
command's time is taken just before it is sent."""
import array
import json
import math
import os
import queue
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vellor_bench import BenchError, frame, handshake, print_figures  # noqa: E402

RATE = 44100
ONE_BLOCK = 256
# The stems never fall below this between their first sample and their last
# (16-bit steps, about -72 dBFS); the silence around them is digital zero.
SOUND_LEVEL = 8
TRIALS = int(os.environ.get("CLICK_SINK_TRIALS", "6"))
WARMUP_TRIALS = int(os.environ.get("CLICK_SINK_WARMUP", "8"))
TRIAL_PLAY = 3.0
STALLS = int(os.environ.get("CLICK_SINK_STALLS", "6"))
STALL = 0.2
RECOVERY_SONGS = 3
RECOVERY_PLAY = float(os.environ.get("CLICK_SINK_RECOVERY_PLAY", "60"))
RECOVERY_FROM_MS = 240
# Long enough for a stop's sound to end, the output to fall silent for half
# a second and be reopened larger when it ran dry.
REST = 2.5


class Recorder:
    """parec on the sink's monitor, its pieces stamped as they arrive.

    It asks for a short latency. With nothing better to wait for, the null
    sink renders as far ahead as its readers allow (2 s for a recorder that
    asks nothing), and a stream that joins makes it take back what it
    rendered ahead: a card's sink rewinds its buffer and plays the new stream
    at once, but silence already handed to a monitor stays in the recording.
    Kept short, the monitor hears what a card would play, when a card would."""

    def __init__(self, path):
        self.path = path
        self.frames = 0
        self.stamps = []  # (frames recorded so far, the time they had arrived)
        self.proc = subprocess.Popen(
            ["parec", "--latency-msec=10", "--device=vellor_bench.monitor", "--format=s16le", f"--rate={RATE}",
             "--channels=2", "--raw"], stdout=subprocess.PIPE)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        fd = self.proc.stdout.fileno()
        with open(self.path, "wb") as out:
            pending = b""
            while True:
                data = os.read(fd, 1 << 16)
                now = time.monotonic()
                if not data:
                    break
                out.write(data)
                pending += data
                whole = len(pending) // 4
                pending = pending[whole * 4:]
                self.frames += whole
                self.stamps.append((self.frames, now))

    def t0(self, t):
        """The time sample 0 was made, as the pieces that arrived in the
        seconds around t tell it; infinite when none did."""
        return min((now - frames / RATE for frames, now in self.stamps if t - 1.0 <= now <= t + 3.0), default=math.inf)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()


class Player:
    """The player, its standard input for commands; its output is read as it
    comes (a log line never waits) and kept in its log."""

    def __init__(self, program, seconds, log_path):
        self.log = open(log_path, "w")
        self.lines = queue.Queue()
        self.proc = subprocess.Popen([program, str(seconds)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        self.port = None
        line = self._next(60)
        while line is not None:
            if line.startswith("ready port="):
                self.port = int(line.split("=", 1)[1])
                break
            line = self._next(60)
        if self.port is None:
            raise BenchError(f"the player ended with status {self.proc.wait()} before it was ready (see {log_path})")
        self.socket, status = handshake(self.port)
        if not status.startswith(b"HTTP/1.1 101"):
            raise BenchError(f"the control server refused the controller: {status.decode(errors='replace')}")
        self.socket.settimeout(None)
        # The statuses it sends are read and dropped, so none ever waits.
        threading.Thread(target=self._drain, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            self.log.write(line + "\n")
            self.log.flush()
            self.lines.put(line)
        self.lines.put(None)

    def _next(self, seconds):
        try:
            return self.lines.get(timeout=seconds)
        except queue.Empty:
            raise BenchError(f"the player said nothing for {seconds} s")

    def _drain(self):
        try:
            while self.socket.recv(65536):
                pass
        except OSError:
            pass

    def remote(self, action):
        """Sends a transport command; returns the time just before it left."""
        data = frame(json.dumps({"type": "transport", "action": action}))
        sent = time.monotonic()
        self.socket.sendall(data)
        return sent

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def report(self):
        while not self.lines.empty():
            if self.lines.get() is None:
                break
        self.command("report")
        figures = {}
        line = self._next(30)
        while line is not None:
            if line == "end":
                return figures
            if "=" in line and not line.startswith("["):
                name, value = line.split("=", 1)
                figures[name] = value
            line = self._next(30)
        raise BenchError(f"the player ended with status {self.proc.wait()}")

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.socket.close()


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def trials(player, phase, count, plays, seconds=TRIAL_PLAY):
    for _ in range(count):
        before = int(player.report()["device_underruns"])
        start = player.remote("play")
        time.sleep(seconds)
        stop = player.remote("stop")
        time.sleep(REST)
        plays.append({"phase": phase, "play": start, "stop": stop, "before": before, "report": player.report()})


def busy(count):
    return [subprocess.Popen(["bash", "-c", "while :; do :; done"]) for _ in range(count)]


def idle_stalls(player, figures):
    """Makes the output run dry while nothing plays; the buffer asked after."""
    before = int(player.report()["device_underruns"])
    for _ in range(STALLS):
        os.kill(player.proc.pid, signal.SIGSTOP)
        time.sleep(STALL)
        os.kill(player.proc.pid, signal.SIGCONT)
        time.sleep(1.0)
    time.sleep(REST)
    report = player.report()
    figures["idle_stall_underruns"] = int(report["device_underruns"]) - before
    figures["buffer_after_idle_stalls_ms"] = report["buffer_asked_ms"]


def drive(program, item, seconds, bpm, load, work):
    plays, figures = [], {}
    recorder = Recorder(os.path.join(work, "rec.raw"))
    loops = []
    try:
        time.sleep(0.5)
        player = Player(program, seconds, os.path.join(work, "player.log"))
        try:
            time.sleep(1.0)
            loops = busy(load)
            idle_stalls(player, figures)
            for p in loops:
                p.kill()
                p.wait()
            time.sleep(REST)
            trials(player, "quiet", TRIALS, plays)
            figures["quiet_load_average"] = load_average()
            loops = busy(load)
            trials(player, "warmup", WARMUP_TRIALS, plays)
            trials(player, "loaded", TRIALS, plays)
            if item == "click":
                player.command(f"click {bpm}")
                time.sleep(0.5)
            # A thread at the top real-time priority (normal priority where that
            # is not allowed) sleeps 1 ms at a time and keeps the most it woke
            # late: the machine's own stalls, which no buffer shorter than them
            # bridges.
            probe = ["/usr/bin/python3", "-c", PROBE, str(seconds)]
            if subprocess.run(["chrt", "-f", "80", "true"], capture_output=True).returncode == 0:
                probe = ["chrt", "-f", "80"] + probe
            stalls = subprocess.Popen(probe, stdout=subprocess.PIPE, text=True)
            before = int(player.report()["device_underruns"])
            start = player.remote("play")
            time.sleep(seconds)
            stop = player.remote("stop")
            time.sleep(REST)
            figures["loaded_load_average"] = load_average()
            plays.append({"phase": "long", "play": start, "stop": stop, "before": before, "report": player.report()})
            figures["stall_max_ms"] = (stalls.communicate()[0].strip() or "nan")
            player.command(f"remember {RECOVERY_FROM_MS}")
        finally:
            player.close()
        for p in loops:
            p.kill()
            p.wait()
        loops = []
        figures["recovery_load_average"] = load_average()
        player = Player(program, RECOVERY_PLAY, os.path.join(work, "player-recovery.log"))
        try:
            first = player.report()["buffer_asked_ms"]
            time.sleep(1.0)
            trials(player, "recovery", RECOVERY_SONGS, plays, RECOVERY_PLAY)
            steps = [first] + [p["report"]["buffer_asked_ms"] for p in plays if p["phase"] == "recovery"]
            figures["buffer_recovery_steps_ms"] = ">".join(steps)
            figures["buffer_after_recovery_ms"] = steps[-1]
        finally:
            player.close()
    finally:
        for p in loops:
            p.kill()
            p.wait()
        time.sleep(0.3)
        recorder.stop()
    return plays, figures, recorder


PROBE = """import sys, time
end = time.monotonic() + float(sys.argv[1]); worst = 0.0
while time.monotonic() < end:
    t = time.monotonic(); time.sleep(0.001); worst = max(worst, time.monotonic() - t - 0.001)
print(f"{worst * 1000.0:.1f}")"""


def loud(x):
    return x > SOUND_LEVEL or x < -SOUND_LEVEL


def first_sound(left, lo, hi):
    for i in range(max(lo, 0), min(hi, len(left))):
        if loud(left[i]):
            return i
    return None


def last_sound(left, lo, hi):
    for i in range(min(hi, len(left)) - 1, max(lo, 0) - 1, -1):
        if loud(left[i]):
            return i
    return None


def silences(left, lo, hi):
    """The longest run of quiet samples between the first sound and the last
    in [lo, hi), and the runs longer than one block."""
    longest = gaps = run = 0
    started = False
    for i in range(lo, hi):
        if loud(left[i]):
            if started:
                longest = max(longest, run)
                gaps += run > ONE_BLOCK
            started, run = True, 0
        else:
            run += 1
    return longest, gaps


def ticks(left, lo, hi, bpm):
    """Tick onsets in [lo, hi): the first sample above -40 dBFS after 45 ms
    of quiet; the most a tick came later than one beat after the one before,
    the ticks that came more than one block late, and the ticks heard."""
    threshold, block, quiet_needed = 328, 32, 2000
    onsets, quiet = [], quiet_needed
    for start in range(lo, hi - block, block):
        chunk = left[start:start + block]
        if max(chunk) > threshold or -min(chunk) > threshold:
            if quiet >= quiet_needed:
                onsets.append(start + next(i for i, s in enumerate(chunk) if abs(s) > threshold))
            quiet = 0
        else:
            quiet += block
    if len(onsets) < 2:
        raise BenchError("fewer than two ticks in the recording")
    beat = RATE * 60.0 / bpm
    late = [b - a - beat for a, b in zip(onsets, onsets[1:])]
    heard_span = (onsets[-1] - onsets[0]) / RATE
    return max(0.0, max(late)), sum(1 for x in late if x > ONE_BLOCK), len(onsets), int(round(heard_span * bpm / 60.0)) + 1


def ms(x):
    return f"{x:.1f}"


def analyse(plays, figures, recorder, item, bpm):
    data = array.array("h")
    with open(recorder.path, "rb") as f:
        data.frombytes(f.read())
    if sys.byteorder != "little":
        data.byteswap()
    left = data[0::2]
    if len(left) < RATE or not recorder.stamps:
        raise BenchError("the recording holds no sound")

    def t0(t):
        start = recorder.t0(t)
        if not math.isfinite(start):
            raise BenchError(f"the recording has a hole around {t:.1f} s")
        return start

    index = lambda t: int(round((t - t0(t)) * RATE))  # noqa: E731
    seconds = lambda i, t: ((t0(t) + i / RATE) - t) * 1000.0  # noqa: E731
    out = {}
    for n, p in enumerate(plays):
        lo = index(p["play"])
        end = index(plays[n + 1]["play"]) if n + 1 < len(plays) else len(left)
        onset = first_sound(left, lo, end)
        if onset is None:
            raise BenchError(f"no sound after the {p['phase']} play {n + 1}")
        last = last_sound(left, onset, end)
        p["press_to_sound"] = seconds(onset, p["play"])
        p["stop_to_silence"] = seconds(last, p["stop"])
        p["gap_max"], p["gaps"] = silences(left, onset, last + 1) if p["phase"] != "long" or item == "song" else (0, 0)
        p["underruns"] = int(p["report"]["device_underruns"]) - p["before"]
        p["span"] = (onset, last + 1)
    figures["trial_log"] = ";".join(
        f"{p['phase']}:{p['press_to_sound']:.0f}/{p['stop_to_silence']:.0f}/{p['report']['buffer_asked_ms']}"
        f"/{p['underruns']}/{p['gaps']}@{p['gap_max'] / RATE * 1000.0:.0f}" for p in plays if p["phase"] != "long")
    for phase in ("quiet", "warmup", "loaded", "recovery"):
        ps = [p for p in plays if p["phase"] == phase]
        if not ps:
            continue
        if phase != "warmup":
            press = [p["press_to_sound"] for p in ps]
            stop = [p["stop_to_silence"] for p in ps]
            out[f"{phase}_press_to_sound_ms"] = ms(statistics.median(press))
            out[f"{phase}_press_to_sound_max_ms"] = ms(max(press))
            out[f"{phase}_stop_to_silence_ms"] = ms(statistics.median(stop))
            out[f"{phase}_stop_to_silence_max_ms"] = ms(max(stop))
        out[f"{phase}_buffer_ms"] = ps[-1]["report"]["buffer_asked_ms"]
        out[f"{phase}_buffer_given_ms"] = ps[-1]["report"]["buffer_given_ms"]
        out[f"{phase}_underruns"] = sum(p["underruns"] for p in ps)
        out[f"{phase}_gaps"] = sum(p["gaps"] for p in ps)
        out[f"{phase}_gap_max_ms"] = ms(max(p["gap_max"] for p in ps) / RATE * 1000.0)
        if phase in figures_load:
            out[f"{phase}_load_average"] = figures[figures_load[phase]]
    long = next(p for p in plays if p["phase"] == "long")
    lo, hi = long["span"]
    peak = max(max(left), -min(left))
    prefix = item
    out[f"{prefix}_seconds"] = ms((hi - lo) / RATE)
    out[f"{prefix}_peak_dbfs"] = f"{20 * math.log10(peak / 32768.0) if peak else -120.0:.2f}"
    out[f"{prefix}_rail_samples"] = data.count(32767) + data.count(-32768)
    if item == "song":
        out[f"{prefix}_gap_max_ms"] = ms(long["gap_max"] / RATE * 1000.0)
        out[f"{prefix}_gaps"] = long["gaps"]
    else:
        late, gaps, heard, beats = ticks(left, lo, hi, bpm)
        out[f"{prefix}_gap_max_ms"] = ms(late / RATE * 1000.0)
        out[f"{prefix}_gaps"] = gaps
        out[f"{prefix}_ticks"] = heard
        out[f"{prefix}_beats"] = beats
    out[f"{prefix}_device_underruns"] = long["underruns"]
    out[f"{prefix}_late_reads"] = long["report"]["late_reads"]
    out[f"{prefix}_stall_max_ms"] = figures["stall_max_ms"]
    out["loaded_buffer_settled_ms"] = long["report"]["buffer_asked_ms"]
    out["trial_log"] = figures["trial_log"]
    for name in ("idle_stall_underruns", "buffer_after_idle_stalls_ms", "buffer_recovery_steps_ms",
                 "buffer_after_recovery_ms"):
        out[name] = figures[name]
    return out


figures_load = {"quiet": "quiet_load_average", "loaded": "loaded_load_average", "recovery": "recovery_load_average"}


def main():
    program, item, seconds, bpm, load, work = sys.argv[1:7]
    if item not in ("click", "song"):
        raise BenchError(f"no such item: {item} (click or song)")
    plays, figures, recorder = drive(program, item, float(seconds), float(bpm), int(load), work)
    print_figures(analyse(plays, figures, recorder, item, float(bpm)))


if __name__ == "__main__":
    try:
        main()
    except BenchError as e:
        sys.exit(str(e))
