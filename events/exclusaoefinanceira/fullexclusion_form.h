#pragma once

// The exclusion of a whole e-Financeira, named by its opening's receipt number
// (evtExclusaoeFinanceira v1_2_0).

#include "event_form.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::fullexclusion {

using Form = EventForm;

FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();
// Its one layout version, v1_2_0.
std::vector<LayoutEdition> Editions();

}  // namespace efin::fullexclusion
