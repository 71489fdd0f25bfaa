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
// The version in production, v1_2_0: the sponsor's category, NIFs, other addresses (free or in
// parts) and the countries of residence as a list.
FormSpec MakeFormSpecV1_2_0();
std::unique_ptr<Form> MakeFormV1_2_0();
// Its own layout versions, v1_0_1 first (the registry adds the others it knows).
std::vector<LayoutEdition> Editions();

}  // namespace efin::sponsor
