/*
 * Maps the XML elements of the event to small classes whose getters and setters pass a fixed tag
 * name to the core node helpers; the only fields are lists, so plain values are not cached here. A
 * single group is reached through ChildNode, a repeated one through a list member built on the
 * parent's element pointer. Callers start from NovoEFinanceira or core::LoadEventDocument, step
 * through EvtMovOpFin(), MesCaixa() and MovOpFin() to Conta(), and add or read accounts there. The
 * declared person hangs from the event itself, beside the month.
 */
#pragma once

// Binding of the evtMovOpFin event: the monthly movement of financial operations of one
// declared person, with its owners, accounts, balances, payments, court measures and exchange.

#include "typed_documents.h"
#include "common_groups.h"
#include "efinanceira.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace efin::evtMovOpFinv1_0_1 {

using events::TXMLIdeDeclarante;
using events::TXMLIdeEvento;

// ---- the declared person and its owners ----

class TXMLNIF : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  // XML names are case-sensitive, so the literal must match the document exactly and be the same
  // in getter and setter. The method name is no guide: other classes here pair DtConcessao with
  // `dtConcessao`.
  std::string NumeroNIF() { return ChildText("NumeroNIF"); }
  std::string PaisEmissaoNIF() { return ChildText("PaisEmissaoNIF"); }
  void SetNumeroNIF(std::string_view v) { SetChildText("NumeroNIF", v); }
  void SetPaisEmissaoNIF(std::string_view v) { SetChildText("PaisEmissaoNIF", v); }
};

// The groups whose only child is `Pais`.
class TXMLPaisGroup : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  // Written once for the four classes derived below; the name of the enclosing element is given
  // where they are used, not here.
  std::string Pais() { return ChildText("Pais"); }
  void SetPais(std::string_view v) { SetChildText("Pais", v); }
};
// This and the next three classes add no members. Being distinct types, they keep their lists
// apart: a TXMLPaisResidList cannot be passed where a TXMLPaisNacionalidadeList is expected.
class TXMLPaisEndereco : public TXMLPaisGroup {
 public:
  using TXMLPaisGroup::TXMLPaisGroup;
};
class TXMLPaisResid : public TXMLPaisGroup {
 public:
  using TXMLPaisGroup::TXMLPaisGroup;
};
class TXMLPaisNacionalidade : public TXMLPaisGroup {
 public:
  using TXMLPaisGroup::TXMLPaisGroup;
};
class TXMLReportavel : public TXMLPaisGroup {
 public:
  using TXMLPaisGroup::TXMLPaisGroup;
};

using TXMLNIFList = core::TXMLNodeList<TXMLNIF>;
using TXMLPaisResidList = core::TXMLNodeList<TXMLPaisResid>;
using TXMLPaisNacionalidadeList = core::TXMLNodeList<TXMLPaisNacionalidade>;
using TXMLReportavelList = core::TXMLNodeList<TXMLReportavel>;

// One owner of the declared person. It has its own NIF and country lists, separate from those of
// the TXMLIdeDeclarado that contains it.
class TXMLProprietarios : public core::TXMLNode {
 public:
  // The constructor is spelled out, not inherited, because each list needs the element pointer and
  // the tag of its items. A new repeated child needs both a field and an initialiser here.
  explicit TXMLProprietarios(xmlNodePtr e)
      : TXMLNode(e),
        nif_(e, "NIF"),
        paisResid_(e, "PaisResid"),
        paisNacionalidade_(e, "PaisNacionalidade"),
        reportavel_(e, "Reportavel") {}
  uint8_t TpNI() { return ChildByte("tpNI"); }
  std::string NIProprietario() { return ChildText("NIProprietario"); }
  // Returns the member itself, so items added through the reference belong to this owner, and the
  // reference must not outlive this object.
  TXMLNIFList& NIF() { return nif_; }
  std::string Nome() { return ChildText("Nome"); }
  std::string EnderecoLivre() { return ChildText("EnderecoLivre"); }
  // There is no setter for a group; its value is written through the returned node, as in
  // PaisEndereco().SetPais(v).
  TXMLPaisEndereco& PaisEndereco() { return ChildNode<TXMLPaisEndereco>("PaisEndereco"); }
  TXMLPaisResidList& PaisResid() { return paisResid_; }
  TXMLPaisNacionalidadeList& PaisNacionalidade() { return paisNacionalidade_; }
  std::string DataNasc() { return ChildText("DataNasc"); }
  TXMLReportavelList& Reportavel() { return reportavel_; }
  // The parameter holds 0 to 255. A wider integer is narrowed before the body runs, so 256 would
  // arrive as 0.
  void SetTpNI(uint8_t v) { SetChildByte("tpNI", v); }
  void SetNIProprietario(std::string_view v) { SetChildText("NIProprietario", v); }
  void SetNome(std::string_view v) { SetChildText("Nome", v); }
  void SetEnderecoLivre(std::string_view v) { SetChildText("EnderecoLivre", v); }
  void SetDataNasc(std::string_view v) { SetChildText("DataNasc", v); }

