#!/usr/bin/env bash
# `efin gerar` of movement events from JSON Lines, 1,000 and 100,000 records (or the counts
# given), without and with --assinar, beside `efin sign` of the same files made beforehand (the
# goal: generate + validate + sign within 1.3x of signing alone), with the resident memory of
# each run (the goal: flat from 1,000 to 100,000 records). Files in a RAM folder.
#   bash scripts/bench-gerar.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-files.sh
make_cert
line() {  # label seconds kB [against]
  if [ -n "${4:-}" ]; then
    printf '%-44s %9.3f s  %5.2fx efin sign  %8d kB\n' "$1" "$2" "$(echo "$2 / $4" | bc -l)" "$3"
  else
    printf '%-44s %9.3f s                   %8d kB\n' "$1" "$2" "$3"
  fi
}
for n in "${counts[@]}"; do
  echo "== $n records ($cores cores)"
  make_records "$work/d$n.jsonl" "$n"
  mkdir -p "$work/plain$n" "$work/signed$n"
  read -r tg mg < <(measure "$efin" gerar --evento evtMovOpFin --saida "$work/plain$n" "$work/d$n.jsonl")
  line "efin gerar" "$tg" "$mg"
  expect_files "$work/plain$n" "$n"
  find "$work/plain$n" -name '*.xml' >"$work/plain$n.list"
  read -r ts ms < <(measure env EFIN_BENCH=bench "$efin" sign --cert "$work/cert.pfx" \
    --password-env EFIN_BENCH --in-place --files-from "$work/plain$n.list")
  line "efin sign --in-place of those files" "$ts" "$ms"
  read -r ta ma < <(measure env EFIN_BENCH=bench "$efin" gerar --evento evtMovOpFin --assinar \
    --cert "$work/cert.pfx" --password-env EFIN_BENCH --saida "$work/signed$n" "$work/d$n.jsonl")
  line "efin gerar --assinar" "$ta" "$ma" "$ts"
  expect_files "$work/signed$n" "$n"
  rm -rf "$work/plain$n" "$work/signed$n" "$work/d$n.jsonl" "$work/plain$n.list"
done
