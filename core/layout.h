#pragma once

// The description of one event's layout version, written once as text (one line per element,
// indented by nesting, children in order: `name [min..max] type facets`, the facets
// minLength=, maxLength=, length=, totalDigits=, pattern= and enum=A|B|C (the only values
// allowed, codes of any length); `@id` on the event, `Signature [1..1] xmldsig` for the
// signature; a line `(one of)` above the alternatives of a choice of which at most one appears,
// `(one of) [1..1]` above those of which exactly one must; `#` starts a comment line; a subtree
// the layout repeats written once as `group NAME` at the left margin, above the root, with its
// children below it, and used as `Element [min..max] use=NAME`), parsed into a tree
// that validation checks documents against and the path binding writes documents by.

#include <libxml/xmlregexp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace efin::core {

enum class ValueType { kGroup, kString, kUnsignedInt, kUnsignedByte, kUnsignedLong, kDate };

struct LayoutRule {
  std::string name;
  int min = 1, max = 1;  // max -1: unbounded
  ValueType type = ValueType::kGroup;
  int minLength = -1, maxLength = -1, length = -1, totalDigits = -1;
  std::string pattern;
  std::shared_ptr<xmlRegexp> regex;  // the pattern, compiled
  std::vector<std::string> enumeration;  // the only values allowed (none: any)
  bool hasId = false;
  bool signature = false;
  // Alternatives of one choice (a line "(one of)" above them) share a number above 0 among the
  // children of their element: at most one of them appears.
  int choice = 0;
  // The choices among the children that must hold one alternative, by number.
  std::vector<int> requiredChoices;
  std::vector<LayoutRule> children;

  // The position of the child `name` among the children; children.size() when there is none.
  std::size_t IndexOf(std::string_view child) const;
  const LayoutRule* Child(std::string_view child) const;
  bool Repeats() const { return max != 1; }
  bool IsNumber() const {
    return type == ValueType::kUnsignedInt || type == ValueType::kUnsignedByte ||
           type == ValueType::kUnsignedLong;
  }
};

// Parses a description into its tree (the root `eFinanceira`). Throws std::logic_error for a
// line it cannot read, an unknown type or facet, or a pattern that does not compile.
LayoutRule ParseLayout(std::string_view text);

}  // namespace efin::core