 private:
  TXMLNIFList nif_;
  TXMLPaisResidList paisResid_;
  TXMLPaisNacionalidadeList paisNacionalidade_;
  TXMLReportavelList reportavel_;
};

using TXMLProprietariosList = core::TXMLNodeList<TXMLProprietarios>;

// The person the event reports on. It nests one level deeper through Proprietarios(), whose items
// repeat several of the same tags below their own elements.
class TXMLIdeDeclarado : public core::TXMLNode {
 public:
  // All five lists share the pointer `e` and differ only by tag, so a mistyped tag would compile
  // and simply address other elements.
  explicit TXMLIdeDeclarado(xmlNodePtr e)
      : TXMLNode(e),
        tpDeclarado_(e, "tpDeclarado"),
        nif_(e, "NIF"),
        paisResid_(e, "PaisResid"),
        paisNacionalidade_(e, "PaisNacionalidade"),
        proprietarios_(e, "Proprietarios") {}
  uint8_t TpNI() { return ChildByte("tpNI"); }
  // Each item is one `tpDeclarado` element carrying its text.
  core::TXMLTextList& TpDeclarado() { return tpDeclarado_; }
  std::string NIDeclarado() { return ChildText("NIDeclarado"); }
  TXMLNIFList& NIF() { return nif_; }
  std::string NomeDeclarado() { return ChildText("NomeDeclarado"); }
  std::string DataNasc() { return ChildText("DataNasc"); }
  std::string EnderecoLivre() { return ChildText("EnderecoLivre"); }
  TXMLPaisEndereco& PaisEndereco() { return ChildNode<TXMLPaisEndereco>("PaisEndereco"); }
  TXMLPaisResidList& PaisResid() { return paisResid_; }
  TXMLPaisNacionalidadeList& PaisNacionalidade() { return paisNacionalidade_; }
  // Proprietarios().Item(0).NIF() is the first owner's list, while NIF() above is the declared
  // person's.
  TXMLProprietariosList& Proprietarios() { return proprietarios_; }
  void SetTpNI(uint8_t v) { SetChildByte("tpNI", v); }
  void SetNIDeclarado(std::string_view v) { SetChildText("NIDeclarado", v); }
  void SetNomeDeclarado(std::string_view v) { SetChildText("NomeDeclarado", v); }
  void SetDataNasc(std::string_view v) { SetChildText("DataNasc", v); }
  void SetEnderecoLivre(std::string_view v) { SetChildText("EnderecoLivre", v); }

 private:
  core::TXMLTextList tpDeclarado_;
  TXMLNIFList nif_;
  TXMLPaisResidList paisResid_;
  TXMLPaisNacionalidadeList paisNacionalidade_;
  TXMLProprietariosList proprietarios_;
};

// ---- the monthly movement ----

class TXMLMedJudic : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  // Kept as text because a number would lose its leading zeros: "00012345620164036100" starts with
  // three.
  std::string NumProcJud() { return ChildText("NumProcJud"); }
  // Vara and SecJud are numbers, while SubSecJud is text and takes a name such as "Sao Paulo".
  uint32_t Vara() { return ChildUInt32("Vara"); }
  uint32_t SecJud() { return ChildUInt32("SecJud"); }
  std::string SubSecJud() { return ChildText("SubSecJud"); }
  // Dates pass through as plain text with no parsing in this class; the core benchmark stores "4"
  // here.
  std::string DtConcessao() { return ChildText("dtConcessao"); }
  std::string DtCassacao() { return ChildText("dtCassacao"); }
  void SetNumProcJud(std::string_view v) { SetChildText("NumProcJud", v); }
  void SetVara(uint32_t v) { SetChildUInt32("Vara", v); }
  void SetSecJud(uint32_t v) { SetChildUInt32("SecJud", v); }
  void SetSubSecJud(std::string_view v) { SetChildText("SubSecJud", v); }
  void SetDtConcessao(std::string_view v) { SetChildText("dtConcessao", v); }
  void SetDtCassacao(std::string_view v) { SetChildText("dtCassacao", v); }
};

using TXMLMedJudicList = core::TXMLNodeList<TXMLMedJudic>;

