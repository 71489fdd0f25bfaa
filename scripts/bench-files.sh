# Sourced by the bench-*.sh scripts: their arguments ([build dir] [counts...]), the work folder,
# the realistic movement files and records, a throwaway certificate and the measure of one
# command.
build="${1:-build-release}"
shift || true
counts=("$@")
# (A script may name its own default counts in DEFAULT_COUNTS before sourcing this.)
[ ${#counts[@]} -eq 0 ] && read -r -a counts <<<"${DEFAULT_COUNTS:-1000 100000}"
efin="$(realpath "$build/tools/efin/efin")"
cores=$(nproc)
# In memory when the machine has it: otherwise the disk's fsync of each replaced file, not the
# work, is what gets measured (BENCH_DIR chooses another place).
base="${BENCH_DIR:-/dev/shm}"
[ -d "$base" ] && [ -w "$base" ] || base="${TMPDIR:-/tmp}"
work=$(mktemp -d "$base/efin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "files in $work"
template=$(<tests/data/editions/movement-v1_0_1/realistic.xml)
# `count` movement files in `folder`, each with its own id, and their list in `folder`.list;
# written by the shell's own printf (no process per file, so 100,000 take seconds).
# (Another event's file may be given as the template.)
make_files() {  # folder count [template]
  mkdir -p "$1"
  local i id t="${3:-$template}"
  for ((i = 1; i <= $2; i++)); do
    printf -v id 'ID%018d' "$i"
    printf '%s\n' "${t/ID000000000000000001/$id}" >"$1/e$i.xml"
  done
  find "$1" -name '*.xml' >"$1.list"
}
# `count` JSON Lines movement records for gerar in `file`, ids left to gerar. Each names its
# declared person with its own number: gerar writes equal records once, as one event.
make_records() {  # file count
  local record i
  record=$("$efin" json tests/data/editions/movement-v1_2_1/realistic.xml | sed 's/"id":"[^"]*",//')
  for ((i = 1; i <= $2; i++)); do
    printf '%s
' "${record/Maria da Conceicao/Maria da Conceicao $i}"
  done >"$1"
}
# Says so when `folder` holds other than `count` files: a figure of fewer files is no figure.
expect_files() {  # folder count
  local made
  made=$(find "$1" -name '*.xml' | wc -l)
  [ "$made" -eq "$2" ] || echo "AVISO: $made arquivos em $1, não $2; a medida não vale" >&2
}
# Wall-clock seconds and max RSS (kB) of a command, as "seconds kB".
measure() {
  local s e
  s=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 || true
  e=$(date +%s.%N)
  echo "$(echo "$e - $s" | bc) $(tail -n 1 "$work/rss")"  # the last line: a failing run adds one
}
# A throwaway RSA-2048 certificate, `$work/cert.pfx` (password "bench").
make_cert() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=BENCH" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:bench \
    -out "$work/cert.pfx"
}
