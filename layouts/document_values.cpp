/*
 * Turns an event's XML into a flat list of paths and texts, and such a list back into XML, both
 * led by the layout's rules. Reading is one recursive walk that reports to a visitor; ReadValues
 * is that walk with a visitor that collects. Writing resolves each path step by step against the
 * rules, splits it into a plain path and item numbers, and has the core find or make the element.
 * The writer remembers the last value's group between calls, so values of one group are cheapest
 * written one after another.
 */
#include "document_values.h"

#include "path_steps.h"

#include "path_binding.h"
#include "xml_node.h"

#include <algorithm>
#include <stdexcept>

namespace efin::layouts {
namespace {

using namespace steps;

// A value's text as a schema reads it: its text and CDATA, a comment or a processing
// instruction between them taking nothing away; an element inside a value is no value.
std::string ValueText(xmlNodePtr element, const std::string& path) {
  std::string text;
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content != nullptr) text += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      throw core::XmlError(path + ": o valor contém o elemento '" +
                           reinterpret_cast<const char*>(c->name) + "'; esperado só texto");
    }
  }
  return text;
}

void Walk(xmlNodePtr element, const LayoutRule& rule, const std::string& prefix,
          ValueVisitor& visitor, std::vector<std::string>* unknown) {
  // Unknown elements of this group are listed before the walk goes deeper. Their path carries the
  // item numbers of the groups above but none of its own, so two unknown siblings of one name give
  // the same path twice.
  if (unknown != nullptr)
    for (xmlNodePtr c = element->children; c != nullptr; c = c->next)
      if (c->type == XML_ELEMENT_NODE &&
          rule.Child(reinterpret_cast<const char*>(c->name)) == nullptr)
        unknown->push_back(prefix + reinterpret_cast<const char*>(c->name));
  // The outer loop runs over the rules, not the document, which is what gives the description's
  // order even when the document's elements stand in another.
  for (const LayoutRule& c : rule.children) {
    if (c.signature) continue;
    auto named = [&](xmlNodePtr k) {
      return k->type == XML_ELEMENT_NODE && core::NameIs(k->name, c.name);
    };
    // Counted before the walk, because the visitor is told the total already at the first item.
    int count = 0;
    if (c.Repeats())
      for (xmlNodePtr k = element->children; k != nullptr; k = k->next) count += named(k) ? 1 : 0;
    int item = 0;
    for (xmlNodePtr k = element->children; k != nullptr; k = k->next) {
      if (!named(k)) continue;
      ++item;
      const std::string path =
          prefix + c.name + (c.Repeats() ? "[" + std::to_string(item) + "]" : "");
      // The place holds references to this loop's path and rule, so a visitor must copy the path
      // if it needs it after the call returns.
      const ValuePlace at{c, path, c.Repeats() ? item : 0, c.Repeats() ? count : 0};
      if (c.type == ValueType::kGroup) {
        visitor.Enter(at);
        Walk(k, c, path + "/", visitor, unknown);
        visitor.Leave(at);
      } else {
        visitor.Value(at, ValueText(k, path));
      }
      // A second of an element that does not repeat has no path of its own; validation names it.
      if (!c.Repeats()) break;
    }
  }
}

}  // namespace

void WalkValues(xmlNodePtr event, const LayoutRule& rule, ValueVisitor& visitor,
                std::vector<std::string>* unknown) {
  Walk(event, rule, "", visitor, unknown);
}

std::vector<PathValue> ReadValues(xmlNodePtr event, const LayoutRule& rule,
                                  std::vector<std::string>* unknown) {
  struct Collect : ValueVisitor {
    std::vector<PathValue> out;
    void Value(const ValuePlace& at, std::string text) override {
      out.push_back({at.path, std::move(text)});
    }
  } collect;
  // A missing attribute gives null and so no "@id" entry, while an empty one gives an entry with
  // empty text. The string returned belongs to the caller, hence the xmlFree after the copy.
  if (xmlChar* id = xmlGetProp(event, reinterpret_cast<const xmlChar*>("id"))) {
    collect.out.push_back({"@id", reinterpret_cast<const char*>(id)});
    xmlFree(id);
  }
  WalkValues(event, rule, collect, unknown);
  // The list is a member of a local, which a return would copy without the move.
  return std::move(collect.out);
}