// A single group of an account, with no lists, so the inherited constructor is enough.
class TXMLIntermediario : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string GIIN() { return ChildText("GIIN"); }
  uint8_t TpNI() { return ChildByte("tpNI"); }
  std::string NIIntermediario() { return ChildText("NIIntermediario"); }
  void SetGIIN(std::string_view v) { SetChildText("GIIN", v); }
  void SetTpNI(uint8_t v) { SetChildByte("tpNI", v); }
  void SetNIIntermediario(std::string_view v) { SetChildText("NIIntermediario", v); }
};

class TXMLFundo : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string GIIN() { return ChildText("GIIN"); }
  std::string CNPJ() { return ChildText("CNPJ"); }
  void SetGIIN(std::string_view v) { SetChildText("GIIN", v); }
  void SetCNPJ(std::string_view v) { SetChildText("CNPJ", v); }
};

// Amounts are carried exactly as typed.
class TXMLBalancoConta : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string TotCreditos() { return ChildText("totCreditos"); }
  std::string TotDebitos() { return ChildText("totDebitos"); }
  std::string TotCreditosMesmaTitularidade() { return ChildText("totCreditosMesmaTitularidade"); }
  std::string TotDebitosMesmaTitularidade() { return ChildText("totDebitosMesmaTitularidade"); }
  // A value such as "-120,40" comes back with its sign and decimal comma, so a caller must convert
  // it before doing arithmetic.
  std::string VlrUltDia() { return ChildText("vlrUltDia"); }
  void SetTotCreditos(std::string_view v) { SetChildText("totCreditos", v); }
  void SetTotDebitos(std::string_view v) { SetChildText("totDebitos", v); }
  void SetTotCreditosMesmaTitularidade(std::string_view v) {
    SetChildText("totCreditosMesmaTitularidade", v);
  }
  void SetTotDebitosMesmaTitularidade(std::string_view v) {
    SetChildText("totDebitosMesmaTitularidade", v);
  }
  void SetVlrUltDia(std::string_view v) { SetChildText("vlrUltDia", v); }
};

// One payment group: several `tpPgto` codes may sit beside a single total, which therefore belongs
// to the group and not to one code.
class TXMLPgtosAcum : public core::TXMLNode {
 public:
  explicit TXMLPgtosAcum(xmlNodePtr e) : TXMLNode(e), tpPgto_(e, "tpPgto") {}
  // Each item is one `tpPgto` element carrying its text.
  core::TXMLTextList& TpPgto() { return tpPgto_; }
  std::string TotPgtosAcum() { return ChildText("totPgtosAcum"); }
  void SetTotPgtosAcum(std::string_view v) { SetChildText("totPgtosAcum", v); }

 private:
  core::TXMLTextList tpPgto_;
};

using TXMLPgtosAcumList = core::TXMLNodeList<TXMLPgtosAcum>;

// The accessors follow the order in which RawConta in bench/core_bench.cpp writes the elements. A
// child added here has to be added to RawConta, FillConta and ReadConta as well, or the benchmark
// compares different trees.
class TXMLInfoConta : public core::TXMLNode {
 public:
  explicit TXMLInfoConta(xmlNodePtr e)
      : TXMLNode(e), reportavel_(e, "Reportavel"), pgtosAcum_(e, "PgtosAcum") {}
  TXMLReportavelList& Reportavel() { return reportavel_; }
  std::string TpConta() { return ChildText("tpConta"); }
  std::string SubTpConta() { return ChildText("subTpConta"); }
  std::string TpNumConta() { return ChildText("tpNumConta"); }
  // Text, since an account number may hold dashes and leading zeros, as in "0001-123456-7".
  std::string NumConta() { return ChildText("numConta"); }
  uint32_t TpRelacaoDeclarado() { return ChildUInt32("tpRelacaoDeclarado"); }
  // FillConta calls this three times to fill one group, so repeated calls have to reach the same
  // child rather than start another.
  TXMLIntermediario& Intermediario() { return ChildNode<TXMLIntermediario>("Intermediario"); }
  // Also text; convert it before comparing or adding it as a number.
  std::string NoTitulares() { return ChildText("NoTitulares"); }
  std::string DtEncerramentoConta() { return ChildText("dtEncerramentoConta"); }
  TXMLFundo& Fundo() { return ChildNode<TXMLFundo>("Fundo"); }
  TXMLBalancoConta& BalancoConta() { return ChildNode<TXMLBalancoConta>("BalancoConta"); }
  TXMLPgtosAcumList& PgtosAcum() { return pgtosAcum_; }
  void SetTpConta(std::string_view v) { SetChildText("tpConta", v); }
  void SetSubTpConta(std::string_view v) { SetChildText("subTpConta", v); }
  void SetTpNumConta(std::string_view v) { SetChildText("tpNumConta", v); }
  void SetNumConta(std::string_view v) { SetChildText("numConta", v); }
  void SetTpRelacaoDeclarado(uint32_t v) { SetChildUInt32("tpRelacaoDeclarado", v); }
  void SetNoTitulares(std::string_view v) { SetChildText("NoTitulares", v); }
  void SetDtEncerramentoConta(std::string_view v) { SetChildText("dtEncerramentoConta", v); }

