#include "carry.h"

#include "path_binding.h"
#include "xml_node.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace efin::layouts {
namespace {

struct Segment {
  std::string name;
  int item = -1;  // -1: the element does not repeat (or the number is not known)
};

std::vector<Segment> Split(std::string_view path) {
  std::vector<Segment> out;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    std::string_view s = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    Segment seg;
    const std::size_t open = s.find('[');
    if (open != std::string_view::npos && s.back() == ']') {
      int n = 0;
      for (char c : s.substr(open + 1, s.size() - open - 2)) {
        if (c < '0' || c > '9' || n > 100000000) throw std::logic_error("bad item in a path");
        n = n * 10 + (c - '0');
      }
      seg.item = n;
      s = s.substr(0, open);
    }
    seg.name = std::string(s);
    out.push_back(std::move(seg));
  }
  return out;
}

std::string Join(const std::vector<Segment>& segs, std::size_t count, bool items) {
  std::string out;
  for (std::size_t i = 0; i < count && i < segs.size(); ++i) {
    if (i > 0) out += '/';
    out += segs[i].name;
    if (items && segs[i].item >= 0) out += "[" + std::to_string(segs[i].item) + "]";
  }
  return out;
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

const LayoutRule& EventRule(const Edition& e) {
  const LayoutRule* rule = Description(e).Child(e.event);
  if (rule == nullptr) throw std::logic_error("the description of " + std::string(e.event) +
                                              " has no event element");
  return *rule;
}

enum class Moved { kNo, kYes, kLost };

// Replaces the first run of `from`'s names in `segs` by `to`, each new step keeping the item of
// a replaced step of its name. A later item of a step the move takes away has no place: kLost,
// `segs` then cut after that step.
Moved Move(std::vector<Segment>& segs, const std::vector<Segment>& from,
           const std::vector<Segment>& to) {
  if (from.empty() || from.size() > segs.size()) return Moved::kNo;
  for (std::size_t at = 0; at + from.size() <= segs.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < from.size() && same; ++k) same = segs[at + k].name == from[k].name;
    if (!same) continue;
    for (std::size_t k = 0; k < from.size(); ++k) {
      const bool kept = std::any_of(to.begin(), to.end(),
                                    [&](const Segment& t) { return t.name == segs[at + k].name; });
      if (!kept && segs[at + k].item > 0) {
        segs.resize(at + k + 1);
        return Moved::kLost;
      }
    }
    std::vector<Segment> put = to;
    for (Segment& p : put)
      for (std::size_t k = 0; k < from.size(); ++k)
        if (segs[at + k].name == p.name) {
          p.item = segs[at + k].item;
          break;
        }
    segs.erase(segs.begin() + static_cast<std::ptrdiff_t>(at),
               segs.begin() + static_cast<std::ptrdiff_t>(at + from.size()));
    segs.insert(segs.begin() + static_cast<std::ptrdiff_t>(at), put.begin(), put.end());
    return Moved::kYes;
  }
  return Moved::kNo;
}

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

void Read(xmlNodePtr element, const LayoutRule& rule, const std::string& prefix,
          std::vector<PathValue>& out, std::vector<std::string>* unknown) {
  std::map<std::string, int, std::less<>> seen;
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(c->name);
    const LayoutRule* child = rule.Child(name);
    if (child == nullptr) {
      if (unknown != nullptr) unknown->push_back(prefix + name);
      continue;
    }
    if (child->signature) continue;
    const int item = seen[name]++;
    const std::string path =
        prefix + name + (child->Repeats() ? "[" + std::to_string(item) + "]" : "");
    if (child->type == ValueType::kGroup)
      Read(c, *child, path + "/", out, unknown);
    else
      out.push_back({path, ValueText(c, path)});
  }
}

void Missing(xmlNodePtr element, const LayoutRule& rule, const std::string& prefix,
             std::vector<std::string>& out) {
  auto count = [&](std::string_view name) {
    int n = 0;
    for (xmlNodePtr c = element->children; c != nullptr; c = c->next)
      n += c->type == XML_ELEMENT_NODE && core::NameIs(c->name, name) ? 1 : 0;
    return n;
  };
  for (const LayoutRule& c : rule.children)
    if (c.choice == 0 && !c.signature && count(c.name) < c.min) out.push_back(prefix + c.name);
  for (int choice : rule.requiredChoices) {
    std::string names;
    bool any = false;
    for (const LayoutRule& c : rule.children) {
      if (c.choice != choice) continue;
      any = any || count(c.name) > 0;
      names += (names.empty() ? "" : " | ") + c.name;
    }
    if (!any) out.push_back(prefix + "(" + names + ")");
  }
  std::map<std::string, int, std::less<>> seen;
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(c->name);
    const LayoutRule* child = rule.Child(name);
    if (child == nullptr || child->type != ValueType::kGroup || child->signature) continue;
    const int item = seen[name]++;
    Missing(c, *child,
            prefix + name + (child->Repeats() ? "[" + std::to_string(item) + "]" : "") + "/", out);
  }
}

