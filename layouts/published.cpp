// The editions' descriptions as validation reads them (layout_rules.h).
#include "editions.h"
#include "layout_rules.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace efin::validation {

const std::vector<EventLayout>& PublishedLayouts() {
  // Built at the first call and kept until the program ends, so callers may hold the reference;
  // the language makes this first building happen once even with several threads.
  static const std::vector<EventLayout> layouts = [] {
    std::vector<EventLayout> out;
    for (const layouts::Edition& e : layouts::Editions())
      out.push_back({e.event, e.version, e.description});
    return out;
  }();
  return layouts;
}

const core::LayoutRule& PublishedDescription(std::string_view event, std::string_view version) {
  // The pair must name an edition exactly as FindEdition knows it; an unknown one throws instead
  // of giving an empty rule.
  const layouts::Edition* edition = layouts::FindEdition(event, version);
  if (edition == nullptr)
    throw std::logic_error("no description of " + std::string(event) + " " + std::string(version));
  return layouts::Description(*edition);
}

}  // namespace efin::validation
