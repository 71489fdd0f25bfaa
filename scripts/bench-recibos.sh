#!/usr/bin/env bash
# `efin recibos` of the authority's signed returns of batches of 50 events, 80 and 400 returns
# (or the counts given), read into the ledger `efin lote` began, beside `xmllint --noout` of the
# same returns (one process, and as many as cores). The returns are signed by xmlsec1 with a
# throwaway key standing for the authority's. Prints wall-clock seconds, the ratio and the
# resident memory (max RSS).
#   bash scripts/bench-recibos.sh [build dir] [counts...]
set -euo pipefail
cd "$(dirname "$0")/.."
DEFAULT_COUNTS="80 400"
source scripts/bench-files.sh
make_cert
sig='<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI="#IDRETLOTE"><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>'
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=RECEITA BENCH" \
  -keyout "$work/receita.pem" -out "$work/receita.crt" 2>/dev/null
cat "$work/receita.pem" "$work/receita.crt" >"$work/receita-all.pem"
processed=$(date -u -d '+1 hour' +%Y-%m-%dT%H:%M:%SZ)
row() { printf '%-48s %9.3f s  %6.2fx xmllint  %8d kB\n' "$1" "$2" "$(echo "$2 / $3" | bc -l)" "$4"; }
for returns in "${counts[@]}"; do
  n=$((returns * 50))
  echo "== $returns returns of 50 events ($n events, $cores cores)"
  make_files "$work/e$returns" "$n"
  EFIN_BENCH=bench "$efin" sign --cert "$work/cert.pfx" --password-env EFIN_BENCH --in-place \
    --files-from "$work/e$returns.list" >/dev/null
  "$efin" lote --saida "$work/l$returns" --livro "$work/r$returns.csv" \
    --files-from "$work/e$returns.list" >/dev/null
  mkdir -p "$work/ret$returns"
  # One return per batch, every event accepted with a receipt of its own.
  python3 - "$work/l$returns" "$work/ret$returns" "$processed" "$sig" <<'PY'
import os, re, sys
batches, out, processed, sig = sys.argv[1:5]
k = 0
for name in sorted(os.listdir(batches)):
    if not name.startswith("lote-"):
        continue
    text = open(os.path.join(batches, name), encoding="utf-8").read()
    ids = re.findall(r'<evtMovOpFin id="([^"]+)"', text)
    cnpj = re.search(r"<cnpjDeclarante>([^<]+)</cnpjDeclarante>", text).group(1)
    events = []
    for j, event_id in enumerate(ids, 1):
        k += 1
        events.append(
            f'<evento id="ID{j:018d}"><eFinanceira xmlns="http://www.eFinanceira.gov.br/schemas/retornoEvento/v1_2_0">'
            f'<retornoEvento id="IDRET{k:015d}"><identificacaoEmpresaDeclarante><cnpjEmpresaDeclarante>{cnpj}'
            f'</cnpjEmpresaDeclarante></identificacaoEmpresaDeclarante><dadosRecepcaoEvento><dhProcessamento>{processed}'
            f'</dhProcessamento><tipoEvento>001</tipoEvento><idEvento>{event_id}</idEvento><hash>x</hash></dadosRecepcaoEvento>'
            f'<status><cdRetorno>0</cdRetorno><descRetorno>Sucesso</descRetorno></status><dadosReciboEntrega>'
            f'<numeroRecibo>1234567-01-003-2026-{k:07d}</numeroRecibo></dadosReciboEntrega></retornoEvento></eFinanceira></evento>')
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\n<eFinanceira xmlns="http://www.eFinanceira.gov.br/schemas/'
           'retornoLoteEventosAssincrono/v1_0_0"><retornoLoteEventosAssincrono id="IDRETLOTE">'
           f'<cnpjDeclarante>{cnpj}</cnpjDeclarante><status><cdResposta>2</cdResposta><descResposta>Lote processado'
           '</descResposta></status><retornoEventos>' + "".join(events) +
           '</retornoEventos></retornoLoteEventosAssincrono>' + sig + '</eFinanceira>\n')
    open(os.path.join(out, "retorno-" + name), "w", encoding="utf-8").write(doc)
PY
  for f in "$work/ret$returns"/*.xml; do
    xmlsec1 --sign --id-attr:id retornoLoteEventosAssincrono --privkey-pem \
      "$work/receita.pem,$work/receita.crt" --output "$f.signed" "$f" 2>/dev/null && mv "$f.signed" "$f"
  done
  find "$work/ret$returns" -name '*.xml' | sort >"$work/ret$returns.list"
  read -r tx mx < <(measure bash -c "xargs xmllint --noout <'$work/ret$returns.list'")
  per=$(( (returns + cores - 1) / cores ))
  read -r tp mp < <(measure bash -c "xargs -P $cores -n $per xmllint --noout <'$work/ret$returns.list'")
  cp "$work/r$returns.csv" "$work/r$returns.before"
  read -r t m < <(measure bash -c "xargs '$efin' recibos --livro '$work/r$returns.csv' <'$work/ret$returns.list'")
  accepted=$(grep -c ';aceito;' "$work/r$returns.csv" || true)
  row "efin recibos ($accepted of $n events accepted)" "$t" "$tx" "$m"
  row "xmllint --noout, one process" "$tx" "$tx" "$mx"
  row "xmllint --noout, $cores processes" "$tp" "$tx" "$mp"
  [ -n "${KEEP:-}" ] && { cp -r "$work/ret$returns" "$work/r$returns.before" "$KEEP"/; }
  rm -rf "$work/e$returns" "$work/l$returns" "$work/ret$returns"
done
