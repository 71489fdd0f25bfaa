#pragma once

// The declarant's registration (evtCadDeclarante v1_2_0): who files, sent first and again when
// its data change.

#include "event_form.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::declarant {

using Form = EventForm;

FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();
// Its one layout version, v1_2_0.
std::vector<LayoutEdition> Editions();

}  // namespace efin::declarant
