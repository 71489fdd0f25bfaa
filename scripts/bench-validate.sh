#!/usr/bin/env bash
# `efin validate` of 1,000 event files against a schema folder, beside 1,000 runs of
# `xmllint --noout --schema` and one xmllint run over all of them, with the same schema (ours,
# written from the layout). Prints wall-clock seconds.
#   bash scripts/bench-validate.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
efin="${1:-build-release}/tools/efin/efin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pacote" "$work/files"
cp tests/data/layout/evtMovOpFin.xsd "$work/pacote/evtMovOpFin-v1_0_1.xsd"
for i in $(seq -w 1 1000); do
  sed "s/ID000000000000000001/ID00000000000000$i/" tests/data/movement-realistic.xml \
    >"$work/files/e$i.xml"
done
seconds() { local s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }
efinTime=$(seconds "$efin" validate --schemas "$work/pacote" "$work"/files/*.xml)
oneXmllint=$(seconds xmllint --noout --schema "$work/pacote/evtMovOpFin-v1_0_1.xsd" "$work"/files/*.xml)
manyXmllint=$(seconds bash -c "for f in '$work'/files/*.xml; do xmllint --noout --schema '$work/pacote/evtMovOpFin-v1_0_1.xsd' \"\$f\"; done")
printf 'efin validate --schemas, 1,000 files           %8.3f s\n' "$efinTime"
printf '1,000 runs of xmllint --noout --schema          %8.3f s  (%.1fx efin)\n' "$manyXmllint" "$(echo "$manyXmllint / $efinTime" | bc -l)"
printf 'one xmllint --noout --schema over 1,000 files   %8.3f s  (efin %.2fx of it)\n' "$oneXmllint" "$(echo "$efinTime / $oneXmllint" | bc -l)"
