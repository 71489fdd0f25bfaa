/*
 * Turns one record's JSON object into the XML document of its event, collecting in an Outcome what
 * stops it and what was changed on the way. RecordDocument makes the event element, has Build fill
 * it, checks for alternatives given together, drops empty groups, then makes a missing id and
 * validates; these last two steps run only while there are no errors. Build calls itself for
 * nested groups, passing down the same writer, cleaning and Outcome, and goes on after a bad value
 * so that one run can report several.
 */
#include "record_writer.h"

#include "efinanceira.h"
#include "event_id.h"
#include "validator.h"

#include "value_cleaning.h"
#include "field_table.h"
#include "number_parse.h"
#include "path_binding.h"
#include "signing.h"
#include "spreadsheet_values.h"
#include "document_values.h"

#include <set>
#include <string_view>

namespace efin::filing {

// Works in two passes: the first follows the record's members, refusing what does not fit and
// gathering the single values; the second follows the layout's children and writes. The first must
// be complete before any value is cleaned, since the member that gives a value's type may come
// later in the record.
void Build(layouts::ValueWriter& writer, const core::LayoutRule& rule, const Json& object,
           const std::string& path, const std::string& written, bool event, const Cleaning& cleaning,
           Outcome& o) {
  if (object.kind != Json::Kind::kObject) {
    o.errors.push_back(path + ": esperado um objeto com os elementos de " + rule.name);
    return;
  }
  TFieldTable values;  // the group's values, so an identifier sees its type beside it
  std::set<std::string> keys;
  for (const auto& [key, value] : object.members) {
    if (!keys.insert(key).second) {
      o.errors.push_back(path + "/" + key + ": " + key + " aparece mais de uma vez no registro");
      continue;
    }
    // Only the event itself has an id, and it reaches the document through RecordDocument's `id`,
    // so here just its kind is checked. In a nested group "id" is looked up in the layout like any
    // other name.
    if (event && key == "id") {
      if (value.kind != Json::Kind::kString)
        o.errors.push_back(path + "/@id: o id deve ser um texto");
      continue;
    }
    const core::LayoutRule* child = rule.Child(key);
    if (child == nullptr || child->signature) {
      o.errors.push_back(path + "/" + key + ": " + key + " não está previsto no leiaute dentro de " +
                         rule.name);
      continue;
    }
    // Groups and repeating values are left to the second pass, which checks them item by item.
    if (child->type != core::ValueType::kGroup && !child->Repeats()) {
      if (value.kind != Json::Kind::kString && value.kind != Json::Kind::kNumber)
        o.errors.push_back(path + "/" + key + ": esperado um texto ou um número");
      else
        values.SetValue(key, value.text);
    }
  }
  // Cleans the value inside `table` and returns the result, or "" after an error, which append
  // then skips. The table is a parameter because an item of a list comes in a table of its own,
  // while its type is still looked up in `values`.
  auto clean = [&](TFieldTable& table, const core::LayoutRule& child, const std::string& where) {
    const CleaningRule rule = cleaning(child);
    // First what a spreadsheet made of the value, read back as the layout writes it.
    const std::string typed = table.Value(child.name);
    const SpreadsheetReading read = ReadSpreadsheetValue(
        child, typed, child.typed.empty() ? std::string() : values.Value(child.typed));
    if (!read.error.empty()) {
      o.errors.push_back(where + ": " + read.error);
      return std::string();
    }
    if (!read.change.empty()) {
      table.SetValue(child.name, read.text);
      o.warnings.push_back({read.change, false, where, read.change + ": '" + typed + "' -> '" + read.text + "'"});
    }
    CleaningReport report;
    CleanField(table, child.name, rule, &report);
    // `what` is the kind by which ChangeSummary groups changes, so it must stay a fixed text;
    // anything that varies, such as the length of a cut or a country's code, goes in `detail`.
    auto said = [&](const char* what, bool lossy, const std::string& detail) {
      o.warnings.push_back({what, lossy, where, detail});
    };
    if (report.cut)
      said("valores cortados no tamanho máximo do leiaute", true,
           "cortado para " + std::to_string(report.maxLength) + " caracteres");
    if (report.unaccented) said("acentos removidos", true, "acentos removidos");
    if (report.removed)
      said("caracteres não admitidos removidos", true, "caracteres não admitidos removidos");
    if (report.capitalized) said("letras passadas a maiúsculas", false, "letras passadas a maiúsculas");
    if (report.unmasked) said("pontuação e espaços removidos", false, "pontuação e espaços removidos");
    if (report.thousands) said("pontos de milhar removidos", false, "pontos de milhar removidos");
    if (!report.country.empty())
      said("nomes de país escritos como o código", false,
           "nome do país escrito como o código " + report.country);
    return table.Value(child.name);
  };
  // An empty value is left out; the items of a list are counted as written.
  auto append = [&](const core::LayoutRule& child, const std::string& text, int item) {
    if (text.empty()) return;
    // An Error from the number's parsing or from the writer becomes an error of this field, and
    // the other fields are still tried.
    try {
      writer.Write(written + child.name + (item > 0 ? "[" + std::to_string(item) + "]" : ""),
                   child.IsNumber() ? std::to_string(ParseInt64(text)) : text);
    } catch (const Error& error) {
      o.errors.push_back(path + "/" + child.name + ": " + error.what());
    }
  };
  // The layout's order, whatever the record's.
  for (const core::LayoutRule& child : rule.children) {
    const Json* value = nullptr;
    for (const auto& [key, v] : object.members)
      if (key == child.name) value = &v;
    if (value == nullptr) continue;
    const std::string where = path + "/" + child.name;
    // A repeating child given as a single value counts as a list of one, item [1]; a list for a
    // child that does not repeat gives an error and no items.
    std::vector<const Json*> items;
    if (child.Repeats() && value->kind == Json::Kind::kArray)
      for (const Json& item : value->items) items.push_back(&item);
    else if (value->kind == Json::Kind::kArray)
      o.errors.push_back(where + ": " + child.name + " não se repete; esperado um só valor");
    else
      items.push_back(value);
    // Counts only the values written, so the file's numbers have no gaps: if the second of three
    // values cleans to empty, the third is written as [2], though messages still call it [3], as
    // the record does.
    int writtenItems = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string item = child.Repeats() ? "[" + std::to_string(k + 1) + "]" : "";
      const std::string at = where + item;
      if (child.type == core::ValueType::kGroup) {
        writer.Write(written + child.name + item, "");  // made even when nothing is in it
        // An item that is not an object is refused at the start of this call.
        Build(writer, child, *items[k], at, written + child.name + item + "/", false, cleaning, o);
      } else if (!child.Repeats()) {
        append(child, clean(values, child, at), 0);
      } else if (items[k]->kind != Json::Kind::kString && items[k]->kind != Json::Kind::kNumber) {
        o.errors.push_back(at + ": esperado um texto ou um número");
      } else {
        TFieldTable one;
        one.SetValue(child.name, items[k]->text);
        const std::string text = clean(one, child, at);
        if (!text.empty()) append(child, text, ++writtenItems);
      }
    }
  }
}

