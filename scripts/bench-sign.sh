#!/usr/bin/env bash
# `efin sign` and `efin verify` of realistic movement files, 2,000 and 100,000 (or the counts
# given), with one job and with every core, beside the floor (bare RSA-2048 SHA-256 signatures
# and verifications on every core in one process) and 1,000 runs of xmlsec1 as a peer. Prints
# wall-clock seconds, the multiple of the floor, and the resident memory (max RSS).
# The floor is measured just before and just after each run (on up to 20,000 signatures, scaled
# to the count) and the two averaged: this machine's speed drifts by a third over minutes, so a
# floor taken once would compare runs made at different speeds.
#   bash scripts/bench-sign.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
DEFAULT_COUNTS="2000 100000"  # the counts the signing goal names
source scripts/bench-files.sh
make_cert
line() {  # label seconds floor rss [goal]
  printf '%-46s %9.3f s  %5.2fx the floor  %8d kB%s\n' "$1" "$2" "$(echo "$2 / $3" | bc -l)" "$4" \
    "${5:+  (goal: at most ${5}x)}"
}
# The all-core floor for `n` signatures and verifications, now: "sign verify" seconds.
floor_now() {  # n
  local sample=$(($1 < 20000 ? $1 : 20000))
  "$build/bench/signing_bench" "$sample" "$cores" |
    awk -v n="$1" -v k="$sample" '/signatures/ {s=$(NF-1)} /verifications/ {v=$(NF-3)}
      END {printf "%.3f %.3f\n", s * n / k, v * n / k}'
}
# Seconds of bare verifications (up to 20,000 of them) on `threads` threads.
bare_verify() {  # n threads
  "$build/bench/signing_bench" "$(($1 < 20000 ? $1 : 20000))" "$2" |
    awk '/verifications/ {print $(NF-3)}'
}
# Runs a command between two floors: "seconds kB floor" (the floor of column `which`, 1 or 2).
around() {  # which command...
  local which=$1 before after t m
  shift
  before=$(floor_now "$n" | cut -d' ' -f"$which")
  read -r t m < <(measure "$@")
  after=$(floor_now "$n" | cut -d' ' -f"$which")
  echo "$t $m $(echo "($before + $after) / 2" | bc -l)"
}
for n in "${counts[@]}"; do
  echo "== $n files ($cores cores); all-core floor now: $(floor_now "$n" |
    awk '{print "sign " $1 " s, verify " $2 " s"}')"
  for jobs in 1 "$cores"; do
    make_files "$work/f$n-$jobs" "$n"
    read -r t m f < <(around 1 env EFIN_BENCH=bench "$efin" sign --cert "$work/cert.pfx" \
      --password-env EFIN_BENCH --in-place --jobs "$jobs" --files-from "$work/f$n-$jobs.list")
    line "efin sign, --jobs $jobs" "$t" "$f" "$m" "$([ "$jobs" = "$cores" ] && echo 1.5)"
    read -r t m f < <(around 2 "$efin" verify -q --jobs "$jobs" --files-from "$work/f$n-$jobs.list")
    line "efin verify, --jobs $jobs" "$t" "$f" "$m"
    verify[$jobs]=$t
  done
  # How far this machine lets work spread over its cores: bare verifications, 1 thread vs all.
  printf '%-46s %9.2fx (bare verifications: %.2fx)\n' "efin verify, $cores jobs vs 1" \
    "$(echo "${verify[1]} / ${verify[$cores]}" | bc -l)" \
    "$(echo "$(bare_verify "$n" 1) / $(bare_verify "$n" "$cores")" | bc -l)"
  rm -rf "$work/f$n-"*
done
# The peer: xmlsec1 run once per file, as a script without efin would.
mkdir -p "$work/xmlsec"
sig='<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI="#IDX"><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>'
for ((i = 1; i <= 1000; i++)); do
  printf -v id 'ID%018d' "$i"
  text="${template/ID000000000000000001/$id}"
  printf '%s\n' "${text/<\/eFinanceira>/${sig//IDX/$id}</eFinanceira>}" >"$work/xmlsec/e$i.xml"
done
s=$(date +%s.%N)
for f in "$work"/xmlsec/*.xml; do
  xmlsec1 --sign --id-attr:id evtMovOpFin --privkey-pem "$work/key.pem","$work/cert.pem" \
    --output "$f" "$f" >/dev/null 2>&1
done
printf '%-46s %9.3f s\n' "1,000 runs of xmlsec1 --sign" "$(echo "$(date +%s.%N) - $s" | bc)"
s=$(date +%s.%N)
for f in "$work"/xmlsec/*.xml; do
  xmlsec1 --verify --insecure --id-attr:id evtMovOpFin "$f" >/dev/null 2>&1
done
printf '%-46s %9.3f s\n' "1,000 runs of xmlsec1 --verify" "$(echo "$(date +%s.%N) - $s" | bc)"
