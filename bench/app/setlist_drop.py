"""A setlist card dragged and dropped on another (see setlist_drop.sh): the
real binary under an X server of its own, the library of the setlist
screen's benchmark (300 setlists of four songs, every song trimmed, one
setlist of 47 MB), the setlist screen shown, then the first card dragged
with the mouse onto the second, DROPS times. A drop saves every setlist. A
phone asks the companion server for its service worker every 5 ms meanwhile
(the main thread answers it at once); the longest wait from the press to
the last setlist saved is how long the main thread stood still. Prints only
figures; says on standard error why when it cannot run."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import MainThreadProbe, run_app_on_x  # noqa: E402
from setlist_screen import BIG_MB, NAV_SETLIST, SETLISTS, SETTINGS, library  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
DROPS = 3
# Where the first two cards lie, in window coordinates of the 1920x1080
# window; the grabs beside the figure show where a run landed.
FIRST_CARD = (1100, 150)
SECOND_CARD = (1100, 265)


def drag(x, start, end, steps=12):
    """A press on `start`, the pointer moved to `end` in steps, a release."""
    x.xdotool("mousemove", *start)
    x.xdotool("mousedown", 1)
    for i in range(1, steps + 1):
        x.xdotool("mousemove", start[0] + (end[0] - start[0]) * i // steps,
                  start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.03)
    time.sleep(0.2)
    x.xdotool("mouseup", 1)


def measure(x, app, _shown, results, figures):
    """DROPS drops of the first card on the second: the longest a phone
    waited for the service worker from a press until every setlist was
    saved."""
    x.xdotool("mousemove", *NAV_SETLIST, "click", 1)
    app.wait_for_line("Loaded ", 60)
    time.sleep(3)
    x.grab(os.path.join(results, "setlists"))
    probe = MainThreadProbe(app.companion)
    time.sleep(0.5)
    baseline = probe.longest
    saved_all = SETLISTS + (1 if BIG_MB else 0)
    longest = 0.0
    for n in range(DROPS):
        probe.longest = 0.0
        drag(x, FIRST_CARD, SECOND_CARD)
        started = time.monotonic()
        for _ in range(saved_all):
            app.wait_for_line("💾 Saved setlist: ", 120)
        print(f"setlist drop {n + 1}: {saved_all} setlists saved {time.monotonic() - started:.1f} s after the "
              f"release; longest wait {probe.longest * 1000:.1f} ms", file=sys.stderr)
        time.sleep(1)
        longest = max(longest, probe.longest)
        if n == 0:
            x.grab(os.path.join(results, "dropped"))
    probe.stop()
    print(f"setlist drop: longest main-thread wait over {DROPS} drops with {SETLISTS} setlists and one of "
          f"{BIG_MB} MB {longest * 1000:.1f} ms (idle {baseline * 1000:.1f} ms)", file=sys.stderr)
    figures["setlist_drop_freeze_ms"] = f"{longest * 1000:.1f}"


def main():
    build = sys.argv[1]
    return run_app_on_x("setlist_drop", build, WIDTH, HEIGHT, library(build), measure, SETTINGS)


if __name__ == "__main__":
    sys.exit(main())
