"""Floods a headless vellor with connections and silent controllers and reports
how much its resident size grew, then holds idle sockets on every port and
counts the real clients refused; then loads song packages whose own files
hold values out of every range, and a song with 10,000 sections, in a second
app (see hostile_conn.sh). Each phase is a function; main() collects the
figures."""
import json
import os
import socket
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import (MAX_CONTROLLERS, App, BenchError, IdleSockets, MainThreadProbe, XServer,  # noqa: E402
                          controller_status, handshake, phone, print_figures, read_message)

# Idle sockets held on each port while the real clients try.
IDLE_SOCKETS = 64
# Attempts of each kind of real client (controller, phone).
LOCKOUT_ATTEMPTS = 32


def flood(app):
    """1,100 handshakes on the control port and on the companion WebSocket
    port, held 200 at a time."""
    for port in (app.control, app.companion + 1):
        held = []
        for _ in range(1100):
            try:
                s, _status = handshake(port, timeout=2.0)
                held.append(s)
            except OSError:
                pass
            if len(held) >= 200:
                for h in held:
                    h.close()
                held = []
        for h in held:
            h.close()
    time.sleep(1.0)


def silent_controllers_and_driver(app):
    """As many controllers as the server serves, less the driver and the
    probe, that never read, while the driver sends 10,000 commands. Returns
    the sockets, still open."""
    silent = []
    for i in range(MAX_CONTROLLERS - 2):
        # Each from an address of its own: one address holds only a few.
        s = app.controller(source=f"127.0.1.{10 + i}")
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        silent.append(s)
    driver = app.controller()
    command = {"type": "mixer", "action": "master", "value": 0.5}
    for i in range(10000):
        app.send(driver, command)
        if i % 100 == 0:
            driver.settimeout(0.001)
            try:
                while driver.recv(1 << 20):
                    pass
            except OSError:
                pass
    return silent + [driver]


def answers(app):
    """Whether a new controller is still served and greeted."""
    probe, status = handshake(app.control)
    try:
        return status.startswith(b"HTTP/1.1 101") and read_message(probe) is not None
    finally:
        probe.close()


def idle_socket_lockout(app):
    """The share of real clients refused, in percent, while IDLE_SOCKETS idle
    sockets are held on the control port and on both companion ports
    (renewed as a hostile peer renews them): controllers that complete the
    handshake and get a status, phones that fetch the page and open the
    WebSocket. Attempts are spread over more than one renewal."""
    holders = [IdleSockets(port, IDLE_SOCKETS) for port in (app.control, app.companion, app.companion + 1)]
    # One more host holds complete but idle connections, as many as it is
    # given, on both WebSocket ports: it must not keep the others out.
    complete = []
    for port in (app.control, app.companion + 1):
        for _ in range(IDLE_SOCKETS):
            try:
                c, _status = handshake(port, timeout=2.0, source="127.0.0.9")
                complete.append(c)
            except OSError:
                pass
    refused = attempts = 0
    try:
        time.sleep(1.0)
        for _ in range(LOCKOUT_ATTEMPTS):
            attempts += 2
            try:
                s, status = handshake(app.control)
                try:
                    if not (status.startswith(b"HTTP/1.1 101") and read_message(s) is not None):
                        raise OSError(f"controller: {status.decode(errors='replace') or 'no answer'}")
                finally:
                    s.close()
            except OSError as e:
                refused += 1
                print(f"idle sockets: a controller was refused: {e}", file=sys.stderr)
            try:
                status = phone(app.companion)
                if not status.startswith(b"HTTP/1.1 101"):
                    raise OSError(f"phone WebSocket: {status.decode(errors='replace') or 'no answer'}")
            except OSError as e:
                refused += 1
                print(f"idle sockets: a phone was refused: {e}", file=sys.stderr)
            time.sleep(0.4)
        print(f"idle sockets: {sum(h.opened for h in holders)} opened on 3 ports, "
              f"{refused} of {attempts} real clients refused (goal: none)", file=sys.stderr)
    finally:
        for h in holders:
            h.stop()
        for c in complete:
            c.close()
    return 100.0 * refused / attempts


