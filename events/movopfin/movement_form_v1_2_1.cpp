// The form of evtMovOpFin v1_2_1, the version in production: made from its description and its
// form file (layouts/evtMovOpFin), which keep the pages of v1_0_1 where the element is the same.
#include "described_form.h"
#include "movement_form.h"

namespace efin::movement {

FormSpec MakeFormSpecV1_2_1() {
  return DescribedEdition(KnownEdition("evtMovOpFin", "v1_2_1"), MakeFormSpec()).spec();
}

std::unique_ptr<Form> MakeFormV1_2_1() {
  return DescribedForm(KnownEdition("evtMovOpFin", "v1_2_1"), MakeFormSpec());
}

}  // namespace efin::movement
