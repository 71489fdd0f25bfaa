#!/usr/bin/env bash
# Installs what is missing, builds, and starts one editor:
#   movement-editor (default), closing-editor, sponsor-editor or broker-editor.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-movement-editor}"
case "$program" in
  sponsor-editor|broker-editor|closing-editor|movement-editor) ;;
  *) echo "unknown editor '$program': choose sponsor-editor, broker-editor, closing-editor or movement-editor" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "There is no display to open the window on (DISPLAY is not set)." >&2
  echo "Start one (for example: Xvfb :99 & export DISPLAY=:99) and run this again." >&2
  exit 1
fi
exec "${BUILD_DIR:-build}/events/$program"
