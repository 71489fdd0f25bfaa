#!/usr/bin/env bash
# `efin validate --schemas` of realistic movement files, 1,000 and 100,000 (or the counts given),
# with one job and with every core, beside one xmllint run over the same files with the same
# schema (ours, written from the layout) and 1,000 runs of xmllint as a script would. Prints
# wall-clock seconds and the resident memory (max RSS).
#   bash scripts/bench-validate.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1000 100000)
efin="$(realpath "$build/tools/efin/efin")"
cores=$(nproc)
# In memory when the machine has it, as bench-sign.sh does (BENCH_DIR chooses another place).
base="${BENCH_DIR:-/dev/shm}"
[ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
work=$(mktemp -d "$base/efin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "files in $work"
mkdir -p "$work/pacote"
cp tests/data/layout/evtMovOpFin.xsd "$work/pacote/evtMovOpFin-v1_0_1.xsd"
template=$(<tests/data/movement-realistic.xml)
measure() {
  local s e
  s=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 || true
  e=$(date +%s.%N)
  echo "$(echo "$e - $s" | bc) $(cat "$work/rss")"
}
for n in "${counts[@]}"; do
  mkdir -p "$work/f$n"
  for ((i = 1; i <= n; i++)); do
    printf -v id 'ID%018d' "$i"
    printf '%s\n' "${template/ID000000000000000001/$id}" >"$work/f$n/e$i.xml"
  done
  find "$work/f$n" -name '*.xml' >"$work/f$n.list"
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
mkdir -p "$work/few"
for ((i = 1; i <= 1000; i++)); do
  printf '%s\n' "${template/ID000000000000000001/ID$(printf '%018d' "$i")}" >"$work/few/e$i.xml"
done
s=$(date +%s.%N)
for f in "$work"/few/*.xml; do
  xmllint --noout --schema "$work/pacote/evtMovOpFin-v1_0_1.xsd" "$f" >/dev/null 2>&1 || true
done
printf '%-46s %9.3f s\n' "1,000 runs of xmllint --noout --schema" "$(echo "$(date +%s.%N) - $s" | bc)"
