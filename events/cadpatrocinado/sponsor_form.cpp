/*
 * Forwards the sponsored entity's spec, form and editions to one file-local DescribedEditor,
 * keeping the event name and version in a single place.
 */
#include "sponsor_form.h"

#include "described_editor.h"

namespace efin::sponsor {
namespace {
const events::DescribedEditor kEditor{"evtCadPatrocinado", "v1_0_1", "CadPatrocinado"};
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

}  // namespace efin::sponsor
