#include "closing_form.h"

#include "common_rows.h"
#include "described_form.h"

namespace efin::closing {

using namespace evtFechamentoeFinanceirav1_0_1;
using Root = TXMLEFinanceira;

// The tables of this form: their designer names, by the group each edits.
constexpr const char* kInfoFechamento = "ValueListEditor6";
constexpr const char* kFechamentoPPMes = "ValueListEditor4";
constexpr const char* kReportavelExterior = "ValueListEditor7";
constexpr const char* kFechamentoMovOpFinMes = "ValueListEditor8";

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
       {{kInfoFechamento, {{"DtInicio", "12042016"}, {"DtFim", "30042016"}, {"SitEspecial", "1"}}}},
       {}});
  pages.pages.push_back(
      {"FechamentoPP",
       {},
       {{"PageControl3",
         {{"FechamentoMes[x]",
           {{kFechamentoPPMes, {{"AnoMesCaixa", "20160488"}, {"QuantArqTrans", "8"}}}},
           {},
           true}},
         0}}});
  pages.pages.push_back(
      {"FechamentoMovOpFin",
       {},
       {{"PageControl4",
         {{"ReportavelExterior[x]",
           {{kReportavelExterior, {{"Pais", "2"}, {"Reportavel", "12354"}}}},
           {},
           true},
          {"FechamentoMes[x]",
           {{kFechamentoMovOpFinMes, {{"AnoMesCaixa", "20160489"}, {"QuantArqTrans", "8"}}}},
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
std::vector<FormRow> MesRows(const char* table, Path mes) {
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
      std::vector<FormRow>{
          Field<Root>(kInfoFechamento, "DtInicio", 'C', 54, &Info, &I::SetDtInicio, AsText,
                      &I::DtInicio),
          Field<Root>(kInfoFechamento, "DtFim", 'C', 54, &Info, &I::SetDtFim, AsText, &I::DtFim),
          Field<Root>(kInfoFechamento, "SitEspecial", 'N', 54, &Info, &I::SetSitEspecial, AsInteger,
                      &I::SitEspecial),
          List<Root>("PageControl3", "FechamentoMes[x]", &PPMesList,
                     MesRows(kFechamentoPPMes, &PPMes)),
          List<Root>("PageControl4", "ReportavelExterior[x]", &ExteriorList,
                     {Field<Root>(kReportavelExterior, "Pais", 'C', 54, &Exterior, &Ext::SetPais,
                                  AsText, &Ext::Pais),
                      Field<Root>(kReportavelExterior, "Reportavel", 'N', 54, &Exterior,
                                  &Ext::SetReportavel, AsByteFrom32, &Ext::Reportavel)}),
          List<Root>("PageControl4", "FechamentoMes[x]", &MovMesList,
                     MesRows(kFechamentoMovOpFinMes, &MovMes)),
      });
  return std::make_unique<Form>(BindingOf<Root>(), std::move(rows), MakeFormSpec());
}

// The version in production: its description and form file (layouts/evtFechamentoeFinanceira).
FormSpec MakeFormSpecV1_2_2() {
  return DescribedEdition(KnownEdition("evtFechamentoeFinanceira", "v1_2_2"), MakeFormSpec()).spec();
}

std::unique_ptr<Form> MakeFormV1_2_2() {
  return DescribedForm(KnownEdition("evtFechamentoeFinanceira", "v1_2_2"), MakeFormSpec());
}

std::vector<LayoutEdition> Editions() {
  return {
      {"v1_0_1", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }},
      {"v1_2_2", MakeFormSpecV1_2_2, [] { return std::unique_ptr<IEventForm>(MakeFormV1_2_2()); }}};
}

}  // namespace efin::closing
