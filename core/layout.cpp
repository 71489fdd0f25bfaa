/*
 * Turns the indented text of a layout into a tree of LayoutRule nodes and finds children in it by
 * name. ParseLayout goes line by line with a stack of the open elements, so a line's indent
 * decides which rule it is added to; small helpers translate the words of its facets. References
 * between siblings are checked in a second pass over the finished tree. Children keep the order of
 * the text, and IndexOf gives the positions that path binding orders elements by.
 */
#include "layout.h"

#include <map>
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
  if (name == "xs:int") return ValueType::kInt;
  if (name == "xs:integer") return ValueType::kInteger;
  if (name == "xs:dateTime") return ValueType::kDateTime;
  throw std::logic_error("unknown type in the layout rules: " + name);
}

// Read both ways, by KindNamed and by KindName. kText has no row: a description cannot name it,
// and KindName answers it with an empty name.
constexpr std::pair<ValueKind, std::string_view> kKindNames[] = {
    {ValueKind::kCpf, "cpf"},         {ValueKind::kCnpj, "cnpj"},
    {ValueKind::kNi, "ni"},           {ValueKind::kCountry, "pais"},
    {ValueKind::kCep, "cep"},         {ValueKind::kPostalCode, "codpostal"},
    {ValueKind::kState, "uf"},        {ValueKind::kGiin, "giin"},
    {ValueKind::kMunicipio, "municipio"}, {ValueKind::kAmount, "valor"},
    {ValueKind::kExact, "exato"},     {ValueKind::kCode, "codigo"},
};

ValueKind KindNamed(std::string_view name, const std::string& line) {
  for (const auto& [kind, n] : kKindNames)
    if (n == name) return kind;
  throw std::logic_error("unknown kind in the layout rules: " + line);
}

// "../NAME": a sibling's name.
std::string SiblingNamed(std::string_view value, const std::string& line) {
  // A bare "../" and a deeper path such as "../a/b" are refused; "../NAME" gives "NAME".
  if (value.substr(0, 3) != "../" || value.size() == 3 ||
      value.find('/', 3) != std::string_view::npos)
    throw std::logic_error("after= and typed= name a sibling as ../NAME: " + line);
  return std::string(value.substr(3));
}

// Every `after` names an earlier-or-later sibling date, every `typed` a sibling value, and only
// dates are ordered and only numbers of identification typed.
void CheckReferences(const LayoutRule& rule) {
  // Names are looked up only among the children of `rule`, before going down into each child; a
  // leaf has no children and ends the descent.
  for (const LayoutRule& c : rule.children) {
    if (c.kind != ValueKind::kText && c.type == ValueType::kGroup)
      throw std::logic_error("a kind is said of a value, not of the group " + c.name);
    if (!c.after.empty()) {
      const LayoutRule* other = rule.Child(c.after);
      if (c.type != ValueType::kDate || other == nullptr || other->type != ValueType::kDate)
        throw std::logic_error("after= orders two dates of one group: " + c.name + " after " +
                               c.after + " in " + rule.name);
    }
    if (!c.typed.empty()) {
      const LayoutRule* other = rule.Child(c.typed);
      if (c.kind != ValueKind::kNi || other == nullptr || other->type == ValueType::kGroup)
        throw std::logic_error("typed= names the value beside a kind=ni: " + c.name + " in " +
                               rule.name);
    }
    CheckReferences(c);
  }
}

}  // namespace

std::string_view KindName(ValueKind kind) {
  for (const auto& [k, n] : kKindNames)
    if (k == kind) return n;
  return "";
}

