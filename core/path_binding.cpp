#include "path_binding.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace efin::core {
namespace {

// The first segment of `path` ("a/b/c"), taken off it.
std::string_view TakeSegment(std::string_view& path) {
  const std::size_t slash = path.find('/');
  const std::string_view segment = path.substr(0, slash);
  path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  return segment;
}

std::string_view ParentPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view LastSegment(std::string_view path) {
  return path.substr(path.rfind('/') + 1);
}

bool Named(xmlNodePtr c, xmlNodePtr parent, std::string_view name) {
  if (c->type != XML_ELEMENT_NODE || !NameIs(c->name, name)) return false;
  const xmlChar* a = c->ns != nullptr ? c->ns->href : nullptr;
  const xmlChar* b = parent->ns != nullptr ? parent->ns->href : nullptr;
  return a == b || (a != nullptr && b != nullptr && xmlStrEqual(a, b));
}

// The `index`-th child of `parent` named `name`; null when there are fewer. Writing or reading
// a list item by item walks from where the last walk to that list arrived, so a list of
// thousands of items is not walked again from its start for each value of each item.
xmlNodePtr NthChild(xmlNodePtr parent, std::string_view name, int index) {
  TXMLDocument* owner = TXMLDocument::Of(parent);
  const TXMLDocument::ItemCursor* cursor =
      owner != nullptr ? owner->FindCursor(parent, name) : nullptr;
  xmlNodePtr from = parent->children;
  int at = 0;  // the position among the matches of the next match from `from` on
  if (cursor != nullptr && cursor->index <= index) {
    from = cursor->item;
    at = cursor->index;
  }
  int walked = 0;
  for (xmlNodePtr c = from; c != nullptr; c = c->next, ++walked) {
    if (!Named(c, parent, name) || at++ != index) continue;
    if (owner != nullptr && (cursor != nullptr || walked >= TXMLDocument::kLongWalk))
      owner->Remember(cursor, parent, c, index);
    return c;
  }
  return nullptr;
}

// A new, empty child `name` of `parent` (described by `rule`), after the children the layout
// puts before it or beside it and before those it puts after it. The place is sought from the
// last child back, as new items go at the end of their list: before the run of children at
// the end that the layout puts after it.
// The element itself, not yet in the tree.
xmlNodePtr MadeChild(xmlNodePtr parent, const LayoutRule& rule, std::string_view name,
                     std::size_t place) {
  xmlNodePtr made = nullptr;
  TXMLDocument* owner = TXMLDocument::Of(parent);
  if (const xmlChar* shared = owner != nullptr && place < rule.children.size()
                                  ? owner->SharedName(&rule.children[place], name)
                                  : nullptr) {
    made = xmlNewDocNodeEatName(parent->doc, parent->ns, const_cast<xmlChar*>(shared), nullptr);
    if (made == nullptr) throw std::bad_alloc();
  } else {
    made = NewElement(parent, name);
  }
  return made;
}

xmlNodePtr NewChild(xmlNodePtr parent, const LayoutRule& rule, std::string_view name) {
  const std::size_t place = rule.IndexOf(name);
  xmlNodePtr made = MadeChild(parent, rule, name, place);
  xmlNodePtr before = nullptr;
  for (xmlNodePtr c = parent->last; c != nullptr; c = c->prev) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (rule.IndexOf(reinterpret_cast<const char*>(c->name)) <= place) break;
    before = c;
  }
  if (before == nullptr) return xmlAddChild(parent, made);
  xmlAddPrevSibling(before, made);
  // Another child of the same name after it (a file out of the layout's order) now counts one
  // more before it: what the walks remember no longer holds.
  for (xmlNodePtr c = made->next; c != nullptr; c = c->next) {
    if (Named(c, parent, name)) {
      if (TXMLDocument* owner = TXMLDocument::Of(parent)) owner->Restructured();
      break;
    }
  }
  return made;
}

struct Reached {
  xmlNodePtr element;
  const LayoutRule* rule;
};

xmlNodePtr ChildToMake(xmlNodePtr parent, const LayoutRule& rule, std::string_view name, int item);

