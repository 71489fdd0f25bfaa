#!/usr/bin/env bash
# `efin validate --schemas` of realistic movement files, 1,000 and 100,000 (or the counts given),
# with one job and with every core, beside one xmllint run over the same files with the same
# schema (ours, written from the layout) and 1,000 runs of xmllint as a script would. Prints
# wall-clock seconds and the resident memory (max RSS).
#   bash scripts/bench-validate.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-files.sh
mkdir -p "$work/pacote"
cp tests/data/editions/movement-v1_0_1/schema.xsd "$work/pacote/evtMovOpFin-v1_0_1.xsd"
for n in "${counts[@]}"; do
  make_files "$work/f$n" "$n"
  echo "== $n files ($cores cores)"
  one=""
  for jobs in 1 "$cores"; do
    read -r t m < <(measure "$efin" validate -q --schemas "$work/pacote" --jobs "$jobs" \
      --files-from "$work/f$n.list")
    [ -z "$one" ] && one=$t
    printf '%-46s %9.3f s  %5.2fx faster  %8d kB\n' "efin validate --schemas, --jobs $jobs" "$t" \
      "$(echo "$one / $t" | bc -l)" "$m"
  done
  read -r t m < <(measure bash -c "xargs xmllint --noout --schema '$work/pacote/evtMovOpFin-v1_0_1.xsd' <'$work/f$n.list'")
  printf '%-46s %9.3f s  %8d kB\n' "xmllint --noout --schema over them (xargs)" "$t" "$m"
  rm -rf "$work/f$n"
done
make_files "$work/few" 1000
s=$(date +%s.%N)
for f in "$work"/few/*.xml; do
  xmllint --noout --schema "$work/pacote/evtMovOpFin-v1_0_1.xsd" "$f" >/dev/null 2>&1 || true
done
printf '%-46s %9.3f s\n' "1,000 runs of xmllint --noout --schema" "$(echo "$(date +%s.%N) - $s" | bc)"
