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
TXMLFechamentoMesList& PPMesList(Root& r) {
  return Evt(r).FechamentoPP().FechamentoMes();
}
TXMLFechamentoMes& PPMes(Root& r, Items ix) {
  return PPMesList(r).Item(ix[0]);
}
TXMLReportavelExteriorList& ExteriorList(Root& r) {
  return Evt(r).FechamentoMovOpFin().ReportavelExterior();
}
TXMLReportavelExterior& Exterior(Root& r, Items ix) {
  return ExteriorList(r).Item(ix[0]);
}
TXMLFechamentoMesList& MovMesList(Root& r) {
  return Evt(r).FechamentoMovOpFin().FechamentoMes();
}
TXMLFechamentoMes& MovMes(Root& r, Items ix) {
  return MovMesList(r).Item(ix[0]);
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
           {},
           true}},
         0}}});
  pages.pages.push_back(
      {"FechamentoMovOpFin",
       {},
       {{"PageControl4",
         {{"ReportavelExterior[x]",
           {{"ValueListEditor7", {{"Pais", "2"}, {"Reportavel", "12354"}}}},
           {},
           true},
          {"FechamentoMes[x]",
           {{"ValueListEditor8", {{"AnoMesCaixa", "20160489"}, {"QuantArqTrans", "8"}}}},
           {},
           true}},
         0}}});
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento FechamentoeFinanceira do lote do e-Financeiro (evtFechamentoeFinanceira)",
          "Evento FechandoeFinanceira",
          "-EvFechamentoeFinanceira.xml",
          events::IdStrip(),
          std::move(pages)};
}

// The two rows of one month, under `FechamentoPP` or under `FechamentoMovOpFin`.
template <class Path>
std::vector<FormRow<Root>> MesRows(const char* table, Path mes) {
  using Mes = TXMLFechamentoMes;
  return {Field<Root>(table, "AnoMesCaixa", 'C', 54, mes, &Mes::SetAnoMesCaixa, AsText,
                      &Mes::AnoMesCaixa),
          Field<Root>(table, "QuantArqTrans", 'N', 54, mes, &Mes::SetQuantArqTrans, AsInt64From32,
                      &Mes::QuantArqTrans)};
}

std::unique_ptr<Form> MakeForm() {
  using events::Concat;
  using I = TXMLInfoFechamento;
  using Ext = TXMLReportavelExterior;
  auto rows = Concat(
      events::HeaderRows<Root>('N'),
      std::vector<FormRow<Root>>{
          Field<Root>("ValueListEditor6", "DtInicio", 'C', 54, &Info, &I::SetDtInicio, AsText,
                      &I::DtInicio),
          Field<Root>("ValueListEditor6", "DtFim", 'C', 54, &Info, &I::SetDtFim, AsText, &I::DtFim),
          Field<Root>("ValueListEditor6", "SitEspecial", 'N', 54, &Info, &I::SetSitEspecial,
                      AsInteger, &I::SitEspecial),
          List<Root>("PageControl3", "FechamentoMes[x]", &PPMesList,
                     MesRows("ValueListEditor4", &PPMes)),
          List<Root>("PageControl4", "ReportavelExterior[x]", &ExteriorList,
                     {Field<Root>("ValueListEditor7", "Pais", 'C', 54, &Exterior, &Ext::SetPais,
                                  AsText, &Ext::Pais),
                      Field<Root>("ValueListEditor7", "Reportavel", 'N', 54, &Exterior,
                                  &Ext::SetReportavel, AsByteFrom32, &Ext::Reportavel)}),
          List<Root>("PageControl4", "FechamentoMes[x]", &MovMesList,
                     MesRows("ValueListEditor8", &MovMes)),
      });
  return std::make_unique<Form>(std::move(rows), MakeFormSpec());
}

}  // namespace efin::closing
