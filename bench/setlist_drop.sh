#!/usr/bin/env bash
# A setlist card dragged onto another and dropped, 3 times, on the library of
# setlist_screen.sh (300 setlists of 4 songs, every song trimmed, and one
# setlist of 47 MB): the built app under an X server of its own (Xvfb,
# xdotool), the cards dragged with the mouse. A drop saves every setlist.
#   setlist_drop_freeze_ms  longest the main thread stood still from a press
#                           until every setlist was saved (a phone's wait for
#                           the companion's service worker); goal: <= 50
# The app's log and grabs are kept in <build>/bench-results/setlist_drop.
# BENCH_DISPLAY=N uses display :N instead of the first free one.
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/app/setlist_drop.py" "$BUILD_DIR"
