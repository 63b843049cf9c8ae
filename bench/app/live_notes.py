"""Going live and stepping through a setlist whose entries hold notes of
every size and shape and charts good and bad (see live_notes.sh): the real
binary under an X server of its own, one setlist of seven entries, each a
song of two short stems:

  1. notes of one word of WORD_KB KB (the first entry: Go Live lands here)
  2. notes of one word of BIG_WORD_KB KB
  3. 1 MB of notes in ordinary lines
  4. a chart of CHART_MB MB with a PDF header and no PDF after it
  5. a readable chart of CHART_PAGES pages
  6. a line of ordinary notes
  7. a readable chart of BIG_CHART_MB MB (pages of large uncompressed images)

Live mode is entered from the setlist's editor ("Go Live"), then the entries
are stepped through with the arrow keys, the notes panel opened on the third
(its text) and turned to the chart on the fourth, and the entries stepped
back again with the panel open; then, the panel closed, each large chart
is stepped onto (a new version of its file, so that it opens anew) and the
panel opened on it; then the bad chart is made one whose page tree is 2,000
levels deep, the panel opened on it while it opens, and the next entry's
readable chart timed until it is drawn; last, the mixer is shown while the
bad chart is being opened again. A phone asks the companion server for its
service worker every 5 ms meanwhile (the main thread answers it at once);
the longest wait from a key or click until the screen is at rest is how long
the main thread stood still. All along another phone follows the set on the
companion's WebSocket and a stand-in relay on 127.0.0.1 holds the session
the app restores at its start, so every entry's messages go to both; a
phone the server closes opens again, as the page does, and is counted.
Prints only figures; says on standard error why when it cannot run."""
import glob
import json
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import (CompanionPhone, FakeRelay, MainThreadProbe, bench_library, print_figures,  # noqa: E402
                          run_app_on_x, service_worker)

WIDTH, HEIGHT = 1920, 1080
WORD_KB = int(os.environ.get("LIVE_NOTES_WORD_KB", "200"))
BIG_WORD_KB = 1200
CHART_MB = 250
CHART_PAGES = 12
BIG_CHART_MB = 100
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


