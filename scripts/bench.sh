#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark; prints the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --with-bench
BUILD_TYPE=Release BUILD_DIR="${BUILD_DIR:-build-release}" bash scripts/build.sh
b="${BUILD_DIR:-build-release}/bench"
"$b/core_bench"
echo
"$b/command_bench"
echo
"$b/items_bench"
echo
"$b/startup_bench"
echo
"$b/validation_bench"
echo
bash scripts/bench-validate.sh "${BUILD_DIR:-build-release}"
echo
bash scripts/bench-sign.sh "${BUILD_DIR:-build-release}"
echo
bash scripts/bench-gerar.sh "${BUILD_DIR:-build-release}"
echo
bash scripts/bench-conferir.sh "${BUILD_DIR:-build-release}"
echo
bash scripts/bench-lote.sh "${BUILD_DIR:-build-release}"
echo
bash scripts/bench-disk.sh "${BUILD_DIR:-build-release}"
echo
"${BUILD_DIR:-build-release}/tests/soak" 10000
