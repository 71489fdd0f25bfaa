#pragma once

// Values as spreadsheets write them (dates dd/mm/aaaa, months 01/2026, money "R$ 1.234,56",
// identifiers Excel turned into numbers), read back as the layout writes them: converted and
// said, or refused with why. Never a guess: a value with two readings is refused.

#include "layout.h"

#include <string>

namespace efin::filing {

struct SpreadsheetReading {
  std::string text;    // the value to clean and write
  std::string change;  // the kind of conversion made ("" none), said once for all its places
  std::string error;   // why the value is refused ("" when it is not)
};

// `text` of the element `rule`, cleaned then as `cleaningKind` says (see ValidaCampo);
// `identifierType` is the code beside a number of identification (its `typed`; "" none).
SpreadsheetReading ReadSpreadsheetValue(const core::LayoutRule& rule,
                                        const std::string& text, const std::string& identifierType);

}  // namespace efin::filing