# ---- values from files and peers ---------------------------------------------

# The ranges the engine holds values to, as its status shows them.
RANGES = {"masterVolume": (0, 1), "clickVolume": (0, 1), "countInBars": (0, 16), "bpm": (20, 400),
          "clickBpm": (20, 400), "beatOffset": (-60, 60), "trimStart": (0, 86400), "trimEnd": (0, 86400)}
SECTIONS = 10000


def write_wav(path, seconds=2.0, rate=44100):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<hh", 0, 0) * int(seconds * rate))


def song_record(song_id, **extra):
    song = {"id": song_id, "title": song_id, "artist": "Bench", "bpm": 120,
            "timeSignature": {"beats": 4, "noteValue": 4}, "duration": 2.0, "structure": [],
            "instruments": {"bass": {"name": "bass", "stemFile": "stems/bass.wav", "outputChannel": 2,
                                     "playbackMode": "stem",
                                     "humanization": {"timingVariance": 0.012, "velocityVariance": 0.1,
                                                      "articulationVariance": 0.05, "pushPull": 0, "feel": 0.7}}}}
    song.update(extra)
    return song


def write_song(env, song_id):
    """One song package, song_id.vellor, of a silent bass stem, in the app's library."""
    folder = os.path.join(env["XDG_DATA_HOME"], "RazAzazoz", "Songs", f"{song_id}.vellor")
    os.makedirs(os.path.join(folder, "stems"))
    write_wav(os.path.join(folder, "stems", "bass.wav"))
    with open(os.path.join(folder, "song.json"), "w") as f:
        json.dump(song_record(song_id), f)


# Song packages whose own files hold values far out of range: name -> files.
HOSTILE_PACKAGES = {
    "h_song": {"song.json": song_record("h_song", bpm=1e9, duration=-5,
                                        timeSignature={"beats": 0, "noteValue": 3})},
    "h_slow": {"song.json": song_record("h_slow", bpm=1e-300)},
    "h_mix": {"mix.json": {"stemVolumes": {"bass": 1000}, "stemMutes": {}, "stemSolos": {}, "masterVolume": 100,
                           "clickEnabled": True, "clickVolume": 1000, "countInBars": 9223372036854775807,
                           "countInAudioEnabled": True}},
    "h_sync": {"beat_sync.json": {"beatOffset": -1e300, "clickBpm": 1e9}},
    "h_trim": {"trim.json": {"startTime": -1e300, "endTime": 1e300}},
    "plain": {},
    "sections": {"song.json": song_record(
        "sections", structure=[{"name": f"S{i}", "startBar": i + 1, "endBar": i + 1, "repeatCount": 1}
                               for i in range(SECTIONS)])},
}
# Commands a careless controller sends.
HOSTILE_COMMANDS = [{"type": "mixer", "action": "master", "value": 100},
                    {"type": "mixer", "instrument": "bass", "value": 1000},
                    {"type": "click", "action": "volume", "value": 1000},
                    {"type": "click", "action": "countIn", "value": 9.3e18},
                    {"type": "click", "action": "offset", "value": -1e300}]


def write_hostile_library(env):
    songs = os.path.join(env["XDG_DATA_HOME"], "RazAzazoz", "Songs")
    for song_id, files in HOSTILE_PACKAGES.items():
        folder = os.path.join(songs, f"{song_id}.vellor")
        os.makedirs(os.path.join(folder, "stems"))
        write_wav(os.path.join(folder, "stems", "bass.wav"))
        files = dict(files)
        files.setdefault("song.json", song_record(song_id))
        for name, content in files.items():
            with open(os.path.join(folder, name), "w") as f:
                json.dump(content, f)


def status_now(app):
    """The engine's status as a newly connected controller is greeted with."""
    s, status = handshake(app.control)
    try:
        if not status.startswith(b"HTTP/1.1 101"):
            raise BenchError(f"the control server refused a controller: {status.decode(errors='replace')}")
        message = read_message(s)
        if message is None:
            raise BenchError("no status from the control server")
        return json.loads(message)
    finally:
        s.close()


