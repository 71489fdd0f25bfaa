#pragma once

// What the forms of the versions in production share: their rows by element path, starting
// from the published description of the version.

#include "common_rows.h"
#include "layout_rules.h"
#include "path_rows.h"

#include <memory>
#include <string>
#include <vector>

namespace efin::events {

inline constexpr const char* kSchemaHost = "http://www.eFinanceira.gov.br/schemas/";

// The path rows of `event` at `version`, over its published description.
inline PathRows PublishedPaths(const std::string& event, const std::string& version) {
  return PathRows(validation::PublishedDescription(event, version), event,
                  kSchemaHost + event + "/" + version);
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

// "Id", the three rows of an exclusion's "IdeEvento" and "CnpjDeclarante".
inline std::vector<FormRow> ExclusionHeaderPathRows(const PathRows& p) {
  return {p.Id(kIdStrip, "Id", 'C', 20), p.Field(kIdeEvento, "TpAmb", 'N', "ideEvento/tpAmb"),
          p.Field(kIdeEvento, "AplicEmi", 'N', "ideEvento/aplicEmi"),
          p.Field(kIdeEvento, "VerAplic", 'C', "ideEvento/verAplic"),
          p.Field(kIdeDeclarante, "CnpjDeclarante", 'C', "ideDeclarante/cnpjDeclarante")};
}

// The form of an exclusion event (`evtExclusao`, `evtExclusaoeFinanceira`): the header pages and
// one page `infoPage` with the receipt number of what it deletes, under `infoGroup`.
inline FormSpec ExclusionSpec(const std::string& nome, const std::string& event,
                              const std::string& infoPage) {
  PageControlSpec pages{"PageControl2", ExclusionHeaderPages(), 0};
  pages.pages.push_back(
      {infoPage, {{"ValueListEditor6", {{"NrReciboEvento", "1-01-001-2026-123456"}}}}, {}});
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento " + nome + " do lote do e-Financeiro (" + event + ")",
          "Evento " + nome,
          "-Ev" + nome + ".xml",
          IdStrip(),
          std::move(pages)};
}

inline std::unique_ptr<EventForm> ExclusionForm(const std::string& event,
                                                const std::string& infoGroup, FormSpec spec) {
  const PathRows p = PublishedPaths(event, "v1_2_0");
  auto rows = ExclusionHeaderPathRows(p);
  rows.push_back(p.Field("ValueListEditor6", "NrReciboEvento", 'C', infoGroup + "/nrReciboEvento"));
  return std::make_unique<EventForm>(p.Binding(), std::move(rows), spec);
}

}  // namespace efin::events
