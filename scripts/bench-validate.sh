#!/usr/bin/env bash
# `efin validate --schemas` of realistic movement and closing files, 1,000 and 100,000 (or the
# counts given), with one job and with every core, beside xmllint with the same schema (ours,
# written from the layout) on as many processes as cores, and one file beside one xmllint.
# Prints wall-clock seconds, the ratio to xmllint and the resident memory (max RSS).
#   bash scripts/bench-validate.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-files.sh
mkdir -p "$work/pacote"
cp tests/data/editions/movement-v1_0_1/schema.xsd "$work/pacote/evtMovOpFin-v1_0_1.xsd"
cp tests/data/editions/closing-v1_0_1/schema.xsd "$work/pacote/evtFechamentoeFinanceira-v1_0_1.xsd"
declare -A schema=([movement]=evtMovOpFin-v1_0_1.xsd [closing]=evtFechamentoeFinanceira-v1_0_1.xsd)
row() { printf '%-52s %9.3f s  %6.2fx xmllint  %8d kB\n' "$1" "$2" "$(echo "$2 / $3" | bc -l)" "$4"; }
for event in movement closing; do
  xsd="$work/pacote/${schema[$event]}"
  one_template=$(<"tests/data/editions/$event-v1_0_1/realistic.xml")
  for n in "${counts[@]}"; do
    make_files "$work/f$n" "$n" "$one_template"
    echo "== $event: $n files ($cores cores)"
    # xmllint as a script on every core would run it: one process per core, files split evenly.
    per=$(( (n + cores - 1) / cores ))
    read -r tx mx < <(measure bash -c "xargs -P $cores -n $per xmllint --noout --schema '$xsd' <'$work/f$n.list'")
    for jobs in 1 "$cores"; do
      read -r t m < <(measure "$efin" validate -q --schemas "$work/pacote" --jobs "$jobs" \
        --files-from "$work/f$n.list")
      row "efin validate --schemas, --jobs $jobs" "$t" "$tx" "$m"
    done
    row "xmllint --noout --schema, $cores processes" "$tx" "$tx" "$mx"
    rm -rf "$work/f$n"
  done
  # One file, as a clerk checks one: the start-up and the schema's compilation count.
  make_files "$work/one" 1 "$one_template"
  f="$work/one/e1.xml"
  read -r tx mx < <(measure bash -c "for i in \$(seq 50); do xmllint --noout --schema '$xsd' '$f'; done")
  read -r t m < <(measure bash -c "for i in \$(seq 50); do '$efin' validate -q --schemas '$work/pacote' '$f'; done")
  row "$event: one file, efin validate (50 runs)" "$t" "$tx" "$m"
  row "$event: one file, xmllint --schema (50 runs)" "$tx" "$tx" "$mx"
  rm -rf "$work/one"
done