LayoutRule ParseLayout(std::string_view text) {
  LayoutRule top;
  // Each open element (or choice) with its indent; a choice's alternatives go to the element
  // that holds it, marked with the choice's number.
  struct Open {
    int indent;
    LayoutRule* rule;
    int choice;
    bool usesGroup = false;  // its children are a named group's: it has none of its own
  };
  // The bottom entry's indent of -1 is below that of any line, so it is never popped and the stack
  // is never empty: an element at the left margin becomes a child of `top`.
  std::vector<Open> stack{{-1, &top, 0}};
  int choices = 0;
  // Named groups, each written once and used where the layout repeats the subtree.
  std::map<std::string, LayoutRule, std::less<>> groups;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    // With entries at indents 0, 2 and 4 open, a line at 2 closes those at 4 and 2 and belongs to
    // the one at 0.
    const int indent = static_cast<int>(start);
    while (stack.back().indent >= indent) stack.pop_back();
    if (stack.back().usesGroup)
      throw std::logic_error("an element that uses a group has no children of its own: " + line);
    LayoutRule& parent = *stack.back().rule;
    // The help is the one facet with blanks in it: taken out whole before the words are read.
    std::string help;
    if (const auto at = line.find(" help=\""); at != std::string::npos) {
      const auto end = line.find('"', at + 7);
      if (end == std::string::npos || line.find_first_not_of(' ', end + 1) != std::string::npos)
        throw std::logic_error("help=\"...\" closes its quotes and ends the line: " + line);
      help = line.substr(at + 7, end - at - 7);
      line.erase(at);
    }
    std::istringstream words(line.substr(start));
    std::string name, occurs, word;
    words >> name;
    if (name == "group" && indent == 0) {
      std::string groupName;
      words >> groupName;
      if (groupName.empty() || groups.count(groupName) != 0)
        throw std::logic_error("a group needs a name of its own: " + line);
      // A std::map does not move its entries, so the pointer put on the stack, and `used` further
      // down, stay good as more groups are added.
      LayoutRule& group = groups[groupName];
      group.name = groupName;
      stack.push_back({indent, &group, 0});
      continue;
    }
    if (name == "@id") {  // what follows restates the identifier's type, and its length
      parent.hasId = true;
      while (words >> word) {
        if (word.rfind("minLength=", 0) == 0) parent.idMinLength = std::stoi(word.substr(10));
        if (word.rfind("maxLength=", 0) == 0) parent.idMaxLength = std::stoi(word.substr(10));
      }
      continue;
    }
    if (line.compare(start, 13, "(any element)") == 0) {
      LayoutRule any;
      any.name = "(any element)";
      any.anyElement = true;
      std::istringstream rest(line.substr(start + 13));
      rest >> occurs;
      const auto dots = occurs.find("..");
      if (occurs.size() < 6 || occurs.front() != '[' || dots == std::string::npos)
        throw std::logic_error("(any element) takes its occurrence: " + line);
      // For "[0..12]", `dots` is 2: the minimum is "0", and the maximum is the 7 - 2 - 3 = 2
      // characters from position 4, "12".
      any.min = std::stoi(occurs.substr(1, dots - 1));
      const std::string max = occurs.substr(dots + 2, occurs.size() - dots - 3);
      any.max = max == "*" ? -1 : std::stoi(max);
      any.choice = stack.back().choice;
      if (parent.IndexOf(any.name) != parent.children.size())
        throw std::logic_error("two (any element) in " + parent.name);
      parent.children.push_back(std::move(any));
      stack.push_back({indent, &parent.children.back(), 0, true});
      continue;
    }
    if (line.compare(start, 8, "(one of)") == 0) {
      // A child carries a single choice number, so it could not belong to two nested choices.
      if (stack.back().choice != 0) throw std::logic_error("a choice directly in a choice");
      const std::string occurs = line.substr(start + 8);
      if (occurs.find_first_not_of(' ') != std::string::npos) {
        if (occurs.substr(occurs.find_first_not_of(' ')) != "[1..1]")
          throw std::logic_error("a choice's occurrence is [1..1] or none: " + line);
        parent.requiredChoices.push_back(choices + 1);
      }
      // The entry points at the enclosing element, so the alternatives become that element's
      // children and take this number. Numbers run on through the whole text, so two choices of
      // one element never share one.
      stack.push_back({indent, &parent, ++choices});
      continue;
    }
    words >> occurs;  // [min..max]
    LayoutRule rule;
    rule.name = name;
    rule.help = std::move(help);
    const auto dots = occurs.find("..");
    // With no occurrence on the line, substr throws std::out_of_range; where a word such as
    // xs:string stands in its place, stoi throws std::invalid_argument. Both are kinds of
    // std::logic_error.
    rule.min = std::stoi(occurs.substr(1, dots - 1));
    const std::string max = occurs.substr(dots + 2, occurs.size() - dots - 3);
    rule.max = max == "*" ? -1 : std::stoi(max);
    const LayoutRule* used = nullptr;
    while (words >> word) {
      if (word.rfind("use=", 0) == 0) {
        const auto group = groups.find(std::string_view(word).substr(4));
        if (group == groups.end())
          throw std::logic_error("a group used before it is written: " + line);
        used = &group->second;
      } else if (word == "xmldsig" || word == "(xmldsig") {
        // "(xmldsig namespace)" arrives as two words: the first sets the flag, and the branch for
        // the second does nothing.
        rule.signature = true;
      } else if (word == "namespace)") {
      } else if (word.rfind("xs:", 0) == 0) {
        rule.type = TypeNamed(word);
      } else {
        // Splits at the first "=", so a pattern may contain more of them, but no blank, which
        // would end the word.
        const auto eq = word.find('=');
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "enum") {
          // The `<=` lets a trailing bar count: "A|" gives "A" and then, with `at` 2 equal to the
          // size, an empty value.
          for (std::size_t at = 0; at <= value.size();) {
            const std::size_t bar = value.find('|', at);
            rule.enumeration.push_back(value.substr(at, bar == std::string::npos ? bar : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 1;
          }
        } else if (key == "kind") {
          rule.kind = KindNamed(value, line);
        } else if (key == "after") {
          rule.after = SiblingNamed(value, line);
        } else if (key == "typed") {
          rule.typed = SiblingNamed(value, line);
        } else if (key == "pattern") {
          rule.pattern = value;
          xmlRegexpPtr compiled = xmlRegexpCompile(reinterpret_cast<const xmlChar*>(value.c_str()));
          if (compiled == nullptr) throw std::logic_error("bad pattern in the layout: " + value);
          // Copies of the rule, as made for each use of a group, share this one compiled pattern;
          // it is freed with the last of them.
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
    rule.choice = stack.back().choice;
    if (used != nullptr) {
      // The required numbers must come along with the children, because they refer to the `choice`
      // the copied children carry.
      rule.children = used->children;
      rule.requiredChoices = used->requiredChoices;
    }
    if (parent.IndexOf(rule.name) != parent.children.size())
      throw std::logic_error("two children named " + rule.name + " in " + parent.name);
    parent.children.push_back(std::move(rule));
    // The pointer stays good while the entry is open: another push into the same vector, which
    // could move its elements, comes only after the next sibling's line has popped this entry.
    stack.push_back({indent, &parent.children.back(), 0, used != nullptr});
  }
  if (top.children.size() != 1) throw std::logic_error("a layout has one root");
  // Waits for the complete tree because after= and typed= may name a sibling written further down.
  // A group's contents are checked through the copies made where it is used.
  CheckReferences(top);
  return std::move(top.children.front());
}

std::size_t LayoutRule::IndexOf(std::string_view child) const {
  // Asked for every element written by path: the length and first letter rule out most names
  // before their bytes are compared.
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::string& n = children[i].name;
    if (n.size() == child.size() && (n.empty() || n[0] == child[0]) && n == child) return i;
  }
  // One past the last position, so code that orders children by this number takes an unknown name
  // as standing after all the known ones.
  return children.size();
}

const LayoutRule* LayoutRule::Child(std::string_view child) const {
  const std::size_t i = IndexOf(child);
  return i < children.size() ? &children[i] : nullptr;
}

}  // namespace efin::core
