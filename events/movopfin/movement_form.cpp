#include "movement_form.h"

#include "common_rows.h"

namespace efin::movement {

using namespace evtMovOpFinv1_0_1;
using Root = TXMLEFinanceira;

namespace {

// The groups and items the rows write into; "[x]" items are always item 0.
TXMLIdeDeclarado& Ide(Root& r) {
  return r.EvtMovOpFin().IdeDeclarado();
}
core::TXMLTextList& TpDeclaradoList(Root& r) {
  return Ide(r).TpDeclarado();
}
TXMLNIFList& NifList(Root& r) {
  return Ide(r).NIF();
}
TXMLNIF& Nif0(Root& r) {
  return NifList(r).Item(0);
}
TXMLPaisEndereco& PaisEndereco(Root& r) {
  return Ide(r).PaisEndereco();
}
TXMLPaisResidList& PaisResidList(Root& r) {
  return Ide(r).PaisResid();
}
TXMLPaisResid& PaisResid0(Root& r) {
  return PaisResidList(r).Item(0);
}
TXMLPaisNacionalidadeList& PaisNacList(Root& r) {
  return Ide(r).PaisNacionalidade();
}
TXMLPaisNacionalidade& PaisNac0(Root& r) {
  return PaisNacList(r).Item(0);
}

TXMLProprietariosList& PropList(Root& r) {
  return Ide(r).Proprietarios();
}
TXMLProprietarios& Prop0(Root& r) {
  return PropList(r).Item(0);
}
TXMLNIFList& PropNifList(Root& r) {
  return Prop0(r).NIF();
}
TXMLNIF& PropNif0(Root& r) {
  return PropNifList(r).Item(0);
}
TXMLPaisEndereco& PropPaisEndereco(Root& r) {
  return Prop0(r).PaisEndereco();
}
TXMLPaisResidList& PropPaisResidList(Root& r) {
  return Prop0(r).PaisResid();
}
TXMLPaisResid& PropPaisResid0(Root& r) {
  return PropPaisResidList(r).Item(0);
}
TXMLPaisNacionalidadeList& PropPaisNacList(Root& r) {
  return Prop0(r).PaisNacionalidade();
}
TXMLPaisNacionalidade& PropPaisNac0(Root& r) {
  return PropPaisNacList(r).Item(0);
}
TXMLReportavelList& PropReportavelList(Root& r) {
  return Prop0(r).Reportavel();
}
TXMLReportavel& PropReportavel0(Root& r) {
  return PropReportavelList(r).Item(0);
}

TXMLMesCaixa& Mes(Root& r) {
  return r.EvtMovOpFin().MesCaixa();
}
TXMLContaList& ContaList(Root& r) {
  return Mes(r).MovOpFin().Conta();
}
TXMLConta& Conta0(Root& r) {
  return ContaList(r).Item(0);
}
TXMLMedJudicList& ContaMedJudicList(Root& r) {
  return Conta0(r).MedJudic();
}
TXMLMedJudic& ContaMedJudic0(Root& r) {
  return ContaMedJudicList(r).Item(0);
}
TXMLInfoConta& Info(Root& r) {
  return Conta0(r).InfoConta();
}
TXMLReportavelList& InfoReportavelList(Root& r) {
  return Info(r).Reportavel();
}
TXMLReportavel& InfoReportavel0(Root& r) {
  return InfoReportavelList(r).Item(0);
}
TXMLIntermediario& Intermediario(Root& r) {
  return Info(r).Intermediario();
}
TXMLFundo& Fundo(Root& r) {
  return Info(r).Fundo();
}
TXMLBalancoConta& Balanco(Root& r) {
  return Info(r).BalancoConta();
}
TXMLPgtosAcumList& PgtosList(Root& r) {
  return Info(r).PgtosAcum();
}
TXMLPgtosAcum& Pgtos0(Root& r) {
  return PgtosList(r).Item(0);
}
core::TXMLTextList& TpPgtoList(Root& r) {
  return Pgtos0(r).TpPgto();
}
TXMLCambio& Cambio(Root& r) {
  return Mes(r).MovOpFin().Cambio();
}
TXMLMedJudicList& CambioMedJudicList(Root& r) {
  return Cambio(r).MedJudic();
}
TXMLMedJudic& CambioMedJudic0(Root& r) {
  return CambioMedJudicList(r).Item(0);
}

// A text row of kind C, maximum 54: most rows of this form.
template <class Path, class Group>
FormRow<Root> Text(const char* table, const char* key, Path path,
                   void (Group::*setter)(std::string_view)) {
  return Field<Root>(table, key, 'C', 54, path, setter, AsText);
}

// The six rows of a court measure, under an account or under the exchange.
template <class Path>
std::vector<FormRow<Root>> MedJudicRows(const char* table, Path item) {
  return {
      Text(table, "NumProcJud", item, &TXMLMedJudic::SetNumProcJud),
      Field<Root>(table, "Vara", 'N', 54, item, &TXMLMedJudic::SetVara, AsInteger),
      Field<Root>(table, "SecJud", 'N', 54, item, &TXMLMedJudic::SetSecJud, AsInteger),
      Text(table, "SubSecJud", item, &TXMLMedJudic::SetSubSecJud),
      Text(table, "DtConcessao", item, &TXMLMedJudic::SetDtConcessao),
      Text(table, "DtCassacao", item, &TXMLMedJudic::SetDtCassacao),
  };
}

std::vector<FormRow<Root>> Rows() {
  std::vector<FormRow<Root>> steps = events::HeaderRows<Root>('N');
  auto add = [&steps](auto path) { steps.push_back(AddItem<Root>(path)); };
  auto row = [&steps](FormRow<Root> step) { steps.push_back(std::move(step)); };
  auto rows = [&steps](std::vector<FormRow<Root>> more) {
    for (auto& s : more) steps.push_back(std::move(s));
  };

  // The declared person.
  row(Field<Root>("ValueListEditor6", "TpNI", 'C', 54, &Ide, &TXMLIdeDeclarado::SetTpNI,
                  AsByteFrom64));
  // A text item is written only when its row holds a value: an empty item is not valid.
  row(Text("ValueListEditor27", "TpDeclarado", &TpDeclaradoList, &core::TXMLTextList::Add));
  row(Text("ValueListEditor6", "NIDeclarado", &Ide, &TXMLIdeDeclarado::SetNIDeclarado));
  add(&NifList);
  row(Text("ValueListEditor4", "NumeroNIF", &Nif0, &TXMLNIF::SetNumeroNIF));
  row(Text("ValueListEditor4", "PaisEmissaoNIF", &Nif0, &TXMLNIF::SetPaisEmissaoNIF));
  row(Text("ValueListEditor6", "NomeDeclarado", &Ide, &TXMLIdeDeclarado::SetNomeDeclarado));
  row(Text("ValueListEditor6", "DataNasc", &Ide, &TXMLIdeDeclarado::SetDataNasc));
  row(Text("ValueListEditor6", "EnderecoLivre", &Ide, &TXMLIdeDeclarado::SetEnderecoLivre));
  row(Text("ValueListEditor7", "Pais", &PaisEndereco, &TXMLPaisEndereco::SetPais));
  add(&PaisResidList);
  row(Text("ValueListEditor8", "Pais", &PaisResid0, &TXMLPaisResid::SetPais));
  add(&PaisNacList);
  row(Text("ValueListEditor9", "Pais", &PaisNac0, &TXMLPaisNacionalidade::SetPais));

  // Its owner.
  add(&PropList);
  row(Field<Root>("ValueListEditor10", "TpNI", 'N', 54, &Prop0, &TXMLProprietarios::SetTpNI,
                  AsByteFrom32));
  row(Text("ValueListEditor10", "NIProprietario", &Prop0, &TXMLProprietarios::SetNIProprietario));
  add(&PropNifList);
  row(Text("ValueListEditor11", "NumeroNIF", &PropNif0, &TXMLNIF::SetNumeroNIF));
  row(Text("ValueListEditor11", "PaisEmissaoNIF", &PropNif0, &TXMLNIF::SetPaisEmissaoNIF));
  row(Text("ValueListEditor10", "Nome", &Prop0, &TXMLProprietarios::SetNome));
  row(Text("ValueListEditor10", "EnderecoLivre", &Prop0, &TXMLProprietarios::SetEnderecoLivre));
  row(Text("ValueListEditor12", "Pais", &PropPaisEndereco, &TXMLPaisEndereco::SetPais));
  add(&PropPaisResidList);
  row(Text("ValueListEditor13", "Pais", &PropPaisResid0, &TXMLPaisResid::SetPais));
  add(&PropPaisNacList);
  row(Text("ValueListEditor15", "Pais", &PropPaisNac0, &TXMLPaisNacionalidade::SetPais));
  row(Text("ValueListEditor10", "DataNasc", &Prop0, &TXMLProprietarios::SetDataNasc));
  add(&PropReportavelList);
  row(Text("ValueListEditor16", "Pais", &PropReportavel0, &TXMLReportavel::SetPais));

  // The month, its account and the exchange.
  row(Text("ValueListEditor17", "AnoMesCaixa", &Mes, &TXMLMesCaixa::SetAnoMesCaixa));
  add(&ContaList);
  add(&ContaMedJudicList);
  rows(MedJudicRows("ValueListEditor18", &ContaMedJudic0));
  add(&InfoReportavelList);
  row(Text("ValueListEditor20", "Pais", &InfoReportavel0, &TXMLReportavel::SetPais));
  row(Text("ValueListEditor19", "TpConta", &Info, &TXMLInfoConta::SetTpConta));
  row(Text("ValueListEditor19", "SubTpConta", &Info, &TXMLInfoConta::SetSubTpConta));
  row(Text("ValueListEditor19", "TpNumConta", &Info, &TXMLInfoConta::SetTpNumConta));
  row(Text("ValueListEditor19", "NumConta", &Info, &TXMLInfoConta::SetNumConta));
  row(Field<Root>("ValueListEditor19", "TpRelacaoDeclarado", 'C', 54, &Info,
                  &TXMLInfoConta::SetTpRelacaoDeclarado, AsInteger));
  row(Text("ValueListEditor21", "GIIN", &Intermediario, &TXMLIntermediario::SetGIIN));
  row(Field<Root>("ValueListEditor21", "TpNI", 'C', 54, &Intermediario, &TXMLIntermediario::SetTpNI,
                  AsByteFrom64));
  row(Text("ValueListEditor21", "NIIntermediario", &Intermediario,
           &TXMLIntermediario::SetNIIntermediario));
  row(Text("ValueListEditor19", "NoTitulares", &Info, &TXMLInfoConta::SetNoTitulares));
  row(Text("ValueListEditor19", "DtEncerramentoConta", &Info,
           &TXMLInfoConta::SetDtEncerramentoConta));
  row(Text("ValueListEditor22", "GIIN", &Fundo, &TXMLFundo::SetGIIN));
  row(Text("ValueListEditor22", "CNPJ", &Fundo, &TXMLFundo::SetCNPJ));
  row(Text("ValueListEditor23", "TotCreditos", &Balanco, &TXMLBalancoConta::SetTotCreditos));
  row(Text("ValueListEditor23", "TotDebitos", &Balanco, &TXMLBalancoConta::SetTotDebitos));
  row(Text("ValueListEditor23", "TotCreditosMesmaTitularidade", &Balanco,
           &TXMLBalancoConta::SetTotCreditosMesmaTitularidade));
  row(Text("ValueListEditor23", "TotDebitosMesmaTitularidade", &Balanco,
           &TXMLBalancoConta::SetTotDebitosMesmaTitularidade));
  row(Text("ValueListEditor23", "VlrUltDia", &Balanco, &TXMLBalancoConta::SetVlrUltDia));
  add(&PgtosList);
  row(Text("ValueListEditor24", "TpPgto", &TpPgtoList, &core::TXMLTextList::Add));
  row(Text("ValueListEditor24", "TotPgtosAcum", &Pgtos0, &TXMLPgtosAcum::SetTotPgtosAcum));
  add(&CambioMedJudicList);
  rows(MedJudicRows("ValueListEditor26", &CambioMedJudic0));
  row(Text("ValueListEditor25", "TotCompras", &Cambio, &TXMLCambio::SetTotCompras));
  row(Text("ValueListEditor25", "TotVendas", &Cambio, &TXMLCambio::SetTotVendas));
  row(Text("ValueListEditor25", "TotTransferencias", &Cambio, &TXMLCambio::SetTotTransferencias));
  return steps;
}

PageSpec Page(std::string caption, std::string table, std::vector<TFieldTable::Row> rows,
              int height = 0) {
  return {std::move(caption), {{std::move(table), std::move(rows), height}}, {}};
}

PageSpec Page(std::string caption, std::string table, std::vector<TFieldTable::Row> rows,
              int height, PageControlSpec inner) {
  return {std::move(caption), {{std::move(table), std::move(rows), height}}, {std::move(inner)}};
}

PageSpec Page(std::string caption, PageControlSpec inner) {
  return {std::move(caption), {}, {std::move(inner)}};
}

const std::vector<TFieldTable::Row> kPaisBrasil = {{"Pais", "BRASIL"}};

}  // namespace

FormSpec MakeFormSpec() {
  constexpr int kPageControl9Height = 216;
  PageControlSpec pageControl9{
      "PageControl9",
      {Page("Reportavel[x]", "ValueListEditor20", {{"Pais", "Brasil"}}, kPageControl9Height),
       Page("Intermediario", "ValueListEditor21",
            {{"GIIN", "1"}, {"TpNI", "2"}, {"NIIntermediario", "3"}}, kPageControl9Height),
       Page("Fundo", "ValueListEditor22", {{"GIIN", "1"}, {"CNPJ", "2222222"}},
            kPageControl9Height),
       Page("BalancoConta", "ValueListEditor23",
            {{"TotCreditos", "1"},
             {"TotDebitos", "2"},
             {"TotCreditosMesmaTitularidade", "3"},
             {"TotDebitosMesmaTitularidade", "4"},
             {"VlrUltDia", "5"}},
            kPageControl9Height),
       Page("PgtosAcum[x]", "ValueListEditor24", {{"TpPgto", "1"}, {"TotPgtosAcum", "2"}},
            kPageControl9Height)},
      4};
  PageControlSpec pageControl8{"PageControl8",
                               {Page("MedJudic[x]", "ValueListEditor18",
                                     {{"NumProcJud", "20160488"},
                                      {"Vara", "1"},
                                      {"SecJud", "2"},
                                      {"SubSecJud", "3"},
                                      {"DtConcessao", "4"},
                                      {"DtCassacao", "5"}}),
                                Page("InfoConta", "ValueListEditor19",
                                     {{"TpConta", "20160488"},
                                      {"SubTpConta", "1"},
                                      {"TpNumConta", "2"},
                                      {"NumConta", "3"},
                                      {"TpRelacaoDeclarado", "4"},
                                      {"NoTitulares", "5"},
                                      {"DtEncerramentoConta", "6"}},
                                     156, std::move(pageControl9))},
                               1};
  PageControlSpec pageControl10{"PageControl10",
                                {Page("MedJudic[x]", "ValueListEditor26",
                                      {{"NumProcJud", "1"},
                                       {"Vara", "2"},
                                       {"SecJud", "3"},
                                       {"SubSecJud", "4"},
                                       {"DtConcessao", "5"},
                                       {"DtCassacao", "6"}})},
                                0};
  PageControlSpec pageControl7{
      "PageControl7",
      {Page("Conta[x]", std::move(pageControl8)),
       Page("Cambio", "ValueListEditor25",
            {{"TotCompras", "1"}, {"TotVendas", "2"}, {"TotTransferencias", "3"}}, 80,
            std::move(pageControl10))},
      0};
  PageControlSpec pageControl4{
      "PageControl4",
      {Page("NIF[x]", "ValueListEditor11", {{"NumeroNIF", "1"}, {"PaisEmissaoNIF", "Brasil"}}),
       Page("PaisEndereco", "ValueListEditor12", kPaisBrasil),
       Page("PaisResid[x]", "ValueListEditor13", kPaisBrasil),
       Page("PaisNacionalidade[x]", "ValueListEditor15", kPaisBrasil),
       Page("Reportavel[x]", "ValueListEditor16", kPaisBrasil)},
      0};
  PageControlSpec pageControl3{
      "PageControl3",
      {Page("TpDeclarado[x]", "ValueListEditor27", {{"TpDeclarado", "1234567896321"}}),
       Page("NIF(x)", "ValueListEditor4", {{"NumeroNIF", "1"}, {"PaisEmissaoNIF", "BA"}}),
       Page("PaisEndereco", "ValueListEditor7", kPaisBrasil),
       Page("PaisResid[x]", "ValueListEditor8", kPaisBrasil),
       Page("PaisNacionalidade[x]", "ValueListEditor9", kPaisBrasil),
       Page("Proprietarios", "ValueListEditor10",
            {{"TpNI", "5"},
             {"NIProprietario", "1"},
             {"Nome", "2"},
             {"EnderecoLivre", "3"},
             {"DataNasc", "4"}},
            118, std::move(pageControl4))},
      0};

  PageControlSpec pages{"PageControl2", events::HeaderPages(), 2};
  pages.pages.push_back(Page("IdeDeclarado", "ValueListEditor6",
                             {{"TpNI", "123"},
                              {"NIDeclarado", "9874563214564"},
                              {"NomeDeclarado", "Nome Declarado"},
                              {"DataNasc", "01/01/1980"},
                              {"EnderecoLivre", "endereco"}},
                             137, std::move(pageControl3)));
  pages.pages.push_back(
      Page("MesCaixa", "ValueListEditor17", {{"anoMesCaixa", "20160488"}}, 43,
           PageControlSpec{"PageControl5", {Page("MovOpFin", std::move(pageControl7))}, 0}));
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento MovOpFin do lote do e-Financeiro (evtMovOpFin)",
          "Evento MovOpFin",
          "-EvMovOpFin.xml",
          events::IdStrip(),
          std::move(pages)};
}

std::unique_ptr<Form> MakeForm() {
  return std::make_unique<Form>(Rows(), MakeFormSpec(), AbrirMode::kShowsOnly);
}

}  // namespace efin::movement
