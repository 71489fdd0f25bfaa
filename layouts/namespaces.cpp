/*
 * Answers questions about the registry of editions: an edition's namespace, the edition behind a
 * namespace, its parsed description, and the wording of codes and states. The same registry is
 * also presented to validation, as a list of layouts and as a lookup by event and version that
 * ends in Description. Tables derived from the registry or from the code text are built whole on
 * first use and only read afterwards.
 */
#include "editions.h"

#include "efinanceira.h"
#include "layout_rules.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace efin::layouts {
namespace {

// The one place the namespaces' form is written.
std::string Prefix() {
  return std::string(core::kSchemaHost) + "/schemas/";
}

}  // namespace

std::string Edition::Namespace() const {
  return NamespaceOf(event, version);
}

std::string NamespaceOf(std::string_view event, std::string_view version) {
  return Prefix() + std::string(event) + "/" + std::string(version);
}

std::optional<NamedEdition> ParseNamespace(std::string_view ns) {
  const std::string prefix = Prefix();
  // A text shorter than the prefix yields a shorter piece here, so it fails the comparison without
  // a length check.
  if (ns.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = ns.substr(prefix.size());
  const std::size_t slash = rest.find('/');
  // Refuses a missing or empty event, a missing or empty version, and a third part: "evtX/v1"
  // passes, "evtX/" and "evtX/v1/a" do not.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= rest.size() ||
      rest.find('/', slash + 1) != std::string_view::npos)
    return std::nullopt;
  return NamedEdition{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

const Edition* FindEdition(std::string_view event, std::string_view version) {
  // The pointer is to the registry's own element, the address Description looks up.
  for (const Edition& e : Editions())
    if (e.event == event && e.version == version) return &e;
  return nullptr;
}

const Edition* UsualEdition(std::string_view event) {
  const Edition* newest = nullptr;
  for (const Edition& e : Editions()) {
    if (e.event != event) continue;
    // Returns at once, so a later edition cannot displace the one in production; `newest` counts
    // only when there is none.
    if (e.state == EditionState::k_producao) return &e;
    newest = &e;  // versions come oldest first
  }
  return newest;
}

const Edition* EditionOf(std::string_view ns) {
  const auto named = ParseNamespace(ns);
  return named ? FindEdition(named->event, named->version) : nullptr;
}

const core::LayoutRule& Description(const Edition& edition) {
  // The first call parses every edition, whichever was asked for, so one description that fails to
  // parse makes that call throw for any of them. The language runs this initialisation in one
  // thread only, and the map does not change afterwards, so reading it takes no lock.
  static const auto parsed = [] {
    std::map<const Edition*, core::LayoutRule> out;
    for (const Edition& e : Editions()) out.emplace(&e, core::ParseLayout(e.description));
    return out;
  }();
  // Looked up by address: an Edition that is a copy of a registry element is not found, and at()
  // throws std::out_of_range.
  return parsed.at(&edition);
}

std::string CodeMeaning(std::string_view path, std::string_view code) {
  struct Entry {
    std::string suffix, code, meaning;
  };
  static const std::vector<Entry> table = [] {
    std::vector<Entry> out;
    std::string_view text = CodeMeaningsText();
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (line.empty() || line[0] == '#') continue;
      const std::size_t a = line.find(' ');
      // When the first space is missing, `b` takes npos from `a`, so the one test below catches
      // both a line of one word and a line of two.
      const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
      if (b == std::string_view::npos) throw std::logic_error("a code line without its meaning");
      out.push_back({std::string(line.substr(0, a)), std::string(line.substr(a + 1, b - a - 1)),
                     std::string(line.substr(b + 1))});
    }
    return out;
  }();
  // The longest suffix of whole steps that matches.
  const Entry* best = nullptr;
  for (const Entry& e : table) {
    if (e.code != code || e.suffix.size() > path.size()) continue;
    const std::size_t at = path.size() - e.suffix.size();
    // At a suffix shorter than the path, the character before it must be a slash, so "b/c" fits
    // "a/b/c" but not "a/xb/c".
    if (path.substr(at) != e.suffix || (at > 0 && path[at - 1] != '/')) continue;
    // A longer suffix is more specific: with entries for "Pais" and "Endereco/Pais", the second
    // wins for "ideDeclarado/Endereco/Pais".
    if (best == nullptr || e.suffix.size() > best->suffix.size()) best = &e;
  }
  return best != nullptr ? best->meaning : std::string();
}

std::string_view StateText(EditionState state) {
  switch (state) {
    case EditionState::k_substituido:
      return "substituído";
    case EditionState::k_producao:
      return "em produção";
    case EditionState::k_proxima:
      return "próxima";
  }
  return "";
}

}  // namespace efin::layouts

namespace efin::validation {

// The entries are views of the registry's texts, neither copied nor parsed here.
const std::vector<EventLayout>& PublishedLayouts() {
  static const std::vector<EventLayout> layouts = [] {
    std::vector<EventLayout> out;
    for (const layouts::Edition& e : layouts::Editions())
      out.push_back({e.event, e.version, e.description});
    return out;
  }();
  return layouts;
}

const core::LayoutRule& PublishedDescription(std::string_view event, std::string_view version) {
  const layouts::Edition* edition = layouts::FindEdition(event, version);
  // Checked here so that an unknown version gives an error naming the event and version, instead
  // of a null being dereferenced below.
  if (edition == nullptr)
    throw std::logic_error("no description of " + std::string(event) + " " + std::string(version));
  return layouts::Description(*edition);
}

}  // namespace efin::validation
