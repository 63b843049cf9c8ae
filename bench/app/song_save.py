"""A song saved again and again while many setlists name it (see
song_save.sh): the real binary under an X server of its own, the library
of the setlist screen's benchmark (every song trimmed, one setlist of
47 MB), the song loaded, the mixer's TAP pressed with the mouse until the
tapped tempo has been applied, and so the song saved, SAVES times. A phone
asks the companion server for its service worker every 5 ms meanwhile (the
main thread answers it at once); the longest wait is how long the main
thread stood still. Prints only figures; says on standard error why when
it cannot run."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import MainThreadProbe, run_app_on_x  # noqa: E402
from setlist_screen import SETLISTS, SETTINGS, library  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
SAVES = 8
# Tap tempo applies from the fourth tap of a series on: every tap after the
# third saves the song.
TAPS = SAVES + 3
TAP_SECONDS = 0.5  # 120 BPM, well inside a series

# Where to click, in window coordinates of the 1920x1080 window. Kept in
# step with the sidebar and the mixer's transport bar; the grabs beside the
# figure show where a run landed.
NAV_MIXER = (80, 150)
TAP = (1556, 1055)


def measure(x, app, _shown, results, figures):
    """The song loaded by a controller, the mixer shown, TAP pressed TAPS
    times: the longest a phone waited for the service worker meanwhile."""
    controller = app.controller()
    app.send(controller, {"type": "setlist", "songId": "bench"})
    controller.close()
    app.wait_for_line("Loaded: Bench", 30)
    x.xdotool("mousemove", *NAV_MIXER, "click", 1)
    time.sleep(2)
    x.grab(os.path.join(results, "mixer"))
    probe = MainThreadProbe(app.companion)
    time.sleep(0.5)
    baseline = probe.longest
    for _ in range(TAPS):
        x.xdotool("mousemove", *TAP, "click", 1)
        time.sleep(TAP_SECONDS)
    for _ in range(SAVES):
        app.wait_for_line("💾 Saved: Bench", 10)
    time.sleep(1)
    longest = probe.stop()
    x.grab(os.path.join(results, "tapped"))
    print(f"song save: longest main-thread wait over {SAVES} saves with {SETLISTS} setlists "
          f"{longest * 1000:.1f} ms (idle {baseline * 1000:.1f} ms)", file=sys.stderr)
    figures["song_save_freeze_ms"] = f"{longest * 1000:.1f}"


def main():
    build = sys.argv[1]
    return run_app_on_x("song_save", build, WIDTH, HEIGHT, library(build), measure, SETTINGS)


if __name__ == "__main__":
    sys.exit(main())
