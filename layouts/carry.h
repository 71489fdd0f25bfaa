#pragma once

// Moving an event's values between editions of its layout: the values as element paths with
// their item numbers, what each edition says moved where (its form file), and what an edition
// requires that a document lacks. The editors' switch of edition and `efin converter` both go
// through here, so both carry the same values and name the same ones left behind.

#include "document_values.h"
#include "editions.h"
#include "form_file.h"
#include "layout.h"

#include <libxml/tree.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace efin::layouts {

using core::LayoutRule;
using core::ValueType;

// The values of edition `from` as `to` keeps them: same path, or where `to` (or, going back,
// `from`) says the element moved, an item number added where the element became a list.
// What has no place in `to` goes to `left`, by the element's path (without item numbers) up to
// the first step `to` lacks, once each.
struct Carried {
  std::vector<PathValue> values;
  std::vector<std::string> left;
};
Carried CarryValues(const std::vector<PathValue>& values, const Edition& from, const Edition& to);

// What the description requires below `event` that it lacks: required elements of present
// groups (by path) and choices that must hold one alternative ("a/(A | B)").
std::vector<std::string> MissingRequired(xmlNodePtr event, const LayoutRule& rule);

// The path with its item numbers taken out ("ideDeclarado/Endereco/Pais").
std::string PlainPath(std::string_view path);

}  // namespace efin::layouts
