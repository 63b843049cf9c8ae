#!/usr/bin/env bash
# Peers that send as fast as they can, against the app (headless, a song
# loaded), one flood after the other, while a phone asks the companion server
# for its service worker every 5 ms (the main thread answers it at once):
#   control_flood_rss_mb     memory over idle once eight controllers' 1 GB of
#                            small valid commands is handled, in MB; goal: <= 100
#   control_flood_freeze_ms  longest the main thread stood still meanwhile; goal: <= 100
#   phone_flood_freeze_ms    the same while one phone sends 64 MB of pings; goal: <= 100
#   flood_log_lines          lines the app logged during those two floods and
#                            one controller's 64 MB of one-byte frames that
#                            are no command; goal: <= 1,000
#   control_fair_wait_ms     longest another controller waited for the status
#                            that answers its command while one controller
#                            sends 20,000 click offsets in one burst; goal: <= 100
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/network/peer_floods.py" "$BUILD_DIR/app/vellor"
