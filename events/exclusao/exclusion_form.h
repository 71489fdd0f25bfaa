#pragma once

// The exclusion of one event sent by mistake, named by its receipt number (evtExclusao v1_2_0).

#include "event_form.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::exclusion {

using Form = EventForm;

FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();
// Its one layout version, v1_2_0.
std::vector<LayoutEdition> Editions();

}  // namespace efin::exclusion
