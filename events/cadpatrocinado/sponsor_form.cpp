#include "sponsor_form.h"

#include "described_form.h"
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

FormSpec MakeFormSpecV1_2_0() {
  return DescribedEdition(KnownEdition("evtCadPatrocinado", "v1_2_0"), MakeFormSpec()).spec();
}

std::unique_ptr<Form> MakeFormV1_2_0() {
  return DescribedForm(KnownEdition("evtCadPatrocinado", "v1_2_0"), MakeFormSpec());
}

std::vector<LayoutEdition> Editions() {
  return {
      {"v1_0_1", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }},
      {"v1_2_0", MakeFormSpecV1_2_0, [] { return std::unique_ptr<IEventForm>(MakeFormV1_2_0()); }}};
}

}  // namespace efin::sponsor
