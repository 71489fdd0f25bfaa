#pragma once

#include "event_form.h"
#include "evtMovOpFinv1_0_1.h"
#include "form_layout.h"

#include <memory>
#include <vector>

namespace efin::movement {

using Form = EventForm;

FormSpec MakeFormSpec();
// "1.Novo" builds the document; "Abrir" here only shows a file.
std::unique_ptr<Form> MakeForm();
// The version in production, v1_2_1: names in parts, other addresses, birth information,
// currency and inactivity besides the pages of v1_0_1.
FormSpec MakeFormSpecV1_2_1();
std::unique_ptr<Form> MakeFormV1_2_1();
// Its own layout versions, v1_0_1 first (the registry adds the others it knows).
std::vector<LayoutEdition> Editions();

}  // namespace efin::movement
