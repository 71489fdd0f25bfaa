#pragma once

#include "event_form.h"
#include "evtCadPatrocinadov1_0_1.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::sponsor {

using Form = EventForm;

FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();
// The layout versions it edits, v1_0_1 first.
std::vector<LayoutEdition> Editions();

}  // namespace efin::sponsor
