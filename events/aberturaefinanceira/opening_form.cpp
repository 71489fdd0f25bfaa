/*
 * Answers requests for the opening's spec, form and editions from one constant DescribedEditor, so
 * all three rest on the same constructor arguments.
 */
#include "opening_form.h"

#include "described_editor.h"

namespace efin::opening {
namespace {
const events::DescribedEditor kEditor{"evtAberturaeFinanceira", "v1_2_1", "AberturaeFinanceira"};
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

}  // namespace efin::opening
