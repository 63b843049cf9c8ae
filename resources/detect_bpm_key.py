#!/usr/bin/env python3
"""Tempo and key of an audio file, printed as one JSON object.

usage: detect_bpm_key.py <audio> [--json]

The analysis is done by the vellor-analyze program named by the environment
variable VELLOR_ANALYZER (Vellor sets it); this script checks its arguments
and hands over to it. Only Python's standard library is used.
"""
import argparse
import os
import sys


def main(argv):
    parser = argparse.ArgumentParser(
        prog="detect_bpm_key.py",
        description="Print the tempo and key of an audio file as JSON.")
    parser.add_argument("audio", help="audio file to analyse")
    parser.add_argument("--json", action="store_true",
                        help="print JSON (the only output form; accepted for compatibility)")
    args = parser.parse_args(argv)

    analyzer = os.environ.get("VELLOR_ANALYZER", "")
    if not analyzer:
        print("VELLOR_ANALYZER is not set; it must name the vellor-analyze program",
              file=sys.stderr)
        return 1
    try:
        os.execv(analyzer, [analyzer, "bpm-key", args.audio])
    except OSError as e:
        print(f"Cannot run {analyzer}: {e.strerror}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
