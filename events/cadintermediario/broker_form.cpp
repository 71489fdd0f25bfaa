#include "broker_form.h"

#include "current_rows.h"
#include "registration_form.h"

namespace efin::broker {

using namespace evtCadIntermediariov1_0_1;
using Root = TXMLEFinanceira;

namespace {
TXMLInfoIntermediario& Registration(Root& r) {
  return r.EvtCadIntermediario().InfoIntermediario();
}
}  // namespace

FormSpec MakeFormSpec() {
  return {"Demo de E-Financeiro - editor de arquivos e-Financeira",
          "Evento CadIntermediario do lote do e-Financeiro (evtCadIntermediario)",
          "Evento CadIntermediario",
          "-EvCadIntrmediario.xml",
          events::IdStrip(),
          events::RegistrationPages("123345",
                                    {{"GIIN", "123456"},
                                     {"TpNI", "1"},
                                     {"NIIntermediario", "QPR, Lagoa"},
                                     {"NomeIntermediario", "Razao Social"},
                                     {"PaisResidencia", "Brasil"}},
                                    121, 2)};
}

std::unique_ptr<Form> MakeForm() {
  using Info = TXMLInfoIntermediario;
  auto* info = &Registration;
  return std::make_unique<Form>(
      BindingOf<Root>(),
      events::RegistrationRows<Root>(
          info, {Field<Root>(events::kInfoCadastro, "TpNI", 'N', 54, info, &Info::SetTpNI,
                             AsByteFrom32, &Info::TpNI),
                 Field<Root>(events::kInfoCadastro, "NIIntermediario", 'C', 54, info,
                             &Info::SetNIIntermediario, AsText, &Info::NIIntermediario),
                 Field<Root>(events::kInfoCadastro, "NomeIntermediario", 'C', 54, info,
                             &Info::SetNomeIntermediario, AsText, &Info::NomeIntermediario)}),
      MakeFormSpec());
}

std::unique_ptr<Form> MakeFormV1_2_0() {
  const PathRows p = events::PublishedPaths("evtCadIntermediario", "v1_2_0");
  using events::kEndereco;
  using events::kInfoCadastro;
  std::vector<FormRow> rows = events::HeaderPathRows(p, 'C');
  for (FormRow& row : std::vector<FormRow>{
           p.Field(kInfoCadastro, "GIIN", 'C', "infoIntermediario/GIIN"),
           p.Field(kInfoCadastro, "TpNI", 'N', "infoIntermediario/tpNI"),
           p.Field(kInfoCadastro, "NIIntermediario", 'C', "infoIntermediario/NIIntermediario"),
           p.Field(kInfoCadastro, "NomeIntermediario", 'C', "infoIntermediario/nomeIntermediario"),
           p.Field(kEndereco, "EnderecoLivre", 'C', "infoIntermediario/endereco/enderecoLivre"),
           p.Field(kEndereco, "Municipio", 'C', "infoIntermediario/endereco/municipio"),
           p.Field(kEndereco, "Pais", 'C', "infoIntermediario/endereco/pais"),
           p.Field(kInfoCadastro, "PaisResidencia", 'C', "infoIntermediario/paisResidencia")})
    rows.push_back(std::move(row));
  return std::make_unique<Form>(p.Binding(), std::move(rows), MakeFormSpec());
}

std::vector<LayoutEdition> Editions() {
  return {{"v1_0_1", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }},
          {"v1_2_0", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeFormV1_2_0()); }}};
}

}  // namespace efin::broker
