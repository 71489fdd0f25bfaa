#pragma once

// What the windows of every editor share.

#include "form_layout.h"

namespace efin::events {

// The strip above the pages, alike in every form: the event's id.
inline TableSpec IdStrip() {
  return {"ValueListEditor76", {{"Id", "3"}}, 43, 160};
}

}  // namespace efin::events
