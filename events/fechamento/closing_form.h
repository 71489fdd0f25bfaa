#pragma once

#include "event_form.h"
#include "evtFechamentoeFinanceirav1_0_1.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::closing {

using Form = EventForm;

FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();
// The version in production, v1_2_2: without ReportavelExterior, with the foreign entities and
// the annual closing.
FormSpec MakeFormSpecV1_2_2();
std::unique_ptr<Form> MakeFormV1_2_2();
// Its own layout versions, v1_0_1 first (the registry adds the others it knows).
std::vector<LayoutEdition> Editions();

}  // namespace efin::closing
