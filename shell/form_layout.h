#pragma once

#include "field_table.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace efin {

// One grid of the event tab: its component name, default rows, height (0: fills its place) and
// the width of its key column.
struct TableSpec {
  std::string name;
  std::vector<TFieldTable::Row> rows;
  int height = 0;
  int keyWidth = 150;
};

struct PageControlSpec;

// One tab page: an optional grid on top, an optional nested page control below it.
struct PageSpec {
  std::string caption;
  std::vector<TableSpec> table;           // none or one
  std::vector<PageControlSpec> controls;  // none or one
};

struct PageControlSpec {
  std::string name;
  std::vector<PageSpec> pages;
  int current = 0;  // the page in front at start
};

// Everything that tells one program's window apart from the others'.
struct FormSpec {
  std::string windowCaption;
  std::string eventTabCaption;
  std::string nomeEvento;
  std::string fileSuffix;
  // The strip above the pages; "2.Salvar" proposes its first row's value plus `fileSuffix`.
  TableSpec strip;
  PageControlSpec pages;  // PageControl2
};

// The field tables of one window, by component name; addresses stay put for the window's life.
class FieldTables {
 public:
  explicit FieldTables(const FormSpec& spec);
  TFieldTable& operator[](std::string_view name);
  std::map<std::string, TFieldTable, std::less<>>& All() { return tables_; }

 private:
  void AddFrom(const PageControlSpec& control);
  std::map<std::string, TFieldTable, std::less<>> tables_;
};

}  // namespace efin
