/*
 * Gives typed access to the XML of an intermediary's registration. A document comes from
 * NovoEFinanceira or CarregaEFinanceira; its root leads to the event, and the event to the header
 * groups and infoIntermediario. Scalar fields are read and written by element name, while nested
 * groups are handed out by reference and changed in place.
 */
#pragma once

// Binding of the evtCadIntermediario event: registration of an intermediary.

#include "common_groups.h"
#include "efinanceira.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace efin::evtCadIntermediariov1_0_1 {

using events::TXMLEndereco;
using events::TXMLIdeDeclarante;
using events::TXMLIdeEvento;

class TXMLInfoIntermediario : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string GIIN() { return ChildText("GIIN"); }
  // Held in eight bits, so a wider value is narrowed before the setter sees it: 256 arrives as 0.
  // Streams print a uint8_t as a character, so convert it to int for display.
  uint8_t TpNI() { return ChildByte("tpNI"); }
  std::string NIIntermediario() { return ChildText("NIIntermediario"); }
  std::string NomeIntermediario() { return ChildText("nomeIntermediario"); }
  // There is no setter for the group: edit the address through the returned reference.
  TXMLEndereco& Endereco() { return ChildNode<TXMLEndereco>("endereco"); }
  std::string PaisResidencia() { return ChildText("paisResidencia"); }
  void SetGIIN(std::string_view v) { SetChildText("GIIN", v); }
  void SetTpNI(uint8_t v) { SetChildByte("tpNI", v); }
  void SetNIIntermediario(std::string_view v) { SetChildText("NIIntermediario", v); }
  void SetNomeIntermediario(std::string_view v) { SetChildText("nomeIntermediario", v); }
  void SetPaisResidencia(std::string_view v) { SetChildText("paisResidencia", v); }
};

class TXMLEvtCadIntermediario : public events::TXMLEventHeader<TXMLIdeDeclarante> {
 public:
  static constexpr std::string_view kElementName = "evtCadIntermediario";
  // The namespace ends in the same v1_0_1 as the enclosing C++ namespace; keep the two in step
  // when deriving a binding for another layout.
  static constexpr std::string_view kNamespace =
      "http://www.eFinanceira.gov.br/schemas/evtCadIntermediario/v1_0_1";
  using TXMLEventHeader::TXMLEventHeader;
  TXMLInfoIntermediario& InfoIntermediario() {
    return ChildNode<TXMLInfoIntermediario>("infoIntermediario");
  }
};

class TXMLEFinanceira : public core::TXMLEFinanceiraBase<TXMLEvtCadIntermediario> {
 public:
  using TXMLEFinanceiraBase::TXMLEFinanceiraBase;
  TXMLEvtCadIntermediario& EvtCadIntermediario() { return EventElement(); }
};

using TDocEvento = core::TEventDocument<TXMLEFinanceira>;
inline TDocEvento NovoEFinanceira() {
  return core::NewEventDocument<TXMLEFinanceira>();
}
inline TDocEvento CarregaEFinanceira(const std::string& fileName) {
  return core::LoadEventDocument<TXMLEFinanceira>(fileName);
}

}  // namespace efin::evtCadIntermediariov1_0_1
