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
  if (unknown != nullptr)
    for (xmlNodePtr c = element->children; c != nullptr; c = c->next)
      if (c->type == XML_ELEMENT_NODE &&
          rule.Child(reinterpret_cast<const char*>(c->name)) == nullptr)
        unknown->push_back(prefix + reinterpret_cast<const char*>(c->name));
  for (const LayoutRule& c : rule.children) {
    if (c.signature) continue;
    auto named = [&](xmlNodePtr k) {
      return k->type == XML_ELEMENT_NODE && core::NameIs(k->name, c.name);
    };
    int count = 0;
    if (c.Repeats())
      for (xmlNodePtr k = element->children; k != nullptr; k = k->next) count += named(k) ? 1 : 0;
    int item = 0;
    for (xmlNodePtr k = element->children; k != nullptr; k = k->next) {
      if (!named(k)) continue;
      ++item;
      const std::string path =
          prefix + c.name + (c.Repeats() ? "[" + std::to_string(item) + "]" : "");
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
  if (xmlChar* id = xmlGetProp(event, reinterpret_cast<const xmlChar*>("id"))) {
    collect.out.push_back({"@id", reinterpret_cast<const char*>(id)});
    xmlFree(id);
  }
  WalkValues(event, rule, collect, unknown);
  return std::move(collect.out);
}

ValueWriter::ValueWriter(xmlNodePtr event, const LayoutRule& rule) : event_(event), rule_(&rule) {}

void ValueWriter::Write(const std::string& path, const std::string& text) {
  if (path == "@id") {
    xmlSetProp(event_, reinterpret_cast<const xmlChar*>("id"),
               reinterpret_cast<const xmlChar*>(text.c_str()));
    return;
  }
  // The steps as views into `path`, with their items (from 0; -1 for none).
  struct Step {
    std::string_view name;
    int item;
  };
  Step steps[32];
  std::size_t count = 0;
  for (std::string_view rest = path; !rest.empty();) {
    if (count == std::size(steps)) throw std::logic_error("the path " + path + " is too deep");
    const std::size_t slash = rest.find('/');
    std::string_view step = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    int item = -1;
    if (const std::size_t open = step.find('['); open != std::string_view::npos) {
      const std::vector<Segment> one = Split(step);  // rare enough: items are checked there
      item = one.front().item;
      step = step.substr(0, open);
    }
    steps[count++] = {step, item};
  }
  // The groups the last value went through are where this one starts, as far as both agree:
  // values in the layout's order walk each group once.
  std::size_t same = 0;
  while (same < open_.size() && same + 1 < count && *open_[same].name == steps[same].name &&
         open_[same].item == steps[same].item)
    ++same;
  open_.resize(same);
  xmlNodePtr parent = same == 0 ? event_ : open_.back().element;
  const LayoutRule* parentRule = same == 0 ? rule_ : open_.back().rule;
  for (std::size_t i = same; i < count; ++i) {
    const LayoutRule* child = parentRule->Child(steps[i].name);
    if (child == nullptr || child->signature)
      throw std::logic_error("the path " + path + " names no element");
    if (!child->Repeats() && steps[i].item > 0)
      throw std::logic_error("the path " + path + " gives an item to " + child->name);
    xmlNodePtr element =
        core::ChildToWrite(parent, *parentRule, steps[i].name, std::max(steps[i].item, 0));
    const bool last = i + 1 == count;
    if (child->type != ValueType::kGroup) {
      if (!last) throw std::logic_error("the path " + path + " goes below a value");
      core::TXMLNode::SetElementText(element, text);
      return;
    }
    if (last && !text.empty())
      throw std::logic_error("the path " + path + " names a group, not a value");
    open_.push_back({&child->name, steps[i].item, element, child});
    parent = element;
    parentRule = child;
  }
}

void WriteValues(xmlNodePtr event, const LayoutRule& rule, const std::vector<PathValue>& values) {
  ValueWriter writer(event, rule);
  for (const PathValue& v : values) writer.Write(v.path, v.text);
}

}  // namespace efin::layouts
