#include "opening_form.h"

#include "current_rows.h"

namespace efin::opening {

namespace {
// The tables of this form, by the group each edits.
constexpr const char* kInfoAbertura = "ValueListEditor6";
constexpr const char* kTpEmpresa = "ValueListEditor4";
constexpr const char* kResponsavelRMF = "ValueListEditor7";
constexpr const char* kTelefoneRMF = "ValueListEditor8";
constexpr const char* kEnderecoRMF = "ValueListEditor9";
constexpr const char* kRespeFin = "ValueListEditor10";
constexpr const char* kTelefoneRespeFin = "ValueListEditor11";
constexpr const char* kEnderecoRespeFin = "ValueListEditor12";
constexpr const char* kRepresLegal = "ValueListEditor13";
constexpr const char* kTelefoneRepresLegal = "ValueListEditor14";

using TableRows = std::vector<TFieldTable::Row>;

const TableRows kTelefone = {{"DDD", "11"}, {"Numero", "30000000"}, {"Ramal", ""}};
const TableRows kEndereco = {{"Logradouro", "Av. Paulista"},
                             {"Numero", "1000"},
                             {"Complemento", ""},
                             {"Bairro", "Bela Vista"},
                             {"CEP", "01310100"},
                             {"Municipio", "Sao Paulo"},
                             {"UF", "SP"}};

PageSpec Page(std::string caption, const char* table, TableRows rows) {
  return {std::move(caption), {{table, std::move(rows)}}, {}};
}

// A person in charge: its own rows, then its telephone (and address) on pages below.
PageSpec Person(std::string caption, const char* table, TableRows rows, const char* control,
                const char* telefone, const char* endereco, bool list) {
  // An optional person starts empty, its telephone included, so that it stays out of the file.
  const bool optional = rows.front().second.empty();
  PageControlSpec inner{
      control,
      {Page("Telefone", telefone,
            optional ? TableRows{{"DDD", ""}, {"Numero", ""}, {"Ramal", ""}} : kTelefone)},
      0};
  if (endereco != nullptr) inner.pages.push_back(Page("Endereco", endereco, kEndereco));
  const int height = 26 + 18 * static_cast<int>(rows.size());
  return {std::move(caption), {{table, std::move(rows), height}}, {std::move(inner)}, list};
}

std::vector<FormRow> TelefoneRows(const PathRows& p, const char* table, const std::string& t) {
  return {p.Field(table, "DDD", 'N', t + "/DDD"), p.Field(table, "Numero", 'N', t + "/Numero"),
          p.Field(table, "Ramal", 'N', t + "/Ramal")};
}

std::vector<FormRow> EnderecoRows(const PathRows& p, const char* table, const std::string& e) {
  return {p.Field(table, "Logradouro", 'C', e + "/Logradouro"),
          p.Field(table, "Numero", 'C', e + "/Numero"),
          p.Field(table, "Complemento", 'C', e + "/Complemento"),
          p.Field(table, "Bairro", 'C', e + "/Bairro"),
          p.Field(table, "CEP", 'N', e + "/CEP"),
          p.Field(table, "Municipio", 'C', e + "/Municipio"),
          p.Field(table, "UF", 'C', e + "/UF")};
}
}  // namespace

FormSpec MakeFormSpec() {
  PageControlSpec pages{"PageControl2", events::HeaderPages(), 0};
  pages.pages.push_back(
      Page("InfoAbertura", kInfoAbertura, {{"DtInicio", "2026-07-01"}, {"DtFim", "2026-12-31"}}));
  pages.pages.push_back(
      {"AberturaPP",
       {},
       {{"PageControl3", {{"tpEmpresa[x]", {{kTpEmpresa, {{"TpPrevPriv", ""}}}}, {}, true}}, 0}}});
  pages.pages.push_back({"AberturaMovOpFin",
                         {},
                         {{"PageControl4",
                           {Person("ResponsavelRMF", kResponsavelRMF,
                                   {{"CNPJ", "58907725000299"},
                                    {"CPF", "12345678909"},
                                    {"Nome", "Nome do Responsavel"},
                                    {"Setor", "Contabilidade"}},
                                   "PageControl5", kTelefoneRMF, kEnderecoRMF, false),
                            Person("RespeFin[x]", kRespeFin,
                                   {{"CPF", "12345678909"},
                                    {"Nome", "Nome do Responsavel"},
                                    {"Setor", "Contabilidade"},
                                    {"Email", "responsavel@exemplo.com.br"}},
                                   "PageControl6", kTelefoneRespeFin, kEnderecoRespeFin, true),
                            Person("RepresLegal", kRepresLegal, {{"CPF", ""}, {"Setor", ""}},
                                   "PageControl7", kTelefoneRepresLegal, nullptr, false)},
                           0}}});
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento AberturaeFinanceira do lote do e-Financeiro (evtAberturaeFinanceira)",
          "Evento AberturaeFinanceira",
          "-EvAberturaeFinanceira.xml",
          events::IdStrip(),
          std::move(pages)};
}