// Whether the steps `segs` lead down from `rule` or from any element below it.
bool Anywhere(const LayoutRule& rule, const std::vector<Segment>& segs) {
  const LayoutRule* at = &rule;
  for (const Segment& s : segs)
    if (at != nullptr) at = at->Child(s.name);
  if (at != nullptr) return true;
  return std::any_of(rule.children.begin(), rule.children.end(),
                     [&](const LayoutRule& c) { return Anywhere(c, segs); });
}

}  // namespace

std::string PlainPath(std::string_view path) {
  const auto segs = Split(path);
  return Join(segs, segs.size(), false);
}

Overlay ParseOverlay(std::string_view text) {
  Overlay out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word, path, name;
    words >> word >> path;
    const bool directive = word == "page" || word == "table" || word == "tabs" || word == "key" ||
                           word == "kind" || word == "open" || word == "front" ||
                           word == "position" || word == "inline" ||
                           word == "number" || word == "rows" || word == "skip";
    if (directive) {
      if (word == "open") {
        if (path != "carregar") throw std::logic_error("a form line opens only 'carregar': " + line);
        out.carregar = true;
        continue;
      }
      if (word == "rows") {
        std::string length;
        words >> length;
        if (path != "original" || length.empty() || length.size() > 3 ||
            length.find_first_not_of("0123456789") != std::string::npos || std::stoi(length) == 0)
          throw std::logic_error("rows are only 'original' with a length: " + line);
        out.originalLength = std::stoi(length);
        continue;
      }
      if (path == ".") path.clear();  // the event itself
      if (word == "front" || word == "inline" || word == "skip") {
        (word == "front" ? out.fronts : word == "inline" ? out.inlined : out.skipped).insert(path);
        continue;
      }
      std::getline(words >> std::ws, name);
      if (name.empty()) throw std::logic_error("a form line without its name: " + line);
      if (word == "page") {
        out.pages[path] = name;
      } else if (word == "tabs") {
        out.tabs[path] = name;
      } else if (word == "key") {
        out.keys[path] = name;
      } else if (word == "position") {
        if (name.empty() || name.size() > 2 || name.find_first_not_of("0123456789") != std::string::npos)
          throw std::logic_error("a position is a small number: " + line);
        out.positions[path] = std::stoi(name);
      } else if (word == "kind") {
        const std::string length = name.size() > 2 ? Trim(name.substr(1)) : "";
        if ((name.size() != 1 && name[1] != ' ') ||
            (name.size() > 1 && (length.empty() || length.size() > 3 ||
                                 length.find_first_not_of("0123456789") != std::string::npos)))
          throw std::logic_error("a kind is one letter, then maybe a length: " + line);
        out.kinds[path] = name[0];
        if (!length.empty()) out.lengths[path] = std::stoi(length);
      } else if (word == "number") {
        if (name != "u32" && name != "u8" && name != "u8/64" && name != "i64/32")
          throw std::logic_error("a number is u32, u8, u8/64 or i64/32: " + line);
        out.numbers[path] = name;
      } else {
        std::istringstream parts(name);
        Overlay::Table table;
        parts >> table.name;
        if (!(parts >> table.height)) table.height = -1;
        if (!(parts >> table.keyWidth)) table.keyWidth = -1;
        out.tables[path] = table;
      }
      continue;
    }
    if (const std::size_t arrow = line.find(" -> "); arrow != std::string::npos) {
      out.moves.emplace_back(Trim(line.substr(0, arrow)), Trim(line.substr(arrow + 4)));
    } else if (const std::size_t eq = line.find(" ="); eq != std::string::npos) {
      out.defaults.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 2)));
    } else {
      throw std::logic_error("a form line neither sets a value nor moves an element: " + line);
    }
  }
  return out;
}

std::pair<char, int> OriginalCleaning(const Overlay& overlay, std::string_view path) {
  const auto kind = overlay.kinds.find(path);
  const auto length = overlay.lengths.find(path);
  return {kind != overlay.kinds.end() ? kind->second : 'C',
          length != overlay.lengths.end() ? length->second : overlay.originalLength};
}