// Walks the segments of `path` ("a/b/c"). A missing item of a repeated element throws, unless
// `makeItems` (a document being written, never one only read): then what is missing is made,
// with the items before it.
Reached Walk(xmlNodePtr event, const LayoutRule& rule, std::string_view path, ItemIndices items,
             std::size_t& used, bool makeItems = false) {
  Reached at{event, &rule};
  while (!path.empty()) {
    const std::string_view segment = TakeSegment(path);
    const LayoutRule* child = at.rule->Child(segment);
    if (child == nullptr)
      throw std::logic_error("no element " + std::string(segment) + " in " + at.rule->name);
    xmlNodePtr found = nullptr;
    if (makeItems) {
      // A writer in the layout's order mostly appends: its step looks at the last child first.
      int index = 0;
      if (child->Repeats()) {
        if (used >= items.size()) throw std::logic_error("no item index for " + std::string(segment));
        index = items[used++];
      }
      found = ChildToMake(at.element, *at.rule, segment, index);
    } else if (child->Repeats()) {
      if (used >= items.size()) throw std::logic_error("no item index for " + std::string(segment));
      const int index = items[used++];
      found = NthChild(at.element, segment, index);
      if (found == nullptr) {
        if (TXMLDocument::ReadingAt(at.element))
          throw AbsentValue("item " + std::to_string(index + 1) + " de '" + std::string(segment) +
                            "' ausente");
        throw XmlError("item " + std::to_string(index + 1) + " de '" + std::string(segment) +
                       "' ausente");
      }
    } else {
      found = NthChild(at.element, segment, 0);
      if (found == nullptr) {
        if (TXMLDocument::ReadingAt(at.element))
          throw AbsentValue("elemento '" + std::string(segment) + "' ausente em '" + at.rule->name +
                            "'");
        found = NewChild(at.element, *at.rule, segment);
      }
    }
    at = {found, child};
  }
  return at;
}

// The `item`-th (from 0) child `name` of `parent`, made empty at its place in the layout's order
// when missing, with the items before it. The children of `parent` stand in the layout's order
// (as every element made here is put).
xmlNodePtr ChildToMake(xmlNodePtr parent, const LayoutRule& rule, std::string_view name, int item) {
  // Children in the layout's order: when the last comes before `name`, none is `name` yet, and
  // the new ones go at the end (the usual step of a walk that writes in order).
  const std::size_t place = rule.IndexOf(name);
  xmlNodePtr last = parent->last;
  while (last != nullptr && last->type != XML_ELEMENT_NODE) last = last->prev;
  if (last == nullptr || rule.IndexOf(reinterpret_cast<const char*>(last->name)) < place) {
    xmlNodePtr made = nullptr;
    for (int k = 0; k <= item; ++k)
      made = xmlAddChild(parent, MadeChild(parent, rule, name, place));
    return made;
  }
  if (xmlNodePtr found = NthChild(parent, name, item)) return found;
  int have = item > 0 && NthChild(parent, name, item - 1) != nullptr ? item : 0;
  if (have == 0)
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
      have += Named(c, parent, name) ? 1 : 0;
  xmlNodePtr made = nullptr;
  for (; have <= item; ++have) made = NewChild(parent, rule, name);
  return made;
}

}  // namespace

namespace {
bool ValidEmpty(const LayoutRule& group) {
  if (!group.requiredChoices.empty()) return false;
  for (const LayoutRule& c : group.children)
    if (c.min > 0 && c.choice == 0) return false;
  return true;
}
}  // namespace

void AddRequiredGroups(xmlNodePtr element, const LayoutRule& rule) {
  for (const LayoutRule& c : rule.children) {
    if (c.type != ValueType::kGroup || c.signature || c.choice != 0 || c.min < 1 || !ValidEmpty(c))
      continue;
    if (NthChild(element, c.name, 0) == nullptr) NewChild(element, rule, c.name);
  }
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const LayoutRule* child = rule.Child(reinterpret_cast<const char*>(c->name));
    if (child != nullptr && child->type == ValueType::kGroup && !child->signature)
      AddRequiredGroups(c, *child);
  }
}

const LayoutRule& RuleAtPath(const LayoutRule& event, std::string_view path, int* lists) {
  const LayoutRule* at = &event;
  int repeated = 0;
  for (std::string_view rest = path; !rest.empty();) {
    at = at->Child(TakeSegment(rest));
    if (at == nullptr)
      throw std::logic_error("the path " + std::string(path) + " names no element of " +
                             event.name);
    repeated += at->Repeats() ? 1 : 0;
  }
  if (lists != nullptr) *lists = repeated;
  return *at;
}

