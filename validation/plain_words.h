#pragma once

// The layout's rules in words a clerk reads: the sentence a finding says for a pattern, and the
// help a form shows beside a value (what it is, its format, the codes it takes). Plain C++.

#include "layout.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace efin::validation {

// What a value must look like to match `pattern`, completing "<nome> deve ...": "ser 1, 2 ou 3"
// for a class of single digits, a sentence for the layout's known formats ("estar no formato
// 15000,00: ..."), and "seguir o padrão <pattern>" for any other.
std::string PatternWants(const std::string& pattern);
// Whether PatternWants says more than the pattern itself.
bool PatternHasWords(const std::string& pattern);

// A code a value may take, with its meaning ("" when the layout gives none we know).
struct Code {
  std::string value;
  std::string meaning;
};

struct ValueHelp {
  std::string meaning;        // "Indicativo de retificação"; "" when we have none
  std::string format;         // "AAAA-MM-DD", "15000,00 — sem ponto de milhar", "até 100 caracteres"
  std::vector<Code> codes;    // the only values allowed, when the layout lists them
  bool country = false;       // an ISO 3166-1 country code
  bool required = false;
  // One line: meaning, format, codes and whether it is required, for a tooltip or a hint.
  std::string Line() const;
};

// The help of the element `rule` (its name decides the meaning and whether it is a country).
// `path` ("evtMovOpFin/ideDeclarado/inDeclaracaoPropriaCRS"), when given, says what its codes
// mean where the same name means different things in different groups.
ValueHelp HelpOf(const core::LayoutRule& rule, std::string_view path = {});

// The ISO 3166-1 alpha-2 codes and their names in Portuguese, by code.
const std::vector<std::pair<std::string_view, std::string_view>>& CountryNames();

}  // namespace efin::validation
