#pragma once

// What the two registration forms (sponsored entity, intermediary) share: the header rows, the
// GIIN row, the address with the country of residence, and the shape of the event tab.

#include "common_rows.h"

#include <string>
#include <utility>
#include <vector>

namespace efin::events {

// Rows of "1.Novo": header, GIIN, then `ownRows`, then the address and `PaisResidencia`.
// `info` reaches the registration group (`infoPatrocinado`, `infoIntermediario`).
template <class Root, class InfoPath>
std::vector<NovoStep<Root>> RegistrationNovoSteps(InfoPath info,
                                                  std::vector<NovoStep<Root>> ownRows) {
  using Info = std::remove_reference_t<decltype(info(std::declval<Root&>()))>;
  auto endereco = [info](Root& r) -> TXMLEndereco& { return info(r).Endereco(); };
  auto steps = HeaderNovoSteps<Root>('C');
  steps.push_back(Field<Root>("ValueListEditor6", "GIIN", 'C', 54, info, &Info::SetGIIN, AsText));
  steps = Concat(std::move(steps), ownRows);
  return Concat(std::move(steps),
                std::vector<NovoStep<Root>>{
                    Field<Root>("ValueListEditor4", "EnderecoLivre", 'C', 54, endereco,
                                &TXMLEndereco::SetEnderecoLivre, AsText),
                    Field<Root>("ValueListEditor4", "Municipio", 'C', 54, endereco,
                                &TXMLEndereco::SetMunicipio, AsText),
                    Field<Root>("ValueListEditor4", "Pais", 'C', 54, endereco,
                                &TXMLEndereco::SetPais, AsText),
                    Field<Root>("ValueListEditor6", "PaisResidencia", 'C', 54, info,
                                &Info::SetPaisResidencia, AsText),
                });
}

// Rows of "Abrir", in the same order as those of "1.Novo".
template <class Root, class InfoPath>
std::vector<AbrirStep<Root>> RegistrationAbrirSteps(InfoPath info,
                                                    std::vector<AbrirStep<Root>> ownRows) {
  using Info = std::remove_reference_t<decltype(info(std::declval<Root&>()))>;
  auto endereco = [info](Root& r) -> TXMLEndereco& { return info(r).Endereco(); };
  auto steps = HeaderAbrirSteps<Root>();
  steps.push_back(Read<Root>("ValueListEditor6", "GIIN", info, &Info::GIIN));
  steps = Concat(std::move(steps), ownRows);
  return Concat(
      std::move(steps),
      std::vector<AbrirStep<Root>>{
          Read<Root>("ValueListEditor4", "EnderecoLivre", endereco, &TXMLEndereco::EnderecoLivre),
          Read<Root>("ValueListEditor4", "Municipio", endereco, &TXMLEndereco::Municipio),
          Read<Root>("ValueListEditor4", "Pais", endereco, &TXMLEndereco::Pais),
          Read<Root>("ValueListEditor6", "PaisResidencia", info, &Info::PaisResidencia),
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
       {{"ValueListEditor6", std::move(registrationRows), stripHeight}},
       {{"PageControl3",
         {{"Endereco",
           {{"ValueListEditor4",
             {{"EnderecoLivre", "Endereço"}, {"Municipio", "2927408"}, {"Pais", "BR"}}}},
           {}}},
         0}}});
  return pages;
}

}  // namespace efin::events
