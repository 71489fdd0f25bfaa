#include "movement_form.h"
#include "movement_tables.h"

#include "common_rows.h"

namespace efin::movement {

using namespace evtMovOpFinv1_0_1;
using Root = TXMLEFinanceira;

namespace {

// The groups and items the rows write into. `ix` holds the item of each list on the way,
// outermost first.
TXMLIdeDeclarado& Ide(Root& r) {
  return r.EvtMovOpFin().IdeDeclarado();
}
core::TXMLTextList& TpDeclaradoList(Root& r) {
  return Ide(r).TpDeclarado();
}
TXMLNIFList& NifList(Root& r) {
  return Ide(r).NIF();
}
TXMLNIF& Nif(Root& r, Items ix) {
  return NifList(r).Item(ix[0]);
}
TXMLPaisEndereco& PaisEndereco(Root& r) {
  return Ide(r).PaisEndereco();
}
TXMLPaisResidList& PaisResidList(Root& r) {
  return Ide(r).PaisResid();
}
TXMLPaisResid& PaisResid(Root& r, Items ix) {
  return PaisResidList(r).Item(ix[0]);
}
TXMLPaisNacionalidadeList& PaisNacList(Root& r) {
  return Ide(r).PaisNacionalidade();
}
TXMLPaisNacionalidade& PaisNac(Root& r, Items ix) {
  return PaisNacList(r).Item(ix[0]);
}

TXMLProprietariosList& PropList(Root& r) {
  return Ide(r).Proprietarios();
}
TXMLProprietarios& Prop(Root& r, Items ix) {
  return PropList(r).Item(ix[0]);
}
TXMLNIFList& PropNifList(Root& r, Items ix) {
  return Prop(r, ix).NIF();
}
TXMLNIF& PropNif(Root& r, Items ix) {
  return PropNifList(r, ix).Item(ix[1]);
}
TXMLPaisEndereco& PropPaisEndereco(Root& r, Items ix) {
  return Prop(r, ix).PaisEndereco();
}
TXMLPaisResidList& PropPaisResidList(Root& r, Items ix) {
  return Prop(r, ix).PaisResid();
}
TXMLPaisResid& PropPaisResid(Root& r, Items ix) {
  return PropPaisResidList(r, ix).Item(ix[1]);
}
TXMLPaisNacionalidadeList& PropPaisNacList(Root& r, Items ix) {
  return Prop(r, ix).PaisNacionalidade();
}
TXMLPaisNacionalidade& PropPaisNac(Root& r, Items ix) {
  return PropPaisNacList(r, ix).Item(ix[1]);
}
TXMLReportavelList& PropReportavelList(Root& r, Items ix) {
  return Prop(r, ix).Reportavel();
}
TXMLReportavel& PropReportavel(Root& r, Items ix) {
  return PropReportavelList(r, ix).Item(ix[1]);
}

TXMLMesCaixa& Mes(Root& r) {
  return r.EvtMovOpFin().MesCaixa();
}
TXMLContaList& ContaList(Root& r) {
  return Mes(r).MovOpFin().Conta();
}
TXMLConta& Conta(Root& r, Items ix) {
  return ContaList(r).Item(ix[0]);
}
TXMLMedJudicList& ContaMedJudicList(Root& r, Items ix) {
  return Conta(r, ix).MedJudic();
}
TXMLMedJudic& ContaMedJudic(Root& r, Items ix) {
  return ContaMedJudicList(r, ix).Item(ix[1]);
}
TXMLInfoConta& Info(Root& r, Items ix) {
  return Conta(r, ix).InfoConta();
}
TXMLReportavelList& InfoReportavelList(Root& r, Items ix) {
  return Info(r, ix).Reportavel();
}
TXMLReportavel& InfoReportavel(Root& r, Items ix) {
  return InfoReportavelList(r, ix).Item(ix[1]);
}
TXMLIntermediario& Intermediario(Root& r, Items ix) {
  return Info(r, ix).Intermediario();
}
TXMLFundo& Fundo(Root& r, Items ix) {
  return Info(r, ix).Fundo();
}
TXMLBalancoConta& Balanco(Root& r, Items ix) {
  return Info(r, ix).BalancoConta();
}
TXMLPgtosAcumList& PgtosList(Root& r, Items ix) {
  return Info(r, ix).PgtosAcum();
}
TXMLPgtosAcum& Pgtos(Root& r, Items ix) {
  return PgtosList(r, ix).Item(ix[1]);
}
core::TXMLTextList& TpPgtoList(Root& r, Items ix) {
  return Pgtos(r, ix).TpPgto();
}
TXMLCambio& Cambio(Root& r) {
  return Mes(r).MovOpFin().Cambio();
}
TXMLMedJudicList& CambioMedJudicList(Root& r) {
  return Cambio(r).MedJudic();
}
TXMLMedJudic& CambioMedJudic(Root& r, Items ix) {
  return CambioMedJudicList(r).Item(ix[0]);
}

// A text row of kind C, maximum 54: most rows of this form.
template <class Path, class Group>
FormRow Text(const char* table, const char* key, Path path, void (Group::*setter)(std::string_view),
             std::string (Group::*getter)()) {
  return Field<Root>(table, key, 'C', 54, path, setter, AsText, getter);
}

// The rows of a group whose only value is its country.
template <class Path>
FormRow Pais(const char* table, Path path) {
  return Text(table, "Pais", path, &TXMLPaisGroup::SetPais, &TXMLPaisGroup::Pais);
}

// The six rows of a court measure, under an account or under the exchange.
template <class Path>
std::vector<FormRow> MedJudicRows(const char* table, Path item) {
  using M = TXMLMedJudic;
  return {
      Text(table, "NumProcJud", item, &M::SetNumProcJud, &M::NumProcJud),
      Field<Root>(table, "Vara", 'N', 54, item, &M::SetVara, AsInteger, &M::Vara),
      Field<Root>(table, "SecJud", 'N', 54, item, &M::SetSecJud, AsInteger, &M::SecJud),
      Text(table, "SubSecJud", item, &M::SetSubSecJud, &M::SubSecJud),
      Text(table, "DtConcessao", item, &M::SetDtConcessao, &M::DtConcessao),
      Text(table, "DtCassacao", item, &M::SetDtCassacao, &M::DtCassacao),
  };
}

// The rows of one NIF item.
template <class Path>
std::vector<FormRow> NifRows(const char* table, Path item) {
  return {
      Text(table, "NumeroNIF", item, &TXMLNIF::SetNumeroNIF, &TXMLNIF::NumeroNIF),
      Text(table, "PaisEmissaoNIF", item, &TXMLNIF::SetPaisEmissaoNIF, &TXMLNIF::PaisEmissaoNIF)};
}

std::vector<FormRow> OwnerRows() {
  using P = TXMLProprietarios;
  return {
      Field<Root>(kProprietarios, "TpNI", 'N', 54, &Prop, &P::SetTpNI, AsByteFrom32, &P::TpNI),
      Text(kProprietarios, "NIProprietario", &Prop, &P::SetNIProprietario, &P::NIProprietario),
      List<Root>("PageControl4", "NIF[x]", &PropNifList, NifRows(kNifProprietario, &PropNif)),
      Text(kProprietarios, "Nome", &Prop, &P::SetNome, &P::Nome),
      Text(kProprietarios, "EnderecoLivre", &Prop, &P::SetEnderecoLivre, &P::EnderecoLivre),
      Pais(kPaisEnderecoProprietario, &PropPaisEndereco),
      List<Root>("PageControl4", "PaisResid[x]", &PropPaisResidList,
                 {Pais(kPaisResidProprietario, &PropPaisResid)}),
      List<Root>("PageControl4", "PaisNacionalidade[x]", &PropPaisNacList,
                 {Pais(kPaisNacionalidadeProprietario, &PropPaisNac)}),
      Text(kProprietarios, "DataNasc", &Prop, &P::SetDataNasc, &P::DataNasc),
      List<Root>("PageControl4", "Reportavel[x]", &PropReportavelList,
                 {Pais(kReportavelProprietario, &PropReportavel)}),
  };
}

std::vector<FormRow> AccountRows() {
  using I = TXMLInfoConta;
  using Int = TXMLIntermediario;
  using B = TXMLBalancoConta;
  using P = TXMLPgtosAcum;
  return {
      List<Root>("PageControl8", "MedJudic[x]", &ContaMedJudicList,
                 MedJudicRows(kMedJudicConta, &ContaMedJudic)),
      List<Root>("PageControl9", "Reportavel[x]", &InfoReportavelList,
                 {Pais(kReportavelConta, &InfoReportavel)}),
      Text(kInfoConta, "TpConta", &Info, &I::SetTpConta, &I::TpConta),
      Text(kInfoConta, "SubTpConta", &Info, &I::SetSubTpConta, &I::SubTpConta),
      Text(kInfoConta, "TpNumConta", &Info, &I::SetTpNumConta, &I::TpNumConta),
      Text(kInfoConta, "NumConta", &Info, &I::SetNumConta, &I::NumConta),
      Field<Root>(kInfoConta, "TpRelacaoDeclarado", 'C', 54, &Info, &I::SetTpRelacaoDeclarado,
                  AsInteger, &I::TpRelacaoDeclarado),
      Text(kIntermediario, "GIIN", &Intermediario, &Int::SetGIIN, &Int::GIIN),
      Field<Root>(kIntermediario, "TpNI", 'C', 54, &Intermediario, &Int::SetTpNI, AsByteFrom64,
                  &Int::TpNI),
      Text(kIntermediario, "NIIntermediario", &Intermediario, &Int::SetNIIntermediario,
           &Int::NIIntermediario),
      Text(kInfoConta, "NoTitulares", &Info, &I::SetNoTitulares, &I::NoTitulares),
      Text(kInfoConta, "DtEncerramentoConta", &Info, &I::SetDtEncerramentoConta,
           &I::DtEncerramentoConta),
      Text(kFundo, "GIIN", &Fundo, &TXMLFundo::SetGIIN, &TXMLFundo::GIIN),
      // A CNPJ keeps its capital letters.
      Field<Root>(kFundo, "CNPJ", 'j', 54, &Fundo, &TXMLFundo::SetCNPJ, AsText, &TXMLFundo::CNPJ),
      Text(kBalancoConta, "TotCreditos", &Balanco, &B::SetTotCreditos, &B::TotCreditos),
      Text(kBalancoConta, "TotDebitos", &Balanco, &B::SetTotDebitos, &B::TotDebitos),
      Text(kBalancoConta, "TotCreditosMesmaTitularidade", &Balanco,
           &B::SetTotCreditosMesmaTitularidade, &B::TotCreditosMesmaTitularidade),
      Text(kBalancoConta, "TotDebitosMesmaTitularidade", &Balanco,
           &B::SetTotDebitosMesmaTitularidade, &B::TotDebitosMesmaTitularidade),
      Text(kBalancoConta, "VlrUltDia", &Balanco, &B::SetVlrUltDia, &B::VlrUltDia),
      List<Root>(
          "PageControl9", "PgtosAcum[x]", &PgtosList,
          {TextList<Root>("PageControl11", "TpPgto[x]", &TpPgtoList, kTpPgto, "TpPgto", 'C', 54),
           Text(kPgtosAcum, "TotPgtosAcum", &Pgtos, &P::SetTotPgtosAcum, &P::TotPgtosAcum)}),
  };
}

std::vector<FormRow> Rows() {
  using D = TXMLIdeDeclarado;
  using C = TXMLCambio;
  auto rows = events::HeaderRows<Root>('N');
  auto more = std::vector<FormRow>{
      // The declared person.
      Field<Root>(kIdeDeclarado, "TpNI", 'C', 54, &Ide, &D::SetTpNI, AsByteFrom64, &D::TpNI),
      TextList<Root>("PageControl3", "TpDeclarado[x]", &TpDeclaradoList, kTpDeclarado,
                     "TpDeclarado", 'C', 54),
      Text(kIdeDeclarado, "NIDeclarado", &Ide, &D::SetNIDeclarado, &D::NIDeclarado),
      List<Root>("PageControl3", "NIF(x)", &NifList, NifRows(kNifDeclarado, &Nif)),
      Text(kIdeDeclarado, "NomeDeclarado", &Ide, &D::SetNomeDeclarado, &D::NomeDeclarado),
      Text(kIdeDeclarado, "DataNasc", &Ide, &D::SetDataNasc, &D::DataNasc),
      Text(kIdeDeclarado, "EnderecoLivre", &Ide, &D::SetEnderecoLivre, &D::EnderecoLivre),
      Pais(kPaisEnderecoDeclarado, &PaisEndereco),
      List<Root>("PageControl3", "PaisResid[x]", &PaisResidList,
                 {Pais(kPaisResidDeclarado, &PaisResid)}),
      List<Root>("PageControl3", "PaisNacionalidade[x]", &PaisNacList,
                 {Pais(kPaisNacionalidadeDeclarado, &PaisNac)}),
      // Its owners.
      List<Root>("PageControl3", "Proprietarios", &PropList, OwnerRows()),
      // The month, its accounts and the exchange.
      Text(kMesCaixa, "AnoMesCaixa", &Mes, &TXMLMesCaixa::SetAnoMesCaixa,
           &TXMLMesCaixa::AnoMesCaixa),
      List<Root>("PageControl7", "Conta[x]", &ContaList, AccountRows()),
      List<Root>("PageControl10", "MedJudic[x]", &CambioMedJudicList,
                 MedJudicRows(kMedJudicCambio, &CambioMedJudic)),
      Text(kCambio, "TotCompras", &Cambio, &C::SetTotCompras, &C::TotCompras),
      Text(kCambio, "TotVendas", &Cambio, &C::SetTotVendas, &C::TotVendas),
      Text(kCambio, "TotTransferencias", &Cambio, &C::SetTotTransferencias, &C::TotTransferencias),
  };
  return events::Concat(std::move(rows), std::move(more));
}

using events::Listed;
using events::Page;

const std::vector<TFieldTable::Row> kPaisBrasil = {{"Pais", "BRASIL"}};

}  // namespace

FormSpec MakeFormSpec() {
  constexpr int kPageControl9Height = 216;
  PageControlSpec pageControl9{
      "PageControl9",
      {Listed(Page("Reportavel[x]", kReportavelConta, {{"Pais", "Brasil"}}, kPageControl9Height)),
       Page("Intermediario", kIntermediario,
            {{"GIIN", "1"}, {"TpNI", "2"}, {"NIIntermediario", "3"}}, kPageControl9Height),
       Page("Fundo", kFundo, {{"GIIN", "1"}, {"CNPJ", "2222222"}}, kPageControl9Height),
       Page("BalancoConta", kBalancoConta,
            {{"TotCreditos", "1"},
             {"TotDebitos", "2"},
             {"TotCreditosMesmaTitularidade", "3"},
             {"TotDebitosMesmaTitularidade", "4"},
             {"VlrUltDia", "5"}},
            kPageControl9Height),
       // The payment types of one payment are a list of their own, on a page below its total.
       Listed(Page(
           "PgtosAcum[x]", kPgtosAcum, {{"TotPgtosAcum", "2"}}, 43,
           PageControlSpec{
               "PageControl11", {Listed(Page("TpPgto[x]", kTpPgto, {{"TpPgto", "1"}}, 43))}, 0}))},
      4};
  PageControlSpec pageControl8{"PageControl8",
                               {Listed(Page("MedJudic[x]", kMedJudicConta,
                                            {{"NumProcJud", "20160488"},
                                             {"Vara", "1"},
                                             {"SecJud", "2"},
                                             {"SubSecJud", "3"},
                                             {"DtConcessao", "4"},
                                             {"DtCassacao", "5"}})),
                                Page("InfoConta", kInfoConta,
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
                                {Listed(Page("MedJudic[x]", kMedJudicCambio,
                                             {{"NumProcJud", "1"},
                                              {"Vara", "2"},
                                              {"SecJud", "3"},
                                              {"SubSecJud", "4"},
                                              {"DtConcessao", "5"},
                                              {"DtCassacao", "6"}}))},
                                0};
  PageControlSpec pageControl7{
      "PageControl7",
      {Listed(Page("Conta[x]", std::move(pageControl8))),
       Page("Cambio", kCambio,
            {{"TotCompras", "1"}, {"TotVendas", "2"}, {"TotTransferencias", "3"}}, 80,
            std::move(pageControl10))},
      0};
  PageControlSpec pageControl4{
      "PageControl4",
      {Listed(Page("NIF[x]", kNifProprietario, {{"NumeroNIF", "1"}, {"PaisEmissaoNIF", "Brasil"}})),
       Page("PaisEndereco", kPaisEnderecoProprietario, kPaisBrasil),
       Listed(Page("PaisResid[x]", kPaisResidProprietario, kPaisBrasil)),
       Listed(Page("PaisNacionalidade[x]", kPaisNacionalidadeProprietario, kPaisBrasil)),
       Listed(Page("Reportavel[x]", kReportavelProprietario, kPaisBrasil))},
      0};
  PageControlSpec pageControl3{
      "PageControl3",
      {Listed(Page("TpDeclarado[x]", kTpDeclarado, {{"TpDeclarado", "1234567896321"}})),
       Listed(Page("NIF(x)", kNifDeclarado, {{"NumeroNIF", "1"}, {"PaisEmissaoNIF", "BA"}})),
       Page("PaisEndereco", kPaisEnderecoDeclarado, kPaisBrasil),
       Listed(Page("PaisResid[x]", kPaisResidDeclarado, kPaisBrasil)),
       Listed(Page("PaisNacionalidade[x]", kPaisNacionalidadeDeclarado, kPaisBrasil)),
       Listed(Page("Proprietarios", kProprietarios,
                   {{"TpNI", "5"},
                    {"NIProprietario", "1"},
                    {"Nome", "2"},
                    {"EnderecoLivre", "3"},
                    {"DataNasc", "4"}},
                   118, std::move(pageControl4)))},
      0};

  PageControlSpec pages{"PageControl2", events::HeaderPages(), 2};
  pages.pages.push_back(Page("IdeDeclarado", kIdeDeclarado,
                             {{"TpNI", "123"},
                              {"NIDeclarado", "9874563214564"},
                              {"NomeDeclarado", "Nome Declarado"},
                              {"DataNasc", "01/01/1980"},
                              {"EnderecoLivre", "endereco"}},
                             137, std::move(pageControl3)));
  pages.pages.push_back(
      Page("MesCaixa", kMesCaixa, {{"anoMesCaixa", "20160488"}}, 43,
           PageControlSpec{"PageControl5", {Page("MovOpFin", std::move(pageControl7))}, 0}));
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento MovOpFin do lote do e-Financeiro (evtMovOpFin)",
          "Evento MovOpFin",
          "-EvMovOpFin.xml",
          events::IdStrip(),
          std::move(pages)};
}

std::unique_ptr<Form> MakeForm() {
  return std::make_unique<Form>(BindingOf<Root>(), Rows(), MakeFormSpec(),
                                AbrirMode::kShowsWithCarregar);
}

std::vector<LayoutEdition> Editions() {
  return {
      {"v1_0_1", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }},
      {"v1_2_1", MakeFormSpecV1_2_1, [] { return std::unique_ptr<IEventForm>(MakeFormV1_2_1()); }}};
}

}  // namespace efin::movement
