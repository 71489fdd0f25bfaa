#include "declarant_form.h"

#include "common_rows.h"
#include "described_form.h"

namespace efin::declarant {
namespace {

// What the editor's window shows whatever the edition; the pages and rows of each edition are
// its description's and its form file's (layouts/evtCadDeclarante).
FormSpec Window() {
  return {" Demo do e-Financeiro - editor de arquivos e-Financeira",
          "Evento CadDeclarante do lote do e-Financeiro (evtCadDeclarante)",
          "Evento CadDeclarante",
          std::string(KnownEdition("evtCadDeclarante", "v1_2_0").fileSuffix),
          events::IdStrip(),
          {}};
}

const layouts::Edition& Production() {
  return KnownEdition("evtCadDeclarante", "v1_2_0");
}

}  // namespace

FormSpec MakeFormSpec() {
  return DescribedEdition(Production(), Window()).spec();
}

std::unique_ptr<Form> MakeForm() {
  return DescribedForm(Production(), Window());
}

std::vector<LayoutEdition> Editions() {
  return {DescribedEdition(Production(), Window())};
}

}  // namespace efin::declarant
