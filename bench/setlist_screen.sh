#!/usr/bin/env bash
# The setlist screen shown 5 times with 300 setlists of 4 songs (each song
# trimmed) and one setlist of 47 MB on disk: the built app under an X
# server of its own (Xvfb, xdotool), the screen reached from the mixer with
# the mouse.
#   setlist_screen_freeze_ms  longest the main thread stood still meanwhile
#                             (a phone's wait for the companion's service
#                             worker); goal: <= 50
# The app's log and grabs are kept in <build>/bench-results/setlist_screen.
# BENCH_DISPLAY=N uses display :N instead of the first free one.
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/app/setlist_screen.py" "$BUILD_DIR"
