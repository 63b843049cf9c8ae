"""A controller's burst of click offsets against the real app (see
offset_flood.sh): a library of one song, loaded by the controller, then
20,000 "click offset" commands sent as fast as the socket takes them while a
MainThreadProbe measures how long the main thread stood still, until the
last offset is on disk in the song's beat_sync.json. Prints only figures;
says on standard error why when it cannot run."""
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vellor_bench import App, BenchError, MainThreadProbe, frame, print_figures  # noqa: E402
from hostile_conn import write_song  # noqa: E402

COMMANDS = 20000
SONG = "offsets"


def write_library(env):
    write_song(env, SONG)


def beat_sync(env):
    return os.path.join(env["XDG_DATA_HOME"], "RazAzazoz", "Songs", f"{SONG}.vellor", "beat_sync.json")


def watch_writes(path, stop, seen):
    """Counts the replacements of `path` (a new inode each atomic write)."""
    last = None
    while not stop.is_set():
        try:
            st = os.stat(path)
            stamp = (st.st_ino, st.st_mtime_ns)
            if stamp != last:
                if last is not None or seen["first"]:
                    seen["writes"] += 1
                last = stamp
        except OSError:
            pass
        time.sleep(0.0005)


def main():
    figures = {}
    app = None
    try:
        app = App(sys.argv[1], settings={"companionAutoStart": "true"}, prepare=write_library)
        app.wait_ready()
        driver = app.controller()
        app.send(driver, {"type": "setlist", "songId": SONG})
        time.sleep(2.0)
        # The song at 120 BPM: an offset of v beats is v / 2 seconds.
        app.send(driver, {"type": "click", "action": "offset", "value": 0.0})
        time.sleep(2.0)
        path = beat_sync(app.env)
        stop, seen = threading.Event(), {"writes": 0, "first": not os.path.exists(path)}
        watcher = threading.Thread(target=watch_writes, args=(path, stop, seen), daemon=True)
        watcher.start()
        # Made before the probe starts: building it holds this interpreter,
        # and the probe's requests would wait on us rather than on the app.
        last = 0.0
        burst = bytearray()
        for i in range(COMMANDS):
            last = round(((i % 1000) + 1) / 1000.0, 3)
            burst += frame(json.dumps({"type": "click", "action": "offset", "value": last}))
        time.sleep(0.2)
        probe = MainThreadProbe(app.companion)
        time.sleep(0.5)
        idle = probe.longest
        # The statuses the app broadcasts are read meanwhile, so that it never waits on us.
        draining = threading.Event()

        def drain():
            driver.settimeout(0.05)
            while not draining.is_set():
                try:
                    if not driver.recv(1 << 20):
                        return
                except OSError:
                    pass
        drainer = threading.Thread(target=drain, daemon=True)
        drainer.start()
        driver.sendall(bytes(burst))
        wanted = last / 2.0
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            try:
                with open(path) as f:
                    if abs(json.load(f).get("beatOffset", 1e9) - wanted) < 1e-9:
                        break
            except (OSError, ValueError):
                pass
            time.sleep(0.01)
        else:
            raise BenchError("the last offset never reached beat_sync.json")
        time.sleep(1.5)
        longest = probe.stop()
        stop.set()
        watcher.join()
        print(f"offset flood: longest main-thread wait {longest * 1000:.1f} ms (idle {idle * 1000:.1f} ms), "
              f"{seen['writes']} writes of beat_sync.json", file=sys.stderr)
        figures["offset_flood_freeze_ms"] = round(longest * 1000.0, 1)
        figures["offset_flood_file_writes"] = seen["writes"]
        draining.set()
        drainer.join()
        driver.close()
    except BenchError as e:
        print(f"offset_flood: {e}", file=sys.stderr)
    finally:
        if app:
            app.close()
        print_figures(figures)
    return 0 if "offset_flood_freeze_ms" in figures else 1


if __name__ == "__main__":
    sys.exit(main())
