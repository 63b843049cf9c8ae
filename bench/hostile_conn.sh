#!/usr/bin/env bash
# Resident growth of the app under hostile connections: 1,100 connection
# attempts on the control port and on the companion WebSocket port, then as
# many controllers as the server serves (less two) that never read while
# another one sends 10,000 commands. Prints hostile_conn_rss_mb and whether
# the app still answers a controller.
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/network/hostile_conn.py" "$BUILD_DIR/app/vellor"