namespace {
// The element `path` names, walked from where the last walk to the same group arrived when it
// is the same group (a form writes and reads a group's values one after another).
xmlNodePtr Reach(xmlNodePtr event, const LayoutRule& rule, std::string_view path, ItemIndices items,
                 bool makeItems) {
  std::size_t used = 0;
  const std::size_t slash = path.rfind('/');
  TXMLDocument* owner = TXMLDocument::Of(event);
  if (slash == std::string_view::npos || owner == nullptr)
    return Walk(event, rule, path, items, used, makeItems).element;
  // The group first, from where the last walk to it arrived when it is the same group.
  const std::string_view group = path.substr(0, slash);
  TXMLDocument::GroupCursor& last = owner->LastGroup();
  Reached at{};
  if (last.element != nullptr && last.generation == owner->Generation() && last.from == event &&
      last.rule == &rule && last.path == group && last.items.size() <= items.size() &&
      std::equal(last.items.begin(), last.items.end(), items.begin())) {
    at = {last.element, static_cast<const LayoutRule*>(last.elementRule)};
    used = last.items.size();
  } else {
    at = Walk(event, rule, group, items, used, makeItems);
    last.from = event;
    last.rule = &rule;
    last.path.assign(group);
    last.items.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(used));
    last.element = at.element;
    last.elementRule = at.rule;
    last.generation = owner->Generation();
  }
  return Walk(at.element, *at.rule, path.substr(slash + 1), items, used, makeItems).element;
}

}  // namespace

xmlNodePtr ElementAtPath(xmlNodePtr event, const LayoutRule& rule, std::string_view path,
                         ItemIndices items) {
  return Reach(event, rule, path, items, false);
}

xmlNodePtr ElementToWrite(xmlNodePtr event, const LayoutRule& rule, std::string_view path,
                          ItemIndices items) {
  return Reach(event, rule, path, items, true);
}

xmlNodePtr AddItemAtPath(xmlNodePtr event, const LayoutRule& rule, std::string_view path,
                         ItemIndices items) {
  std::size_t used = 0;
  const Reached parent = Walk(event, rule, ParentPath(path), items, used);
  return NewChild(parent.element, *parent.rule, LastSegment(path));
}

int CountAtPath(xmlNodePtr event, const LayoutRule& rule, std::string_view path,
                ItemIndices items) {
  std::size_t used = 0;
  const Reached parent = Walk(event, rule, ParentPath(path), items, used);
  int n = 0;
  for (xmlNodePtr c = parent.element->children; c != nullptr; c = c->next)
    n += Named(c, parent.element, LastSegment(path)) ? 1 : 0;
  return n;
}

namespace {
// Leaves out the empty groups below `element`; returns whether anything below it, or its own
// attributes or text, holds a value. A required group with nothing in it stays, but counts as
// nothing, so an optional group holding only such groups goes too.
bool LeaveOut(xmlNodePtr element, const LayoutRule& rule) {
  bool any = element->properties != nullptr;
  std::vector<int> kept(rule.children.size(), 0);
  for (xmlNodePtr c = element->children; c != nullptr;) {
    xmlNodePtr next = c->next;
    if (c->type == XML_ELEMENT_NODE) {
      const std::size_t j = rule.IndexOf(reinterpret_cast<const char*>(c->name));
      const bool group = j < rule.children.size() && rule.children[j].type == ValueType::kGroup &&
                         !rule.children[j].signature;
      if (!group) {
        any = true;
      } else if (const bool valued = LeaveOut(c, rule.children[j]);
                 !valued && kept[j] >= rule.children[j].min) {
        xmlUnlinkNode(c);
        TXMLDocument::FreeSubtree(c);
      } else {
        ++kept[j];
        any = any || valued;
      }
    } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) &&
               c->content != nullptr && c->content[0] != 0) {
      any = true;
    }
    c = next;
  }
  return any;
}
}  // namespace

void LeaveOutEmptyGroups(xmlNodePtr element, const LayoutRule& rule) {
  LeaveOut(element, rule);
}

std::optional<ChoiceConflict> FindChoiceConflict(xmlNodePtr element, const LayoutRule& rule) {
  std::vector<std::pair<int, const LayoutRule*>> chosen;
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const LayoutRule* r = rule.Child(reinterpret_cast<const char*>(c->name));
    if (r == nullptr) continue;
    if (r->choice != 0) {
      for (const auto& [choice, other] : chosen)
        if (choice == r->choice && other != r)
          return ChoiceConflict{other->name, r->name, rule.name};
      chosen.emplace_back(r->choice, r);
    }
    if (r->type == ValueType::kGroup)
      if (auto inner = FindChoiceConflict(c, *r)) return inner;
  }
  return std::nullopt;
}

}  // namespace efin::core
