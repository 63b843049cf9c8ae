"""The setlist screen shown again and again with many setlists on disk (see
setlist_screen.sh): the real binary under an X server of its own, SETLISTS
setlists of four songs (every song trimmed) and one setlist of BIG_MB MB in
its data folder, the setlist screen shown SHOWS times from the mixer with
the mouse. A phone asks the companion server for its service worker every
5 ms meanwhile (the main thread answers it at once); the longest wait from
a click to the screen at rest is how long the main thread stood still.
Prints only figures; says on standard error why when it cannot run."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import MainThreadProbe, bench_library, run_app_on_x  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
SETLISTS = 300
SONGS = 4
BIG_MB = 47
SHOWS = 5
SONG_SECONDS = 20
# The companion server runs: its service worker, served on the main thread
# at once, is the probe.
SETTINGS = {"companionAutoStart": "true"}

# Where to click, in window coordinates of the 1920x1080 window. Kept in
# step with the sidebar; the grabs beside the figure show where a run landed.
NAV_MIXER = (80, 150)
NAV_SETLIST = (80, 182)


def library(build):
    return bench_library(build, SONG_SECONDS, SETLISTS, "--songs", SONGS, "--trims", "--big-mb", BIG_MB)


def measure(x, app, _shown, results, figures):
    """The setlist screen shown SHOWS times, the mixer between: the longest
    a phone waited for the service worker from a click to the screen at
    rest."""
    probe = MainThreadProbe(app.companion)
    time.sleep(0.5)
    baseline = probe.longest
    longest = 0.0
    for show in range(SHOWS):
        # From the click to the screen at rest; leaving it again is the
        # mixer's cost, not this screen's.
        probe.longest = 0.0
        x.xdotool("mousemove", *NAV_SETLIST, "click", 1)
        time.sleep(2)
        longest = max(longest, probe.longest)
        print(f"setlist screen: show {show + 1}: {probe.longest * 1000:.1f} ms", file=sys.stderr)
        if show == 0:
            x.grab(os.path.join(results, "setlists"))
        x.xdotool("mousemove", *NAV_MIXER, "click", 1)
        time.sleep(1.5)
    probe.stop()
    x.grab(os.path.join(results, "mixer"))
    print(f"setlist screen: longest main-thread wait over {SHOWS} shows with {SETLISTS} setlists and one of "
          f"{BIG_MB} MB {longest * 1000:.1f} ms (idle {baseline * 1000:.1f} ms)", file=sys.stderr)
    figures["setlist_screen_freeze_ms"] = f"{longest * 1000:.1f}"


def main():
    build = sys.argv[1]
    return run_app_on_x("setlist_screen", build, WIDTH, HEIGHT, library(build), measure, SETTINGS)


if __name__ == "__main__":
    sys.exit(main())
