#pragma once

// The registry of editors: one line of data per editor, made from the list in
// editors/CMakeLists.txt; every editor is its event's descriptions and form files (layouts/) with
// its window's captions. Whatever goes over every editor (its program, tests, fuzz targets, soak,
// benchmarks, the guide) reads it.

#include "described_editor.h"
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
  std::string_view name;      // "sponsor": the prefix of its editions' test folders
  std::string_view event;     // the event element, "evtCadPatrocinado"
  std::string_view appId;     // the desktop entry, icon and metainfo name, "br.efin.SponsorEditor"
  DescribedEditor described;  // its event, first edition and captions

  // The layout versions of its event, oldest first: "v1_0_1 v1_2_0 v1_5_0".
  std::string versions() const;
  // Its first edition's (v1_0_1, or the oldest it has).
  FormSpec spec() const { return described.Spec(); }
  std::unique_ptr<EventForm> form() const { return described.Form(); }
  // Every version it edits, oldest first.
  std::vector<LayoutEdition> editions() const { return described.Editions(); }
};

std::span<const EditorEntry> Editors();

// The entry of `program`; throws std::out_of_range when there is none.
const EditorEntry& EditorNamed(std::string_view program);

}  // namespace efin::events
