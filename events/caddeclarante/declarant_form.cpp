#include "declarant_form.h"

#include "current_rows.h"

namespace efin::declarant {

namespace {
// The tables of this form, by the group each edits.
constexpr const char* kInfoCadastro = "ValueListEditor6";
constexpr const char* kNif = "ValueListEditor7";
constexpr const char* kEnderecoOutros = "ValueListEditor8";
constexpr const char* kOutroEnderecoLivre = "ValueListEditor9";
constexpr const char* kEnderecoEstrutura = "ValueListEditor10";
constexpr const char* kEstruturaEndereco = "ValueListEditor11";
constexpr const char* kPaisResid = "ValueListEditor12";
constexpr events::OtherAddressTables kOutros = {kEnderecoOutros,    kOutroEnderecoLivre,
                                                kEnderecoEstrutura, kEstruturaEndereco,
                                                "PageControl4",     "PageControl5"};
}  // namespace

FormSpec MakeFormSpec() {
  PageControlSpec pages{"PageControl2", events::HeaderPages(), 0};
  pages.pages.push_back(
      {"InfoCadastro",
       {{kInfoCadastro,
         {{"GIIN", ""},
          {"CategoriaDeclarante", ""},
          {"Nome", "QUORVEL SOFTWARE"},
          {"TpNome", ""},
          {"EnderecoLivre", "Av. Paulista, 1000 - Bela Vista"},
          {"TpEndereco", ""},
          {"Municipio", "3550308"},
          {"UF", "SP"},
          {"CEP", "01310100"},
          {"Pais", "BR"}},
         206}},
       {{"PageControl3",
         {{"NIF[x]", {{kNif, {{"NumeroNIF", ""}, {"PaisEmissao", ""}, {"TpNIF", ""}}}}, {}, true},
          {"paisResid[x]", {{kPaisResid, {{"Pais", "BR"}}}}, {}, true},
          // Another address: free text, or in parts (as many as needed).
          events::OtherAddressPage(kOutros, true)},
         0}}});
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento CadDeclarante do lote do e-Financeiro (evtCadDeclarante)",
          "Evento CadDeclarante",
          "-EvCadDeclarante.xml",
          events::IdStrip(),
          std::move(pages)};
}

std::unique_ptr<Form> MakeForm() {
  const PathRows p = events::PublishedPaths("evtCadDeclarante", "v1_2_0");
  const std::string info = "infoCadastro/";
  auto rows = events::Concat(
      events::HeaderPathRows(p, 'N'),
      std::vector<FormRow>{
          p.Field(kInfoCadastro, "GIIN", 'C', info + "GIIN"),
          p.Field(kInfoCadastro, "CategoriaDeclarante", 'C', info + "CategoriaDeclarante"),
          p.List("PageControl3", "NIF[x]", info + "NIF",
                 {p.Field(kNif, "NumeroNIF", 'C', info + "NIF/NumeroNIF"),
                  p.Field(kNif, "PaisEmissao", 'C', info + "NIF/PaisEmissao"),
                  p.Field(kNif, "TpNIF", 'C', info + "NIF/tpNIF")}),
          p.Field(kInfoCadastro, "Nome", 'C', info + "nome"),
          p.Field(kInfoCadastro, "TpNome", 'C', info + "tpNome"),
          p.Field(kInfoCadastro, "EnderecoLivre", 'C', info + "enderecoLivre"),
          p.Field(kInfoCadastro, "TpEndereco", 'C', info + "tpEndereco"),
          p.Field(kInfoCadastro, "Municipio", 'N', info + "municipio"),
          p.Field(kInfoCadastro, "UF", 'C', info + "UF"),
          p.Field(kInfoCadastro, "CEP", 'N', info + "CEP"),
          p.Field(kInfoCadastro, "Pais", 'C', info + "Pais"),
          p.List("PageControl3", "paisResid[x]", info + "paisResid",
                 {p.Field(kPaisResid, "Pais", 'C', info + "paisResid/Pais")}),
          events::OtherAddressList(p, kOutros, "PageControl3", info + "EnderecoOutros", true),
      });
  return std::make_unique<Form>(p.Binding(), std::move(rows), MakeFormSpec());
}

std::vector<LayoutEdition> Editions() {
  return {{"v1_2_0", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }}};
}

}  // namespace efin::declarant
