#include "exclusion_form.h"

#include "current_rows.h"

namespace efin::exclusion {

FormSpec MakeFormSpec() {
  return events::ExclusionSpec("Exclusao", "evtExclusao", "InfoExclusao");
}

std::unique_ptr<Form> MakeForm() {
  return events::ExclusionForm("evtExclusao", "infoExclusao", MakeFormSpec());
}

std::vector<LayoutEdition> Editions() {
  return {{"v1_2_0", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }}};
}

}  // namespace efin::exclusion
