#!/usr/bin/env bash
# Resident growth of the app under hostile connections: 1,100 connection
# attempts on the control port and on the companion WebSocket port, then as
# many controllers as the server serves (less two) that never read while
# another one sends 10,000 commands; then 64 idle sockets held on each port
# (the control port and both companion ports; they send nothing and are
# renewed as a hostile peer would) while real clients come: a controller that
# completes its handshake and gets a status, a phone that fetches the page and
# opens its WebSocket.
#   hostile_conn_rss_mb       resident growth over the flood, in MB
#   hostile_conn_app_answers  whether the app still answers a controller
#   idle_socket_lockout_pct   share of those real clients refused, in percent;
#                             goal: 0 (another host holding all it may of
#                             complete, idle connections included)
# Then a second app loads song packages whose own files (song.json, mix.json,
# beat_sync.json, trim.json) hold values far out of range, and a controller
# sends such values, and a song of 10,000 sections is shown and replaced:
#   hostile_values_out_of_range  values the engine's status then shows outside
#                                their ranges; goal: 0
#   section_flood_freeze_ms      longest the main thread stood still over the
#                                long song's load and unload; goal: <= 50
#   section_flood_rss_mb         resident growth over both, in MB
# Then a third app, under an X server of its own (Xvfb, xdotool), opens the
# song editor of a song whose analyser (VELLOR_ANALYZER) answers with 60,000
# sections, and presses "Analyze Sections":
#   analysis_flood_freeze_ms     longest a controller waited for its status
#                                meanwhile; goal: <= 50
#   analysis_flood_rss_mb        resident growth over it, in MB; goal: <= 50
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/network/hostile_conn.py" "$BUILD_DIR/app/vellor"
