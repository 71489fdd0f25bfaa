#pragma once

#include "event_form.h"
#include "evtFechamentoeFinanceirav1_0_1.h"
#include "form_layout.h"

#include <memory>

namespace efin::closing {

using Form = EventForm;

FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();

}  // namespace efin::closing
