#pragma once

// Documents written and read by element path, in the order the layout description gives: the
// binding of every event version's form. A path names elements below the event
// element ("ideEvento/tpAmb"); each repeated group on the way takes the next item index.

#include "xml_find.h"
#include "layout.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace efin::core {

using ItemIndices = std::span<const int>;

// The rule of the element `path` names below `event`; `lists` (when given) is set to the number
// of repeated groups the path goes through, its last element included. Throws std::logic_error
// when the description has no such element, so a misspelt path stops the program at start.
const LayoutRule& RuleAtPath(const LayoutRule& event, std::string_view path, int* lists = nullptr);

// The element `path` names below the element `event` (described by `rule`). A missing element
// is made, empty, at its place in the layout's order; while its document only reads
// (`TXMLDocument::ReadingScope`) a missing element throws AbsentValue instead. A missing item of
// a repeated group throws XmlError.
xmlNodePtr ElementAtPath(xmlNodePtr event, const LayoutRule& rule, std::string_view path,
                         ItemIndices items);

// The same walk for a writer of values by path: a missing item of a repeated element is made
// too, with the items before it, each at its place in the layout's order.
xmlNodePtr ElementToWrite(xmlNodePtr event, const LayoutRule& rule, std::string_view path,
                          ItemIndices items);

// Appends an item to the repeated group `path` names (its parents are reached as above) and
// returns it.
xmlNodePtr AddItemAtPath(xmlNodePtr event, const LayoutRule& rule, std::string_view path,
                         ItemIndices items);

// The number of items of the repeated group `path` names.
int CountAtPath(xmlNodePtr event, const LayoutRule& rule, std::string_view path, ItemIndices items);

// Leaves out what a filer has none of: below `element` (described by `rule`), every optional
// group with no value in it (no text nor attribute anywhere below) is removed; of a repeated
// group, the empty items beyond its minimum. A required group stays inside a group that has
// values, so validation names it.
void LeaveOutEmptyGroups(xmlNodePtr element, const LayoutRule& rule);

// Makes, empty, every required group whose content is all optional that is missing below
// `element` (described by `rule`) and in the groups present there: such a group is valid empty,
// and a filer who filled none of it meant it so. One that needs values stays missing, so
// validation names the group.
void AddRequiredGroups(xmlNodePtr element, const LayoutRule& rule);

// The first choice below `element` (described by `rule`) with two alternatives present, as
// "A e B" of its group "G" ("" when every choice has at most one): a filer filled both.
struct ChoiceConflict {
  std::string first, second, group;
};
std::optional<ChoiceConflict> FindChoiceConflict(xmlNodePtr element, const LayoutRule& rule);

}  // namespace efin::core
