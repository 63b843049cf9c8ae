#!/usr/bin/env bash
# One controller sends 20,000 click offsets in one burst to the app (headless,
# a song loaded), while a phone asks the companion server for its service
# worker every 5 ms (the main thread answers it at once).
#   offset_flood_freeze_ms   longest a phone waited meanwhile: how long the
#                            main thread stood still; goal: <= 100
#   offset_flood_file_writes beat_sync.json writes the burst made (counted by
#                            the file's replacements seen); goal: a few, never
#                            one per command
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/network/offset_flood.py" "$BUILD_DIR/app/vellor"
