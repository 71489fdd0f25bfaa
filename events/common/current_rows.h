#pragma once

// What the forms of the versions in production share: their rows by element path, starting
// from the published description of the version.

#include "common_rows.h"
#include "layout_rules.h"
#include "path_rows.h"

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

}  // namespace efin::events
