#pragma once

// The opening of a semester's e-Financeira (evtAberturaeFinanceira v1_2_1): sent before any
// movement of the semester.

#include "event_form.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::opening {

using Form = EventForm;

FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();
// Its one layout version, v1_2_1.
std::vector<LayoutEdition> Editions();

}  // namespace efin::opening