ValueWriter::ValueWriter(xmlNodePtr event, const LayoutRule& rule) : event_(event), rule_(&rule) {}

void ValueWriter::Write(const std::string& path, const std::string& text) {
  if (path == "@id") {
    xmlSetProp(event_, reinterpret_cast<const xmlChar*>("id"),
               reinterpret_cast<const xmlChar*>(text.c_str()));
    return;
  }
  // The path without its items, and the item (from 0) of each repeated element on the way, as
  // the core's path binding walks them. Values of one group come one after another: the group's
  // part is read once.
  const std::size_t lastSlash = path.rfind('/');
  const LayoutRule* at = rule_;
  std::string_view rest = path;
  // After "ideDeclarado/Endereco[2]/Cidade", the path "ideDeclarado/Endereco[2]/Pais" has the same
  // first 24 characters, so only "Pais" is resolved. The comparison includes item numbers:
  // "Endereco[3]" starts again from the event.
  if (lastSlash != std::string::npos && group_.rule != nullptr && group_.path.size() == lastSlash &&
      path.compare(0, lastSlash, group_.path) == 0) {
    plain_.resize(group_.plainSize);  // the last value's path began with the group's
    items_.resize(group_.itemsSize);
    at = group_.rule;
    rest = std::string_view(path).substr(lastSlash + 1);
  } else {
    plain_.clear();
    items_.clear();
    // Forgetting the group makes the walk below record the new one, and leaves no old one behind
    // if the path proves wrong midway.
    group_.rule = nullptr;
  }
  while (!rest.empty()) {
    if (at->type != ValueType::kGroup)
      throw std::logic_error("the path " + path + " goes below a value");
    // True when only the last step remains: at this moment `at`, plain_ and items_ describe
    // exactly the value's group, and their sizes are what a later call cuts back to.
    if (lastSlash != std::string::npos && group_.rule == nullptr &&
        rest.size() == path.size() - lastSlash - 1) {
      group_.path.assign(path, 0, lastSlash);
      group_.plainSize = plain_.size();
      group_.itemsSize = items_.size();
      group_.rule = at;
    }
    const std::size_t slash = rest.find('/');
    std::string_view step = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    int item = -1;
    if (const std::size_t open = step.find('['); open != std::string_view::npos) {
      item = Split(step).front().item;  // rare enough: items are checked there
      step = step.substr(0, open);
    }
    const LayoutRule* child = at->Child(step);
    if (child == nullptr || child->signature || child->anyElement)
      throw std::logic_error("the path " + path + " names no element");
    // Only repeated elements add to items_, so it lines up with the repeated steps of plain_. A
    // repeated step without a number means the first item.
    if (child->Repeats())
      items_.push_back(std::max(item, 0));
    else if (item > 0)
      throw std::logic_error("the path " + path + " gives an item to " + child->name);
    plain_.append(plain_.empty() ? "" : "/").append(step);
    at = child;
  }
  xmlNodePtr element = core::ElementToWrite(event_, *rule_, plain_, items_);
  // The element exists by now, so for a group with empty text nothing is left to do.
  if (at->type != ValueType::kGroup)
    core::TXMLNode::SetElementText(element, text);
  else if (!text.empty())
    throw std::logic_error("the path " + path + " names a group, not a value");
}

void WriteValues(xmlNodePtr event, const LayoutRule& rule, const std::vector<PathValue>& values) {
  // One writer serves the whole list, so that the remembered group carries over from value to
  // value.
  ValueWriter writer(event, rule);
  for (const PathValue& v : values) writer.Write(v.path, v.text);
}

}  // namespace efin::layouts
