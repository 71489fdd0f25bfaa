#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each fuzz target.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --with-fuzzing
bash scripts/build.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
echo "== the suite under the sanitizers"
bash scripts/sanitize.sh
echo "== fuzz smoke"
bash scripts/fuzz.sh "${FUZZ_SMOKE_SECONDS:-30}"
