#pragma once

// The editions the editors edit, read from the registry, as the tests find them: the folder of
// their documents under tests/data/editions ("movement-v1_2_1") and their event element.

#include "editions.h"
#include "registry.h"

#include <string>
#include <utility>
#include <vector>

namespace efin::testing {

// Those of the authority's next package, or (`nextPackage` false) every other one.
inline std::vector<std::pair<std::string, std::string>> EditionFolders(bool nextPackage) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const efin::events::EditorEntry& entry : efin::events::Editors())
    for (const efin::LayoutEdition& edition : entry.editions()) {
      const efin::layouts::Edition* e = efin::layouts::FindEdition(entry.event, edition.version);
      if (e != nullptr && (e->state == efin::layouts::EditionState::k_proxima) == nextPackage)
        out.emplace_back(std::string(entry.name) + "-" + edition.version, std::string(entry.event));
    }
  return out;
}

}  // namespace efin::testing
