#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for the given number of seconds (default 600) from our seed corpora.
#   bash scripts/fuzz.sh [seconds] [target ...]     targets: fuzz_abrir fuzz_novo fuzz_cleaning
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_abrir fuzz_novo fuzz_cleaning)
bash scripts/install-deps.sh --with-fuzzing
build="${FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang-14 CXX=clang++-14 bash scripts/configure.sh "$build" -DEFIN_FUZZ=ON -DEFIN_BUILD_GUI=OFF \
  -DEFIN_BUILD_TESTS=OFF -DEFIN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${targets[@]}"; do
  seeds="fuzz/seeds/${t#fuzz_}"
  mkdir -p "$work/$t"
  cp -r "$seeds/." "$work/$t/"
  echo "== $t for ${seconds}s"
  (cd "$work" && "$OLDPWD/$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=4096 -print_final_stats=1 "$work/$t" 2>"$work/$t.log") || {
    tail -50 "$work/$t.log"; echo "$t found a failure" >&2; exit 1; }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$work/$t.log" | sed "s/^/  /"
done
