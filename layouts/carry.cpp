/*
 * Carries the values of a form from one edition to another and names what a document lacks.
 * CarryValues takes each path through the moves of both editions, then walks it down the target's
 * description, which either gives it a place with corrected item indexes or puts it among those
 * left behind. MissingRequired goes the other way, from the description to the elements present,
 * and works apart from the carrying. Neither changes the document or keeps state between calls.
 */
#include "carry.h"

#include "path_steps.h"

#include "path_binding.h"
#include "xml_node.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace efin::layouts {
namespace {

using namespace steps;

enum class Moved { kNo, kYes, kLost };

// Replaces the first run of `from`'s names in `segs` by `to`, each new step keeping the item of
// a replaced step of its name. A later item of a step the move takes away has no place: kLost,
// `segs` then cut after that step.
Moved Move(std::vector<Segment>& segs, const std::vector<Segment>& from,
           const std::vector<Segment>& to) {
  // An empty `from` would match at once and insert `to` in front of any path.
  if (from.empty() || from.size() > segs.size()) return Moved::kNo;
  for (std::size_t at = 0; at + from.size() <= segs.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < from.size() && same; ++k) same = segs[at + k].name == from[k].name;
    if (!same) continue;
    for (std::size_t k = 0; k < from.size(); ++k) {
      const bool kept = std::any_of(to.begin(), to.end(),
                                    [&](const Segment& t) { return t.name == segs[at + k].name; });
      // Item 0 or no index can be folded away, but a later one would land on the first one's
      // place. Moving g/h to h with g at item 1 cuts `segs` to g and gives kLost.
      if (!kept && segs[at + k].item > 0) {
        segs.resize(at + k + 1);
        return Moved::kLost;
      }
    }
    std::vector<Segment> put = to;
    for (Segment& p : put)
      for (std::size_t k = 0; k < from.size(); ++k)
        if (segs[at + k].name == p.name) {
          // A new step with no namesake among the replaced ones keeps the item it has in `to`.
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

void Missing(xmlNodePtr element, const LayoutRule& rule, const std::string& prefix,
             std::vector<std::string>& out) {
  auto count = [&](std::string_view name) {
    int n = 0;
    for (xmlNodePtr c = element->children; c != nullptr; c = c->next)
      n += c->type == XML_ELEMENT_NODE && core::NameIs(c->name, name) ? 1 : 0;
    return n;
  };
  // Members of a choice are skipped, as the absence of one is normal when another is there. A
  // child short of its minimum is named once, however many are lacking.
  for (const LayoutRule& c : rule.children)
    if (c.choice == 0 && !c.signature && count(c.name) < c.min) out.push_back(prefix + c.name);
  // A choice is named as a whole, such as "(a | b)", and only when none of its alternatives is
  // present.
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
    // Items are counted by name and shown from 1, so what the second x lacks is listed under
    // "x[2]/". Groups that are absent are not entered: only their own name is reported.
    const int item = seen[name]++;
    Missing(c, *child,
            prefix + name + (child->Repeats() ? "[" + std::to_string(item + 1) + "]" : "") + "/", out);
  }
}

}  // namespace

std::string PlainPath(std::string_view path) {
  const auto segs = Split(path);
  return Join(segs, segs.size(), false);
}

Carried CarryValues(const std::vector<PathValue>& values, const Edition& from, const Edition& to) {
  std::vector<std::pair<std::vector<Segment>, std::vector<Segment>>> moves;
  // The target's moves run from old to new and the source's are turned round, so carrying works
  // towards a later edition as well as back to an earlier one.
  for (const auto& [old, now] : OverlayOf(to).moves) moves.emplace_back(Split(old), Split(now));
  for (const auto& [old, now] : OverlayOf(from).moves) moves.emplace_back(Split(now), Split(old));
  const LayoutRule& event = EventRule(to);
  Carried out;
  std::set<std::string, std::less<>> named;
  const PathValue* current = nullptr;
  // Only a value someone typed is worth naming; an empty row leaves nothing behind.
  auto leave = [&](std::string path) {
    if (current->text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    // The set keeps one entry for a path that many items share, and `left` keeps the order of
    // first sight.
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
    // Only the first move that matches is applied, so moves do not chain and the target's are
    // tried first.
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
      // A second item has no place where the target allows one only. The path is reported down to
      // the step that failed, not to its end.
      if (at == nullptr || at->signature || (!at->Repeats() && segs[i].item > 0)) {
        leave(Join(segs, i + 1, false));
        placed = false;
        break;
      }
      // Indexes follow the target: a step that now repeats takes item 0, and one that no longer
      // does loses its index.
      if (at->Repeats() && segs[i].item < 0) segs[i].item = 0;
      if (!at->Repeats()) segs[i].item = -1;
    }
    if (!placed) continue;
    // Every step was found, but the path ends at a group, which cannot hold a text.
    if (at->type == ValueType::kGroup) {
      leave(Join(segs, segs.size(), false));
      continue;
    }
    out.values.push_back({Join(segs, segs.size(), true), v.text});
  }
  return out;
}

std::vector<std::string> MissingRequired(xmlNodePtr event, const LayoutRule& rule) {
  std::vector<std::string> out;
  // Only the presence of the attribute counts here, so an empty id is not reported.
  if (rule.hasId && !xmlHasProp(event, reinterpret_cast<const xmlChar*>("id")))
    out.push_back("@id");
  Missing(event, rule, "", out);
  return out;
}

}  // namespace efin::layouts
