#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace efin::core {

// The ISO 3166-1 alpha-2 codes and their names in Portuguese, sorted by code: the one table
// of countries, for the checks, the cleaning of names into codes and the editors' drop-downs.
const std::vector<std::pair<std::string_view, std::string_view>>& CountryNames();

}  // namespace efin::core
