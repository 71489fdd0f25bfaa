#!/usr/bin/env bash
# Installs what is missing, builds, and starts one editor by its program name (movement-editor
# when none is given); the editors are those listed in editors/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-movement-editor}"
editors=$(sed -n 's/.*PROGRAM \([a-z-]*\).*/\1/p' editors/CMakeLists.txt)
if ! grep -qx -- "$program" <<<"$editors"; then
  echo "unknown editor '$program': choose one of: $(echo $editors)" >&2
  exit 2
fi
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "There is no display to open the window on (DISPLAY is not set)." >&2
  echo "Start one (for example: Xvfb :99 & export DISPLAY=:99) and run this again." >&2
  exit 1
fi
exec "${BUILD_DIR:-build}/editors/$program"
