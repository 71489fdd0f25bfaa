#!/usr/bin/env bash
# `efin lote` of signed movement files, 1,000 and 100,000 (or the counts given), beside
# `efin verify` of the same files (the goal: packing within 1.5x of verifying alone), with the
# resident memory of each run. Files in a RAM folder.
#   bash scripts/bench-lote.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-files.sh
make_cert
for n in "${counts[@]}"; do
  echo "== $n signed movement files ($cores cores)"
  make_files "$work/e$n" "$n"
  EFIN_BENCH=bench "$efin" sign --cert "$work/cert.pfx" --password-env EFIN_BENCH --in-place \
    --files-from "$work/e$n.list" >/dev/null
  read -r tv mv < <(measure "$efin" verify --quiet --files-from "$work/e$n.list")
  printf '%-36s %9.3f s               %8d kB\n' "efin verify" "$tv" "$mv"
  read -r tl ml < <(measure "$efin" lote --saida "$work/l$n" --files-from "$work/e$n.list")
  printf '%-36s %9.3f s  %5.2fx verify  %8d kB   (goal: 1.5x)\n' "efin lote" "$tl" \
    "$(echo "$tl / $tv" | bc -l)" "$ml"
  echo "  $(ls "$work/l$n" | grep -c '^lote-') batch files"
  rm -rf "$work/e$n" "$work/l$n" "$work/e$n.list"
done
