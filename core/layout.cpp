#include "layout.h"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace efin::core {
namespace {

ValueType TypeNamed(const std::string& name) {
  if (name == "xs:string") return ValueType::kString;
  if (name == "xs:unsignedInt") return ValueType::kUnsignedInt;
  if (name == "xs:unsignedByte") return ValueType::kUnsignedByte;
  if (name == "xs:unsignedLong") return ValueType::kUnsignedLong;
  if (name == "xs:date") return ValueType::kDate;
  throw std::logic_error("unknown type in the layout rules: " + name);
}

}  // namespace

LayoutRule ParseLayout(std::string_view text) {
  LayoutRule top;
  std::vector<std::pair<int, LayoutRule*>> stack{{-1, &top}};
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    const int indent = static_cast<int>(start);
    while (stack.back().first >= indent) stack.pop_back();
    LayoutRule& parent = *stack.back().second;
    std::istringstream words(line.substr(start));
    std::string name, occurs, word;
    words >> name;
    if (name == "@id") {
      parent.hasId = true;
      continue;
    }
    words >> occurs;  // [min..max]
    LayoutRule rule;
    rule.name = name;
    const auto dots = occurs.find("..");
    rule.min = std::stoi(occurs.substr(1, dots - 1));
    const std::string max = occurs.substr(dots + 2, occurs.size() - dots - 3);
    rule.max = max == "*" ? -1 : std::stoi(max);
    while (words >> word) {
      if (word == "xmldsig") {
        rule.signature = true;
      } else if (word.rfind("xs:", 0) == 0) {
        rule.type = TypeNamed(word);
      } else {
        const auto eq = word.find('=');
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "pattern") {
          rule.pattern = value;
          xmlRegexpPtr compiled = xmlRegexpCompile(reinterpret_cast<const xmlChar*>(value.c_str()));
          if (compiled == nullptr) throw std::logic_error("bad pattern in the layout: " + value);
          rule.regex.reset(compiled, xmlRegFreeRegexp);
        } else {
          const int n = std::stoi(value);
          if (key == "minLength")
            rule.minLength = n;
          else if (key == "maxLength")
            rule.maxLength = n;
          else if (key == "length")
            rule.length = n;
          else if (key == "totalDigits")
            rule.totalDigits = n;
          else
            throw std::logic_error("unknown facet in the layout: " + key);
        }
      }
    }
    parent.children.push_back(std::move(rule));
    stack.emplace_back(indent, &parent.children.back());
  }
  if (top.children.size() != 1) throw std::logic_error("a layout has one root");
  return std::move(top.children.front());
}

std::size_t LayoutRule::IndexOf(std::string_view child) const {
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i].name == child) return i;
  return children.size();
}

const LayoutRule* LayoutRule::Child(std::string_view child) const {
  const std::size_t i = IndexOf(child);
  return i < children.size() ? &children[i] : nullptr;
}

}  // namespace efin::core