// An id for a record that has none, made from the document the record gives (its id left
// empty): the same record gives the same id in every run, another record another id, so a
// resumed or repeated run finds its own files and never takes another record's name. 18 of the
// digest's digits after "ID" (the 20 characters an event id may have).
std::unique_ptr<core::TXMLDocument> RecordDocument(const layouts::Edition& edition, const Json& object,
                                                   std::string& id, bool& madeId,
                                                   const Cleaning& cleaning, Outcome& o) {
  const core::LayoutRule& eventRule = layouts::Description(edition).children.front();
  // One small document of many, made on every core.
  auto doc = std::make_unique<core::TXMLDocument>(layouts::kRootElement, edition.Namespace(),
                                                  core::TXMLDocument::Names::kOwn);
  doc->SetEncoding("UTF-8");
  xmlNodePtr eventElement = core::NewElement(doc->RootElement(), eventRule.name);
  xmlAddChild(doc->RootElement(), eventElement);
  // While the record has no id this attribute is present but empty, and MadeId's digest is taken
  // over that form.
  xmlSetProp(eventElement, reinterpret_cast<const xmlChar*>("id"),
             reinterpret_cast<const xmlChar*>(id.c_str()));
  layouts::ValueWriter writer(eventElement, eventRule);
  Build(writer, eventRule, object, eventRule.name, "", true, cleaning, o);
  if (auto both = core::FindChoiceConflict(eventElement, eventRule))
    o.errors.push_back(both->group + ": " + both->first + " e " + both->second +
                       " são alternativas: preencha só uma delas");
  // Must come before the id is made, because the digest covers the document's text, including any
  // empty group still in it.
  core::LeaveOutEmptyGroups(eventElement, eventRule);
  // `madeId` is only ever set to true here, so the caller must start it as false.
  if (o.errors.empty() && id.empty()) {
    madeId = true;
    id = MadeId(*doc);
    xmlSetProp(eventElement, reinterpret_cast<const xmlChar*>("id"),
               reinterpret_cast<const xmlChar*>(id.c_str()));
  }
  // Validation comes after the id is in place, so it sees the document in its final form; findings
  // below kError are not passed on.
  if (o.errors.empty())
    for (const validation::Finding& f : validation::ValidateDocument(doc->Doc()))
      if (f.severity == validation::Severity::kError)
        o.errors.push_back(f.path + (f.missing.empty() ? "" : "/" + f.missing) + ": " + f.message);
  return doc;
}

// The digest is of the serialized text, so a change to the cleaning, the order of elements or the
// way the document is saved gives the same record a different id, and a repeated run would no
// longer find its earlier files.
std::string MadeId(const core::TXMLDocument& doc) {
  return EventIdFromDigest(signing::Sha256Hex(doc.SaveToString()));
}

}  // namespace efin::filing
