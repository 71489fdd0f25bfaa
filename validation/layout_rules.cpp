// The published layout v1_0_1 of each event, as data: one line per element, indented by
// nesting, children in order. A line reads `name [min..max] type facets`: `*` for an unbounded
// maximum; a group has no type; facets are minLength, maxLength, length, totalDigits and pattern
// (an XML Schema regular expression, matched against the whole value). `@id` is the event
// element's identifier; `Signature ... xmldsig` the signature in the XML-signature namespace.

#include "layout_rules.h"

namespace efin::validation {

// The table is built on the first call and lives until the program ends; the language makes that
// first call happen once even when threads race for it. Each entry holds two views into string
// literals, so no text is copied and a view taken from an entry stays valid. Names repeat across
// events and groups with different facets: indRetificacao takes 1 or 2 in evtFechamentoeFinanceira
// but 1, 2 or 3 in the other events, and tpNI has no pattern in ideDeclarado but has one in
// Proprietarios and Intermediario. A rule therefore belongs to its place, not to its name.
const std::vector<EventLayout>& PublishedLayouts() {
  // Lengths and patterns must agree when either is edited. The five groups of nrRecibo need
  // 1+2+3+4+1 digits and four hyphens, 15 characters, and take at most 18+2+3+4+18 and four, 49.
  // An amount runs from "0,00", 4 characters, to 19 digits, a comma and 2 more, 22; vlrUltDia
  // allows 23 for its sign. Patterns contain commas, bars and parentheses but no blank, which is
  // what parts one facet from the next. A parenthesis closed right before a double quote would end
  // the raw literal. plain_words.cpp finds its sentences by a pattern's exact text.
  static const std::vector<EventLayout> layouts = {
      {"evtCadPatrocinado", R"(eFinanceira [1..1]
  evtCadPatrocinado [1..1]
    ideEvento [1..1]
      indRetificacao [1..1] xs:unsignedInt pattern=[1|2|3]
      nrRecibo [0..1] xs:string minLength=15 maxLength=49 pattern=[0-9]{1,18}[-][0-9]{2}[-][0-9]{3}[-][0-9]{4}[-][0-9]{1,18}
      tpAmb [1..1] xs:unsignedInt pattern=[1|2]
      aplicEmi [1..1] xs:unsignedInt pattern=[1|2]
      verAplic [1..1] xs:string minLength=1 maxLength=20
    ideDeclarante [1..1]
      cnpjDeclarante [1..1] xs:string minLength=1 maxLength=14
      GIIN [0..1] xs:string minLength=1 maxLength=19
    infoPatrocinado [1..1]
      GIIN [0..1] xs:string minLength=1 maxLength=19
      CNPJ [1..1] xs:string minLength=14 maxLength=14
      nomePatrocinado [1..1] xs:string minLength=1 maxLength=100
      endereco [1..1]
        enderecoLivre [1..1] xs:string minLength=1 maxLength=200
        municipio [1..1] xs:string minLength=1 maxLength=100
        pais [1..1] xs:string minLength=1 maxLength=2
      paisResidencia [1..1] xs:string minLength=1 maxLength=2
    @id
  Signature [1..1] xmldsig)"},
      {"evtCadIntermediario", R"(eFinanceira [1..1]
  evtCadIntermediario [1..1]
    ideEvento [1..1]
      indRetificacao [1..1] xs:unsignedInt pattern=[1|2|3]
      nrRecibo [0..1] xs:string minLength=15 maxLength=49 pattern=[0-9]{1,18}[-][0-9]{2}[-][0-9]{3}[-][0-9]{4}[-][0-9]{1,18}
      tpAmb [1..1] xs:unsignedInt pattern=[1|2]
      aplicEmi [1..1] xs:unsignedInt pattern=[1|2]
      verAplic [1..1] xs:string minLength=1 maxLength=20
    ideDeclarante [1..1]
      cnpjDeclarante [1..1] xs:string minLength=1 maxLength=14
    infoIntermediario [1..1]
      GIIN [0..1] xs:string minLength=1 maxLength=19
      tpNI [0..1] xs:unsignedByte pattern=[1;2;3;4;5]
      NIIntermediario [0..1] xs:string minLength=1 maxLength=25
      nomeIntermediario [1..1] xs:string minLength=1 maxLength=100
      endereco [1..1]
        enderecoLivre [1..1] xs:string minLength=1 maxLength=200
        municipio [1..1] xs:string minLength=1 maxLength=100
        pais [1..1] xs:string minLength=1 maxLength=2
      paisResidencia [1..1] xs:string minLength=1 maxLength=2
    @id
  Signature [1..1] xmldsig)"},
      {"evtFechamentoeFinanceira", R"(eFinanceira [1..1]
  evtFechamentoeFinanceira [1..1]
    ideEvento [1..1]
      indRetificacao [1..1] xs:unsignedInt pattern=[1|2]
      nrRecibo [0..1] xs:string minLength=15 maxLength=49 pattern=[0-9]{1,18}[-][0-9]{2}[-][0-9]{3}[-][0-9]{4}[-][0-9]{1,18}
      tpAmb [1..1] xs:unsignedInt pattern=[1|2]
      aplicEmi [1..1] xs:unsignedInt pattern=[1|2]
      verAplic [1..1] xs:string minLength=1 maxLength=20
    ideDeclarante [1..1]
      cnpjDeclarante [1..1] xs:string minLength=1 maxLength=14
    infoFechamento [1..1]
      dtInicio [1..1] xs:date
      dtFim [1..1] xs:date
      sitEspecial [1..1] xs:unsignedInt pattern=[0|1|2|3|5]
    FechamentoPP [0..1]
      FechamentoMes [1..*]
        anoMesCaixa [1..1] xs:string length=6 pattern=20([0-9][0-9])(0[1-9]|1[0-3])
        quantArqTrans [1..1] xs:unsignedLong totalDigits=9
    FechamentoMovOpFin [0..1]
      ReportavelExterior [0..*]
        pais [1..1] xs:string minLength=1 maxLength=2
        reportavel [1..1] xs:unsignedByte totalDigits=1 pattern=[0|1]
      FechamentoMes [1..*]
        anoMesCaixa [1..1] xs:string length=6 pattern=20([0-9][0-9])(0[1-9]|1[0-3])
        quantArqTrans [1..1] xs:unsignedLong totalDigits=9
    @id
  Signature [1..1] xmldsig)"},
      {"evtMovOpFin", R"(eFinanceira [1..1]
  evtMovOpFin [1..1]
    ideEvento [1..1]
      indRetificacao [1..1] xs:unsignedInt pattern=[1|2|3]
      nrRecibo [0..1] xs:string minLength=15 maxLength=49 pattern=[0-9]{1,18}[-][0-9]{2}[-][0-9]{3}[-][0-9]{4}[-][0-9]{1,18}
      tpAmb [1..1] xs:unsignedInt pattern=[1|2]
      aplicEmi [1..1] xs:unsignedInt pattern=[1|2]
      verAplic [1..1] xs:string minLength=1 maxLength=20
    ideDeclarante [1..1]
      cnpjDeclarante [1..1] xs:string minLength=1 maxLength=14
    ideDeclarado [1..1]
      tpNI [1..1] xs:unsignedByte
      tpDeclarado [0..*] xs:string minLength=1 maxLength=8
      NIDeclarado [1..1] xs:string minLength=1 maxLength=25
      NIF [0..*]
        NumeroNIF [1..1] xs:string minLength=1 maxLength=25
        PaisEmissaoNIF [1..1] xs:string minLength=1 maxLength=2
      NomeDeclarado [1..1] xs:string minLength=1 maxLength=100
      DataNasc [0..1] xs:date
      EnderecoLivre [0..1] xs:string minLength=0 maxLength=200
      PaisEndereco [1..1]
        Pais [1..1] xs:string minLength=1 maxLength=2
      PaisResid [0..*]
        Pais [1..1] xs:string minLength=1 maxLength=2
      PaisNacionalidade [0..*]
        Pais [1..1] xs:string minLength=1 maxLength=2
      Proprietarios [0..*]
        tpNI [1..1] xs:unsignedByte pattern=[1;3;5]
        NIProprietario [1..1] xs:string minLength=1 maxLength=25
        NIF [0..*]
          NumeroNIF [1..1] xs:string minLength=1 maxLength=25
          PaisEmissaoNIF [1..1] xs:string minLength=1 maxLength=2
        Nome [1..1] xs:string minLength=1 maxLength=100
        EnderecoLivre [1..1] xs:string minLength=1 maxLength=200
        PaisEndereco [1..1]
          Pais [1..1] xs:string minLength=1 maxLength=2
        PaisResid [0..*]
          Pais [1..1] xs:string minLength=1 maxLength=2
        PaisNacionalidade [0..*]
          Pais [1..1] xs:string minLength=1 maxLength=2
        DataNasc [0..1] xs:date
        Reportavel [1..*]
          Pais [1..1] xs:string minLength=1 maxLength=2
    mesCaixa [1..1]
      anoMesCaixa [1..1] xs:string length=6 pattern=20([0-9][0-9])(0[1-9]|1[0-3])
      movOpFin [1..1]
        Conta [0..*]
          MedJudic [0..*]
            NumProcJud [1..1] xs:string minLength=1 maxLength=21 pattern=[0-9]{1,21}
            Vara [1..1] xs:unsignedInt totalDigits=2
            SecJud [1..1] xs:unsignedInt totalDigits=2
            SubSecJud [1..1] xs:string minLength=1 maxLength=40
            dtConcessao [1..1] xs:date
            dtCassacao [0..1] xs:date
          infoConta [0..1]
            Reportavel [1..*]
              Pais [1..1] xs:string minLength=1 maxLength=2
            tpConta [1..1] xs:string minLength=1 maxLength=1
            subTpConta [1..1] xs:string minLength=1 maxLength=3
            tpNumConta [1..1] xs:string minLength=1 maxLength=10
            numConta [1..1] xs:string minLength=1 maxLength=50
            tpRelacaoDeclarado [1..1] xs:unsignedInt totalDigits=2
            Intermediario [0..1]
              GIIN [0..1] xs:string minLength=1 maxLength=19
              tpNI [0..1] xs:unsignedByte pattern=[1;2;3;4;5]
              NIIntermediario [0..1] xs:string minLength=1 maxLength=25
            NoTitulares [0..1] xs:string minLength=1 maxLength=2 pattern=[0-9]{1,2}
            dtEncerramentoConta [0..1] xs:date
            Fundo [0..1]
              GIIN [0..1] xs:string minLength=1 maxLength=19
              CNPJ [1..1] xs:string minLength=1 maxLength=14
            BalancoConta [1..1]
              totCreditos [1..1] xs:string minLength=4 maxLength=22 pattern=[0-9]{1,19}[,][0-9]{2}
              totDebitos [1..1] xs:string minLength=4 maxLength=22 pattern=[0-9]{1,19}[,][0-9]{2}
              totCreditosMesmaTitularidade [1..1] xs:string minLength=4 maxLength=22 pattern=[0-9]{1,19}[,][0-9]{2}
              totDebitosMesmaTitularidade [1..1] xs:string minLength=4 maxLength=22 pattern=[0-9]{1,19}[,][0-9]{2}
              vlrUltDia [0..1] xs:string minLength=4 maxLength=23 pattern=[-]{0,1}[0-9]{1,19}[,][0-9]{2}
            PgtosAcum [1..*]
              tpPgto [1..*] xs:string minLength=1 maxLength=10
              totPgtosAcum [1..1] xs:string minLength=4 maxLength=22 pattern=[0-9]{1,19}[,][0-9]{2}
        Cambio [0..1]
          MedJudic [0..*]
            NumProcJud [1..1] xs:string minLength=1 maxLength=21 pattern=[0-9]{1,21}
            Vara [1..1] xs:unsignedInt totalDigits=2
            SecJud [1..1] xs:unsignedInt totalDigits=2
            SubSecJud [1..1] xs:string minLength=1 maxLength=40
            dtConcessao [1..1] xs:date
            dtCassacao [0..1] xs:date
          totCompras [1..1] xs:string minLength=4 maxLength=22 pattern=[0-9]{1,19}[,][0-9]{2}
          totVendas [1..1] xs:string minLength=4 maxLength=22 pattern=[0-9]{1,19}[,][0-9]{2}
          totTransferencias [1..1] xs:string minLength=4 maxLength=22 pattern=[0-9]{1,19}[,][0-9]{2}
    @id
  Signature [1..1] xmldsig)"},
  };
  // Every caller gets the same vector, by reference and read-only, so pointers to its entries also
  // stay good: nothing adds to it after it is built.
  return layouts;
}

}  // namespace efin::validation
