"""Going live and stepping through a setlist whose entries hold notes of
every size and shape and charts good and bad (see live_notes.sh): the real
binary under an X server of its own, one setlist of six entries, each a
song of two short stems:

  1. notes of one word of WORD_KB KB (the first entry: Go Live lands here)
  2. notes of one word of 200 KB
  3. 1 MB of notes in ordinary lines
  4. a chart of CHART_MB MB with a PDF header and no PDF after it
  5. a readable chart of CHART_PAGES pages
  6. a line of ordinary notes

Live mode is entered from the setlist's editor ("Go Live"), then the entries
are stepped through with the arrow keys, the notes panel opened on the third
(its text) and turned to the chart on the fourth, and the entries stepped
back again with the panel open; last, the mixer is shown while the bad
chart is being opened again. A phone asks the companion server for its
service worker every 5 ms meanwhile (the main thread answers it at once);
the longest wait from a key or click until the screen is at rest is how long
the main thread stood still. Prints only figures; says on standard error why
when it cannot run."""
import glob
import json
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import MainThreadProbe, bench_library, run_app_on_x, service_worker  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
WORD_KB = int(os.environ.get("LIVE_NOTES_WORD_KB", "1200"))
CHART_MB = 250
CHART_PAGES = 12
SONG_SECONDS = 20
SETTINGS = {"companionAutoStart": "true"}

# Where to click, in window coordinates of the 1920x1080 window; the grabs
# beside the figures show where a run landed.
NAV_MIXER = (80, 150)
NAV_SETLIST = (80, 182)
FIRST_CARD = (520, 190)
GO_LIVE = (1174, 256)
NOTES_BUTTON = (1528, 59)
NOTES_VIEW_TOGGLE = (1824, 49)  # in the open panel's header


