/*
 * Builds the intermediary's spec, form and editions from a single constant DescribedEditor.
 */
#include "broker_form.h"

#include "described_editor.h"

namespace efin::broker {
namespace {
// The empty braces hold the fourth argument's place so that the text can be passed as the fifth.
const events::DescribedEditor kEditor{"evtCadIntermediario", "v1_0_1", "CadIntermediario", {}, "Demo de E-Financeiro - editor de arquivos e-Financeira"};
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

}  // namespace efin::broker
