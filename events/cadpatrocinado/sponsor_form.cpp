#include "sponsor_form.h"

#include "current_rows.h"
#include "registration_form.h"

namespace efin::sponsor {

using namespace evtCadPatrocinadov1_0_1;
using Root = TXMLEFinanceira;

namespace {
TXMLInfoPatrocinado& Registration(Root& r) {
  return r.EvtCadPatrocinado().InfoPatrocinado();
}
}  // namespace

FormSpec MakeFormSpec() {
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento CadPatrocinado do lote do e-Financeiro (evtCadPatrocinado)",
          "Evento CadPatrocinado",
          "-EvCadPatrocinado.xml",
          events::IdStrip(),
          events::RegistrationPages("123456",
                                    {{"GIIN", "123456"},
                                     {"CNPJ", "58907725000299"},
                                     {"NomePatrocinado", "QUORVEL SOFTWARE"},
                                     {"PaisResidencia", "Brasil"}},
                                    99, 0)};
}

std::unique_ptr<Form> MakeForm() {
  using Info = TXMLInfoPatrocinado;
  auto* info = &Registration;
  return std::make_unique<Form>(
      BindingOf<Root>(),
      events::RegistrationRows<Root>(
          info, {Field<Root>(events::kInfoCadastro, "CNPJ", 'J', 54, info, &Info::SetCNPJ, AsText,
                             &Info::CNPJ),
                 Field<Root>(events::kInfoCadastro, "NomePatrocinado", 'C', 54, info,
                             &Info::SetNomePatrocinado, AsText, &Info::NomePatrocinado)}),
      MakeFormSpec());
}

namespace {
// The tables of the version in production beyond those of v1_0_1, by the group each edits.
constexpr const char* kNif = "ValueListEditor7";
constexpr const char* kEnderecoOutros = "ValueListEditor8";
constexpr const char* kOutroEnderecoLivre = "ValueListEditor9";
constexpr const char* kEnderecoEstrutura = "ValueListEditor10";
constexpr const char* kEstruturaEndereco = "ValueListEditor11";
constexpr const char* kPaisResid = "ValueListEditor12";
constexpr events::OtherAddressTables kOutros = {kEnderecoOutros,    kOutroEnderecoLivre,
                                                kEnderecoEstrutura, kEstruturaEndereco,
                                                "PageControl4",     "PageControl5"};
using events::kEndereco;
using events::kInfoCadastro;
}  // namespace

FormSpec MakeFormSpecV1_2_0() {
  FormSpec spec = MakeFormSpec();
  PageControlSpec pages{"PageControl2", events::HeaderPages(), 0};
  pages.pages[1].table[0].rows = {
      {"CnpjDeclarante", "58907725000299"}, {"GIIN", ""}, {"CategoriaPatrocinador", ""}};
  pages.pages.push_back(
      {"InfoCadastro",
       {{kInfoCadastro,
         {{"GIIN", "123456"},
          {"CNPJ", "58907725000299"},
          {"NomePatrocinado", "QUORVEL SOFTWARE"},
          {"TpNome", ""},
          {"TpEndereco", ""}},
         117}},
       {{"PageControl3",
         {{"Endereco",
           {{kEndereco,
             {{"EnderecoLivre", "Endereço"},
              {"CEP", "01310100"},
              {"Municipio", "2927408"},
              {"Pais", "BR"}}}},
           {}},
          {"NIF[x]", {{kNif, {{"NumeroNIF", ""}, {"PaisEmissao", ""}, {"TpNIF", ""}}}}, {}, true},
          // Another address: free text, or in parts.
          events::OtherAddressPage(kOutros, false),
          {"paisResid[x]", {{kPaisResid, {{"Pais", "BR"}}}}, {}, true}},
         0}}});
  spec.pages = std::move(pages);
  return spec;
}

std::unique_ptr<Form> MakeFormV1_2_0() {
  const PathRows p = events::PublishedPaths("evtCadPatrocinado", "v1_2_0");
  const std::string info = "infoPatrocinado/";
  auto rows = events::Concat(
      events::HeaderPathRows(p, 'C'),
      std::vector<FormRow>{
          p.Field(events::kIdeDeclarante, "GIIN", 'C', "ideDeclarante/GIIN"),
          p.Field(events::kIdeDeclarante, "CategoriaPatrocinador", 'C',
                  "ideDeclarante/CategoriaPatrocinador"),
          p.Field(kInfoCadastro, "GIIN", 'C', info + "GIIN"),
          p.Field(kInfoCadastro, "CNPJ", 'N', info + "CNPJ"),
          p.List("PageControl3", "NIF[x]", info + "NIF",
                 {p.Field(kNif, "NumeroNIF", 'C', info + "NIF/NumeroNIF"),
                  p.Field(kNif, "PaisEmissao", 'C', info + "NIF/PaisEmissao"),
                  p.Field(kNif, "TpNIF", 'C', info + "NIF/tpNIF")}),
          p.Field(kInfoCadastro, "NomePatrocinado", 'C', info + "nomePatrocinado"),
          p.Field(kInfoCadastro, "TpNome", 'C', info + "tpNome"),
          p.Field(kEndereco, "EnderecoLivre", 'C', info + "endereco/enderecoLivre"),
          p.Field(kEndereco, "CEP", 'N', info + "endereco/CEP"),
          p.Field(kEndereco, "Municipio", 'C', info + "endereco/municipio"),
          p.Field(kEndereco, "Pais", 'C', info + "endereco/pais"),
          p.Field(kInfoCadastro, "TpEndereco", 'C', info + "tpEndereco"),
          events::OtherAddressList(p, kOutros, "PageControl3", info + "EnderecoOutros", false),
          p.List("PageControl3", "paisResid[x]", info + "paisResid",
                 {p.Field(kPaisResid, "Pais", 'C', info + "paisResid/Pais")}),
      });
  return std::make_unique<Form>(p.Binding(), std::move(rows), MakeFormSpecV1_2_0());
}

std::vector<LayoutEdition> Editions() {
  return {
      {"v1_0_1", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }},
      {"v1_2_0", MakeFormSpecV1_2_0, [] { return std::unique_ptr<IEventForm>(MakeFormV1_2_0()); }}};
}

}  // namespace efin::sponsor
