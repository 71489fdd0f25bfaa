#include "sponsor_form.h"

#include "registration_form.h"

namespace efin::sponsor {

using namespace evtCadPatrocinadov1_0_1;
using Root = TXMLEFinanceira;

namespace {
TXMLInfoPatrocinado& Info(Root& r) {
  return r.EvtCadPatrocinado().InfoPatrocinado();
}
}  // namespace

FormSpec MakeFormSpec() {
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento CadPatrocinado do lote do e-Financeiro (evtCadPatrocinado)",
          "Evento CadPatrocinado", "-EvCadPatrocinado.xml",
          events::RegistrationPages("123456",
                                    {{"GIIN", "123456"},
                                     {"CNPJ", "58907725000299"},
                                     {"NomePatrocinado", "QUORVEL SOFTWARE"},
                                     {"PaisResidencia", "Brasil"}},
                                    99, 0)};
}

std::unique_ptr<Form> MakeForm() {
  auto* info = &Info;
  return std::make_unique<Form>(
      events::RegistrationNovoSteps<Root>(
          info, {Field<Root>("ValueListEditor6", "CNPJ", 'N', 54, info,
                             &TXMLInfoPatrocinado::SetCNPJ, AsText),
                 Field<Root>("ValueListEditor6", "NomePatrocinado", 'C', 54, info,
                             &TXMLInfoPatrocinado::SetNomePatrocinado, AsText)}),
      events::RegistrationAbrirSteps<Root>(
          info, {Read<Root>("ValueListEditor6", "CNPJ", info, &TXMLInfoPatrocinado::CNPJ),
                 Read<Root>("ValueListEditor6", "NomePatrocinado", info,
                            &TXMLInfoPatrocinado::NomePatrocinado)}),
      true);
}

}  // namespace efin::sponsor
