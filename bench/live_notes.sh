#!/usr/bin/env bash
# Live mode on a setlist whose entries hold notes of every size and shape and
# charts good and bad: one word of 1.2 MB (Go Live lands on it), one word of
# 200 KB, 1 MB of ordinary lines, a 250 MB chart with a PDF header and no PDF
# after it, a readable chart of 12 pages and a line of notes. The built app
# under an X server of its own (Xvfb, xdotool): Go Live from the setlist's
# editor, the entries stepped through with the arrow keys and back, the notes
# panel opened on the lines and turned to the charts, and the stage left for
# the mixer while the bad chart is being opened.
#   live_notes_go_live_freeze_ms  longest the main thread stood still from
#                                 Go Live until the screen was at rest (a
#                                 phone's wait for the companion's service
#                                 worker); goal: <= 50
#   live_notes_step_freeze_ms     the same, the longest over the steps onto
#                                 notes and the panel's opening; goal: <= 50
#   live_chart_step_freeze_ms     the same, the longest over the steps onto
#                                 the charts, the panel turned to one and the
#                                 stage left while one opens; goal: <= 50
# The app's log and grabs are kept in <build>/bench-results/live_notes.
# BENCH_DISPLAY=N uses display :N instead of the first free one;
# LIVE_NOTES_WORD_KB=N makes the first entry's word N KB.
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/app/live_notes.py" "$BUILD_DIR"
