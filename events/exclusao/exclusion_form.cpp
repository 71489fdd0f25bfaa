/*
 * Supplies the exclusion's spec, form and editions from one constant DescribedEditor, so a change
 * to its arguments reaches all three functions.
 */
#include "exclusion_form.h"

#include "described_editor.h"

namespace efin::exclusion {
namespace {
const events::DescribedEditor kEditor{"evtExclusao", "v1_2_0", "Exclusao"};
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

}  // namespace efin::exclusion
