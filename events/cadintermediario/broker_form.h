#pragma once

#include "event_form.h"
#include "evtCadIntermediariov1_0_1.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::broker {

using Form = EventForm;

// Layout v1_0_1.
FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();
// Both, v1_0_1 first; the version in production, v1_2_0, has the same elements in its own
// namespace, so the same tables (made from its description and form file).
std::vector<LayoutEdition> Editions();

}  // namespace efin::broker
