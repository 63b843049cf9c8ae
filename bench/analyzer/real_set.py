#!/usr/bin/env python3
"""The analyser on published recordings, beside aubio's tempo on the same files.

usage: real_set.py BUILD_DIR

The recordings come from Debian packages (installed by the bench's
dependencies) and are made into audio files in BUILD_DIR/bench-real-set,
kept there for the next run:

- band songs of a guitar game (distorted guitars, a real drum kit): the
  backing track and the guitar track mixed; their tempo is the one the
  game's chart (its MIDI file) is written at; their key is not stated;
- game music written as MIDI (drums, bass, pads and leads), rendered with
  fluidsynth and the FluidR3 General MIDI sound font, drums included; tempo
  and key come from the MIDI file itself (see `midi_truth`); the long pieces
  are read whole and as a three-minute excerpt, which must agree;
- the drum tracks of a few of those pieces alone, which have no key.

About a third of the pieces (chosen by a hash of their name) are held out:
measured and printed like the rest, but their lines are not shown unless
VELLOR_BENCH_SHOW_HELDOUT=1, so that nobody tunes on them.

Prints name=value figures on standard output; each recording's reading goes
to standard error.
"""
import concurrent.futures
import hashlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
GAME_SONGS = "/usr/share/games/fretsonfire/data/songs"
MIDI_FOLDERS = ["/usr/share/games/openttd/baseset/openmsx", "/usr/share/planetblupi/music"]
EXCERPT_FROM, EXCERPT_SECONDS = 60.0, 180.0
LONG_PIECE_SECONDS = 480.0  # pieces longer than this are also read as an excerpt
DRUMS_ALONE = ["city_blues_redfarn", "run_for_your_life", "music005", "keep_on_rolling"]
TEMPO_TOLERANCE = 0.04
STEADY_SHARE = 0.8  # a piece whose main tempo holds less of its time than this has no single tempo
SET_VERSION = "1"   # bump when the way the set is made changes

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLAT_NAMES = {"Db": "C#", "Eb": "D#", "Gb": "F#", "Ab": "G#", "Bb": "A#"}
# Listener ratings of how well each pitch class fits a key, from the tonic up.
MAJOR = [6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88]
MINOR = [6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17]


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- MIDI files

def _vlq(data, i):
    value = 0
    while True:
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if b < 0x80:
            return value, i


