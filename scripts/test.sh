#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite, the check that the README's
# steps for adding an edition and an event hold, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of each fuzz target.
#   bash scripts/test.sh           everything (what CI runs)
#   bash scripts/test.sh --quick   the suite only, for the daily loop
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
[ "${1:-}" = "--quick" ] && quick=true
if $quick; then bash scripts/install-deps.sh; else bash scripts/install-deps.sh --with-fuzzing; fi
bash scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
$quick && exit 0
echo "== an edition and an event added as data only"
bash scripts/check-adding.sh
echo "== the suite under the sanitizers"
bash scripts/sanitize.sh
echo "== fuzz smoke"
bash scripts/fuzz.sh "${FUZZ_SMOKE_SECONDS:-30}"
