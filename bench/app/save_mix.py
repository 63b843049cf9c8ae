"""SAVE MIX pressed on the mixer while a setlist is performed (see
save_mix.sh): the real binary under an X server of its own, the library of
the setlist screen's benchmark (300 setlists of four songs, every song
trimmed, one setlist of 47 MB) and one more setlist of 40 entries, "Live
Set", the newest. Live mode is entered on it from its editor ("Go Live"),
the mixer shown, and SAVE MIX pressed with the mouse SAVES times, which
stores the mix in the song's package and in the entry being performed. A phone asks the companion
server for its service worker every 5 ms meanwhile (the main thread answers
it at once); the longest wait from a press until the entry's setlist was
saved is how long the main thread stood still. Prints only figures; says on
standard error why when it cannot run."""
import datetime
import glob
import json
import os
import sys
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import MainThreadProbe, run_app_on_x  # noqa: E402
from setlist_screen import BIG_MB, NAV_MIXER, NAV_SETLIST, SETLISTS, SETTINGS, library  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
ENTRIES = 40
SAVES = 8

# Where to click, in window coordinates of the 1920x1080 window; the grabs
# beside the figure show where a run landed.
FIRST_CARD = (1100, 186)
GO_LIVE = (1172, 256)
SAVE_MIX = (1735, 1055)


def live_set(build):
    """The bench library, and "Live Set": ENTRIES entries of the library's
    songs, saved a minute after the others so that its card comes first."""
    write_library = library(build)

    def prepare(env):
        write_library(env)
        folder = os.path.join(env["XDG_DATA_HOME"], "RazAzazoz", "Setlists")
        bench = next(s for s in (json.load(open(p)) for p in glob.glob(os.path.join(folder, "*.json"))
                                 if os.path.getsize(p) < 1 << 20) if s["name"] == "Bench Set")
        songs = bench["entries"]
        entries = []
        for i in range(ENTRIES):
            entry = dict(songs[i % len(songs)])
            entry["id"] = str(uuid.uuid4()).upper()
            entries.append(entry)
        when = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=1)).strftime(
            "%Y-%m-%dT%H:%M:%SZ")
        setlist = dict(bench, id=str(uuid.uuid4()).upper(), name="Live Set", entries=entries,
                       createdAt=when, updatedAt=when)
        with open(os.path.join(folder, setlist["id"] + ".json"), "w") as f:
            json.dump(setlist, f, indent=2, sort_keys=True)
    return prepare


def measure(x, app, _shown, results, figures):
    """Live on "Live Set", the mixer shown, SAVE MIX pressed SAVES times:
    the longest a phone waited for the service worker meanwhile."""
    # Each step: a click, what it waits for, and a grab of where it landed.
    steps = [(NAV_SETLIST, "Loaded ", 3, "setlists"), (FIRST_CARD, None, 2, "editor"),
             (GO_LIVE, "Loaded: ", 2, "live"), (NAV_MIXER, None, 2, "mixer")]
    for where, line, settle, grab in steps:
        x.xdotool("mousemove", *where, "click", 1)
        if line:
            app.wait_for_line(line, 60)
        time.sleep(settle)
        x.grab(os.path.join(results, grab))
    probe = MainThreadProbe(app.companion)
    time.sleep(0.5)
    baseline = probe.longest
    for n in range(SAVES):
        x.xdotool("mousemove", *SAVE_MIX, "click", 1)
        app.wait_for_line("💾 Saved setlist: Live Set", 30)
        time.sleep(0.5)
        if n == 0:
            x.grab(os.path.join(results, "saved"))
    longest = probe.stop()
    print(f"save mix: longest main-thread wait over {SAVES} saves live on {ENTRIES} entries with {SETLISTS} "
          f"setlists and one of {BIG_MB} MB {longest * 1000:.1f} ms (idle {baseline * 1000:.1f} ms)", file=sys.stderr)
    figures["save_mix_freeze_ms"] = f"{longest * 1000:.1f}"


def main():
    build = sys.argv[1]
    return run_app_on_x("save_mix", build, WIDTH, HEIGHT, live_set(build), measure, SETTINGS)


if __name__ == "__main__":
    sys.exit(main())
