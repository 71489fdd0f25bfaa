#pragma once

// The steps of an element path as the layouts' tools read it ("ideDeclarado/Endereco[2]/Pais"):
// shared by the carrying of values and the reading of form files, inside this library.

#include "editions.h"
#include "layout.h"

#include <string>
#include <string_view>
#include <vector>

namespace efin::layouts::steps {

struct Segment {
  std::string name;
  int item = -1;  // from 0 (a path writes it from 1); -1: the element does not repeat or it is not known
};

// The steps of `path`; throws std::logic_error for an item that is no number.
std::vector<Segment> Split(std::string_view path);
// The first `count` steps as a path, with their items when `items`.
std::string Join(const std::vector<Segment>& segs, std::size_t count, bool items);
// `s` without blanks at its ends.
std::string Trim(std::string_view s);
// The rule of the edition's event element.
const core::LayoutRule& EventRule(const Edition& e);
// Whether the steps `segs` lead down from `rule` or from any element below it.
bool Anywhere(const core::LayoutRule& rule, const std::vector<Segment>& segs);

}  // namespace efin::layouts::steps
