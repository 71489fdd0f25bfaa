#include "closing_form.h"

#include "common_rows.h"

namespace efin::closing {

using namespace evtFechamentoeFinanceirav1_0_1;
using Root = TXMLEFinanceira;

namespace {

TXMLEvtFechamentoeFinanceira& Evt(Root& r) {
  return r.EvtFechamentoeFinanceira();
}
TXMLInfoFechamento& Info(Root& r) {
  return Evt(r).InfoFechamento();
}
TXMLFechamentoPP& PP(Root& r) {
  return Evt(r).FechamentoPP();
}
TXMLFechamentoMes& PPMes(Root& r) {
  return PP(r).FechamentoMes(0);
}
TXMLReportavelExteriorList& ExteriorList(Root& r) {
  return Evt(r).FechamentoMovOpFin().ReportavelExterior();
}
TXMLReportavelExterior& Exterior(Root& r) {
  return ExteriorList(r).Item(0);
}
TXMLFechamentoMesList& MovMesList(Root& r) {
  return Evt(r).FechamentoMovOpFin().FechamentoMes();
}
TXMLFechamentoMes& MovMes(Root& r) {
  return MovMesList(r).Item(0);
}

}  // namespace

FormSpec MakeFormSpec() {
  PageControlSpec pages{"PageControl2", events::HeaderPages(), 0};
  pages.pages.push_back(
      {"InfoFechamento",
       {{"ValueListEditor6",
         {{"DtInicio", "12042016"}, {"DtFim", "30042016"}, {"SitEspecial", "1"}}}},
       {}});
  pages.pages.push_back(
      {"FechamentoPP",
       {},
       {{"PageControl3",
         {{"FechamentoMes[x]",
           {{"ValueListEditor4", {{"AnoMesCaixa", "20160488"}, {"QuantArqTrans", "8"}}}},
           {}}},
         0}}});
  pages.pages.push_back(
      {"FechamentoMovOpFin",
       {},
       {{"PageControl4",
         {{"ReportavelExterior[x]",
           {{"ValueListEditor7", {{"Pais", "2"}, {"Reportavel", "12354"}}}},
           {}},
          {"FechamentoMes[x]",
           {{"ValueListEditor8", {{"AnoMesCaixa", "20160489"}, {"QuantArqTrans", "8"}}}},
           {}}},
         0}}});
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento FechamentoeFinanceira do lote do e-Financeiro (evtFechamentoeFinanceira)",
          "Evento FechandoeFinanceira", "-EvFechamentoeFinanceira.xml", std::move(pages)};
}

// The two rows of one month, under `FechamentoPP` or under `FechamentoMovOpFin`.
template <class Path>
std::vector<NovoStep<Root>> MesNovoSteps(const char* table, Path mes) {
  return {
      Field<Root>(table, "AnoMesCaixa", 'C', 54, mes, &TXMLFechamentoMes::SetAnoMesCaixa, AsText),
      Field<Root>(table, "QuantArqTrans", 'N', 54, mes, &TXMLFechamentoMes::SetQuantArqTrans,
                  AsInt64From32)};
}

template <class Path>
std::vector<AbrirStep<Root>> MesAbrirSteps(const char* table, Path mes) {
  return {Read<Root>(table, "AnoMesCaixa", mes, &TXMLFechamentoMes::AnoMesCaixa),
          Read<Root>(table, "QuantArqTrans", mes, &TXMLFechamentoMes::QuantArqTrans)};
}

std::unique_ptr<Form> MakeForm() {
  using events::Concat;
  auto novo = Concat(events::HeaderNovoSteps<Root>('N'),
                     std::vector<NovoStep<Root>>{
                         Field<Root>("ValueListEditor6", "DtInicio", 'C', 54, &Info,
                                     &TXMLInfoFechamento::SetDtInicio, AsText),
                         Field<Root>("ValueListEditor6", "DtFim", 'C', 54, &Info,
                                     &TXMLInfoFechamento::SetDtFim, AsText),
                         Field<Root>("ValueListEditor6", "SitEspecial", 'N', 54, &Info,
                                     &TXMLInfoFechamento::SetSitEspecial, AsInteger),
                         AddItem<Root>(&PP),
                     });
  novo = Concat(std::move(novo), MesNovoSteps("ValueListEditor4", &PPMes));
  novo =
      Concat(std::move(novo), std::vector<NovoStep<Root>>{
                                  AddItem<Root>(&ExteriorList),
                                  Field<Root>("ValueListEditor7", "Pais", 'C', 54, &Exterior,
                                              &TXMLReportavelExterior::SetPais, AsText),
                                  Field<Root>("ValueListEditor7", "Reportavel", 'N', 54, &Exterior,
                                              &TXMLReportavelExterior::SetReportavel, AsByteFrom32),
                                  AddItem<Root>(&MovMesList),
                              });
  novo = Concat(std::move(novo), MesNovoSteps("ValueListEditor8", &MovMes));

  auto abrir = Concat(
      events::HeaderAbrirSteps<Root>(),
      std::vector<AbrirStep<Root>>{
          Read<Root>("ValueListEditor6", "DtInicio", &Info, &TXMLInfoFechamento::DtInicio),
          Read<Root>("ValueListEditor6", "DtFim", &Info, &TXMLInfoFechamento::DtFim),
          Read<Root>("ValueListEditor6", "SitEspecial", &Info, &TXMLInfoFechamento::SitEspecial),
      });
  abrir = Concat(std::move(abrir), MesAbrirSteps("ValueListEditor4", &PPMes));
  abrir =
      Concat(std::move(abrir),
             std::vector<AbrirStep<Root>>{
                 Read<Root>("ValueListEditor7", "Pais", &Exterior, &TXMLReportavelExterior::Pais),
                 Read<Root>("ValueListEditor7", "Reportavel", &Exterior,
                            &TXMLReportavelExterior::Reportavel),
             });
  abrir = Concat(std::move(abrir), MesAbrirSteps("ValueListEditor8", &MovMes));
  return std::make_unique<Form>(std::move(novo), std::move(abrir), true);
}

}  // namespace efin::closing
