/*
 * Takes the closing's spec, form and editions from one constant DescribedEditor.
 */
#include "closing_form.h"

#include "described_editor.h"

namespace efin::closing {
namespace {
// The third and fourth arguments differ in spelling (Fechando, Fechamento), so they cannot be
// swapped or merged.
const events::DescribedEditor kEditor{"evtFechamentoeFinanceira", "v1_0_1", "FechandoeFinanceira", "FechamentoeFinanceira"};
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

}  // namespace efin::closing
