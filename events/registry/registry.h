#pragma once

// The registry of editors: one line per editor, made from the list in events/CMakeLists.txt.
// Whatever goes over every editor (tests, fuzz targets, soak, benchmarks, the guide) reads it.

#include "event_form.h"
#include "form_layout.h"

#include <memory>
#include <span>
#include <vector>
#include <string>
#include <string_view>

namespace efin::events {

struct EditorEntry {
  std::string_view program;   // "sponsor-editor"
  std::string_view name;      // "sponsor": its namespace, and the prefix of its golden files
  std::string_view event;     // the event element, "evtCadPatrocinado"
  std::string_view appId;     // the desktop entry, icon and metainfo name, "br.efin.SponsorEditor"
  std::string_view versions;  // the layout versions it knows, oldest first: "v1_0_1 v1_2_1"
  FormSpec (*spec)();         // of its first edition (v1_0_1, or the one in production)
  std::unique_ptr<IEventForm> (*form)();
  // Every version it edits, oldest first: its own, then those made from their descriptions.
  std::vector<LayoutEdition> (*editions)();
  std::string_view defaultDocument;          // what "1.Novo" and "2.Salvar" write with the defaults
  std::string_view realisticDocument;        // a complete document of its event, valid but unsigned
};

std::span<const EditorEntry> Editors();

// The entry of `program`; throws std::out_of_range when there is none.
const EditorEntry& EditorNamed(std::string_view program);

}  // namespace efin::events
