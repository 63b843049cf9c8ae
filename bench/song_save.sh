#!/usr/bin/env bash
# A song saved as tap tempo saves it while 300 setlists name it (the library
# of setlist_screen.sh: 4 songs each, every song trimmed, and one setlist of
# 47 MB): the built app under an X server of its own (Xvfb, xdotool), the
# song loaded on the mixer, TAP pressed until the tapped tempo has been
# applied, and the song saved, 8 times.
#   song_save_freeze_ms  longest the main thread stood still meanwhile (a
#                        phone's wait for the companion's service worker);
#                        goal: <= 50
# The app's log and grabs of the mixer are kept in
# <build>/bench-results/song_save. BENCH_DISPLAY=N uses display :N instead of
# the first free one.
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/app/song_save.py" "$BUILD_DIR"
