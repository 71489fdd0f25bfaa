#pragma once

#include <string_view>
#include <vector>

namespace efin::validation {

// One event's layout as text in our rule form (see layout_rules.cpp).
struct EventLayout {
  std::string_view event;  // the event element's name, e.g. "evtMovOpFin"
  std::string_view rules;
};

// The four events of layout v1_0_1.
const std::vector<EventLayout>& PublishedLayouts();

}  // namespace efin::validation
