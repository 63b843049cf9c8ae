"""Peers that send as fast as they can, against the real app (see
peer_floods.sh): a library of one song, loaded; then eight controllers that
send 1 GB of small valid commands between them, one phone that sends 64 MB
of pings, and one controller that sends 64 MB of one-byte frames that are no
command, one flood after the other, while a MainThreadProbe measures how long
the main thread stood still; then one controller's burst of 20,000 click
offsets while another controller sets the master volume and waits for the
status that shows it. Prints only figures; says on standard error why when
it cannot run."""
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vellor_bench import App, BenchError, MainThreadProbe, frame, handshake, print_figures, recv_exact  # noqa: E402
from hostile_conn import write_song  # noqa: E402

SONG = "floods"
CONTROLLERS = 8
CONTROL_FLOOD = 1 << 30    # bytes, all controllers together
PHONE_FLOOD = 64 << 20     # bytes of pings from one phone
JUNK_FLOOD = 64 << 20      # bytes of one-byte frames from one controller
OFFSETS = 20000
CHUNK = 1 << 20


def write_library(env):
    write_song(env, SONG)


def commands(i):
    """The commands controller i sends over and over: slider steps and a
    press a real controller sends, each small."""
    return [
        {"type": "mixer", "action": "master", "value": 0.5 + i / 100.0},
        {"type": "mixer", "instrument": "bass", "value": 0.7},
        {"type": "sync", "action": "tap"},
        {"type": "humanizer", "action": "feel", "instrument": "bass", "value": 0.5},
    ]


