#!/usr/bin/env bash
# Refreshes the screenshots of the user guide (docs/img/) from the real windows, under a virtual
# display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
command -v xvfb-run >/dev/null || { echo "install xvfb (xvfb-run) first" >&2; exit 1; }
bash scripts/build.sh
xvfb-run -a -s "-screen 0 1280x800x24" "${BUILD_DIR:-build}/tools/guide/guide_shots" docs/img tests/data
ls -l docs/img
