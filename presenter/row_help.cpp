/*
 * Pairs each row of an event form with the help of the element it writes, in a map keyed by table
 * name and then row key. HelpOfRows makes the form and finds its published description, then
 * FromPaths walks the rows and follows each row's path down the description. OfferReceipts is a
 * second pass that picks rows by the path FromPaths stored, so it has work to do only once the map
 * is filled.
 */
#include "row_help.h"

#include "finding_rows.h"
#include "form_file.h"
#include "layout_rules.h"

#include <stdexcept>
#include <string_view>

namespace efin {
namespace {

RowHelp IdHelp(const std::string& path) {
  RowHelp help{path + "/@id", {}, {}, {}};
  help.value.meaning = "Identificador do evento, único no lote";
  help.value.format = "de 13 a 20 caracteres, começando por letra; em geral ID e 18 dígitos";
  help.value.required = true;
  return help;
}

// A form whose rows name their elements: each row's help straight from the description.
using Examples = std::map<std::string, std::string, std::less<>>;

// Recurses into list rows with the same `event`, so a list item's path also starts at the event
// element, not at its list. A key already present in a table keeps its first help, because emplace
// does not overwrite.
void FromPaths(const std::vector<FormRow>& rows, const core::LayoutRule& event,
               const std::string& name, const Examples& examples, RowHelps& out) {
  for (const FormRow& row : rows) {
    if (row.IsList()) {
      FromPaths(row.items, event, name, examples, out);
      continue;
    }
    const auto example = examples.find(row.path);
    if (row.path == "@id") {
      RowHelp help = IdHelp(name);
      if (example != examples.end()) help.example = example->second;
      out[std::string(row.table)].emplace(std::string(row.key), std::move(help));
      continue;
    }
    const core::LayoutRule* rule = &event;
    // Descends one element per turn: "ideEvento/tpAmb" first looks up "ideEvento", leaving
    // "tpAmb", then looks that up and leaves nothing. A name the description lacks makes `rule`
    // null, which ends the loop and gives the row no help.
    for (std::string_view rest = row.path; !rest.empty() && rule != nullptr;) {
      const std::size_t slash = rest.find('/');
      rule = rule->Child(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (rule == nullptr) continue;
    const std::string where = name + "/" + row.path;
    RowHelp help{where, validation::HelpOf(*rule, where), {}, {}};
    if (example != examples.end() && OnlyTheFilerKnows(*rule)) help.example = example->second;
    out[std::string(row.table)].emplace(std::string(row.key), std::move(help));
  }
}

}  // namespace

RowHelps HelpOfRows(const LayoutEdition& edition) {
  RowHelps helps;
  std::unique_ptr<IEventForm> form;
  try {
    form = edition.form();
  } catch (const std::exception&) {
  }
  // A form that threw while being made also ends here, since `form` is then still null.
  if (form == nullptr) return helps;
  const core::LayoutRule* description = nullptr;
  try {
    description = &validation::PublishedDescription(form->EventElement(), form->Version());
  } catch (const std::logic_error&) {
    return helps;
  }
  // Every form names the element of each row.
  const auto* byPath = dynamic_cast<const EventForm*>(form.get());
  const core::LayoutRule* event = description->Child(form->EventElement());
  // The examples the rows start with (the first program's editions keep theirs as defaults).
  Examples examples;
  if (const layouts::Edition* e = layouts::FindEdition(form->EventElement(), form->Version())) {
    const layouts::Overlay& overlay = layouts::OverlayOf(*e);
    if (overlay.originalLength == 0) examples.insert(overlay.defaults.begin(), overlay.defaults.end());
  }
  if (byPath != nullptr && event != nullptr) FromPaths(byPath->Rows(), *event, event->name, examples, helps);
  return helps;
}

void OfferReceipts(RowHelps& helps, const filing::Ledger& ledger) {
  std::vector<validation::Code> receipts;
  for (const filing::LedgerRow& row : ledger.Rows())
    if (row.state == filing::kAccepted && !row.receipt.empty())
      receipts.push_back({row.receipt, row.event + " " + row.file + " (aceito)"});
  // The leading slash makes the whole last element name match, and "/nrRecibo" does not match a
  // path ending in "nrReciboEvento", so both endings are listed.
  auto quotes = [](const std::string& path) {
    for (std::string_view end : {"/nrRecibo", "/nrReciboEvento"})
      if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0)
        return true;
    return false;
  };
  // The list is assigned, not appended, so calling this again with a newer ledger replaces the
  // earlier offers.
  for (auto& [table, rows] : helps)
    for (auto& [key, help] : rows)
      if (quotes(help.path)) help.offered = receipts;
}

}  // namespace efin
