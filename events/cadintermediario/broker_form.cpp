#include "broker_form.h"

#include "registration_form.h"

namespace efin::broker {

using namespace evtCadIntermediariov1_0_1;
using Root = TXMLEFinanceira;

namespace {
TXMLInfoIntermediario& Info(Root& r) {
  return r.EvtCadIntermediario().InfoIntermediario();
}
}  // namespace

FormSpec MakeFormSpec() {
  return {"Demo de E-Financeiro - editor de arquivos e-Financeira",
          "Evento CadIntermediario do lote do e-Financeiro (evtCadIntermediario)",
          "Evento CadIntermediario", "-EvCadIntrmediario.xml",
          events::RegistrationPages("123345",
                                    {{"GIIN", "123456"},
                                     {"TpNI", "1"},
                                     {"NIIntermediario", "QPR, Lagoa"},
                                     {"NomeIntermediario", "Razao Social"},
                                     {"PaisResidencia", "Brasil"}},
                                    121, 2)};
}

std::unique_ptr<Form> MakeForm() {
  auto* info = &Info;
  return std::make_unique<Form>(
      events::RegistrationNovoSteps<Root>(
          info, {Field<Root>("ValueListEditor6", "TpNI", 'N', 54, info,
                             &TXMLInfoIntermediario::SetTpNI, AsByteFrom32),
                 Field<Root>("ValueListEditor6", "NIIntermediario", 'C', 54, info,
                             &TXMLInfoIntermediario::SetNIIntermediario, AsText),
                 Field<Root>("ValueListEditor6", "NomeIntermediario", 'C', 54, info,
                             &TXMLInfoIntermediario::SetNomeIntermediario, AsText)}),
      events::RegistrationAbrirSteps<Root>(
          info, {Read<Root>("ValueListEditor6", "TpNI", info, &TXMLInfoIntermediario::TpNI),
                 Read<Root>("ValueListEditor6", "NIIntermediario", info,
                            &TXMLInfoIntermediario::NIIntermediario),
                 Read<Root>("ValueListEditor6", "NomeIntermediario", info,
                            &TXMLInfoIntermediario::NomeIntermediario)}),
      true);
}

}  // namespace efin::broker
