#!/usr/bin/env bash
# The real binary's processor time on each screen, as a musician runs it: the
# built app under an X server of its own (Xvfb, 1920x1080), a 12-stem song
# loaded, each screen shown stopped and playing, the scene graph chosen as at
# any launch. Prints app_cpu_pct_<screen>_playing and _idle (percent of one
# core over 15 s, from /proc) for song, mixer, setlists and live, and
# app_start_to_window_ms, and which scene graph the launch chose
# (app_scene_graph). The app's log and grabs of the screens are kept in
# <build>/bench-results/app_screens. BENCH_DISPLAY=N uses display :N instead
# of the first free one.
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/app/app_screens.py" "$BUILD_DIR"