 private:
  TXMLReportavelList reportavel_;
  TXMLPgtosAcumList pgtosAcum_;
};

// One account: any number of court measures beside a single `infoConta`, which holds the rest of
// its data.
class TXMLConta : public core::TXMLNode {
 public:
  explicit TXMLConta(xmlNodePtr e) : TXMLNode(e), medJudic_(e, "MedJudic") {}
  TXMLMedJudicList& MedJudic() { return medJudic_; }
  // The tag starts in lower case, unlike `Intermediario` or `Fundo` one level down.
  TXMLInfoConta& InfoConta() { return ChildNode<TXMLInfoConta>("infoConta"); }

 private:
  TXMLMedJudicList medJudic_;
};

using TXMLContaList = core::TXMLNodeList<TXMLConta>;

// Exchange totals for the month, with court measures of their own: the list is built on this
// element, so it does not mix with those of the accounts.
class TXMLCambio : public core::TXMLNode {
 public:
  explicit TXMLCambio(xmlNodePtr e) : TXMLNode(e), medJudic_(e, "MedJudic") {}
  TXMLMedJudicList& MedJudic() { return medJudic_; }
  std::string TotCompras() { return ChildText("totCompras"); }
  std::string TotVendas() { return ChildText("totVendas"); }
  std::string TotTransferencias() { return ChildText("totTransferencias"); }
  void SetTotCompras(std::string_view v) { SetChildText("totCompras", v); }
  void SetTotVendas(std::string_view v) { SetChildText("totVendas", v); }
  void SetTotTransferencias(std::string_view v) { SetChildText("totTransferencias", v); }

 private:
  TXMLMedJudicList medJudic_;
};

// Accounts repeat and are reached through a list, while exchange is one group beside them.
class TXMLMovOpFin : public core::TXMLNode {
 public:
  explicit TXMLMovOpFin(xmlNodePtr e) : TXMLNode(e), conta_(e, "Conta") {}
  TXMLContaList& Conta() { return conta_; }
  TXMLCambio& Cambio() { return ChildNode<TXMLCambio>("Cambio"); }

 private:
  TXMLContaList conta_;
};

class TXMLMesCaixa : public core::TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string AnoMesCaixa() { return ChildText("anoMesCaixa"); }
  // A single child, so all accounts of an event fall under one `anoMesCaixa`.
  TXMLMovOpFin& MovOpFin() { return ChildNode<TXMLMovOpFin>("movOpFin"); }
  void SetAnoMesCaixa(std::string_view v) { SetChildText("anoMesCaixa", v); }
};

// ---- the event and the root ----

class TXMLEvtMovOpFin : public events::TXMLEventHeader<TXMLIdeDeclarante> {
 public:
  static constexpr std::string_view kElementName = "evtMovOpFin";
  // The raw side of bench/core_bench.cpp repeats this string as kNs; change both together so that
  // the two trees stay comparable.
  static constexpr std::string_view kNamespace =
      "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_0_1";
  using TXMLEventHeader::TXMLEventHeader;
  // Not to be confused with the inherited IdeDeclarante(), which holds only the CNPJ of the party
  // that declares.
  TXMLIdeDeclarado& IdeDeclarado() { return ChildNode<TXMLIdeDeclarado>("ideDeclarado"); }
  TXMLMesCaixa& MesCaixa() { return ChildNode<TXMLMesCaixa>("mesCaixa"); }
};

class TXMLEFinanceira : public core::TXMLEFinanceiraBase<TXMLEvtMovOpFin> {
 public:
  using TXMLEFinanceiraBase::TXMLEFinanceiraBase;
  // Gives the base class's generic EventElement() the name of this event, so callers read the path
  // as it stands in the XML.
  TXMLEvtMovOpFin& EvtMovOpFin() { return EventElement(); }
};

using TDocEvento = core::TEventDocument<TXMLEFinanceira>;
// Starts an empty document. The result's `->` reaches the root element, and its Document() takes
// the encoding and saves to a file. It is inline because several sources include this header.
inline TDocEvento NovoEFinanceira() {
  return core::NewEventDocument<TXMLEFinanceira>();
}

}  // namespace efin::evtMovOpFinv1_0_1
