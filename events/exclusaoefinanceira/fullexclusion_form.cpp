/*
 * Obtains the spec, form and editions for excluding a whole e-Financeira from one constant editor
 * object that only this file can reach.
 */
#include "fullexclusion_form.h"

#include "described_editor.h"

namespace efin::fullexclusion {
namespace {
const events::DescribedEditor kEditor{"evtExclusaoeFinanceira", "v1_2_0", "ExclusaoeFinanceira"};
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

}  // namespace efin::fullexclusion