def block(frames, size):
    """`frames` repeated to about `size` bytes (whole frames)."""
    unit = b"".join(frames)
    return unit * max(1, size // len(unit))


class StatusReader:
    """Reads a controller's messages on a thread of its own (so that the app
    never waits on it) and keeps when each master volume was first seen."""

    def __init__(self, s):
        self.s = s
        self.seen = {}
        self.ended = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        try:
            self.s.settimeout(None)
            while True:
                head = recv_exact(self.s, 2)
                if head is None:
                    break
                n = head[1] & 0x7F
                if n == 126:
                    n = int.from_bytes(recv_exact(self.s, 2), "big")
                elif n == 127:
                    n = int.from_bytes(recv_exact(self.s, 8), "big")
                payload = recv_exact(self.s, n) if n else b""
                if payload is None:
                    break
                if head[0] & 0x0F == 0x1:
                    try:
                        volume = json.loads(payload).get("masterVolume")
                    except ValueError:
                        continue
                    if volume is not None:
                        self.seen.setdefault(round(volume, 4), time.monotonic())
        except OSError:
            pass
        finally:
            self.ended.set()


def connect(app, source=None):
    s, status = handshake(app.control, source=source)
    if not status.startswith(b"HTTP/1.1 101"):
        raise BenchError(f"the control server refused a controller: {status.decode(errors='replace')}")
    return s


def send_all(s, data, total):
    sent = 0
    while sent < total:
        s.sendall(data)
        sent += len(data)


def wait_for_all(app, fragments, seconds):
    """Waits until the app has logged a line with each of `fragments`, in any order."""
    missing = set(fragments)
    deadline = time.monotonic() + seconds
    while missing:
        _when, line = app.wait_for_line("", seconds=max(1.0, deadline - time.monotonic()))
        missing = {f for f in missing if f not in line}
        if time.monotonic() > deadline:
            raise BenchError(f"the app logged no line with {sorted(missing)} within {seconds} s")


def flood_lines(app, start):
    return sum(1 for when, _line in app.log if when >= start)


def control_flood(app, figures):
    """Eight controllers (from addresses of their own) send 1 GB of commands
    between them; then each a last command of its own, whose line tells the
    flood is handled."""
    peers = [connect(app, source=f"127.0.2.{10 + i}") for i in range(CONTROLLERS)]
    readers = [StatusReader(p) for p in peers]
    time.sleep(1.0)
    idle = app.rss_mb()
    share = CONTROL_FLOOD // CONTROLLERS
    # Made before the probe starts, so that it waits on the app and not on us.
    data = [block([frame(json.dumps(c)) for c in commands(i)], CHUNK) for i in range(CONTROLLERS)]
    probe = MainThreadProbe(app.companion)
    threads = [threading.Thread(target=send_all, args=(p, d, share)) for p, d in zip(peers, data)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, p in enumerate(peers):
        app.send(p, {"type": "transport", "action": f"flood-done-{i}"})
    wait_for_all(app, [f"action=flood-done-{i} " for i in range(CONTROLLERS)], 600)
    handled = time.monotonic() - started
    longest = probe.stop()
    time.sleep(2.0)
    grown = app.rss_mb() - idle
    print(f"control flood: {CONTROL_FLOOD >> 20} MB from {CONTROLLERS} controllers handled in {handled:.1f} s, "
          f"longest main-thread wait {longest * 1000:.1f} ms, {grown:.1f} MB over idle ({idle:.1f} MB)",
          file=sys.stderr)
    figures["control_flood_rss_mb"] = round(grown, 1)
    figures["control_flood_freeze_ms"] = round(longest * 1000.0, 1)
    for p in peers:
        p.close()
    for r in readers:
        r.ended.wait(5)


def phone_flood(app, figures):
    s, status = handshake(app.companion + 1)
    if not status.startswith(b"HTTP/1.1 101"):
        raise BenchError(f"the companion server refused a phone: {status.decode(errors='replace')}")
    time.sleep(0.5)
    probe = MainThreadProbe(app.companion)
    started = time.monotonic()
    send_all(s, block([frame(json.dumps({"type": "ping"}))], CHUNK), PHONE_FLOOD)
    s.sendall(frame(json.dumps({"type": "phone-flood-done"})))
    app.wait_for_line("phone-flood-done", seconds=600)
    longest = probe.stop()
    print(f"phone flood: {PHONE_FLOOD >> 20} MB of pings handled in {time.monotonic() - started:.1f} s, "
          f"longest main-thread wait {longest * 1000:.1f} ms", file=sys.stderr)
    figures["phone_flood_freeze_ms"] = round(longest * 1000.0, 1)
    s.close()


def junk_flood(app):
    s = connect(app)
    started = time.monotonic()
    send_all(s, block([frame("x")], CHUNK), JUNK_FLOOD)
    app.send(s, {"type": "transport", "action": "junk-flood-done"})
    app.wait_for_line("action=junk-flood-done ", seconds=600)
    print(f"junk flood: {JUNK_FLOOD >> 20} MB of one-byte frames handled in {time.monotonic() - started:.1f} s",
          file=sys.stderr)
    s.close()


def fair_wait(app, figures):
    """While one controller sends 20,000 click offsets in one burst, another
    sets the master volume five times and waits each time for the status
    that shows it."""
    driver, other = connect(app), connect(app)
    drain, watch = StatusReader(driver), StatusReader(other)
    time.sleep(0.5)
    burst = b"".join(frame(json.dumps({"type": "click", "action": "offset", "value": ((i % 1000) + 1) / 1000.0}))
                     for i in range(OFFSETS))
    sender = threading.Thread(target=driver.sendall, args=(burst,))
    sender.start()
    waits = []
    for k in range(5):
        volume = round(0.21 + k / 50.0, 4)
        asked = time.monotonic()
        app.send(other, {"type": "mixer", "action": "master", "value": volume})
        deadline = asked + 30
        while volume not in watch.seen and time.monotonic() < deadline:
            time.sleep(0.0005)
        if volume not in watch.seen:
            raise BenchError("the other controller's command was never answered")
        waits.append(watch.seen[volume] - asked)
    sender.join()
    print(f"fair wait: {', '.join(f'{w * 1000:.1f}' for w in waits)} ms for the other controller's answers "
          f"during a burst of {OFFSETS} offsets", file=sys.stderr)
    figures["control_fair_wait_ms"] = round(max(waits) * 1000.0, 1)
    driver.close()
    other.close()
    drain.ended.wait(5)


def main():
    figures = {}
    app = None
    try:
        app = App(sys.argv[1], settings={"companionAutoStart": "true"}, prepare=write_library)
        app.wait_ready()
        driver = connect(app)
        app.send(driver, {"type": "setlist", "songId": SONG})
        app.wait_for_line(f"🎵 Loaded: {SONG}", seconds=30)
        driver.close()
        time.sleep(1.0)
        start = time.monotonic()
        control_flood(app, figures)
        phone_flood(app, figures)
        junk_flood(app)
        lines = flood_lines(app, start)
        print(f"log lines during the three floods: {lines}", file=sys.stderr)
        figures["flood_log_lines"] = lines
        fair_wait(app, figures)
    except (BenchError, OSError) as e:
        print(f"peer_floods: {e}", file=sys.stderr)
    finally:
        if app:
            if os.environ.get("BENCH_KEEP_LOG"):
                app.save_log(os.environ["BENCH_KEEP_LOG"])
            app.close()
        print_figures(figures)
    return 0 if len(figures) == 5 else 1


if __name__ == "__main__":
    sys.exit(main())