def big_chart(path, megabytes):
    """A readable PDF of `megabytes` MB or a little more: pages of eight,
    each a large uncompressed picture (bands of colour) under a line of
    text, written by hand."""
    width, height = 2400, 1840
    image = width * height * 3
    pages = max(1, -(-(megabytes << 20) // image))
    # Objects: 1 catalog, 2 pages, 3 font; then per page its picture, its
    # content and the page itself.
    offsets = []
    with open(path, "wb") as f:
        def obj(body, stream=None):
            offsets.append(f.tell())
            f.write(f"{len(offsets)} 0 obj\n{body}\n".encode())
            if stream is not None:
                f.write(b"stream\n")
                stream(f)
                f.write(b"\nendstream\n")
            f.write(b"endobj\n")

        f.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        kids = " ".join(f"{4 + n * 3 + 2} 0 R" for n in range(pages))
        obj("<< /Type /Catalog /Pages 2 0 R >>")
        obj(f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>")
        obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        for n in range(pages):
            shade = (n * 53) % 256
            band = bytes([shade, 255 - shade, (shade * 3) % 256]) * width
            light = bytes([240, 240, 240]) * width

            def picture(out, band=band, light=light):
                for row in range(height):
                    out.write(band if (row // 40) % 2 else light)
            obj(f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} /ColorSpace /DeviceRGB "
                f"/BitsPerComponent 8 /Length {image} >>", picture)
            text = f"q 612 0 0 792 0 0 cm /Im1 Do Q BT /F1 28 Tf 72 740 Td (Large chart page {n + 1}) Tj ET".encode()
            obj(f"<< /Length {len(text)} >>", lambda out, text=text: out.write(text))
            obj(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {len(offsets)} 0 R "
                f"/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 {len(offsets) - 1} 0 R >> >> >>")
        xref = f.tell()
        f.write(f"xref\n0 {len(offsets) + 1}\n0000000000 65535 f \n".encode())
        f.write("".join(f"{o:010d} 00000 n \n" for o in offsets).encode())
        f.write(f"trailer\n<< /Size {len(offsets) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode())


def deep_chart(path, depth=2000):
    """A PDF whose page tree is `depth` levels deep (each level one node of
    pages over the next, the last a page): the PDF library never finishes
    opening it."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []

    def obj(body):
        offsets.append(len(out))
        out.extend(f"{len(offsets)} 0 obj\n{body}\nendobj\n".encode())
    obj("<< /Type /Catalog /Pages 2 0 R >>")
    for level in range(depth):
        parent = f" /Parent {level + 1} 0 R" if level else ""
        obj(f"<< /Type /Pages /Kids [{level + 3} 0 R] /Count 1{parent} >>")
    obj(f"<< /Type /Page /Parent {depth + 1} 0 R /MediaBox [0 0 612 792] >>")
    xref = len(out)
    out.extend(f"xref\n0 {len(offsets) + 1}\n0000000000 65535 f \n".encode())
    out.extend("".join(f"{o:010d} 00000 n \n" for o in offsets).encode())
    out.extend(f"trailer\n<< /Size {len(offsets) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode())
    with open(path, "wb") as f:
        f.write(out)


def junk_chart(path, megabytes):
    """A PDF header and then `megabytes` MB of printable junk."""
    rng = random.Random(7)
    block = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 <>/[]()\n") for _ in range(1 << 20))
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n")
        for _ in range(megabytes):
            f.write(block)


def chart_path(env, song):
    return os.path.join(env["XDG_DATA_HOME"], "RazAzazoz", "Songs", f"bench-{song}.vellor", "notes.pdf")


def junk_path(env):
    return chart_path(env, 5)


def big_chart_path(env):
    return chart_path(env, 8)


def notes_set(build):
    """The bench library with eight songs, its setlist made of the seven of
    two stems (the first has twelve), its entries given the notes above, and
    the charts in the fourth, fifth and seventh entries' packages."""
    write_library = bench_library(build, SONG_SECONDS, 1, "--songs", 8)

    def prepare(env):
        write_library(env)
        data = os.path.join(env["XDG_DATA_HOME"], "RazAzazoz")
        path = glob.glob(os.path.join(data, "Setlists", "*.json"))[0]
        setlist = json.load(open(path))
        setlist["entries"] = setlist["entries"][1:]
        line = "Verse two: drop the capo and watch the singer for the cut.\n"
        notes = ["W" * (WORD_KB * 1024), "w" * (BIG_WORD_KB * 1024), line * ((1 << 20) // len(line)), "", "",
                 "Capo 2 - long outro, watch for the cue", ""]
        for entry, text in zip(setlist["entries"], notes):
            entry["notes"] = text
        with open(path, "w") as f:
            json.dump(setlist, f)
        songs = os.path.join(data, "Songs")
        junk_chart(junk_path(env), CHART_MB)
        with open(os.path.join(songs, "bench-6.vellor", "notes.pdf"), "wb") as f:
            f.write(pdf(CHART_PAGES))
        big_chart(big_chart_path(env), BIG_CHART_MB)
    return prepare


def chart_drawn(x):
    """Whether a page of a chart is drawn on the screen: a row with paper
    across it (200 white pixels or more) and ink on it, in the right half of
    the window where the notes panel is."""
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{WIDTH // 2}x{HEIGHT - 100}+{WIDTH // 2}+100",
                          "-depth", "8", "gray:-"], env=x.env(), capture_output=True, check=True).stdout
    width = WIDTH // 2
    for y in range(0, len(raw) // width, 2):
        row = raw[y * width:(y + 1) * width]
        if sum(1 for v in row if v >= 240) >= 200 and sum(1 for v in row if v <= 60) >= 3:
            return True
    return False


def chart_after_stuck(x, app, results, figures, left):
    """From the last entry (the panel closed, showing charts): the chart
    that is no PDF made one whose page tree is 2,000 levels deep, stepped
    onto `left` entries back with the panel open, and after a while on it
    the next entry, a readable chart (a new version of its file, so that
    it opens anew): the time from that step until its first page is drawn."""
    deep_chart(junk_path(app.env))
    os.utime(chart_path(app.env, 6))
    for _ in range(left):
        x.xdotool("key", "Left")
        time.sleep(1.0)
    x.xdotool("mousemove", *NOTES_BUTTON, "click", 1)
    time.sleep(3.0)  # the deep chart's opening well under way
    x.grab(os.path.join(results, "panel_deep_chart"))
    started = time.monotonic()
    x.xdotool("key", "Right")
    drawn = None
    while time.monotonic() - started < 60:
        if chart_drawn(x):
            drawn = time.monotonic()
            break
    x.grab(os.path.join(results, "panel_after_deep_chart"))
    x.xdotool("mousemove", *NOTES_BUTTON, "click", 1)
    time.sleep(1.0)
    junk_chart(junk_path(app.env), CHART_MB)
    print(f"live notes: a readable chart after one whose page tree is 2,000 levels deep: "
          f"{'never drawn' if drawn is None else f'{(drawn - started) * 1000:.0f} ms'}", file=sys.stderr)
    figures["chart_after_stuck_ms"] = "60000" if drawn is None else f"{(drawn - started) * 1000:.0f}"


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


def measure(x, app, _shown, results, figures, relay):
    """Go Live, the steps and the panel's clicks: the longest a phone waited
    for the service worker from each to the screen at rest; how often the
    following phone was closed, and the largest message it and the relay
    were sent."""
    phone = CompanionPhone(app.companion)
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
    shown = []  # the panel opened on each large chart

    def step(name, action, grab=None):
        probe.longest = 0.0
        action()
        at_rest(app)
        held[name] = probe.longest
        print(f"live notes: {name}: {probe.longest * 1000:.1f} ms; phone closed {phone.drops} times so far, "
              f"largest message {phone.largest() / 1024:.0f} KB, to the relay {relay.largest() / 1024:.0f} KB",
              file=sys.stderr)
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
    step(f"step onto one word of {BIG_WORD_KB} KB", key("Right"))
    step("step onto 1 MB of lines", key("Right"), "live_lines")
    step("open the notes panel on 1 MB of lines", click(NOTES_BUTTON), "panel_lines")
    step(f"step onto a chart of {CHART_MB} MB that is no PDF", key("Right"))
    step("turn the panel to that chart", click(NOTES_VIEW_TOGGLE), "panel_bad_chart")
    step(f"step onto a readable chart of {CHART_PAGES} pages", key("Right"), "panel_chart")
    step("step onto ordinary notes", key("Right"))
    step("step back onto the readable chart", key("Left"))
    step("step back onto the chart that is no PDF", key("Left"))
    step("step back onto 1 MB of lines", key("Left"))
    step(f"step back onto one word of {BIG_WORD_KB} KB", key("Left"))
    step(f"step back onto one word of {WORD_KB} KB", key("Left"), "panel_word")
    # The panel opened on each large chart, the panel closed while the
    # entry is stepped onto; a new version of each file, so that it opens
    # anew.
    step("close the notes panel", click(NOTES_BUTTON))
    os.utime(junk_path(app.env))
    os.utime(big_chart_path(app.env))
    for chart, grab in ((f"a chart of {CHART_MB} MB that is no PDF", "panel_bad_chart_opened"),
                        (f"a readable chart of {BIG_CHART_MB} MB", "panel_big_chart")):
        for _ in range(2):
            x.xdotool("key", "Right")
            time.sleep(1.0)
        step(f"step onto {chart}, the panel closed", key("Right"))
        step(f"open the notes panel on {chart}", click(NOTES_BUTTON), grab)
        shown.append(held[f"open the notes panel on {chart}"])
        step(f"close the notes panel on {chart}", click(NOTES_BUTTON))
    # A readable chart right after one that never opens: from the last entry
    # three back onto the deep chart, then one on (to the readable one, the
    # fifth entry).
    chart_after_stuck(x, app, results, figures, 3)
    # The stage left while the chart that is no PDF is being opened (a new
    # version of it, so that it opens again).
    os.utime(junk_path(app.env))
    for _ in range(1):
        x.xdotool("key", "Left")
        time.sleep(1.0)
    step(f"leave the stage while a chart of {CHART_MB} MB opens", click(NAV_MIXER), "mixer")
    probe.stop()
    phone.close()
    notes = [v for k, v in held.items() if "chart" not in k and not k.startswith("go live")]
    charts = [v for k, v in held.items() if "chart" in k]
    print(f"live notes: longest main-thread wait {max(held.values()) * 1000:.1f} ms (idle {baseline * 1000:.1f} ms)",
          file=sys.stderr)
    figures["live_notes_freeze_ms"] = f"{held[f'go live onto one word of {WORD_KB} KB'] * 1000:.1f}"
    figures["live_notes_step_freeze_ms"] = f"{max(notes) * 1000:.1f}"
    figures["live_chart_step_freeze_ms"] = f"{max(charts) * 1000:.1f}"
    figures["chart_show_freeze_ms"] = f"{max(shown) * 1000:.1f}"
    figures["live_notes_phone_closed"] = str(phone.drops)
    figures["live_notes_largest_message_kb"] = f"{max(phone.largest(), relay.largest()) / 1024:.0f}"
    figures["live_notes_relay_sockets"] = str(relay.leaders)


# Notes that cost much to lay out for their length: emoji, and words of
# combining marks. Each text comes first in a setlist of its own (Go Live
# lands on it), the others follow; the entries are stepped through and back.
EMOJI = [chr(c) for c in list(range(0x1F300, 0x1F321)) + list(range(0x1F330, 0x1F37D)) + list(range(0x1F380, 0x1F394))
         + list(range(0x1F3A0, 0x1F3CB)) + list(range(0x1F400, 0x1F43F)) + list(range(0x1F600, 0x1F650))]


def emoji(count):
    """`count` emoji, varied, with a space after every eighth."""
    return "".join(EMOJI[n % len(EMOJI)] + (" " if n % 8 == 7 else "") for n in range(count))


def combining_words(words, marks):
    """`words` words, each a letter and `marks` combining marks after it."""
    accents = [chr(c) for c in range(0x0300, 0x0370)]
    return " ".join("a" + "".join(accents[(w + n) % len(accents)] for n in range(marks)) for w in range(words))


EMOJI_NOTES = [("4,000 emoji", lambda: emoji(4000)), ("2,000,000 emoji", lambda: emoji(2_000_000)),
               ("40 words of 10,000 combining marks", lambda: combining_words(40, 10_000))]


def emoji_set(build, first):
    """The bench library with four songs; its setlist made of three of two
    stems, given the notes of EMOJI_NOTES, the `first` of them first."""
    write_library = bench_library(build, SONG_SECONDS, 1, "--songs", 4)

    def prepare(env):
        write_library(env)
        data = os.path.join(env["XDG_DATA_HOME"], "RazAzazoz")
        path = glob.glob(os.path.join(data, "Setlists", "*.json"))[0]
        setlist = json.load(open(path))
        setlist["entries"] = setlist["entries"][1:4]
        order = EMOJI_NOTES[first:] + EMOJI_NOTES[:first]
        for entry, (_name, text) in zip(setlist["entries"], order):
            entry["notes"] = text()
        with open(path, "w", encoding="utf-8") as f:
            json.dump(setlist, f, ensure_ascii=False)
    return prepare


def measure_emoji(first, held):
    """Go Live onto the `first` of EMOJI_NOTES, then steps onto the others
    and back: the longest a phone waited from each until the screen was at
    rest, into `held`."""
    def run(x, app, _shown, results, _figures):
        x.xdotool("mousemove", *NAV_SETLIST, "click", 1)
        app.wait_for_line("Loaded ", 60)
        time.sleep(3)
        x.xdotool("mousemove", *FIRST_CARD, "click", 1)
        time.sleep(3)
        probe = MainThreadProbe(app.companion)
        time.sleep(0.5)
        order = EMOJI_NOTES[first:] + EMOJI_NOTES[:first]

        def step(name, action, grab=None):
            probe.longest = 0.0
            action()
            at_rest(app)
            held[name] = max(held.get(name, 0.0), probe.longest)
            print(f"live notes: {name}: {probe.longest * 1000:.1f} ms", file=sys.stderr)
            if grab:
                x.grab(os.path.join(results, grab))

        def go_live():
            x.xdotool("mousemove", *GO_LIVE)
            time.sleep(0.3)
            x.xdotool("mousedown", 1)
            time.sleep(0.1)
            x.xdotool("mouseup", 1)
            time.sleep(0.3)
            x.xdotool("mousemove", WIDTH - 1, HEIGHT - 1)

        key = lambda name: lambda: x.xdotool("key", name)  # noqa: E731
        step(f"go live onto {order[0][0]}", go_live, "live_emoji")
        step(f"step onto {order[1][0]}", key("Right"), "live_emoji_next")
        step(f"step onto {order[2][0]}", key("Right"), "live_emoji_last")
        step(f"step back onto {order[1][0]}", key("Left"))
        step(f"step back onto {order[0][0]}", key("Left"))
        probe.stop()
    return run


def main_emoji(build):
    """Go Live onto each of EMOJI_NOTES (an app run each) and the steps
    between them: live_notes_emoji_freeze_ms, the longest main-thread hold;
    goal: <= 50."""
    held = {}
    status = 0
    for first in range(len(EMOJI_NOTES)):
        status |= run_app_on_x(f"live_notes_emoji_{first + 1}", build, WIDTH, HEIGHT, emoji_set(build, first),
                               measure_emoji(first, held), SETTINGS)
    if held:
        print_figures({"live_notes_emoji_freeze_ms": f"{max(held.values()) * 1000:.1f}"})
    return status


def main():
    build = sys.argv[1]
    if os.environ.get("LIVE_NOTES_EMOJI_ONLY"):
        return main_emoji(build)
    relay = FakeRelay()
    try:
        status = run_app_on_x("live_notes", build, WIDTH, HEIGHT, notes_set(build),
                              lambda *args: measure(*args, relay), {**SETTINGS, **relay.settings()})
    finally:
        relay.close()
    return status | main_emoji(build)


if __name__ == "__main__":
    sys.exit(main())
