/*
 * Turns element paths into steps and back, and looks such steps up in a layout's tree of rules.
 * Split and Join share one convention: an item is written from 1 and held from 0, with -1 for
 * none, so a path split and joined with its items keeps its numbers.
 */
#include "path_steps.h"

#include <algorithm>
#include <stdexcept>

namespace efin::layouts::steps {

using core::LayoutRule;

std::vector<Segment> Split(std::string_view path) {
  std::vector<Segment> out;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    std::string_view s = path.substr(0, slash);
    // A slash at the end adds no step, but two in a row give a step with an empty name: "a//b" is
    // "a", "" and "b".
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    Segment seg;
    const std::size_t open = s.find('[');
    if (open != std::string_view::npos && s.back() == ']') {
      int n = 0;
      for (char c : s.substr(open + 1, s.size() - open - 2)) {
        // The limit is tested before multiplying: n is at most 100000000 here, so the next value
        // is at most 1000000009 and fits an int.
        if (c < '0' || c > '9' || n > 100000000) throw std::logic_error("bad item in a path");
        n = n * 10 + (c - '0');
      }
      // Written from 1, as spreadsheets count; kept from 0.
      if (n < 1) throw std::logic_error("bad item in a path");
      seg.item = n - 1;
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
    if (items && segs[i].item >= 0) out += "[" + std::to_string(segs[i].item + 1) + "]";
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

bool Anywhere(const LayoutRule& rule, const std::vector<Segment>& segs) {
  // Once a step has no child of its name, the pointer stays null and the remaining steps are
  // passed over.
  const LayoutRule* at = &rule;
  for (const Segment& s : segs)
    if (at != nullptr) at = at->Child(s.name);
  if (at != nullptr) return true;
  return std::any_of(rule.children.begin(), rule.children.end(),
                     [&](const LayoutRule& c) { return Anywhere(c, segs); });
}

}  // namespace efin::layouts::steps