def read_midi(path):
    """(ticks per quarter, tracks): each track a list of (tick, status, data bytes)
    with status 0xFF for meta events (data = type byte + payload)."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError(f"{path}: not a MIDI file")
    _, count, division = struct.unpack(">HHH", data[8:14])
    i = 8 + struct.unpack(">I", data[4:8])[0]
    tracks = []
    for _ in range(count):
        while data[i:i + 4] != b"MTrk":
            i += 1
        end = i + 8 + struct.unpack(">I", data[i + 4:i + 8])[0]
        j, tick, running, events = i + 8, 0, None, []
        while j < end:
            delta, j = _vlq(data, j)
            tick += delta
            status = data[j]
            if status == 0xFF:
                length, k = _vlq(data, j + 2)
                events.append((tick, 0xFF, data[j + 1:j + 2] + data[k:k + length]))
                j = k + length
            elif status in (0xF0, 0xF7):
                length, k = _vlq(data, j + 1)
                j = k + length
            else:
                if status & 0x80:
                    running = status
                    j += 1
                status = running
                size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                events.append((tick, status, data[j:j + size]))
                j += size
        tracks.append(events)
        i = end
    return division, tracks


def write_midi(path, division, tracks):
    def vlq(v):
        out = [v & 0x7F]
        v >>= 7
        while v:
            out.append(0x80 | (v & 0x7F))
            v >>= 7
        return bytes(reversed(out))

    chunks = [b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), division)]
    for events in tracks:
        body, last = b"", 0
        for tick, status, data in events:
            body += vlq(tick - last)
            last = tick
            if status == 0xFF:
                body += b"\xff" + data[:1] + vlq(len(data) - 1) + data[1:]
            else:
                body += bytes([status]) + data
        body += b"\x00\xff\x2f\x00"
        chunks.append(b"MTrk" + struct.pack(">I", len(body)) + body)
    with open(path, "wb") as f:
        f.write(b"".join(chunks))


def tempo_map(division, tracks):
    """[(tick, seconds, bpm)] from the tempo events (120 until the first)."""
    changes = sorted((t, 60e6 / int.from_bytes(d[1:4], "big")) for tr in tracks for t, s, d in tr
                     if s == 0xFF and d[0] == 0x51 and len(d) >= 4)
    result, seconds, last_tick, bpm = [(0, 0.0, 120.0)], 0.0, 0, 120.0
    for tick, new in changes:
        seconds += (tick - last_tick) / division * 60.0 / bpm
        last_tick, bpm = tick, new
        if tick == result[-1][0]:
            result[-1] = (tick, result[-1][1], bpm)
        else:
            result.append((tick, seconds, bpm))
    return result


def seconds_at(tmap, division, tick):
    base = max((m for m in tmap if m[0] <= tick), key=lambda m: m[0])
    return base[1] + (tick - base[0]) / division * 60.0 / base[2]


def notes(division, tracks, tmap):
    """[(start s, end s, channel, pitch)] of every sounding note."""
    out = []
    for events in tracks:
        open_notes = {}
        for tick, status, data in events:
            kind, channel = status & 0xF0, status & 0x0F
            if kind not in (0x80, 0x90) or len(data) < 2:
                continue
            key = (channel, data[0])
            if kind == 0x90 and data[1] > 0:
                open_notes.setdefault(key, []).append(tick)
            elif open_notes.get(key):
                start = open_notes[key].pop(0)
                out.append((seconds_at(tmap, division, start), seconds_at(tmap, division, tick), channel, data[0]))
    return out


def profile_fit(hist, key):
    profile = MAJOR if key < 12 else MINOR
    tonic = key % 12
    x = [hist[(i + tonic) % 12] for i in range(12)]
    mx, my = sum(x) / 12, sum(profile) / 12
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, profile))
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in profile)
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else 0.0


def key_name(key):
    return f"{NAMES[key % 12]} {'major' if key < 12 else 'minor'}"


def relative(key):
    return 12 + (key + 9) % 12 if key < 12 else (key - 12 + 3) % 12


def midi_truth(path, start=0.0, length=None):
    """Tempo and key of a MIDI file (or of the stretch start..start+length s).

    Tempo: the tempo event that holds longest over the stretch, as beats per
    minute of its quarter notes (of its dotted quarters in 6/8, 9/8, 12/8);
    None when it holds less than STEADY_SHARE of the stretch. Key: the
    pitch classes of every note but the drums', weighted by duration,
    against major and minor key profiles; a key signature in the file picks
    the scale (the composer's word; the C major that sequencers write by default only
    when its keys fit about as well as the best), and within a key and its relative minor the bass
    note of the last chord names the tonic when it is one of the two.
    """
    division, tracks = read_midi(path)
    tmap = tempo_map(division, tracks)
    played = notes(division, tracks, tmap)
    end_of_music = max((n[1] for n in played), default=0.0)
    stop = end_of_music if length is None else min(end_of_music, start + length)
    held = {}
    for i, (_, at, bpm) in enumerate(tmap):
        until = tmap[i + 1][1] if i + 1 < len(tmap) else stop
        span = max(0.0, min(until, stop) - max(at, start))
        held[round(bpm, 2)] = held.get(round(bpm, 2), 0.0) + span
    bpm, span = max(held.items(), key=lambda kv: kv[1])
    signatures = [(t, d[1], 2 ** d[2]) for tr in tracks for t, s, d in tr if s == 0xFF and d[0] == 0x58 and len(d) >= 3]
    if signatures:
        _, upper, lower = min(signatures)
        if lower == 8 and upper in (6, 9, 12):
            bpm /= 1.5
    tempo = bpm if stop > start and span >= STEADY_SHARE * (stop - start) else None

    hist = [0.0] * 12
    pitched = [n for n in played if n[2] != 9 and n[1] > start and n[0] < stop]
    for s, e, _, pitch in pitched:
        hist[pitch % 12] += min(e, stop) - max(s, start)
    if sum(hist) <= 0:
        return tempo, None
    fits = [profile_fit(hist, k) for k in range(24)]
    best = max(range(24), key=lambda k: fits[k])
    sig = [d for tr in tracks for t, s, d in tr if s == 0xFF and d[0] == 0x59 and len(d) >= 3]
    if sig:
        sharps = int.from_bytes(sig[0][1:2], "big", signed=True)
        major = (7 * sharps) % 12
        pair = [major, relative(major)]
        # Sequencers write C major when nobody chose: that one counts only
        # when the notes bear it out.
        if sharps != 0 or max(fits[k] for k in pair) >= fits[best] - 0.1:
            best = max(pair, key=lambda k: fits[k])
    last_start = max(n[0] for n in pitched)
    final = [n for n in pitched if n[1] >= last_start - 0.05]
    bass = min(final, key=lambda n: n[3])[3] % 12
    for k in (best, relative(best)):
        if k % 12 == bass:
            best = k
            break
    return tempo, key_name(best)


def drums_only(src, dst):
    division, tracks = read_midi(src)
    kept = [[e for e in tr if e[1] == 0xFF or e[1] & 0x0F == 9] for tr in tracks]
    write_midi(dst, division, kept)


# ---------------------------------------------------------------- the set

def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def held_out(group):
    return hashlib.md5(group.encode()).digest()[0] % 3 == 0


def make_set(folder):
    """Builds the audio files (once) and returns the list of recordings:
    {name, group, file, bpm or None, key or None, tonal}."""
    manifest = os.path.join(folder, "manifest.json")
    if os.path.exists(manifest):
        with open(manifest) as f:
            saved = json.load(f)
        if saved.get("version") == SET_VERSION and all(os.path.exists(r["file"]) for r in saved["recordings"]):
            return saved["recordings"]
    os.makedirs(folder, exist_ok=True)
    jobs = []  # (name, group, file, command, truth)

    for pack in sorted(os.listdir(GAME_SONGS)) if os.path.isdir(GAME_SONGS) else []:
        for song in sorted(os.listdir(os.path.join(GAME_SONGS, pack))):
            src = os.path.join(GAME_SONGS, pack, song)
            if not os.path.exists(os.path.join(src, "notes.mid")):
                continue
            name = "band-" + song.lower().replace(" ", "_")
            tempo, _ = midi_truth(os.path.join(src, "notes.mid"))  # the chart holds no pitches
            out = os.path.join(folder, name + ".flac")
            inputs = [os.path.join(src, t) for t in ("song.ogg", "guitar.ogg", "rhythm.ogg") if os.path.exists(os.path.join(src, t))]
            cmd = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
            for i in inputs:
                cmd += ["-i", i]
            cmd += ["-filter_complex", f"amix=inputs={len(inputs)}:normalize=0", "-ar", "44100", "-sample_fmt", "s16", out]
            jobs.append((name, name, out, cmd, (tempo, None, True)))

    for directory in MIDI_FOLDERS:
        if not os.path.isdir(directory):
            continue
        for fname in sorted(os.listdir(directory)):
            if not fname.endswith(".mid"):
                continue
            src = os.path.join(directory, fname)
            base = fname[:-4]
            whole = os.path.join(folder, base + ".flac")
            render = ["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", "44100", "-O", "s16", "-T", "flac", "-F", whole, SOUND_FONT, src]
            tempo, key = midi_truth(src)
            jobs.append((base, base, whole, render, (tempo, key, True)))
            if base in DRUMS_ALONE:
                mid = os.path.join(folder, base + "-drums.mid")
                drums_only(src, mid)
                out = os.path.join(folder, base + "-drums.flac")
                jobs.append((base + "-drums", base, out,
                             ["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", "44100", "-O", "s16", "-T", "flac", "-F", out, SOUND_FONT, mid],
                             (None, None, False)))

    def build(job):
        name, _, out, cmd, _ = job
        r = run(cmd)
        if r.returncode != 0 or not os.path.exists(out):
            raise RuntimeError(f"cannot make {name}: {r.stderr.strip()[:300]}")
        return job

    workers = max(1, min(4, (os.cpu_count() or 2) // 2))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        list(pool.map(build, jobs))

    recordings = []
    for name, group, out, _, (tempo, key, tonal) in jobs:
        recordings.append({"name": name, "group": group, "file": out, "bpm": tempo, "key": key, "tonal": tonal})
        if not tonal or name.startswith("band-"):
            continue
        seconds = duration(out)
        if seconds > LONG_PIECE_SECONDS:  # an excerpt beside the whole piece
            ex = os.path.join(folder, name + "-excerpt.flac")
            r = run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", str(EXCERPT_FROM), "-t", str(EXCERPT_SECONDS), "-i", out, ex])
            if r.returncode != 0:
                raise RuntimeError(f"cannot cut {name}: {r.stderr.strip()[:300]}")
            src = next(os.path.join(d, name + ".mid") for d in MIDI_FOLDERS if os.path.exists(os.path.join(d, name + ".mid")))
            et, ek = midi_truth(src, EXCERPT_FROM, EXCERPT_SECONDS)
            recordings.append({"name": name + "-excerpt", "group": group, "file": ex, "bpm": et, "key": ek, "tonal": True,
                               "whole": name})
    with open(manifest, "w") as f:
        json.dump({"version": SET_VERSION, "recordings": recordings}, f, indent=1)
    return recordings


def duration(path):
    r = run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path])
    try:
        return float(r.stdout.strip())
    except ValueError:
        return 0.0


# ---------------------------------------------------------------- scoring

def tempo_right(found, truth):
    return found is not None and truth and abs(found - truth) <= TEMPO_TOLERANCE * truth


def tempo_any_level(found, truth):
    return any(tempo_right(found, truth * f) for f in (1, 2, 0.5, 3, 1 / 3))


def parse_key(text):
    parts = (text or "").split()
    if len(parts) != 2 or parts[1] not in ("major", "minor"):
        return None
    root = FLAT_NAMES.get(parts[0], parts[0])
    if root not in NAMES:
        return None
    return NAMES.index(root) + (12 if parts[1] == "minor" else 0)


def key_score(found, truth):
    """Weighted key score: same key 1, a fifth either way 0.5, relative 0.3,
    parallel 0.2, else 0."""
    f, t = parse_key(found), parse_key(truth)
    if f is None or t is None:
        return 0.0
    if f == t:
        return 1.0
    if (f < 12) == (t < 12) and (f - t) % 12 in (5, 7):
        return 0.5
    if f == relative(t):
        return 0.3
    if f % 12 == t % 12:
        return 0.2
    return 0.0


def analyse(analyzer, rec):
    r = run([analyzer, "bpm-key", rec["file"]])
    try:
        j = json.loads(r.stdout)
    except ValueError:
        j = {}
    a = run(["aubio", "tempo", "-i", rec["file"]])
    aubio_bpm = None
    for line in a.stdout.splitlines():
        if line.strip().endswith("bpm"):
            try:
                aubio_bpm = float(line.split()[0])
            except ValueError:
                pass
    return rec, j, aubio_bpm


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    build = argv[0]
    analyzer = os.path.join(build, "app", "vellor-analyze")
    for tool in ("fluidsynth", "ffmpeg", "ffprobe", "aubio"):
        if not shutil.which(tool):
            print(f"{tool} is missing: run scripts/install-deps --bench", file=sys.stderr)
            return 1
    if not os.access(analyzer, os.X_OK):
        print(f"{analyzer} is missing: build first", file=sys.stderr)
        return 1
    recordings = make_set(os.path.abspath(os.path.join(build, "bench-real-set")))
    if not recordings:
        print("no recordings: run scripts/install-deps --bench", file=sys.stderr)
        return 1
    show_held = os.environ.get("VELLOR_BENCH_SHOW_HELDOUT") == "1"
    workers = max(1, min(4, (os.cpu_count() or 2) // 2))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda rec: analyse(analyzer, rec), recordings))

    figures = {}
    readings = {}
    for part in ("all", "tuning", "heldout"):
        tempo1 = tempo2 = aubio1 = aubio2 = tempo_n = 0
        blank = tonal_n = key_points = key_n = drums_blank = drums_n = 0
        for rec, j, aubio_bpm in results:
            out = held_out(rec["group"])
            if (part == "tuning" and out) or (part == "heldout" and not out):
                continue
            bpm, key = j.get("bpm"), j.get("key", "")
            readings[rec["name"]] = (bpm, key)
            if rec["bpm"]:
                tempo_n += 1
                tempo1 += tempo_right(bpm, rec["bpm"])
                tempo2 += tempo_any_level(bpm, rec["bpm"])
                aubio1 += tempo_right(aubio_bpm, rec["bpm"])
                aubio2 += tempo_any_level(aubio_bpm, rec["bpm"])
            if rec["tonal"]:
                tonal_n += 1
                blank += key == ""
                if rec["key"]:
                    key_n += 1
                    key_points += key_score(key, rec["key"])
            else:
                drums_n += 1
                drums_blank += key == ""
            if part == "all" and (show_held or not out):
                verdict = "--" if not rec["bpm"] else "ok " if tempo_right(bpm, rec["bpm"]) else "oct" if tempo_any_level(bpm, rec["bpm"]) else "BAD"
                av = "--" if not rec["bpm"] else "ok " if tempo_right(aubio_bpm, rec["bpm"]) else "oct" if tempo_any_level(aubio_bpm, rec["bpm"]) else "BAD"
                log(f"{rec['name']:<28} tempo {bpm if bpm is not None else 0:7.2f} / {rec['bpm'] or 0:6.2f} {verdict}"
                    f"  aubio {aubio_bpm or 0:7.2f} {av}  key {key or '(none)':<9} / {rec['key'] or '?':<9}"
                    f" {key_score(key, rec['key']) if rec['key'] else 0:.1f}  conf {j.get('keyConfidence', 0)}"
                    f"{'  held out' if out else ''}")
        prefix = {"all": "analysis_real_", "tuning": "analysis_real_tuning_", "heldout": "analysis_real_heldout_"}[part]
        aubio_prefix = {"all": "aubio_real_", "tuning": "aubio_real_tuning_", "heldout": "aubio_real_heldout_"}[part]
        if tempo_n:
            figures[prefix + "tempo_acc1"] = tempo1 / tempo_n
            figures[prefix + "tempo_acc2"] = tempo2 / tempo_n
            figures[aubio_prefix + "tempo_acc1"] = aubio1 / tempo_n
            figures[aubio_prefix + "tempo_acc2"] = aubio2 / tempo_n
        if tonal_n:
            figures[prefix + "key_blank_pct"] = 100.0 * blank / tonal_n
        if key_n:
            figures[prefix + "key_mirex"] = key_points / key_n
        if part == "all":
            if drums_n:
                figures["analysis_real_drums_key_blank_pct"] = 100.0 * drums_blank / drums_n
            figures["analysis_real_recordings"] = len(results)
            figures["analysis_real_tempo_rated"] = tempo_n
            figures["analysis_real_key_rated"] = key_n

    # An excerpt and its whole piece: the same tempo.
    pairs = agree = 0
    for rec in recordings:
        if "whole" in rec and rec["whole"] in readings and rec["name"] in readings:
            pairs += 1
            a, b = readings[rec["name"]][0], readings[rec["whole"]][0]
            agree += a is not None and b is not None and abs(a - b) <= TEMPO_TOLERANCE * b
    if pairs:
        figures["analysis_real_excerpt_whole_agree"] = agree / pairs
    for name, value in figures.items():
        print(f"{name}={value:.4g}" if isinstance(value, float) else f"{name}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
