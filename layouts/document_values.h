#pragma once

// The one road between an event's values and its document, through the edition's description:
// values by element path below the event element, with the item of each repeated element on the
// way counted from 1 ("ideDeclarado/Endereco[2]/Pais", as gerar's columns and messages count
// them; "@id" for the event's id). The forms' rows, gerar, converter, json and the carrying
// between editions all write and read documents here (and, one element at a time, through the
// core's path binding underneath).

#include "layout.h"

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace efin::layouts {

using core::LayoutRule;
using core::ValueType;

struct PathValue {
  std::string path;
  std::string text;
};

// Where a walk stands: the element's rule, its path with items, and for a repeated element its
// item (from 1) and how many of it its group holds (both 0 when it does not repeat).
struct ValuePlace {
  const LayoutRule& rule;
  const std::string& path;
  int item;
  int count;
};

class ValueVisitor {
 public:
  virtual ~ValueVisitor() = default;
  virtual void Value(const ValuePlace& at, std::string text) = 0;
  virtual void Enter(const ValuePlace&) {}
  virtual void Leave(const ValuePlace&) {}
};

// Walks the elements below `event` (described by `rule`) in the description's order, each
// repeated element's items together: a group is entered and left, a value given with its text
// (its text and CDATA; an element inside a value throws core::XmlError naming it). Elements the
// description does not have are named in `unknown` (by path) and not entered; the signature is
// not walked.
void WalkValues(xmlNodePtr event, const LayoutRule& rule, ValueVisitor& visitor,
                std::vector<std::string>* unknown = nullptr);

// Every value below `event`, the id first, as WalkValues finds them.
std::vector<PathValue> ReadValues(xmlNodePtr event, const LayoutRule& rule,
                                  std::vector<std::string>* unknown = nullptr);

// Writes values below `event` (described by `rule`), each element at its place in the layout's
// order and the items of lists made as needed; a path that names a group makes it, empty.
// Each value is reached through the core's path binding, the walk the forms write by, from where
// the last value of the same group arrived. Throws std::logic_error for a path the description
// lacks or an item below 1.
class ValueWriter {
 public:
  ValueWriter(xmlNodePtr event, const LayoutRule& rule);
  void Write(const std::string& path, const std::string& text);

 private:
  xmlNodePtr event_;
  const LayoutRule* rule_;
  std::string plain_;       // the path being written, without its items
  std::vector<int> items_;  // and those items, from 0
  struct Group {
    std::string path;  // the last value's group, as written
    std::size_t plainSize = 0, itemsSize = 0;  // its part of plain_ and items_
    const LayoutRule* rule = nullptr;
  } group_;
};
void WriteValues(xmlNodePtr event, const LayoutRule& rule, const std::vector<PathValue>& values);

}  // namespace efin::layouts
