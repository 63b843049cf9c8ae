#!/usr/bin/env python3
"""Sections of a song, printed as one JSON object.

usage: analyze_sections.py <audio> [--bpm X] --beats-per-bar N
       analyze_sections.py --check

The analysis is done by the vellor-analyze program named by the environment
variable VELLOR_ANALYZER (Vellor sets it); this script checks its arguments
and hands over to it. "--check" asks the analyser to test itself and prints
"ok" when it works. Only Python's standard library is used.
"""
import argparse
import math
import os
import sys


def positive_tempo(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}")
    if not math.isfinite(value) or value <= 0:
        raise argparse.ArgumentTypeError(f"not a positive tempo: {text!r}")
    return value


def run_analyzer(arguments):
    analyzer = os.environ.get("VELLOR_ANALYZER", "")
    if not analyzer:
        print("VELLOR_ANALYZER is not set; it must name the vellor-analyze program",
              file=sys.stderr)
        return 1
    try:
        os.execv(analyzer, [analyzer] + arguments)
    except OSError as e:
        print(f"Cannot run {analyzer}: {e.strerror}", file=sys.stderr)
        return 1


def main(argv):
    if argv == ["--check"]:
        return run_analyzer(["--self-check"])
    parser = argparse.ArgumentParser(
        prog="analyze_sections.py",
        description="Print the sections of a song as JSON.")
    parser.add_argument("audio", help="audio file to analyse")
    parser.add_argument("--bpm", type=positive_tempo,
                        help="tempo in beats per minute (detected when left out)")
    parser.add_argument("--beats-per-bar", type=int, required=True, dest="beats_per_bar",
                        help="beats per bar")
    args = parser.parse_args(argv)

    arguments = ["sections", args.audio]
    if args.bpm is not None:
        arguments += ["--bpm", repr(args.bpm)]
    arguments += ["--beats-per-bar", str(args.beats_per_bar)]
    return run_analyzer(arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
