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
#                             goal: 0
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/network/hostile_conn.py" "$BUILD_DIR/app/vellor"
