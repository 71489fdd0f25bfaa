// The form of evtMovOpFin v1_2_1, the version in production: the pages of v1_0_1 where the
// element is the same, and pages for what the version adds (names in parts, other addresses,
// birth information, currency, inactivity), written and read by element path.
#include "current_rows.h"
#include "movement_form.h"
#include "movement_tables.h"

#include <string>
#include <utility>
#include <vector>

namespace efin::movement {
namespace {

using TableRows = std::vector<TFieldTable::Row>;

using events::Listed;
using events::Page;

// The tables a person's groups use (the declared person's, or an owner's), by the group each
// edits; one control per nested page control.
struct PersonTables {
  const char* nif;
  const char* nomePF;
  const char* titulo;
  const char* primeiroNome;
  const char* meioNome;
  const char* prefixoNome;
  const char* ultimoNome;
  const char* idGeracao;
  const char* sufixo;
  const char* nomePJ;  // null: the person's other names are a person's only
  const char* nascimento;
  const char* paisNasc;
  const char* antigoNomePais;
  const char* paisEndereco;
  const char* enderecoOutros;
  const char* outroLivre;
  const char* estrutura;
  const char* estruturaEndereco;
  const char* paisResid;
  const char* paisNacionalidade;
  const char* nomeControl;    // the pages of one other name
  const char* nomePFControl;  // the parts of a person's name
  const char* nascControl;    // the country of birth's alternatives
  const char* outrosControl;  // the other address's alternatives
  const char* estruturaControl;
};

const PersonTables kDeclarado = {
    kNifDeclarado,       "ValueListEditor29",    "ValueListEditor30", "ValueListEditor31",
    "ValueListEditor32", "ValueListEditor33",    "ValueListEditor34", "ValueListEditor35",
    "ValueListEditor36", "ValueListEditor37",    "ValueListEditor38", "ValueListEditor39",
    "ValueListEditor40", kPaisEnderecoDeclarado, "ValueListEditor41", "ValueListEditor42",
    "ValueListEditor43", "ValueListEditor44",    kPaisResidDeclarado, kPaisNacionalidadeDeclarado,
    "PageControl12",     "PageControl13",        "PageControl14",     "PageControl15",
    "PageControl16"};
const PersonTables kProprietario = {kNifProprietario,       "ValueListEditor45",
                                    "ValueListEditor46",    "ValueListEditor47",
                                    "ValueListEditor48",    "ValueListEditor49",
                                    "ValueListEditor50",    "ValueListEditor51",
                                    "ValueListEditor52",    nullptr,
                                    "ValueListEditor53",    "ValueListEditor54",
                                    "ValueListEditor55",    kPaisEnderecoProprietario,
                                    "ValueListEditor56",    "ValueListEditor57",
                                    "ValueListEditor58",    "ValueListEditor59",
                                    kPaisResidProprietario, kPaisNacionalidadeProprietario,
                                    "PageControl17",        "PageControl18",
                                    "PageControl19",        "PageControl20",
                                    "PageControl21"};

events::OtherAddressTables OtherAddress(const PersonTables& t) {
  return {t.enderecoOutros,    t.outroLivre,    t.estrutura,
          t.estruturaEndereco, t.outrosControl, t.estruturaControl};
}

const TableRows kTipoNome = {{"Tipo", ""}, {"Nome", ""}};

// The parts of a person's name: its own rows, then a page per part.
PageSpec NomePFPage(const PersonTables& t) {
  return Page("NomePF", t.nomePF, {{"TpNome", ""}, {"PrecTitulo", ""}, {"GenSufixo", ""}}, 80,
              PageControlSpec{t.nomePFControl,
                              {Listed(Page("Titulo[x]", t.titulo, {{"Titulo", ""}})),
                               Page("PrimeiroNome", t.primeiroNome, kTipoNome),
                               Listed(Page("MeioNome[x]", t.meioNome, kTipoNome)),
                               Page("PrefixoNome", t.prefixoNome, kTipoNome),
                               Page("UltimoNome", t.ultimoNome, kTipoNome),
                               Listed(Page("IdGeracao[x]", t.idGeracao, {{"IdGeracao", ""}})),
                               Listed(Page("Sufixo[x]", t.sufixo, {{"Sufixo", ""}}))},
                              0});
}

// The pages a person's groups add in this version, in the layout's order around `before`
// (NIF, ...) and `after` (the countries, ...).
// `country`: what the country rows start with (the declared person's are a demo value; an
// owner's stay empty, so an owner item nobody filled declares no country).
std::vector<PageSpec> PersonPages(const PersonTables& t, const char* country) {
  std::vector<PageSpec> nome;
  nome.push_back(NomePFPage(t));
  if (t.nomePJ != nullptr) nome.push_back(Page("NomePJ", t.nomePJ, {{"TpNome", ""}, {"Nome", ""}}));
  std::vector<PageSpec> pages;
  pages.push_back(
      Listed(Page("NomeOutros[x]", PageControlSpec{t.nomeControl, std::move(nome), 0})));
  pages.push_back(Page("InfoNascimento", t.nascimento, {{"Municipio", ""}, {"Bairro", ""}}, 62,
                       PageControlSpec{t.nascControl,
                                       {Page("PaisNasc: Pais", t.paisNasc, {{"Pais", ""}}),
                                        Page("PaisNasc: AntigoNomePais", t.antigoNomePais,
                                             {{"AntigoNomePais", ""}})},
                                       0}));
  pages.push_back(Page("PaisEndereco", t.paisEndereco, {{"Pais", country}}));
  pages.push_back(events::OtherAddressPage(OtherAddress(t), false));
  pages.push_back(Listed(Page("paisResid[x]", t.paisResid, {{"Pais", country}})));
  pages.push_back(Listed(Page("PaisNacionalidade[x]", t.paisNacionalidade, {{"Pais", country}})));
  return pages;
}

std::vector<FormRow> NomePFRows(const PathRows& p, const PersonTables& t, const std::string& pf) {
  auto part = [&](const char* table, const std::string& path) {
    return std::vector<FormRow>{p.Field(table, "Tipo", 'C', path + "/Tipo"),
                                p.Field(table, "Nome", 'C', path + "/Nome")};
  };
  std::vector<FormRow> rows{
      p.Field(t.nomePF, "TpNome", 'C', pf + "/tpNome"),
      p.Field(t.nomePF, "PrecTitulo", 'C', pf + "/PrecTitulo"),
      p.TextList(t.nomePFControl, "Titulo[x]", pf + "/Titulo", t.titulo, "Titulo", 'C')};
  rows = events::Concat(std::move(rows), part(t.primeiroNome, pf + "/PrimeiroNome"));
  rows.push_back(
      p.List(t.nomePFControl, "MeioNome[x]", pf + "/MeioNome", part(t.meioNome, pf + "/MeioNome")));
  rows = events::Concat(std::move(rows), part(t.prefixoNome, pf + "/PrefixoNome"));
  rows = events::Concat(std::move(rows), part(t.ultimoNome, pf + "/UltimoNome"));
  rows.push_back(p.TextList(t.nomePFControl, "IdGeracao[x]", pf + "/IdGeracao", t.idGeracao,
                            "IdGeracao", 'C'));
  rows.push_back(p.TextList(t.nomePFControl, "Sufixo[x]", pf + "/Sufixo", t.sufixo, "Sufixo", 'C'));
  rows.push_back(p.Field(t.nomePF, "GenSufixo", 'C', pf + "/GenSufixo"));
  return rows;
}

// The other names of a person (`person`: the path of its group), on list page `control`.
FormRow NomeOutrosRows(const PathRows& p, const PersonTables& t, const char* control,
                       const std::string& person) {
  const std::string outros = person + "/NomeOutros";
  std::vector<FormRow> rows = NomePFRows(p, t, outros + "/NomePF");
  if (t.nomePJ != nullptr) {
    rows.push_back(p.Field(t.nomePJ, "TpNome", 'C', outros + "/NomePJ/tpNome"));
    rows.push_back(p.Field(t.nomePJ, "Nome", 'C', outros + "/NomePJ/Nome"));
  }
  return p.List(control, "NomeOutros[x]", outros, std::move(rows));
}

std::vector<FormRow> NascimentoRows(const PathRows& p, const PersonTables& t,
                                    const std::string& person) {
  const std::string n = person + "/InfoNascimento";
  return {p.Field(t.nascimento, "Municipio", 'C', n + "/Municipio"),
          p.Field(t.nascimento, "Bairro", 'C', n + "/Bairro"),
          p.Field(t.paisNasc, "Pais", 'C', n + "/PaisNasc/Pais"),
          p.Field(t.antigoNomePais, "AntigoNomePais", 'C', n + "/PaisNasc/AntigoNomePais")};
}

// PaisEndereco, EnderecoOutros[x], paisResid[x] and PaisNacionalidade[x] of a person.
std::vector<FormRow> AddressRows(const PathRows& p, const PersonTables& t, const char* control,
                                 const std::string& person) {
  return {
      p.Field(t.paisEndereco, "Pais", 'C', person + "/PaisEndereco/Pais"),
      events::OtherAddressList(p, OtherAddress(t), control, person + "/EnderecoOutros", false),
      p.List(control, "paisResid[x]", person + "/paisResid",
             {p.Field(t.paisResid, "Pais", 'C', person + "/paisResid/Pais")}),
      p.List(control, "PaisNacionalidade[x]", person + "/PaisNacionalidade",
             {p.Field(t.paisNacionalidade, "Pais", 'C', person + "/PaisNacionalidade/Pais")}),
  };
}

std::vector<FormRow> MedJudicRows(const PathRows& p, const char* table, const std::string& m) {
  return {p.Field(table, "NumProcJud", 'C', m + "/NumProcJud"),
          p.Field(table, "Vara", 'N', m + "/Vara"),
          p.Field(table, "SecJud", 'N', m + "/SecJud"),
          p.Field(table, "SubSecJud", 'C', m + "/SubSecJud"),
          p.Field(table, "DtConcessao", 'C', m + "/dtConcessao"),
          p.Field(table, "DtCassacao", 'C', m + "/dtCassacao")};
}

std::vector<FormRow> NifRows(const PathRows& p, const char* table, const std::string& nif,
                             bool withType) {
  std::vector<FormRow> rows{p.Field(table, "NumeroNIF", 'C', nif + "/NumeroNIF"),
                            p.Field(table, "PaisEmissaoNIF", 'C', nif + "/PaisEmissaoNIF")};
  if (withType) rows.push_back(p.Field(table, "TpNIF", 'C', nif + "/tpNIF"));
  return rows;
}

std::vector<FormRow> FormRows(const PathRows& p) {
  const std::string d = "ideDeclarado";
  const std::string o = d + "/Proprietarios";
  const std::string conta = "mesCaixa/movOpFin/Conta";
  const std::string info = conta + "/infoConta";
  const std::string pg = info + "/PgtosAcum";
  const std::string cambio = "mesCaixa/movOpFin/Cambio";
  const PersonTables& t = kDeclarado;
  const PersonTables& u = kProprietario;

  std::vector<FormRow> owner{
      p.Field(kProprietarios, "TpNI", 'N', o + "/tpNI"),
      p.Field(kProprietarios, "NIProprietario", 'C', o + "/NIProprietario"),
      p.Field(kProprietarios, "TpProprietario", 'C', o + "/tpProprietario"),
      p.List("PageControl4", "NIF[x]", o + "/NIF", NifRows(p, u.nif, o + "/NIF", false)),
      p.Field(kProprietarios, "Nome", 'C', o + "/Nome"),
      p.Field(kProprietarios, "TpNome", 'C', o + "/tpNome"),
      NomeOutrosRows(p, u, "PageControl4", o),
      p.Field(kProprietarios, "EnderecoLivre", 'C', o + "/EnderecoLivre"),
      p.Field(kProprietarios, "TpEndereco", 'C', o + "/tpEndereco")};
  owner = events::Concat(std::move(owner), AddressRows(p, u, "PageControl4", o));
  owner.push_back(p.Field(kProprietarios, "DataNasc", 'C', o + "/DataNasc"));
  owner = events::Concat(std::move(owner), NascimentoRows(p, u, o));
  owner.push_back(p.List("PageControl4", "Reportavel[x]", o + "/Reportavel",
                         {p.Field(kReportavelProprietario, "Pais", 'C', o + "/Reportavel/Pais")}));

  std::vector<FormRow> account{
      p.List("PageControl8", "MedJudic[x]", conta + "/MedJudic",
             MedJudicRows(p, kMedJudicConta, conta + "/MedJudic")),
      p.List("PageControl9", "Reportavel[x]", info + "/Reportavel",
             {p.Field(kReportavelConta, "Pais", 'C', info + "/Reportavel/Pais")}),
      p.Field(kInfoConta, "TpConta", 'C', info + "/tpConta"),
      p.Field(kInfoConta, "SubTpConta", 'C', info + "/subTpConta"),
      p.Field(kInfoConta, "TpNumConta", 'C', info + "/tpNumConta"),
      p.Field(kInfoConta, "NumConta", 'C', info + "/numConta"),
      p.Field(kInfoConta, "TpRelacaoDeclarado", 'C', info + "/tpRelacaoDeclarado"),
      p.Field(kInfoConta, "Moeda", 'C', info + "/moeda"),
      p.Field(kIntermediario, "GIIN", 'C', info + "/Intermediario/GIIN"),
      p.Field(kIntermediario, "TpNI", 'C', info + "/Intermediario/tpNI"),
      p.Field(kIntermediario, "NIIntermediario", 'C', info + "/Intermediario/NIIntermediario"),
      p.Field(kInfoConta, "NoTitulares", 'C', info + "/NoTitulares"),
      p.Field(kInfoConta, "DtEncerramentoConta", 'C', info + "/dtEncerramentoConta"),
      p.Field(kInfoConta, "IndInatividade", 'N', info + "/IndInatividade"),
      p.Field(kInfoConta, "IndNDoc", 'N', info + "/IndNDoc"),
      p.Field(kFundo, "GIIN", 'C', info + "/Fundo/GIIN"),
      p.Field(kFundo, "CNPJ", 'C', info + "/Fundo/CNPJ"),
      p.Field(kBalancoConta, "TotCreditos", 'C', info + "/BalancoConta/totCreditos"),
      p.Field(kBalancoConta, "TotDebitos", 'C', info + "/BalancoConta/totDebitos"),
      p.Field(kBalancoConta, "TotCreditosMesmaTitularidade", 'C',
              info + "/BalancoConta/totCreditosMesmaTitularidade"),
      p.Field(kBalancoConta, "TotDebitosMesmaTitularidade", 'C',
              info + "/BalancoConta/totDebitosMesmaTitularidade"),
      p.Field(kBalancoConta, "VlrUltDia", 'C', info + "/BalancoConta/vlrUltDia"),
      p.List("PageControl9", "PgtosAcum[x]", pg,
             {p.TextList("PageControl11", "TpPgto[x]", pg + "/tpPgto", kTpPgto, "TpPgto", 'C'),
              p.Field(kPgtosAcum, "TotPgtosAcum", 'C', pg + "/totPgtosAcum")})};

  std::vector<FormRow> rows{
      p.Field(kIdeDeclarado, "TpNI", 'C', d + "/tpNI"),
      p.TextList("PageControl3", "TpDeclarado[x]", d + "/tpDeclarado", kTpDeclarado, "TpDeclarado",
                 'C'),
      p.Field(kIdeDeclarado, "NIDeclarado", 'C', d + "/NIDeclarado"),
      p.List("PageControl3", "NIF(x)", d + "/NIF", NifRows(p, t.nif, d + "/NIF", true)),
      p.Field(kIdeDeclarado, "NomeDeclarado", 'C', d + "/NomeDeclarado"),
      p.Field(kIdeDeclarado, "TpNomeDeclarado", 'C', d + "/tpNomeDeclarado"),
      NomeOutrosRows(p, t, "PageControl3", d),
      p.Field(kIdeDeclarado, "DataNasc", 'C', d + "/DataNasc")};
  rows = events::Concat(std::move(rows), NascimentoRows(p, t, d));
  rows.push_back(p.Field(kIdeDeclarado, "EnderecoLivre", 'C', d + "/EnderecoLivre"));
  rows.push_back(p.Field(kIdeDeclarado, "TpEndereco", 'C', d + "/tpEndereco"));
  rows = events::Concat(std::move(rows), AddressRows(p, t, "PageControl3", d));
  rows.push_back(p.List("PageControl3", "Proprietarios", o, std::move(owner)));
  rows.push_back(p.Field(kMesCaixa, "AnoMesCaixa", 'C', "mesCaixa/anoMesCaixa"));
  rows.push_back(p.List("PageControl7", "Conta[x]", conta, std::move(account)));
  rows.push_back(p.List("PageControl10", "MedJudic[x]", cambio + "/MedJudic",
                        MedJudicRows(p, kMedJudicCambio, cambio + "/MedJudic")));
  rows.push_back(p.Field(kCambio, "TotCompras", 'C', cambio + "/totCompras"));
  rows.push_back(p.Field(kCambio, "TotVendas", 'C', cambio + "/totVendas"));
  rows.push_back(p.Field(kCambio, "TotTransferencias", 'C', cambio + "/totTransferencias"));
  return events::Concat(events::HeaderPathRows(p, 'N'), std::move(rows));
}

}  // namespace

FormSpec MakeFormSpecV1_2_1() {
  constexpr int kPageControl9Height = 216;
  const TableRows medJudic = {{"NumProcJud", ""}, {"Vara", ""},        {"SecJud", ""},
                              {"SubSecJud", ""},  {"DtConcessao", ""}, {"DtCassacao", ""}};
  PageControlSpec pageControl9{
      "PageControl9",
      {Listed(Page("Reportavel[x]", kReportavelConta, {{"Pais", "BR"}}, kPageControl9Height)),
       Page("Intermediario", kIntermediario, {{"GIIN", ""}, {"TpNI", ""}, {"NIIntermediario", ""}},
            kPageControl9Height),
       Page("Fundo", kFundo, {{"GIIN", ""}, {"CNPJ", ""}}, kPageControl9Height),
       Page("BalancoConta", kBalancoConta,
            {{"TotCreditos", "0,00"},
             {"TotDebitos", "0,00"},
             {"TotCreditosMesmaTitularidade", "0,00"},
             {"TotDebitosMesmaTitularidade", "0,00"},
             {"VlrUltDia", ""}},
            kPageControl9Height),
       Listed(Page(
           "PgtosAcum[x]", kPgtosAcum, {{"TotPgtosAcum", "0,00"}}, 43,
           PageControlSpec{
               "PageControl11", {Listed(Page("TpPgto[x]", kTpPgto, {{"TpPgto", "1"}}, 43))}, 0}))},
      3};
  PageControlSpec pageControl8{
      "PageControl8",
      {Listed(Page("MedJudic[x]", kMedJudicConta, medJudic)), Page("InfoConta", kInfoConta,
                                                                   {{"TpConta", "1"},
                                                                    {"SubTpConta", "101"},
                                                                    {"TpNumConta", "OECD605"},
                                                                    {"NumConta", "0001-123456-7"},
                                                                    {"TpRelacaoDeclarado", "1"},
                                                                    {"Moeda", "BRL"},
                                                                    {"NoTitulares", ""},
                                                                    {"DtEncerramentoConta", ""},
                                                                    {"IndInatividade", ""},
                                                                    {"IndNDoc", ""}},
                                                                   210, std::move(pageControl9))},
      1};
  PageControlSpec pageControl10{
      "PageControl10", {Listed(Page("MedJudic[x]", kMedJudicCambio, medJudic))}, 0};
  PageControlSpec pageControl7{
      "PageControl7",
      {Listed(Page("Conta[x]", std::move(pageControl8))),
       Page("Cambio", kCambio,
            // Exchange amounts are the filer's to state: none until typed.
            {{"TotCompras", ""}, {"TotVendas", ""}, {"TotTransferencias", ""}}, 80,
            std::move(pageControl10))},
      0};

  std::vector<PageSpec> ownerPages{
      Listed(Page("NIF[x]", kProprietario.nif, {{"NumeroNIF", ""}, {"PaisEmissaoNIF", ""}}))};
  for (PageSpec& page : PersonPages(kProprietario, "")) ownerPages.push_back(std::move(page));
  ownerPages.push_back(Listed(Page("Reportavel[x]", kReportavelProprietario, {{"Pais", ""}})));
  PageControlSpec pageControl4{"PageControl4", std::move(ownerPages), 0};

  std::vector<PageSpec> declaredPages{
      Listed(Page("TpDeclarado[x]", kTpDeclarado, {{"TpDeclarado", ""}})),
      Listed(Page("NIF(x)", kDeclarado.nif,
                  {{"NumeroNIF", ""}, {"PaisEmissaoNIF", ""}, {"TpNIF", ""}}))};
  for (PageSpec& page : PersonPages(kDeclarado, "BR")) declaredPages.push_back(std::move(page));
  declaredPages.push_back(Listed(Page("Proprietarios", kProprietarios,
                                      {{"TpNI", ""},
                                       {"NIProprietario", ""},
                                       {"TpProprietario", ""},
                                       {"Nome", ""},
                                       {"TpNome", ""},
                                       {"EnderecoLivre", ""},
                                       {"TpEndereco", ""},
                                       {"DataNasc", ""}},
                                      170, std::move(pageControl4))));
  PageControlSpec pageControl3{"PageControl3", std::move(declaredPages), 0};

  PageControlSpec pages{"PageControl2", events::HeaderPages(), 2};
  pages.pages.push_back(Page("IdeDeclarado", kIdeDeclarado,
                             {{"TpNI", "1"},
                              {"NIDeclarado", "12345678909"},
                              {"NomeDeclarado", "Nome Declarado"},
                              {"TpNomeDeclarado", ""},
                              {"DataNasc", "1980-01-01"},
                              {"EnderecoLivre", "Rua das Flores, 12"},
                              {"TpEndereco", ""}},
                             170, std::move(pageControl3)));
  pages.pages.push_back(
      Page("MesCaixa", kMesCaixa, {{"AnoMesCaixa", "202601"}}, 43,
           PageControlSpec{"PageControl5", {Page("MovOpFin", std::move(pageControl7))}, 0}));
  FormSpec spec = MakeFormSpec();
  spec.pages = std::move(pages);
  return spec;
}

std::unique_ptr<Form> MakeFormV1_2_1() {
  const PathRows p = events::PublishedPaths("evtMovOpFin", "v1_2_1");
  return std::make_unique<Form>(p.Binding(), FormRows(p), MakeFormSpecV1_2_1(),
                                AbrirMode::kShowsWithCarregar);
}

}  // namespace efin::movement
