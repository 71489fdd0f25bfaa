#pragma once

// What the hand-made form of the movement's version in production uses: rows by element path,
// starting from the published description of the version. (The other editions come from their
// descriptions and form files.)

#include "common_rows.h"
#include "editions.h"
#include "layout_rules.h"
#include "path_rows.h"

#include <memory>
#include <string>
#include <vector>

namespace efin::events {

// The path rows of `event` at `version`, over its published description.
inline PathRows PublishedPaths(const std::string& event, const std::string& version) {
  return PathRows(validation::PublishedDescription(event, version), event,
                  layouts::NamespaceOf(event, version));
}

// "Id", the five rows of "IdeEvento" and "CnpjDeclarante", as in the forms of v1_0_1.
inline std::vector<FormRow> HeaderPathRows(const PathRows& p, char numberKind) {
  return {p.Id(kIdStrip, "Id", 'C', 20),
          p.Field(kIdeEvento, "IndRetificacao", numberKind, "ideEvento/indRetificacao"),
          p.Field(kIdeEvento, "NrRecibo", 'C', "ideEvento/nrRecibo"),
          p.Field(kIdeEvento, "TpAmb", numberKind, "ideEvento/tpAmb"),
          p.Field(kIdeEvento, "AplicEmi", numberKind, "ideEvento/aplicEmi"),
          p.Field(kIdeEvento, "VerAplic", 'C', "ideEvento/verAplic"),
          p.Field(kIdeDeclarante, "CnpjDeclarante", 'C', "ideDeclarante/cnpjDeclarante")};
}

// The tables of an "EnderecoOutros[x]" page: the item's own (TpEndereco, Pais), the free address,
// the address in parts and its street part; the page controls of the two alternatives and of
// the street part.
struct OtherAddressTables {
  const char* item;
  const char* livre;
  const char* estrutura;
  const char* endereco;
  const char* control;
  const char* estruturaControl;
};

// The page: the item's rows, then a page per alternative (free, or in parts; the parts a list
// of their own where `estruturaRepeats`).
inline PageSpec OtherAddressPage(const OtherAddressTables& t, bool estruturaRepeats) {
  PageSpec estrutura{
      estruturaRepeats ? "EnderecoEstrutura[x]" : "EnderecoEstrutura",
      {{t.estrutura, {{"EnderecoLivre", ""}, {"CEP", ""}, {"Municipio", ""}, {"UF", ""}}, 98}},
      {{t.estruturaControl,
        {{"Endereco",
          {{t.endereco,
            {{"Logradouro", ""},
             {"Numero", ""},
             {"Complemento", ""},
             {"Andar", ""},
             {"Bairro", ""},
             {"CaixaPostal", ""}}}},
          {}}},
        0}},
      estruturaRepeats};
  return {"EnderecoOutros[x]",
          {{t.item, {{"TpEndereco", ""}, {"Pais", ""}}, 62}},
          {{t.control,
            {{"EnderecoLivre", {{t.livre, {{"EnderecoLivre", ""}}}}, {}}, std::move(estrutura)},
            0}},
          true};
}

// Its rows, on list page `listControl`, for the repeated group `path`.
inline FormRow OtherAddressList(const PathRows& p, const OtherAddressTables& t,
                                const char* listControl, const std::string& path,
                                bool estruturaRepeats) {
  const std::string e = path + "/EnderecoEstrutura";
  std::vector<FormRow> parts{p.Field(t.estrutura, "EnderecoLivre", 'C', e + "/EnderecoLivre"),
                             p.Field(t.endereco, "Logradouro", 'C', e + "/Endereco/Logradouro"),
                             p.Field(t.endereco, "Numero", 'C', e + "/Endereco/Numero"),
                             p.Field(t.endereco, "Complemento", 'C', e + "/Endereco/Complemento"),
                             p.Field(t.endereco, "Andar", 'C', e + "/Endereco/Andar"),
                             p.Field(t.endereco, "Bairro", 'C', e + "/Endereco/Bairro"),
                             p.Field(t.endereco, "CaixaPostal", 'C', e + "/Endereco/CaixaPostal"),
                             p.Field(t.estrutura, "CEP", 'C', e + "/CEP"),
                             p.Field(t.estrutura, "Municipio", 'C', e + "/Municipio"),
                             p.Field(t.estrutura, "UF", 'C', e + "/UF")};
  std::vector<FormRow> rows{p.Field(t.item, "TpEndereco", 'C', path + "/tpEndereco"),
                            p.Field(t.livre, "EnderecoLivre", 'C', path + "/EnderecoLivre")};
  if (estruturaRepeats)
    rows.push_back(p.List(t.control, "EnderecoEstrutura[x]", e, std::move(parts)));
  else
    rows = Concat(std::move(rows), std::move(parts));
  rows.push_back(p.Field(t.item, "Pais", 'C', path + "/Pais"));
  return p.List(listControl, "EnderecoOutros[x]", path, std::move(rows));
}

}  // namespace efin::events
