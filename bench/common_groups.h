#pragma once

// Groups that several events share element for element; each event's unit names them as its own.

#include "xml_node.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace efin::events {

// `ideEvento`: identification of the event, alike in all four events.
class TXMLIdeEvento : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  uint32_t IndRetificacao() { return ChildUInt32("indRetificacao"); }
  std::string NrRecibo() { return ChildText("nrRecibo"); }
  uint32_t TpAmb() { return ChildUInt32("tpAmb"); }
  uint32_t AplicEmi() { return ChildUInt32("aplicEmi"); }
  std::string VerAplic() { return ChildText("verAplic"); }
  void SetIndRetificacao(uint32_t v) { SetChildUInt32("indRetificacao", v); }
  void SetNrRecibo(std::string_view v) { SetChildText("nrRecibo", v); }
  void SetTpAmb(uint32_t v) { SetChildUInt32("tpAmb", v); }
  void SetAplicEmi(uint32_t v) { SetChildUInt32("aplicEmi", v); }
  void SetVerAplic(std::string_view v) { SetChildText("verAplic", v); }
};

// `ideDeclarante` holding the declarant's CNPJ alone (every event but evtCadPatrocinado).
class TXMLIdeDeclarante : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string CnpjDeclarante() { return ChildText("cnpjDeclarante"); }
  void SetCnpjDeclarante(std::string_view v) { SetChildText("cnpjDeclarante", v); }
};

// `endereco`: the address of a registered entity (sponsored entity, intermediary).
class TXMLEndereco : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string EnderecoLivre() { return ChildText("enderecoLivre"); }
  std::string Municipio() { return ChildText("municipio"); }
  std::string Pais() { return ChildText("pais"); }
  void SetEnderecoLivre(std::string_view v) { SetChildText("enderecoLivre", v); }
  void SetMunicipio(std::string_view v) { SetChildText("municipio", v); }
  void SetPais(std::string_view v) { SetChildText("pais", v); }
};

// The event element's `id` attribute and its header groups, for events whose `ideDeclarante`
// class is `Declarante`.
template <class Declarante>
class TXMLEventHeader : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string Id() { return AttributeText("id"); }
  TXMLIdeEvento& IdeEvento() { return ChildNode<TXMLIdeEvento>("ideEvento"); }
  Declarante& IdeDeclarante() { return ChildNode<Declarante>("ideDeclarante"); }
  void SetId(std::string_view v) { SetAttributeText("id", v); }
};

}  // namespace efin::events
