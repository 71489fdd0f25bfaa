/*
 * Wraps the XML of a period's closing in typed classes. A new or loaded document leads through its
 * root to the event, which gives access to the period data and two groups of monthly entries.
 * Single values go by element name; repeated elements go through list members that their parent
 * group builds on its own XML node. Both groups use the same month class.
 */
#pragma once

// Binding of the evtFechamentoeFinanceira event: closing of a reporting period.

#include "common_groups.h"
#include "efinanceira.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace efin::evtFechamentoeFinanceirav1_0_1 {

using events::TXMLIdeDeclarante;
using events::TXMLIdeEvento;

class TXMLInfoFechamento : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  // Dates travel as text in both directions, with no conversion here, so the caller supplies them
  // in the form the layout expects.
  std::string DtInicio() { return ChildText("dtInicio"); }
  std::string DtFim() { return ChildText("dtFim"); }
  uint32_t SitEspecial() { return ChildUInt32("sitEspecial"); }
  void SetDtInicio(std::string_view v) { SetChildText("dtInicio", v); }
  void SetDtFim(std::string_view v) { SetChildText("dtFim", v); }
  void SetSitEspecial(uint32_t v) { SetChildUInt32("sitEspecial", v); }
};

// One month: used under `FechamentoPP` and under `FechamentoMovOpFin`.
class TXMLFechamentoMes : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string AnoMesCaixa() { return ChildText("anoMesCaixa"); }
  // A signed 64-bit count, unlike the unsigned 32-bit sitEspecial, so use the Int64 accessors on
  // both sides to keep the full range.
  int64_t QuantArqTrans() { return ChildInt64("quantArqTrans"); }
  void SetAnoMesCaixa(std::string_view v) { SetChildText("anoMesCaixa", v); }
  void SetQuantArqTrans(int64_t v) { SetChildInt64("quantArqTrans", v); }
};

class TXMLReportavelExterior : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string Pais() { return ChildText("pais"); }
  // Eight bits wide: an argument of 256 would be narrowed to 0 before it is stored. Cast to int
  // before streaming, or it prints as a character.
  uint8_t Reportavel() { return ChildByte("reportavel"); }
  void SetPais(std::string_view v) { SetChildText("pais", v); }
  void SetReportavel(uint8_t v) { SetChildByte("reportavel", v); }
};

using TXMLFechamentoMesList = core::TXMLNodeList<TXMLFechamentoMes>;
using TXMLReportavelExteriorList = core::TXMLNodeList<TXMLReportavelExterior>;

class TXMLFechamentoPP : public core::TXMLNode {
 public:
  // The constructor is written out instead of inherited because the list needs the same node as
  // the base, plus the name of the elements it covers.
  explicit TXMLFechamentoPP(xmlNodePtr e) : TXMLNode(e), fechamentoMes_(e, "FechamentoMes") {}
  TXMLFechamentoMesList& FechamentoMes() { return fechamentoMes_; }

 private:
  TXMLFechamentoMesList fechamentoMes_;
};

class TXMLFechamentoMovOpFin : public core::TXMLNode {
 public:
  // Both lists hang on the same node and differ by element name, so countries and months stay
  // apart. Members are initialised in the order of their declaration below, whatever the order
  // here; keep the two alike.
  explicit TXMLFechamentoMovOpFin(xmlNodePtr e)
      : TXMLNode(e),
        reportavelExterior_(e, "ReportavelExterior"),
        fechamentoMes_(e, "FechamentoMes") {}
  TXMLReportavelExteriorList& ReportavelExterior() { return reportavelExterior_; }
  // These months are those under FechamentoMovOpFin; the list in TXMLFechamentoPP is built on
  // another parent node, so an entry added to one does not appear in the other.
  TXMLFechamentoMesList& FechamentoMes() { return fechamentoMes_; }

 private:
  TXMLReportavelExteriorList reportavelExterior_;
  TXMLFechamentoMesList fechamentoMes_;
};

class TXMLEvtFechamentoeFinanceira : public events::TXMLEventHeader<TXMLIdeDeclarante> {
 public:
  static constexpr std::string_view kElementName = "evtFechamentoeFinanceira";
  static constexpr std::string_view kNamespace =
      "http://www.eFinanceira.gov.br/schemas/evtFechamentoeFinanceira/v1_0_1";
  using TXMLEventHeader::TXMLEventHeader;
  // XML names are case-sensitive: infoFechamento starts in lower case, while the two groups after
  // it start with a capital.
  TXMLInfoFechamento& InfoFechamento() { return ChildNode<TXMLInfoFechamento>("infoFechamento"); }
  TXMLFechamentoPP& FechamentoPP() { return ChildNode<TXMLFechamentoPP>("FechamentoPP"); }
  TXMLFechamentoMovOpFin& FechamentoMovOpFin() {
    return ChildNode<TXMLFechamentoMovOpFin>("FechamentoMovOpFin");
  }
};

class TXMLEFinanceira : public core::TXMLEFinanceiraBase<TXMLEvtFechamentoeFinanceira> {
 public:
  using TXMLEFinanceiraBase::TXMLEFinanceiraBase;
  TXMLEvtFechamentoeFinanceira& EvtFechamentoeFinanceira() { return EventElement(); }
};

using TDocEvento = core::TEventDocument<TXMLEFinanceira>;
// Marked inline, like the loader below, so that several source files can include this header
// without duplicate definitions at link time.
inline TDocEvento NovoEFinanceira() {
  return core::NewEventDocument<TXMLEFinanceira>();
}
inline TDocEvento CarregaEFinanceira(const std::string& fileName) {
  return core::LoadEventDocument<TXMLEFinanceira>(fileName);
}

}  // namespace efin::evtFechamentoeFinanceirav1_0_1
