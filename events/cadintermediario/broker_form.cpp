#include "broker_form.h"

#include "described_form.h"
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

std::vector<LayoutEdition> Editions() {
  return {{"v1_0_1", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }},
          // The edition in production: its description and form file (layouts/evtCadIntermediario).
          DescribedEdition(KnownEdition("evtCadIntermediario", "v1_2_0"), MakeFormSpec())};
}

}  // namespace efin::broker
