/*
 * Flattens a window's strip and its nested pages into one map of tables by name; later lookups
 * find tables but never create them.
 */
#include "form_layout.h"

#include <stdexcept>

namespace efin {

FieldTables::FieldTables(const FormSpec& spec) {
  tables_.emplace(spec.strip.name, TFieldTable(spec.strip.rows));
  AddFrom(spec.pages);
}

void FieldTables::AddFrom(const PageControlSpec& control) {
  for (const PageSpec& page : control.pages) {
    // A repeated name keeps the table stored first, since emplace does not overwrite.
    for (const TableSpec& table : page.table) tables_.emplace(table.name, TFieldTable(table.rows));
    for (const PageControlSpec& inner : page.controls) AddFrom(inner);
  }
}

TFieldTable& FieldTables::operator[](std::string_view name) {
  const auto it = tables_.find(name);
  if (it == tables_.end()) throw std::logic_error("no field table " + std::string(name));
  return it->second;
}

}  // namespace efin
