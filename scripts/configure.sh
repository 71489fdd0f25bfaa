#!/usr/bin/env bash
# Configures a build tree quietly, showing CMake's output only when it fails.
#   bash scripts/configure.sh BUILD_DIR [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
shift
mkdir -p "$build"
if ! cmake -S . -B "$build" "$@" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  echo "configuring $build failed" >&2
  exit 1
fi
