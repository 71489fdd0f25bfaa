#!/usr/bin/env bash
# `efin conferir` of a semester folder of movement files, 1,000 and 100,000 (or the counts
# given), beside `efin validate` of the same files (the goal: within 1.5x), with each run's
# resident memory (max RSS). Files in a RAM folder.
#   bash scripts/bench-conferir.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-files.sh
for n in "${counts[@]}"; do
  make_files "$work/f$n" "$n"
  echo "== $n files ($cores cores)"
  read -r tv mv < <(measure "$efin" validate -q --files-from "$work/f$n.list")
  printf '%-34s %9.3f s                    %8d kB\n' "efin validate" "$tv" "$mv"
  read -r tc mc < <(measure "$efin" conferir "$work/f$n")
  printf '%-34s %9.3f s  %5.2fx efin validate  %8d kB\n' "efin conferir" "$tc" \
    "$(echo "$tc / $tv" | bc -l)" "$mc"
  rm -rf "$work/f$n" "$work/f$n.list"
done
