#!/usr/bin/env bash
# `efin sign` and `efin verify` of realistic movement files, 1,000 and 100,000 (or the counts
# given), with one job and with every core, beside the floor (bare RSA-2048 SHA-256 signatures
# and verifications on every core in one process) and 1,000 runs of xmlsec1 as a peer. Prints
# wall-clock seconds, the multiple of the floor, and the resident memory (max RSS).
#   bash scripts/bench-sign.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-files.sh
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=BENCH" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:bench \
  -out "$work/cert.pfx"
line() {  # label seconds floor rss
  printf '%-46s %9.3f s  %5.2fx the floor  %8d kB\n' "$1" "$2" "$(echo "$2 / $3" | bc -l)" "$4"
}
for n in "${counts[@]}"; do
  read -r floorSign floorVerify < <("$build/bench/signing_bench" "$n" "$cores" |
    awk '/signatures/ {s=$(NF-1)} /verifications/ {v=$(NF-3)} END {print s, v}')
  echo "== $n files ($cores cores); all-core floor: sign $floorSign s, verify $floorVerify s"
  for jobs in 1 "$cores"; do
    make_files "$work/f$n-$jobs" "$n"
    read -r t m < <(measure env EFIN_BENCH=bench "$efin" sign --cert "$work/cert.pfx" \
      --password-env EFIN_BENCH --in-place --jobs "$jobs" --files-from "$work/f$n-$jobs.list")
    line "efin sign, --jobs $jobs" "$t" "$floorSign" "$m"
    read -r t m < <(measure "$efin" verify -q --jobs "$jobs" --files-from "$work/f$n-$jobs.list")
    line "efin verify, --jobs $jobs" "$t" "$floorVerify" "$m"
  done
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