const Overlay& OverlayOf(const Edition& edition) {
  static const auto parsed = [] {
    std::map<const Edition*, Overlay> out;
    for (const Edition& e : Editions()) {
      Overlay o = ParseOverlay(e.form);
      const LayoutRule& event = EventRule(e);
      // A misspelt path stops the program at start.
      for (const auto& [path, value] : o.defaults)
        if (path != "@id") core::RuleAtPath(event, path);
      for (const auto* named : {&o.pages, &o.tabs, &o.keys})
        for (const auto& [path, name] : *named)
          if (!path.empty() && path != "@id") core::RuleAtPath(event, path);
      for (const auto& [path, table] : o.tables)
        if (!path.empty()) core::RuleAtPath(event, path);
      for (const std::string& path : o.fronts) core::RuleAtPath(event, path);
      for (const std::string& path : o.inlined) core::RuleAtPath(event, path);
      for (const std::string& path : o.skipped) core::RuleAtPath(event, path);
      for (const auto& [path, n] : o.positions) core::RuleAtPath(event, path);
      for (const auto& [path, kind] : o.kinds)
        if (path != "@id") core::RuleAtPath(event, path);
      for (const auto& [path, number] : o.numbers) core::RuleAtPath(event, path);
      for (const auto& [old, now] : o.moves)
        if (!Anywhere(event, Split(now)))
          throw std::logic_error("the form file of " + std::string(e.event) + " " +
                                 std::string(e.version) + " moves to " + now + ", which it lacks");
      out.emplace(&e, std::move(o));
    }
    return out;
  }();
  return parsed.at(&edition);
}

std::vector<PathValue> ReadValues(xmlNodePtr event, const LayoutRule& rule,
                                  std::vector<std::string>* unknown) {
  std::vector<PathValue> out;
  if (xmlChar* id = xmlGetProp(event, reinterpret_cast<const xmlChar*>("id"))) {
    out.push_back({"@id", reinterpret_cast<const char*>(id)});
    xmlFree(id);
  }
  Read(event, rule, "", out, unknown);
  return out;
}

Carried CarryValues(const std::vector<PathValue>& values, const Edition& from, const Edition& to) {
  std::vector<std::pair<std::vector<Segment>, std::vector<Segment>>> moves;
  for (const auto& [old, now] : OverlayOf(to).moves) moves.emplace_back(Split(old), Split(now));
  for (const auto& [old, now] : OverlayOf(from).moves) moves.emplace_back(Split(now), Split(old));
  const LayoutRule& event = EventRule(to);
  Carried out;
  std::set<std::string, std::less<>> named;
  const PathValue* current = nullptr;
  // Only a value someone typed is worth naming; an empty row leaves nothing behind.
  auto leave = [&](std::string path) {
    if (current->text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    if (named.insert(path).second) out.left.push_back(std::move(path));
  };
  for (const PathValue& v : values) {
    current = &v;
    if (v.path == "@id") {
      if (event.hasId)
        out.values.push_back(v);
      else
        leave("@id");
      continue;
    }
    std::vector<Segment> segs = Split(v.path);
    Moved moved = Moved::kNo;
    for (const auto& [old, into] : moves)
      if ((moved = Move(segs, old, into)) != Moved::kNo) break;
    if (moved == Moved::kLost) {
      leave(Join(segs, segs.size(), false));
      continue;
    }
    const LayoutRule* at = &event;
    bool placed = true;
    for (std::size_t i = 0; i < segs.size() && placed; ++i) {
      at = at->Child(segs[i].name);
      if (at == nullptr || at->signature || (!at->Repeats() && segs[i].item > 0)) {
        leave(Join(segs, i + 1, false));
        placed = false;
        break;
      }
      if (at->Repeats() && segs[i].item < 0) segs[i].item = 0;
      if (!at->Repeats()) segs[i].item = -1;
    }
    if (!placed) continue;
    if (at->type == ValueType::kGroup) {
      leave(Join(segs, segs.size(), false));
      continue;
    }
    out.values.push_back({Join(segs, segs.size(), true), v.text});
  }
  return out;
}

void WriteValues(xmlNodePtr event, const LayoutRule& rule, const std::vector<PathValue>& values) {
  for (const PathValue& v : values) {
    if (v.path == "@id") {
      xmlSetProp(event, reinterpret_cast<const xmlChar*>("id"),
                 reinterpret_cast<const xmlChar*>(v.text.c_str()));
      continue;
    }
    const std::vector<Segment> segs = Split(v.path);
    std::vector<int> items;
    const LayoutRule* at = &rule;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      at = at->Child(segs[i].name);
      if (at == nullptr) throw std::logic_error("the path " + v.path + " names no element");
      if (!at->Repeats()) continue;
      const std::string prefix = Join(segs, i + 1, false);
      const int want = std::max(segs[i].item, 0);
      for (int n = core::CountAtPath(event, rule, prefix, items); n <= want; ++n)
        core::AddItemAtPath(event, rule, prefix, items);
      items.push_back(want);
    }
    core::TXMLNode::SetElementText(
        core::ElementAtPath(event, rule, Join(segs, segs.size(), false), items), v.text);
  }
}

std::vector<std::string> MissingRequired(xmlNodePtr event, const LayoutRule& rule) {
  std::vector<std::string> out;
  if (rule.hasId && !xmlHasProp(event, reinterpret_cast<const xmlChar*>("id")))
    out.push_back("@id");
  Missing(event, rule, "", out);
  return out;
}

}  // namespace efin::layouts
