/*
 * Turns events, versions and namespaces into entries of the edition and envelope registries, and
 * works out the period and semester of an event. A document's lookup runs from its root's
 * namespace through ParseNamespace to FindEdition, which wants an exact match of event and
 * version, so EventOf and VersionOf answer only for registered editions. The pointers returned
 * lead into the registries' own vectors. Parsed descriptions, of editions and envelopes alike,
 * share one mutex-guarded cache keyed by the entry's address.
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
  return std::string(layouts::kSchemaHost) + "/schemas/";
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
  // substr clamps its count, so a text shorter than the prefix just compares unequal.
  if (ns.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = ns.substr(prefix.size());
  const std::size_t slash = rest.find('/');
  // Exactly one slash with text on both sides is accepted: "evtMovOpFin/v1_2_1" splits at 11,
  // while "evtMovOpFin", "evtMovOpFin/" and "evtMovOpFin/v1_2_1/x" give nothing.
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
  static std::mutex mutex;
  static std::map<const void*, std::unique_ptr<core::LayoutRule>> parsed;
  const std::lock_guard lock(mutex);
  // The lock is held through the parse, so two threads cannot parse one description twice. If
  // ParseLayout throws, the slot stays null and the next call tries again. Entries are never
  // erased, so the reference returned stays valid after the lock is released.
  std::unique_ptr<core::LayoutRule>& slot = parsed[owner];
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
  return "";
}

const Edition* EditionOfDocument(xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  // Only the namespace decides the edition; the root's element name is not checked here.
  if (root == nullptr || root->ns == nullptr || root->ns->href == nullptr) return nullptr;
  return EditionOf(reinterpret_cast<const char*>(root->ns->href));
}

std::string EventOf(xmlDocPtr doc) {
  const Edition* e = EditionOfDocument(doc);
  return e != nullptr ? std::string(e->event) : "";
}

std::string VersionOf(xmlDocPtr doc) {
  const Edition* e = EditionOfDocument(doc);
  return e != nullptr ? std::string(e->version) : "";
}

std::string PeriodOf(const Edition& edition, xmlNodePtr event) {
  std::string out;
  std::string_view paths = edition.period;
  while (!paths.empty()) {
    const std::size_t plus = paths.find('+');
    // For the last path `plus` is npos: substr takes all that remains, and `paths` becomes empty,
    // which ends the loop.
    const std::string_view path = paths.substr(0, plus);
    paths = plus == std::string_view::npos ? std::string_view() : paths.substr(plus + 1);
    const std::string value = core::FindTextAtPath(event, path);
    if (value.empty()) return "";  // a period half said is none
    out += (out.empty() ? "" : "/") + value;
  }
  return out;
}

// The form is told by length and separators: "202607" gives month "07" and "2026-2";
// "2026-01-01/2026-06-30" gives "01" and "2026-1", its end date ignored; "2026/1" fails the
// six-digit test at its slash and reaches the last branch.
std::string SemesterOfPeriod(std::string_view period) {
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view month;
  if (period.size() >= 6 && digits(period.substr(0, 6)) && (period.size() == 6 || period[6] == '/')) {
    month = period.substr(4, 2);  // AAAAMM (13: the year's end, in the second semester)
  } else if (period.size() >= 10 && period[4] == '-' && period[7] == '-') {
    month = period.substr(5, 2);  // AAAA-MM-DD, the period's first day
  } else if (period.size() == 6 && period[4] == '/' && (period[5] == '1' || period[5] == '2') &&
             digits(period.substr(0, 4))) {
    return std::string(period.substr(0, 4)) + "-" + std::string(period.substr(5, 1));  // AAAA/S
  }
  // An unrecognised form leaves `month` empty, which `digits` refuses. Two-digit months sort as
  // text just as they do as numbers, so "00" and "14" are refused too.
  if (!digits(month) || month < "01" || month > "13") return "";
  return std::string(period.substr(0, 4)) + (month <= "06" ? "-1" : "-2");
}

}  // namespace efin::layouts
