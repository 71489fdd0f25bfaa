/*
 * Routes requests for the movement's spec, form and editions to one constant DescribedEditor,
 * whose arguments fix the event name and the version v1_0_1.
 */
#include "movement_form.h"

#include "described_editor.h"

namespace efin::movement {
namespace {
const events::DescribedEditor kEditor{"evtMovOpFin", "v1_0_1", "MovOpFin"};
}  // namespace

FormSpec MakeFormSpec() {
  return kEditor.Spec();
}

std::unique_ptr<Form> MakeForm() {
  return kEditor.Form();
}

std::vector<LayoutEdition> Editions() {
  return kEditor.Editions();
}

}  // namespace efin::movement
