"""The real binary under an X server of its own (see app_screens.sh).

Starts Xvfb at 1920x1080, writes a 12-stem song and a setlist into a
temporary home, launches the built vellor there (the scene graph chosen as at
any launch, audio on the silent real-time output), measures launch to its
first frame, then shows each screen with the mouse as a musician would and
measures the process's processor time on it, stopped and playing, each over
15 s. A grab of each screen is kept beside the figures. Prints only figures;
says on standard error why when it cannot run."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import bench_library, run_app_on_x  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
MEASURE_SECONDS = float(os.environ.get("APP_BENCH_SECONDS", "15"))
SONG_SECONDS = 90  # long enough for every screen's playing run from the start

# Where to click, in window coordinates of the 1920x1080 window, to reach
# each screen from the one before. Kept in step with the sidebar and the
# setlist screen's layout; each screen's grab shows where a run landed.
NAV_LIBRARY = (80, 118)
NAV_MIXER = (80, 150)
NAV_SETLIST = (80, 182)
FIRST_SETLIST_CARD = (520, 190)
GO_LIVE = (1174, 256)

SCREENS = [
    # name, clicks (each followed by a short settle)
    ("song", [NAV_LIBRARY]),
    ("mixer", [NAV_MIXER]),
    ("setlists", [NAV_SETLIST]),
    ("live", [FIRST_SETLIST_CARD, GO_LIVE]),
]


def measure(x, app, shown, results, figures):
    """Launch to the first frame and the scene graph chosen, then each
    screen's processor time and resident size, stopped and playing."""
    when, line = shown
    figures["app_start_to_window_ms"] = f"{(when - app.launched) * 1000:.0f}"
    graph = re.search(r"\((\w+) scene graph\)", line)
    figures["app_scene_graph"] = graph.group(1).lower() if graph else "unknown"
    controller = app.controller()
    # Straight into the song: a count-in would spend the first seconds.
    app.send(controller, {"type": "click", "action": "countIn", "value": 0})
    for name, clicks in SCREENS:
        for cx, cy in clicks:
            x.xdotool("mousemove", cx, cy, "click", 1)
            time.sleep(1.5)
        x.xdotool("mousemove", WIDTH - 1, HEIGHT - 1)  # no hover highlights
        time.sleep(2)
        figures[f"app_cpu_pct_{name}_idle"] = f"{app.cpu_pct(MEASURE_SECONDS):.1f}"
        app.send(controller, {"type": "transport", "action": "play"})
        time.sleep(2)
        x.grab(os.path.join(results, name))
        figures[f"app_cpu_pct_{name}_playing"] = f"{app.cpu_pct(MEASURE_SECONDS):.1f}"
        figures[f"app_rss_mb_{name}_playing"] = f"{app.rss_mb():.0f}"
        app.send(controller, {"type": "transport", "action": "stop"})
        time.sleep(1)
    controller.close()


def main():
    build = sys.argv[1]
    return run_app_on_x("app_screens", build, WIDTH, HEIGHT, bench_library(build, SONG_SECONDS), measure)


if __name__ == "__main__":
    sys.exit(main())