def pdf(pages):
    """A readable PDF of `pages` pages of chord charts (Helvetica, nothing
    embedded), written by hand."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for n in range(pages):
        lines = [f"BT /F1 28 Tf 72 760 Td (Chart page {n + 1}) Tj ET"]
        for row in range(24):
            lines.append(f"BT /F1 16 Tf 72 {700 - row * 26} Td (| Am  | F  | C  | G  |  bar {row + 1}) Tj ET")
        stream = "\n".join(lines)
        objects.append(f"<< /Length {len(stream)} >>\nstream\n{stream}\nendstream")
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {len(objects)} 0 R "
                       "/Resources << /Font << /F1 3 0 R >> >> >>")
        kids.append(f"{len(objects)} 0 R")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {pages} >>"
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n{body}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += "".join(f"{o:010d} 00000 n \n" for o in offsets).encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def junk_chart(path, megabytes):
    """A PDF header and then `megabytes` MB of printable junk."""
    rng = random.Random(7)
    block = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 <>/[]()\n") for _ in range(1 << 20))
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n")
        for _ in range(megabytes):
            f.write(block)


def junk_path(env):
    return os.path.join(env["XDG_DATA_HOME"], "RazAzazoz", "Songs", "bench-5.vellor", "notes.pdf")


def notes_set(build):
    """The bench library with seven songs, its setlist made of the six of
    two stems (the first has twelve), its entries given the notes above, and
    the charts in the fourth and fifth entries' packages."""
    write_library = bench_library(build, SONG_SECONDS, 1, "--songs", 7)

    def prepare(env):
        write_library(env)
        data = os.path.join(env["XDG_DATA_HOME"], "RazAzazoz")
        path = glob.glob(os.path.join(data, "Setlists", "*.json"))[0]
        setlist = json.load(open(path))
        setlist["entries"] = setlist["entries"][1:]
        line = "Verse two: drop the capo and watch the singer for the cut.\n"
        notes = ["W" * (WORD_KB * 1024), "w" * (200 * 1024), line * ((1 << 20) // len(line)), "", "",
                 "Capo 2 - long outro, watch for the cue"]
        for entry, text in zip(setlist["entries"], notes):
            entry["notes"] = text
        with open(path, "w") as f:
            json.dump(setlist, f)
        songs = os.path.join(data, "Songs")
        junk_chart(junk_path(env), CHART_MB)
        with open(os.path.join(songs, "bench-6.vellor", "notes.pdf"), "wb") as f:
            f.write(pdf(CHART_PAGES))
    return prepare


def at_rest(app, seconds=2.0, limit=600):
    """Waits `seconds`, then until the main thread has answered a phone
    within 50 ms for a whole second (an animation started after a long hold
    has run by then), at most `limit` seconds."""
    time.sleep(seconds)
    deadline = time.monotonic() + limit
    quiet_since = time.monotonic()
    while time.monotonic() < deadline:
        started = time.monotonic()
        try:
            service_worker(app.companion)
        except OSError:
            pass
        if time.monotonic() - started >= 0.05:
            quiet_since = time.monotonic()
        elif time.monotonic() - quiet_since >= 1.0:
            return
        time.sleep(0.05)


def measure(x, app, _shown, results, figures):
    """Go Live, the steps and the panel's clicks: the longest a phone waited
    for the service worker from each to the screen at rest."""
    x.xdotool("mousemove", *NAV_SETLIST, "click", 1)
    app.wait_for_line("Loaded ", 60)
    time.sleep(3)
    x.xdotool("mousemove", *FIRST_CARD, "click", 1)
    time.sleep(3)
    x.grab(os.path.join(results, "editor"))
    probe = MainThreadProbe(app.companion)
    time.sleep(0.5)
    baseline = probe.longest
    held = {}

    def step(name, action, grab=None):
        probe.longest = 0.0
        action()
        at_rest(app)
        held[name] = probe.longest
        print(f"live notes: {name}: {probe.longest * 1000:.1f} ms", file=sys.stderr)
        if grab:
            x.grab(os.path.join(results, grab))

    def press(where):
        # A press held a moment, as a finger does: the stage's buttons miss
        # a press and release of no length.
        x.xdotool("mousemove", *where)
        time.sleep(0.3)
        x.xdotool("mousedown", 1)
        time.sleep(0.1)
        x.xdotool("mouseup", 1)
        time.sleep(0.3)
        x.xdotool("mousemove", WIDTH - 1, HEIGHT - 1)

    click = lambda where: lambda: press(where)  # noqa: E731
    key = lambda name: lambda: x.xdotool("key", name)  # noqa: E731
    step(f"go live onto one word of {WORD_KB} KB", click(GO_LIVE), "live_word")
    step("step onto one word of 200 KB", key("Right"))
    step("step onto 1 MB of lines", key("Right"), "live_lines")
    step("open the notes panel on 1 MB of lines", click(NOTES_BUTTON), "panel_lines")
    step(f"step onto a chart of {CHART_MB} MB that is no PDF", key("Right"))
    step("turn the panel to that chart", click(NOTES_VIEW_TOGGLE), "panel_bad_chart")
    step(f"step onto a readable chart of {CHART_PAGES} pages", key("Right"), "panel_chart")
    step("step onto ordinary notes", key("Right"))
    step("step back onto the readable chart", key("Left"))
    step("step back onto the chart that is no PDF", key("Left"))
    step("step back onto 1 MB of lines", key("Left"))
    step("step back onto one word of 200 KB", key("Left"))
    step(f"step back onto one word of {WORD_KB} KB", key("Left"), "panel_word")
    # The stage left while the chart that is no PDF is being opened (a new
    # version of it, so that it opens again).
    os.utime(junk_path(app.env))
    for _ in range(3):
        x.xdotool("key", "Right")
        time.sleep(1.0)
    step(f"leave the stage while a chart of {CHART_MB} MB opens", click(NAV_MIXER), "mixer")
    probe.stop()
    notes = [v for k, v in held.items() if "chart" not in k]
    charts = [v for k, v in held.items() if "chart" in k]
    print(f"live notes: longest main-thread wait {max(held.values()) * 1000:.1f} ms (idle {baseline * 1000:.1f} ms)",
          file=sys.stderr)
    figures["live_notes_go_live_freeze_ms"] = f"{held[f'go live onto one word of {WORD_KB} KB'] * 1000:.1f}"
    figures["live_notes_step_freeze_ms"] = f"{max(notes) * 1000:.1f}"
    figures["live_chart_step_freeze_ms"] = f"{max(charts) * 1000:.1f}"


def main():
    build = sys.argv[1]
    return run_app_on_x("live_notes", build, WIDTH, HEIGHT, notes_set(build), measure, SETTINGS)


if __name__ == "__main__":
    sys.exit(main())
