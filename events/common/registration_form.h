#pragma once

// What the two registration forms (sponsored entity, intermediary) share: the header rows, the
// GIIN row, the address with the country of residence, and the shape of the event tab.

#include "common_rows.h"

#include <string>
#include <utility>
#include <vector>

namespace efin::events {

// The tables of the registration forms (infoPatrocinado or infoIntermediario, endereco), by
// their designer names.
constexpr const char* kInfoCadastro = "ValueListEditor6";
constexpr const char* kEndereco = "ValueListEditor4";

// The rows: header, GIIN, then `ownRows`, then the address and `PaisResidencia`. `info` reaches
// the registration group (`infoPatrocinado`, `infoIntermediario`).
template <class Root, class InfoPath>
std::vector<FormRow> RegistrationRows(InfoPath info, std::vector<FormRow> ownRows) {
  using Info = std::remove_reference_t<decltype(info(std::declval<Root&>()))>;
  using End = TXMLEndereco;
  auto endereco = [info](Root& r) -> TXMLEndereco& { return info(r).Endereco(); };
  auto rows = HeaderRows<Root>('C');
  rows.push_back(
      Field<Root>(kInfoCadastro, "GIIN", 'C', 54, info, &Info::SetGIIN, AsText, &Info::GIIN));
  rows = Concat(std::move(rows), ownRows);
  return Concat(
      std::move(rows),
      std::vector<FormRow>{
          Field<Root>(kEndereco, "EnderecoLivre", 'C', 54, endereco, &End::SetEnderecoLivre, AsText,
                      &End::EnderecoLivre),
          Field<Root>(kEndereco, "Municipio", 'C', 54, endereco, &End::SetMunicipio, AsText,
                      &End::Municipio),
          Field<Root>(kEndereco, "Pais", 'C', 54, endereco, &End::SetPais, AsText, &End::Pais),
          Field<Root>(kInfoCadastro, "PaisResidencia", 'C', 54, info, &Info::SetPaisResidencia,
                      AsText, &Info::PaisResidencia),
      });
}

// The event tab: "IdeEvento", "IdeDeclarante", "InfoCadastro" (registration strip of
// `stripHeight` pixels over the "Endereco" page).
inline PageControlSpec RegistrationPages(std::string nrRecibo,
                                         std::vector<TFieldTable::Row> registrationRows,
                                         int stripHeight, int currentPage) {
  PageControlSpec pages{"PageControl2", HeaderPages(std::move(nrRecibo)), currentPage};
  pages.pages.push_back(
      {"InfoCadastro",
       {{kInfoCadastro, std::move(registrationRows), stripHeight}},
       {{"PageControl3",
         {{"Endereco",
           {{kEndereco, {{"EnderecoLivre", "Endereço"}, {"Municipio", "2927408"}, {"Pais", "BR"}}}},
           {}}},
         0}}});
  return pages;
}

}  // namespace efin::events
