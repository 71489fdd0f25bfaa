#!/usr/bin/env bash
# The moonshot: one million movement records (or the count given) from one CSV, generated,
# validated and signed (`efin gerar --csv --assinar`), then packed into batches (`efin lote`),
# end to end; beside the all-core signing floor alone (bare RSA-2048 signatures, measured
# before and after), with each step's time and resident memory and the disk the run used.
# Goals: the whole within 1.3x of the floor, memory flat.
#   bash scripts/bench-million.sh [build dir] [count]
set -euo pipefail
cd "$(dirname "$0")/.."
DEFAULT_COUNTS=1000000
source scripts/bench-files.sh
n="${counts[0]}"
make_cert
floor_now() {  # seconds of `n` bare signatures on every core
  local sample=$((n < 20000 ? n : 20000))
  "$build/bench/signing_bench" "$sample" "$cores" |
    awk -v n="$n" -v k="$sample" '/signatures/ {s=$(NF-1)} END {printf "%.3f\n", s * n / k}'
}
# The CSV: the header of `efin modelo --csv` for the values of a realistic movement, and one
# row per record, each declaring its own person (gerar writes equal records once).
"$efin" json tests/data/editions/movement-v1_2_1/realistic.xml >"$work/record.json"
python3 - "$work/record.json" "$n" >"$work/dados.csv" <<'PY'
import json, sys
record = json.load(open(sys.argv[1]))
record.pop("id", None)
columns = []
def walk(value, path):
    if isinstance(value, dict):
        for k, v in value.items():
            walk(v, f"{path}/{k}" if path else k)
    elif isinstance(value, list):
        for i, v in enumerate(value, 1):
            walk(v, f"{path}[{i}]")
    else:
        columns.append((path, str(value)))
walk(record, "")
print(";".join(c for c, _ in columns))
name = [i for i, (c, _) in enumerate(columns) if c.endswith("ideDeclarado/NomeDeclarado")][0]
out = sys.stdout
for r in range(1, int(sys.argv[2]) + 1):
    values = [v for _, v in columns]
    values[name] = f"{values[name]} {r}"
    out.write(";".join(values) + "\n")
PY
echo "== $n records from one CSV ($cores cores); $(du -h "$work/dados.csv" | cut -f1) of CSV"
before=$(floor_now)
mkdir -p "$work/eventos" "$work/lotes"
read -r tg mg < <(measure env EFIN_BENCH=bench "$efin" gerar --csv --evento evtMovOpFin --assinar \
  --cert "$work/cert.pfx" --password-env EFIN_BENCH --quiet --saida "$work/eventos" "$work/dados.csv")
expect_files "$work/eventos" "$n"
find "$work/eventos" -name '*.xml' >"$work/eventos.list"
read -r tl ml < <(measure "$efin" lote --saida "$work/lotes" --livro "$work/recibos.csv" \
  --files-from "$work/eventos.list")
after=$(floor_now)
floor=$(echo "($before + $after) / 2" | bc -l)
total=$(echo "$tg + $tl" | bc -l)
printf '%-44s %9.3f s  %8d kB\n' "efin gerar --csv --assinar" "$tg" "$mg"
printf '%-44s %9.3f s  %8d kB\n' "efin lote" "$tl" "$ml"
printf '%-44s %9.3f s  %5.2fx the signing floor (%.3f s; goal 1.3x)\n' "end to end" "$total" \
  "$(echo "$total / $floor" | bc -l)" "$floor"
echo "disk used: $(du -sh "$work" | cut -f1) ($(find "$work/lotes" -name '*.xml' | wc -l) batches)"
