#pragma once

#include "field_table.h"

#include <map>
#include <memory>
#include <span>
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

// One tab page: an optional grid on top, an optional nested page control below it. A list page
// edits one item of a repeated group at a time: its grid and everything below it belong to
// that item.
struct PageSpec {
  std::string caption;
  std::vector<TableSpec> table;           // none or one
  std::vector<PageControlSpec> controls;  // none or one
  bool list = false;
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

// The item indices of the lists a value sits in, outermost first.
using Items = std::span<const int>;

struct ItemList;

// The tables of one item of a list (or of the form outside every list), in the order of its
// pages, and the lists nested directly in it.
struct FieldItem {
  std::vector<TFieldTable> tables;
  std::vector<ItemList> lists;
};

// The items of one list as the form holds them, and the one the window shows.
struct ItemList {
  std::vector<FieldItem> items;
  int current = 0;
};

// The field tables of one window, by component name. Tables of a list page exist once per item;
// by name, the commands and the window reach those of the items now shown.
class FieldTables {
 public:
  explicit FieldTables(const FormSpec& spec);

  // The table `name` in the items shown; throws std::logic_error for a name the form lacks or
  // when a list on the way is empty.
  TFieldTable& operator[](std::string_view name);
  // The same, or null when a list on the way is empty (the window shows nothing then).
  TFieldTable* Shown(std::string_view name);
  bool HasTable(std::string_view name) const;
  // Whether the table `name` has a row `key` (letter case aside).
  bool HasRow(std::string_view name, std::string_view key) const;
  // Every table of every item, in page order, with its name.
  struct Entry {
    const std::string& name;
    TFieldTable& table;
  };
  std::vector<Entry> All();

  // ---- lists, numbered in page order ----
  // The list of the page `caption` of the page control `control`; -1 when there is none.
  int ListId(std::string_view control, std::string_view caption) const;
  int ListCount() const { return static_cast<int>(lists_->size()); }
  const std::string& ListCaption(int list) const { return (*lists_)[Index(list)].caption; }
  // The list `list` is nested in, or -1.
  int ParentList(int list) const { return (*lists_)[Index(list)].parent; }
  // The list a table's item belongs to, or -1 for a table outside every list.
  int ListOfTable(std::string_view name) const;
  // Items of the list as shown (none when a list above it is empty), and the one shown (-1).
  int Count(int list);
  int Current(int list);
  void Show(int list, int item);
  // Appends an item with empty values (its nested lists empty) and shows it.
  void Add(int list);
  // Appends a copy of the item shown (its nested items and values too) and shows it.
  void Duplicate(int list);
  // Removes the item shown with its nested items and shows its neighbour.
  void Remove(int list);
  // Shows the items `items` of `list` and the lists above it.
  void ShowItems(int list, Items items);
  // Whether the item shown of `list` is as a new item with its default values starts (the
  // editor's example, untouched).
  bool ShownIsUntouched(int list);

  // ---- for the commands that walk every item ----
  FieldItem& Top() { return top_; }
  // A table's place: the list whose items hold it (-1: the form itself) and its position there.
  struct Place {
    int list = -1;
    int index = -1;
  };
  Place PlaceOf(std::string_view name) const;
  // The position of `list` among the lists of its parent's items.
  int IndexInParent(int list) const { return (*lists_)[Index(list)].indexInParent; }
  // A new item of `list` with empty values, or with its default values and one default item in
  // each nested list.
  FieldItem NewItem(int list, bool defaults) const;

 private:
  struct ListMeta {
    std::string key;  // control name + '/' + caption
    std::string caption;
    int parent = -1;
    int indexInParent = -1;
    std::vector<TableSpec> tables;
    std::vector<int> lists;
  };
  static std::size_t Index(int list) { return static_cast<std::size_t>(list); }
  FieldItem* ShownItem(int list);  // -1: the top
  const std::vector<TableSpec>& Specs(int list) const;
  ItemList* ShownList(int list);
  FieldItem MakeItem(const std::vector<TableSpec>& tables, const std::vector<int>& lists,
                     bool defaults) const;

  std::shared_ptr<const std::vector<ListMeta>> lists_;
  std::shared_ptr<const std::map<std::string, Place, std::less<>>> places_;
  std::shared_ptr<const std::vector<TableSpec>> topTables_;
  std::vector<int> topLists_;
  FieldItem top_;
};


}  // namespace efin
