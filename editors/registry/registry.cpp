/*
 * Holds the one table of editors, its rows taken from an included list, and answers lookups by
 * scanning it in order.
 */
#include "registry.h"

#include "described_form.h"
#include "editions.h"

#include <stdexcept>

namespace efin::events {
namespace {

const EditorEntry kEditors[] = {
#include "registry_entries.inc"
};

}  // namespace

std::string EditorEntry::versions() const {
  std::string out;
  // Nothing is sorted here: the order is that of layouts::Editions(), and no match gives an empty
  // string.
  for (const layouts::Edition& e : layouts::Editions())
    if (e.event == event) out += (out.empty() ? "" : " ") + std::string(e.version);
  return out;
}

std::span<const EditorEntry> Editors() {
  return kEditors;
}

const EditorEntry& EditorNamed(std::string_view program) {
  // Either name matches, and the earliest row wins.
  for (const EditorEntry& e : kEditors)
    if (e.program == program || e.name == program) return e;
  throw std::out_of_range("no editor named " + std::string(program));
}

}  // namespace efin::events
