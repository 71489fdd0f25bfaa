#!/usr/bin/env bash
# Durable saves on the disk beside the same work in memory: `efin sign --in-place` of realistic
# movement files and `efin gerar --assinar` of as many records, each run in a RAM folder and in a folder on
# the project's disk, taking turns (three rounds, the fastest of each kept). Prints wall-clock
# seconds and the multiple of disk over RAM (goal: within 1.3x).
#   bash scripts/bench-disk.sh [build dir] [count]   (default 2,000 files)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-files.sh "${1:-build-release}" "${2:-2000}"
n=${counts[0]}
make_cert
disk=$(mktemp -d "$PWD/.bench-disk.XXXXXX")
trap 'rm -rf "$work" "$disk"' EXIT
# JSON Lines of `n` movement records for gerar (ids made by gerar), signed as they are made.
make_records "$work/records.jsonl" "$n"
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
declare -A sign gerar
for round in 1 2 3; do
  for place in ram disk; do
    folder=$([ "$place" = ram ] && echo "$work/run" || echo "$disk/run")
    rm -rf "$folder" "$folder.list"
    make_files "$folder" "$n"
    sync
    read -r t _ < <(measure env EFIN_BENCH=bench "$efin" sign --cert "$work/cert.pfx" \
      --password-env EFIN_BENCH --in-place --files-from "$folder.list")
    sign[$place]="${sign[$place]:-} $t"
    rm -rf "$folder.out" && mkdir -p "$folder.out" && sync
    read -r t _ < <(measure env EFIN_BENCH=bench "$efin" gerar --evento evtMovOpFin --assinar \
      --cert "$work/cert.pfx" --password-env EFIN_BENCH --saida "$folder.out" \
      "$work/records.jsonl")
    gerar[$place]="${gerar[$place]:-} $t"
    expect_files "$folder.out" "$n"
  done
done
for what in sign gerar; do
  declare -n runs=$what
  r=$(best ${runs[ram]}) d=$(best ${runs[disk]})
  printf '%-34s RAM %7.3f s  disk %7.3f s  %5.2fx\n' "efin $what ($n files)" "$r" "$d" \
    "$(echo "$d / $r" | bc -l)"
done