def out_of_range(status):
    """Names of the values of a status outside their ranges."""
    bad = [k for k, (lo, hi) in RANGES.items() if k in status and not lo <= status[k] <= hi]
    bad += [f"{i['name']}.volume" for i in status.get("instruments", []) if not 0 <= i["volume"] <= 1]
    return bad


def load(app, driver, song_id, wait=1.5):
    app.send(driver, {"type": "setlist", "songId": song_id})
    time.sleep(wait)


def hostile_values(app):
    """Every package of HOSTILE_PACKAGES loaded, then HOSTILE_COMMANDS sent:
    the number of values the engine then holds outside their ranges."""
    driver = app.controller()
    bad = 0
    try:
        for song_id in HOSTILE_PACKAGES:
            if song_id == "sections":
                continue
            load(app, driver, song_id)
            found = out_of_range(status_now(app))
            if found:
                print(f"hostile values: {song_id}: out of range: {', '.join(found)}", file=sys.stderr)
            bad += len(found)
        for command in HOSTILE_COMMANDS:
            app.send(driver, command)
        time.sleep(1.0)
        found = out_of_range(status_now(app))
        if found:
            print(f"hostile values: commands: out of range: {', '.join(found)}", file=sys.stderr)
        bad += len(found)
    finally:
        driver.close()
    return bad


def section_flood_freeze(app):
    """The longest the main thread stood still while a song with SECTIONS
    sections was loaded and shown on the song page, and then replaced by
    another song, in ms; and the resident growth over both, in MB."""
    driver = app.controller()
    try:
        load(app, driver, "plain")
        before = app.rss_mb()
        probe = MainThreadProbe(app.companion)
        time.sleep(0.5)
        baseline = probe.longest
        load(app, driver, "sections", wait=3.0)
        load(app, driver, "plain", wait=3.0)
        longest = probe.stop()
        print(f"section flood: longest main-thread wait {longest * 1000:.1f} ms "
              f"(idle {baseline * 1000:.1f} ms)", file=sys.stderr)
        return longest * 1000.0, app.rss_mb() - before
    finally:
        driver.close()


# ---- an analyser's flood in the song editor ----------------------------------

FLOOD_SECTIONS = 60000
# What stands where VELLOR_ANALYZER points: a good tempo and key, and
# FLOOD_SECTIONS sections.
FLOOD_ANALYSER = f"""#!/usr/bin/python3
import json, sys
if sys.argv[1] == "bpm-key":
    print(json.dumps({{"bpm": 128.0, "key": "D minor", "duration": 2.0}}))
else:
    print(json.dumps({{"bpm": 128.0, "beatsPerBar": 4, "totalBars": {FLOOD_SECTIONS},
                      "sections": [{{"name": "S%d" % i, "startTime": 2.0 * i, "endTime": 2.0 * i + 2,
                                    "startBar": i + 1, "endBar": i + 1, "confidence": 0.5}}
                                   for i in range({FLOOD_SECTIONS})]}}))
"""
# The window, and where to click in it: the song header's pencil, then the
# editor's "Analyze Sections". Kept in step with the song page's and the
# editor's layout; the grabs beside the figures show where a run landed.
FLOOD_WIDTH, FLOOD_HEIGHT = 1280, 800
EDIT_SONG = (522, 78)
ANALYZE_SECTIONS = (430, 674)


def write_flood_library(env):
    """One song with a vocals stem, and the flooding analyser."""
    folder = os.path.join(env["XDG_DATA_HOME"], "RazAzazoz", "Songs", "flood.vellor")
    os.makedirs(os.path.join(folder, "stems"))
    write_wav(os.path.join(folder, "stems", "vocals.wav"))
    song = song_record("flood")
    song["instruments"] = {"vocals": dict(song["instruments"]["bass"], name="vocals", stemFile="stems/vocals.wav")}
    with open(os.path.join(folder, "song.json"), "w") as f:
        json.dump(song, f)
    analyser = os.path.join(env["HOME"], "flood-analyser")
    with open(analyser, "w") as f:
        f.write(FLOOD_ANALYSER)
    os.chmod(analyser, 0o755)
    env["VELLOR_ANALYZER"] = analyser


