#!/usr/bin/env bash
# Checks that the README's steps for adding a layout version and an event hold: in a copy of the
# tree, adds a throw-away edition of an existing event (one new optional element) and a
# throw-away event with its editor, from data files and CMake lines only, builds, and runs
# "1.Novo" + "2.Salvar", efin validate and efin sign (then efin verify) on what each makes.
#   bash scripts/check-adding.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
copy="$work/src"
mkdir -p "$copy"
# The tree as it stands, new files not yet committed included.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
   xargs -0 cp --parents -t "$copy")

# A next edition of the exclusion: v1_5_0 with one optional element more.
ex="$copy/layouts/evtExclusao"
sed 's/^\(      nrReciboEvento .*\)$/\1\n      motivo [0..1] xs:string minLength=1 maxLength=60 help="Motivo da exclusão"/' \
  "$ex/evtExclusao-v1_5_0.layout" > "$ex/evtExclusao-v9_9_9.layout"
grep -q '^      motivo ' "$ex/evtExclusao-v9_9_9.layout"
cat > "$ex/evtExclusao-v9_9_9.form" <<'FORM'
@id = ID000000000000000002
ideEvento/tpAmb = 2
ideEvento/aplicEmi = 1
ideEvento/verAplic = 1.0
ideDeclarante/cnpjDeclarante = 11222333000181
infoExclusao/nrReciboEvento = 1234567-01-003-2026-7654321
infoExclusao/motivo = enviado em duplicidade
FORM
sed -i 's/^\(  "evtExclusao exclusion-editor .*\)"$/\1 v9_9_9:proxima"/' "$copy/layouts/CMakeLists.txt"

# A new event and its editor.
mkdir -p "$copy/layouts/evtTeste"
cat > "$copy/layouts/evtTeste/evtTeste-v1_0_0.layout" <<'LAYOUT'
# A throw-away event of the adding check.
eFinanceira [1..1]
  evtTeste [1..1]
    ideEvento [1..1]
      tpAmb [1..1] xs:unsignedByte enum=1|2
      aplicEmi [1..1] xs:unsignedByte enum=1|2
      verAplic [1..1] xs:string minLength=1 maxLength=20
    ideDeclarante [1..1]
      cnpjDeclarante [1..1] xs:string pattern=[0-9A-Z]{14} kind=cnpj
    infoTeste [1..1]
      cpfResponsavel [1..1] xs:string minLength=11 maxLength=11 kind=cpf
      dtInicio [1..1] xs:date
      dtFim [1..1] xs:date after=../dtInicio
    @id required xs:ID minLength=13 maxLength=20
  Signature [1..1] (xmldsig namespace)
LAYOUT
cat > "$copy/layouts/evtTeste/evtTeste-v1_0_0.form" <<'FORM'
@id = ID000000000000000001
ideEvento/tpAmb = 2
ideEvento/aplicEmi = 1
ideEvento/verAplic = 1.0
ideDeclarante/cnpjDeclarante = 11.222.333/0001-81
infoTeste/cpfResponsavel = 529.982.247-25
infoTeste/dtInicio = 2026-01-01
infoTeste/dtFim = 2026-06-30
FORM
# (After the list's last line, whichever event it is; with no place, the event is one of its own.)
sed -i 's/^\(  "evt[A-Za-z]* .*\)")$/\1"\n  "evtTeste teste-editor -EvTeste.xml v1_0_0:producao")/' "$copy/layouts/CMakeLists.txt"
grep -q evtTeste "$copy/layouts/CMakeLists.txt"
# Its line among the editors', before the registry made from them.
sed -i 's/^# The registry of editors, made from the lines above\.$/efin_add_editor(PROGRAM teste-editor APP TesteEditor NAME teste EVENT evtTeste START v1_0_0 NOME Teste)\n&/' \
  "$copy/editors/CMakeLists.txt"
grep -q "PROGRAM teste-editor" "$copy/editors/CMakeLists.txt"

build="$work/build"
if ! { cmake -S "$copy" -B "$build" -DCMAKE_BUILD_TYPE=Release -DEFIN_BUILD_GUI=OFF &&
       cmake --build "$build" -j"$(nproc)" --target efin novo_probe; } >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "check-adding: the tree with the added edition and event does not build" >&2
  exit 1
fi
efin="$build/tools/efin/efin"
probe="$build/tests/novo_probe"

cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout chave.pem -out cert.pem -days 2 \
  -subj "/CN=EMPRESA TESTE:11222333000181" 2>/dev/null
echo senha > senha.txt
chmod 600 senha.txt
openssl pkcs12 -export -inkey chave.pem -in cert.pem -out cert.pfx -passout pass:senha
"$efin" leiautes | grep -q "evtTeste .*v1_0_0 .*teste-editor"
"$efin" leiautes | grep -q "evtExclusao .*v9_9_9"
for made in "teste-editor v1_0_0 teste.xml" "exclusion-editor v9_9_9 exclusao.xml"; do
  set -- $made
  "$probe" "$1" "$2" "$3" | grep -q "salvo com sucesso"
  "$efin" validate -q "$3"          # unsigned: a warning, no error
  "$efin" sign --cert cert.pfx --password-file senha.txt -o "assinado-$3" "$3"
  "$efin" verify "assinado-$3"
  "$efin" validate "assinado-$3"
done
grep -q "<motivo>enviado em duplicidade</motivo>" exclusao.xml
grep -q "<cnpjDeclarante>11222333000181</cnpjDeclarante>" teste.xml
echo "check-adding: an edition and an event added as data build, and their 1.Novo, validate and sign work"
