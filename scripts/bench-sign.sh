#!/usr/bin/env bash
# `efin sign` and `efin verify` of 1,000 event files with one throw-away key, beside 1,000 runs of
# `xmlsec1 --sign` / `xmlsec1 --verify` on the same files and the OpenSSL floor of bare RSA
# signatures in one process. Prints wall-clock seconds.
#   bash scripts/bench-sign.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
efin="$build/tools/efin/efin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/efin" "$work/xmlsec"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=BENCH" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:bench \
  -out "$work/cert.pfx"
sig='<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI="#IDX"><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>'
for i in $(seq -w 1 1000); do
  id="ID00000000000000$i"
  sed "s/ID000000000000000001/$id/" tests/data/movement-realistic.xml >"$work/efin/e$i.xml"
  sed "s/ID000000000000000001/$id/; s|</eFinanceira>|${sig//IDX/$id}</eFinanceira>|" \
    tests/data/movement-realistic.xml >"$work/xmlsec/e$i.xml"
done
seconds() { local s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }
efinSign=$(seconds env EFIN_BENCH=bench "$efin" sign --cert "$work/cert.pfx" --password-env EFIN_BENCH --in-place "$work"/efin/*.xml)
xmlsecSign=$(seconds bash -c "for f in '$work'/xmlsec/*.xml; do xmlsec1 --sign --id-attr:id evtMovOpFin --privkey-pem '$work/key.pem','$work/cert.pem' --output \"\$f\" \"\$f\"; done")
efinVerify=$(seconds "$efin" verify "$work"/efin/*.xml)
xmlsecVerify=$(seconds bash -c "for f in '$work'/efin/*.xml; do xmlsec1 --verify --insecure --id-attr:id evtMovOpFin \"\$f\"; done")
"$build/bench/signing_bench" | tee "$work/floor.txt"
floorSign=$(awk '/signatures/ {print $(NF-1)}' "$work/floor.txt")
floorVerify=$(awk '/verifications/ {print $(NF-3)}' "$work/floor.txt")
printf 'efin sign, 1,000 files                                  %8.3f s  (%.2fx the floor)\n' "$efinSign" "$(echo "$efinSign / $floorSign" | bc -l)"
printf '1,000 runs of xmlsec1 --sign                            %8.3f s  (%.1fx efin)\n' "$xmlsecSign" "$(echo "$xmlsecSign / $efinSign" | bc -l)"
printf 'efin verify, 1,000 files                                %8.3f s  (%.2fx the floor)\n' "$efinVerify" "$(echo "$efinVerify / $floorVerify" | bc -l)"
printf '1,000 runs of xmlsec1 --verify                          %8.3f s  (%.1fx efin)\n' "$xmlsecVerify" "$(echo "$xmlsecVerify / $efinVerify" | bc -l)"
