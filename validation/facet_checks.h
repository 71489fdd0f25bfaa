#pragma once

// Inside validation: a value against the facets its description gives it (type, lengths,
// digits, pattern, the codes allowed), in the words of a finding.

#include "layout.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace efin::validation::detail {

// UTF-8 characters, not bytes.
std::size_t Characters(std::string_view s);
// A value as a finding quotes it, cut after 60 bytes.
std::string Quoted(std::string_view value);
// Without the blanks XML Schema collapses around numbers and dates.
std::string_view Collapsed(std::string_view s);
// What is wrong with `value` for `rule`, or "" when nothing.
std::string ValueProblem(const core::LayoutRule& rule, std::string_view value);

}  // namespace efin::validation::detail