std::unique_ptr<Form> MakeForm() {
  const PathRows p = events::PublishedPaths("evtAberturaeFinanceira", "v1_2_1");
  const std::string rmf = "AberturaMovOpFin/ResponsavelRMF";
  const std::string fin = "AberturaMovOpFin/RespeFin";
  const std::string legal = "AberturaMovOpFin/RepresLegal";
  std::vector<FormRow> respeFin{p.Field(kRespeFin, "CPF", 'N', fin + "/CPF"),
                                p.Field(kRespeFin, "Nome", 'C', fin + "/Nome"),
                                p.Field(kRespeFin, "Setor", 'C', fin + "/Setor")};
  respeFin =
      events::Concat(std::move(respeFin), TelefoneRows(p, kTelefoneRespeFin, fin + "/Telefone"));
  respeFin =
      events::Concat(std::move(respeFin), EnderecoRows(p, kEnderecoRespeFin, fin + "/Endereco"));
  respeFin.push_back(p.Field(kRespeFin, "Email", 'C', fin + "/Email"));

  auto rows = events::Concat(
      events::HeaderPathRows(p, 'N'),
      std::vector<FormRow>{
          p.Field(kInfoAbertura, "DtInicio", 'C', "infoAbertura/dtInicio"),
          p.Field(kInfoAbertura, "DtFim", 'C', "infoAbertura/dtFim"),
          p.List("PageControl3", "tpEmpresa[x]", "AberturaPP/tpEmpresa",
                 {p.Field(kTpEmpresa, "TpPrevPriv", 'C', "AberturaPP/tpEmpresa/tpPrevPriv")}),
          p.Field(kResponsavelRMF, "CNPJ", 'N', rmf + "/CNPJ"),
          p.Field(kResponsavelRMF, "CPF", 'N', rmf + "/CPF"),
          p.Field(kResponsavelRMF, "Nome", 'C', rmf + "/Nome"),
          p.Field(kResponsavelRMF, "Setor", 'C', rmf + "/Setor")});
  rows = events::Concat(std::move(rows), TelefoneRows(p, kTelefoneRMF, rmf + "/Telefone"));
  rows = events::Concat(std::move(rows), EnderecoRows(p, kEnderecoRMF, rmf + "/Endereco"));
  rows.push_back(p.List("PageControl4", "RespeFin[x]", fin, std::move(respeFin)));
  rows.push_back(p.Field(kRepresLegal, "CPF", 'N', legal + "/CPF"));
  rows.push_back(p.Field(kRepresLegal, "Setor", 'C', legal + "/Setor"));
  rows =
      events::Concat(std::move(rows), TelefoneRows(p, kTelefoneRepresLegal, legal + "/Telefone"));
  return std::make_unique<Form>(p.Binding(), std::move(rows), MakeFormSpec());
}

std::vector<LayoutEdition> Editions() {
  return {{"v1_2_1", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }}};
}

}  // namespace efin::opening
