#include "row_help.h"

#include "layout_rules.h"

#include <stdexcept>

namespace efin {
namespace {

std::string Name(xmlNodePtr node) {
  return reinterpret_cast<const char*>(node->name);
}

RowHelp IdHelp(const std::string& path);

// Every element below `element`, with its path and rule, matched to the row that wrote it.
void Collect(const IEventForm& form, xmlNodePtr element, const core::LayoutRule& rule,
             const std::string& path, RowHelps& out) {
  for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
    const std::string name = reinterpret_cast<const char*>(a->name);
    const auto row = form.RowOf(element, name);
    if (!row || name != "id" || !rule.hasId) continue;
    out[std::string(row->table)].emplace(std::string(row->key), IdHelp(path));
  }
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const core::LayoutRule* child = rule.Child(Name(c));
    if (child == nullptr) continue;
    const std::string where = path.empty() ? Name(c) : path + "/" + Name(c);
    if (child->type != core::ValueType::kGroup) {
      if (const auto row = form.RowOf(c, "")) {
        out[std::string(row->table)].emplace(std::string(row->key),
                                             RowHelp{where, validation::HelpOf(*child, where)});
      }
      continue;
    }
    Collect(form, c, *child, where, out);
  }
}

RowHelp IdHelp(const std::string& path) {
  RowHelp help{path + "/@id", {}};
  help.value.meaning = "Identificador do evento, único no lote";
  help.value.format = "de 13 a 20 caracteres, começando por letra; em geral ID e 18 dígitos";
  help.value.required = true;
  return help;
}

// A form whose rows name their elements: each row's help straight from the description.
void FromPaths(const std::vector<FormRow>& rows, const core::LayoutRule& event,
               const std::string& name, RowHelps& out) {
  for (const FormRow& row : rows) {
    if (row.IsList()) {
      FromPaths(row.items, event, name, out);
      continue;
    }
    if (row.path == "@id") {
      out[std::string(row.table)].emplace(std::string(row.key), IdHelp(name));
      continue;
    }
    const core::LayoutRule* rule = &event;
    for (std::string_view rest = row.path; !rest.empty() && rule != nullptr;) {
      const std::size_t slash = rest.find('/');
      rule = rule->Child(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (rule == nullptr) continue;
    const std::string where = name + "/" + row.path;
    out[std::string(row.table)].emplace(std::string(row.key),
                                        RowHelp{where, validation::HelpOf(*rule, where)});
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
  if (form == nullptr) return helps;
  const core::LayoutRule* description = nullptr;
  try {
    description = &validation::PublishedDescription(form->EventElement(), form->Version());
  } catch (const std::logic_error&) {
    return helps;
  }
  if (const auto* byPath = dynamic_cast<const EventForm*>(form.get()); byPath && byPath->ByPath()) {
    const core::LayoutRule* event = description->Child(form->EventElement());
    if (event != nullptr) FromPaths(byPath->Rows(), *event, event->name, helps);
    return helps;
  }
  // The typed forms of v1_0_1 say where a row goes only by writing it: a scratch document built
  // from a copy of the tables shows it.
  const FormSpec spec = edition.spec();
  FieldTables tables(spec);
  // Lists are numbered in page order, so a list's parent has its item before the list is seen.
  for (int list = 0; list < tables.ListCount(); ++list)
    if (tables.Count(list) == 0) tables.Add(list);
  for (const FieldTables::Entry& entry : tables.All())
    for (int row = 0; row < entry.table.RowCount(); ++row)
      if (entry.table.ValueAt(row).empty()) entry.table.SetValueAt(row, "1");
  try {
    form->Novo(tables);
  } catch (const std::exception&) {
    // Two alternatives filled, or a demo value a row cannot convert: the rows written so far
    // still say where they go.
  }
  const core::TXMLDocument* doc = form->Document();
  if (doc == nullptr) return helps;
  xmlNodePtr root = doc->RootElement();
  if (root != nullptr) Collect(*form, root, *description, "", helps);
  return helps;
}

}  // namespace efin
