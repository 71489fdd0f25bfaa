/*
 * Delegates the declarant form's spec, form and editions to one constant editor object, private to
 * this file, so the three cannot name different events.
 */
#include "declarant_form.h"

#include "described_editor.h"

namespace efin::declarant {
namespace {
const events::DescribedEditor kEditor{"evtCadDeclarante", "v1_2_0", "CadDeclarante"};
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

}  // namespace efin::declarant