def analysis_flood(program, results):
    """The app under an X server of its own, its song editor open: the
    longest a controller waited for its status while "Analyze Sections" took
    FLOOD_SECTIONS sections from the analyser, in ms, and the resident
    growth over it, in MB."""
    x = app = None
    try:
        x = XServer(FLOOD_WIDTH, FLOOD_HEIGHT)
        app = App(program, env={"DISPLAY": x.display, "QT_QPA_PLATFORM": "xcb"},
                  settings={"setupComplete": "true"}, prepare=write_flood_library,
                  stderr_path=os.path.join(results, "analysis_flood.stderr"))
        app.wait_for_line("First frame shown", 60)
        x.place(app, FLOOD_WIDTH, FLOOD_HEIGHT)
        x.xdotool("mousemove", *EDIT_SONG, "click", 1)
        time.sleep(2)
        x.grab(os.path.join(results, "analysis_flood_editor"))
        before = app.rss_mb()
        probe = MainThreadProbe(app.control, ask=controller_status)
        time.sleep(0.5)
        baseline = probe.longest
        x.xdotool("mousemove", *ANALYZE_SECTIONS, "click", 1)
        app.wait_for_line(f"holds {FLOOD_SECTIONS} sections", 120)
        time.sleep(5)  # the rows arrive on screen
        longest = probe.stop()
        growth = app.rss_mb() - before
        x.grab(os.path.join(results, "analysis_flood_done"))
        print(f"analysis flood: longest controller wait {longest * 1000:.1f} ms (idle {baseline * 1000:.1f} ms), "
              f"resident growth {growth:.1f} MB", file=sys.stderr)
        return longest * 1000.0, growth
    finally:
        if app:
            app.close()
        if x:
            x.close()


def main():
    figures = {}
    app = None
    try:
        app = App(sys.argv[1], settings={"companionAutoStart": "true"})
        app.wait_ready()
        time.sleep(1.0)
        before = app.rss_mb()
        flood(app)
        held = silent_controllers_and_driver(app)
        time.sleep(2.0)
        figures["hostile_conn_rss_mb"] = f"{app.rss_mb() - before:.1f}"
        answered = answers(app) and app.proc.poll() is None
        figures["hostile_conn_app_answers"] = "yes" if answered else "no"
        for s in held:
            s.close()
        time.sleep(1.0)
        figures["idle_socket_lockout_pct"] = f"{idle_socket_lockout(app):.1f}"
        app.close()
        app = App(sys.argv[1], settings={"companionAutoStart": "true"}, prepare=write_hostile_library)
        app.wait_ready()
        time.sleep(1.0)
        figures["hostile_values_out_of_range"] = str(hostile_values(app))
        freeze_ms, growth_mb = section_flood_freeze(app)
        figures["section_flood_freeze_ms"] = f"{freeze_ms:.1f}"
        figures["section_flood_rss_mb"] = f"{growth_mb:.1f}"
        app.close()
        app = None
        results = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[1]))), "bench-results",
                               "hostile_conn")
        os.makedirs(results, exist_ok=True)
        freeze_ms, growth_mb = analysis_flood(sys.argv[1], results)
        figures["analysis_flood_freeze_ms"] = f"{freeze_ms:.1f}"
        figures["analysis_flood_rss_mb"] = f"{growth_mb:.1f}"
    except (OSError, subprocess.CalledProcessError, BenchError) as e:
        print(f"hostile_conn: could not run: {e}", file=sys.stderr)
        return 1
    finally:
        if app:
            app.close()
        print_figures(figures)
    return 0 if figures.get("hostile_conn_app_answers") == "yes" and "idle_socket_lockout_pct" in figures else 1


if __name__ == "__main__":
    sys.exit(main())
