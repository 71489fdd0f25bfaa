/*
 * Builds the country table once, on the first call, and hands out that instance.
 */
#include "countries.h"

namespace efin::core {

const std::vector<std::pair<std::string_view, std::string_view>>& CountryNames() {
  static const std::vector<std::pair<std::string_view, std::string_view>> names = {
#include "country_names.inc"
  };
  return names;
}

}  // namespace efin::core
