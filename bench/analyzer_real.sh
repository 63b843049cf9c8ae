#!/usr/bin/env bash
# Tempo and key on published recordings (Debian's game music and band songs),
# the analyser beside aubio's tempo tracker on the same files. Installs what
# it needs, builds the set once into <build>/bench-real-set and prints
# name=value figures; see bench/analyzer/real_set.py.
set -euo pipefail
BUILD_DIR="${1:-build}"
cd "$(dirname "$0")/.."
scripts/install-deps --bench >&2
exec /usr/bin/python3 bench/analyzer/real_set.py "$BUILD_DIR"
