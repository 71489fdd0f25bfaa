/*
 * Maps the registration of a sponsored entity to typed C++ accessors. The two functions at the end
 * create a document or load one from a file; from its root, callers go to the event and then to
 * the declarant or infoPatrocinado. Element names are spelled out in each getter and setter pair,
 * so both halves of a pair must change together.
 */
#pragma once

// Binding of the evtCadPatrocinado event: registration of a sponsored entity.

#include "common_groups.h"
#include "efinanceira.h"

#include <string>
#include <string_view>

namespace efin::evtCadPatrocinadov1_0_1 {

using events::TXMLEndereco;
using events::TXMLIdeEvento;

// Declared here because this event's declarant also carries a GIIN beside the CNPJ. For that
// reason events::TXMLIdeDeclarante is not imported above: a using-declaration of the same name
// would clash with this class.
class TXMLIdeDeclarante : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string CnpjDeclarante() { return ChildText("cnpjDeclarante"); }
  std::string GIIN() { return ChildText("GIIN"); }
  void SetCnpjDeclarante(std::string_view v) { SetChildText("cnpjDeclarante", v); }
  void SetGIIN(std::string_view v) { SetChildText("GIIN", v); }
};

class TXMLInfoPatrocinado : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  // This GIIN belongs to the sponsored entity; the declarant's own sits in TXMLIdeDeclarante under
  // the same element name, so the parent group tells them apart.
  std::string GIIN() { return ChildText("GIIN"); }
  std::string CNPJ() { return ChildText("CNPJ"); }
  std::string NomePatrocinado() { return ChildText("nomePatrocinado"); }
  TXMLEndereco& Endereco() { return ChildNode<TXMLEndereco>("endereco"); }
  std::string PaisResidencia() { return ChildText("paisResidencia"); }
  void SetGIIN(std::string_view v) { SetChildText("GIIN", v); }
  void SetCNPJ(std::string_view v) { SetChildText("CNPJ", v); }
  void SetNomePatrocinado(std::string_view v) { SetChildText("nomePatrocinado", v); }
  void SetPaisResidencia(std::string_view v) { SetChildText("paisResidencia", v); }
};

// The template argument names the local declarant class, not the shared one, which is what ties
// the GIIN accessors to this event's header.
class TXMLEvtCadPatrocinado : public events::TXMLEventHeader<TXMLIdeDeclarante> {
 public:
  static constexpr std::string_view kElementName = "evtCadPatrocinado";
  static constexpr std::string_view kNamespace =
      "http://www.eFinanceira.gov.br/schemas/evtCadPatrocinado/v1_0_1";
  using TXMLEventHeader::TXMLEventHeader;
  TXMLInfoPatrocinado& InfoPatrocinado() {
    return ChildNode<TXMLInfoPatrocinado>("infoPatrocinado");
  }
};

class TXMLEFinanceira : public core::TXMLEFinanceiraBase<TXMLEvtCadPatrocinado> {
 public:
  using TXMLEFinanceiraBase::TXMLEFinanceiraBase;
  TXMLEvtCadPatrocinado& EvtCadPatrocinado() { return EventElement(); }
};

using TDocEvento = core::TEventDocument<TXMLEFinanceira>;
inline TDocEvento NovoEFinanceira() {
  return core::NewEventDocument<TXMLEFinanceira>();
}
inline TDocEvento CarregaEFinanceira(const std::string& fileName) {
  return core::LoadEventDocument<TXMLEFinanceira>(fileName);
}

}  // namespace efin::evtCadPatrocinadov1_0_1
