#include "fullexclusion_form.h"

#include "current_rows.h"

namespace efin::fullexclusion {

FormSpec MakeFormSpec() {
  return events::ExclusionSpec("ExclusaoeFinanceira", "evtExclusaoeFinanceira",
                               "InfoExclusaoeFinanceira");
}

std::unique_ptr<Form> MakeForm() {
  return events::ExclusionForm("evtExclusaoeFinanceira", "infoExclusaoeFinanceira", MakeFormSpec());
}

std::vector<LayoutEdition> Editions() {
  return {{"v1_2_0", MakeFormSpec, [] { return std::unique_ptr<IEventForm>(MakeForm()); }}};
}

}  // namespace efin::fullexclusion
