#pragma once

#include "event_form.h"
#include "evtCadIntermediariov1_0_1.h"
#include "form_layout.h"

#include <memory>

namespace efin::broker {

using Form = EventForm;

FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();

}  // namespace efin::broker
