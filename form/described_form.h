#pragma once

// An edition's window and form made from its layout's description and its form file alone, so a
// new edition needs no code: each group of the event is a page (its values the rows of the
// page's table, its groups pages below it), a repeated group or value a "[x]" page edited an
// item at a time, and each alternative of a choice a page of its own whose caption says
// whether one of them must be filled ("um de:") or at most one ("ou:"). Rows are keyed by
// element name and start empty unless the form file gives a value.

#include "editions.h"
#include "event_form.h"
#include "form_layout.h"

namespace efin {

// `window`: what the editor's windows share whatever the edition (captions, the suffix of its
// files, the id strip). Throws std::logic_error when the description or form file cannot make
// a form (a misspelt path in the form file, lists nested deeper than the engine follows).
LayoutEdition DescribedEdition(const layouts::Edition& edition, const FormSpec& window);
// The same edition's form alone.
std::unique_ptr<EventForm> DescribedForm(const layouts::Edition& edition, const FormSpec& window);
// The edition of `event` at `version` (which the registry must know: std::logic_error if not).
const layouts::Edition& KnownEdition(std::string_view event, std::string_view version);

// `own` (an editor's editions with forms of their own, oldest first) with every other edition
// of its event the registry knows, made from its description, in the registry's order.
std::vector<LayoutEdition> EveryEdition(std::vector<LayoutEdition> own);

}  // namespace efin
