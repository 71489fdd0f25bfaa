#pragma once

#include "layout.h"

#include <string_view>
#include <vector>

namespace efin::validation {

// One event version's layout as text in our rule form (see core/layout.h); each lives in
// layouts/<evento>/<evento>-<versão>.layout (see editions.h for the registry of editions).
struct EventLayout {
  std::string_view event;    // the event element's name, e.g. "evtMovOpFin"
  std::string_view version;  // "v1_0_1"
  std::string_view rules;
};

// Every described event version, in the order of the registry of editions.
const std::vector<EventLayout>& PublishedLayouts();

// The description of `event` at `version`, parsed once on first use: the rule of its documents'
// `eFinanceira`. Throws std::logic_error when that version is not described.
const core::LayoutRule& PublishedDescription(std::string_view event, std::string_view version);

}  // namespace efin::validation
