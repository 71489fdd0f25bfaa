/*
 * Looks up editions and envelopes in their registries, by name and version or by namespace, and
 * parses their descriptions on demand. A namespace is built and taken apart around the same
 * prefix, so the two directions agree. The finders return pointers to the registry's own objects,
 * and the cache of parsed descriptions is keyed by those addresses.
 */
#include "editions.h"

#include "efinanceira.h"

#include <map>
#include <memory>
#include <mutex>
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
  if (ns.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = ns.substr(prefix.size());
  const std::size_t slash = rest.find('/');
  // Exactly two parts, neither empty, may follow the prefix: "evtX/v1" passes, while "evtX",
  // "/v1", "evtX/" and "evtX/v1/a" do not.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= rest.size() ||
      rest.find('/', slash + 1) != std::string_view::npos)
    return std::nullopt;
  return NamedEdition{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

const Edition* FindEdition(std::string_view event, std::string_view version) {
  for (const Edition& e : Editions())
    if (e.event == event && e.version == version) return &e;
  return nullptr;
}

const Edition* UsualEdition(std::string_view event) {
  const Edition* newest = nullptr;
  for (const Edition& e : Editions()) {
    if (e.event != event) continue;
    // Production wins even when a newer edition follows it; without one, the loop ends with the
    // event's last edition.
    if (e.state == EditionState::k_producao) return &e;
    newest = &e;  // versions come oldest first
  }
  return newest;
}

const Edition* EditionOf(std::string_view ns) {
  const auto named = ParseNamespace(ns);
  return named ? FindEdition(named->event, named->version) : nullptr;
}

namespace {
// A description parsed when first asked, so a window starts with its own edition's description
// only; the tests walk every edition and envelope, so one that does not parse still fails them.
const core::LayoutRule& ParsedOnce(const void* owner, std::string_view text) {
  // The owner's address is the key, so callers must pass the registry's object and not a copy,
  // which would be parsed anew under its own address. Editions and envelopes share the map, as
  // distinct objects have distinct addresses.
  static std::mutex mutex;
  static std::map<const void*, std::unique_ptr<core::LayoutRule>> parsed;
  const std::lock_guard lock(mutex);
  std::unique_ptr<core::LayoutRule>& slot = parsed[owner];
  // Parsing happens under the lock, so no description is parsed by two threads at once. If it
  // throws, the slot stays empty and the next call tries again.
  if (!slot) slot = std::make_unique<core::LayoutRule>(core::ParseLayout(text));
  return *slot;
}
}  // namespace

const core::LayoutRule& Description(const Edition& edition) {
  return ParsedOnce(&edition, edition.description);
}

std::string Envelope::Namespace() const {
  return NamespaceOf(name, version);
}

const Envelope* FindEnvelope(std::string_view name, std::string_view version) {
  for (const Envelope& e : Envelopes())
    if (e.name == name && e.version == version) return &e;
  return nullptr;
}

const core::LayoutRule& Description(const Envelope& envelope) {
  return ParsedOnce(&envelope, envelope.description);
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
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace efin::layouts
