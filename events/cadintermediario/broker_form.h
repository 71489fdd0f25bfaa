#pragma once

// The intermediary's registration (evtCadIntermediario).

#include "event_form.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::broker {

using Form = EventForm;

// The first layout version, v1_0_1, which the editor starts with.
FormSpec MakeFormSpec();
std::unique_ptr<Form> MakeForm();
// Its editions, v1_0_1 first (the registry adds the others it knows), each from its
// description and form file (layouts/evtCadIntermediario).
std::vector<LayoutEdition> Editions();

}  // namespace efin::broker
