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
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import App, BenchError, XServer, print_figures  # noqa: E402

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


def write_library(build):
    writer = os.path.join(build, "bench", "vellor-bench-library")
    if not os.access(writer, os.X_OK):
        raise BenchError(f"{writer} is not built")

    def prepare(env):
        subprocess.run([writer, str(SONG_SECONDS)], env=env, check=True, stdout=subprocess.DEVNULL)
    return prepare


def main():
    build = sys.argv[1]
    results = os.path.join(build, "bench-results", "app_screens")
    os.makedirs(results, exist_ok=True)
    figures = {}
    x = app = None
    try:
        x = XServer(WIDTH, HEIGHT)
        app = App(os.path.join(build, "app", "vellor"), env={"DISPLAY": x.display, "QT_QPA_PLATFORM": "xcb"},
                  settings={"setupComplete": "true"}, prepare=write_library(build),
                  stderr_path=os.path.join(results, "app.stderr"))
        shown, line = app.wait_for_line("First frame shown", 60)
        figures["app_start_to_window_ms"] = f"{(shown - app.launched) * 1000:.0f}"
        graph = re.search(r"\((\w+) scene graph\)", line)
        figures["app_scene_graph"] = graph.group(1).lower() if graph else "unknown"
        app.wait_ready()
        window = x.xdotool("search", "--sync", "--pid", app.proc.pid, "--name", "^Vellor$").split()[0]
        x.xdotool("windowmove", window, 0, 0)
        x.xdotool("windowsize", window, WIDTH, HEIGHT)
        time.sleep(5)  # the splash's fixed time and its fade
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
    except (OSError, subprocess.CalledProcessError, BenchError) as e:
        print(f"app_screens: could not run: {e}", file=sys.stderr)
        return 1
    finally:
        if app:
            app.close()
            with open(os.path.join(results, "app.log"), "w") as f:
                f.writelines(f"{when - app.launched:9.3f} {line}\n" for when, line in app.log)
        if x:
            x.close()
        print_figures(figures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
