#!/usr/bin/env bash
# SAVE MIX pressed 8 times on the mixer while a setlist of 40 entries is
# performed, on the library of setlist_screen.sh (300 setlists of 4 songs,
# every song trimmed, and one setlist of 47 MB): the built app under an X
# server of its own (Xvfb, xdotool), live mode entered from the setlist's
# editor ("Go Live") and SAVE MIX pressed with the mouse.
#   save_mix_freeze_ms  longest the main thread stood still meanwhile (a
#                       phone's wait for the companion's service worker);
#                       goal: <= 50
# The app's log and grabs are kept in <build>/bench-results/save_mix.
# BENCH_DISPLAY=N uses display :N instead of the first free one.
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/app/save_mix.py" "$BUILD_DIR"
