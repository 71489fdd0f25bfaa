/*
 * Turns a form's page description into a fixed layout plus a tree of items that holds the values.
 * The constructor walks the pages once, numbering the lists and recording where each table lives,
 * then builds the starting tree from the default rows. A lookup by name finds the table's list and
 * position, then goes down from the top item through the current item of each enclosing list.
 * Everything that works on the shown items therefore depends on those current indices, and finds
 * nothing when a list on the way is empty.
 */
#include "form_layout.h"

#include <algorithm>
#include <stdexcept>

namespace efin {

// The layout is built in local, mutable vectors and then kept behind pointers to const, so copies
// of a FieldTables share it.
FieldTables::FieldTables(const FormSpec& spec) {
  auto lists = std::make_shared<std::vector<ListMeta>>();
  auto places = std::make_shared<std::map<std::string, Place, std::less<>>>();
  auto topTables = std::make_shared<std::vector<TableSpec>>();
  auto addTable = [&](const TableSpec& table, int list) {
    std::vector<TableSpec>& owner = list < 0 ? *topTables : (*lists)[Index(list)].tables;
    // Table names must be unique over the whole form, strip included, because lookup by name has
    // no list to tell two apart. The size before the push is the position the table is about to
    // take.
    if (!places->emplace(table.name, Place{list, static_cast<int>(owner.size())}).second)
      throw std::logic_error("table " + table.name + " appears twice");
    owner.push_back(table);
  };
  // Depth first, in page order, so list numbers follow the pages.
  auto walk = [&](auto& self, const PageControlSpec& control, int list) -> void {
    for (const PageSpec& page : control.pages) {
      // A page that is not a list hands its tables and nested controls to the list around it, or
      // to the top when there is none.
      int inner = list;
      if (page.list) {
        inner = static_cast<int>(lists->size());
        lists->push_back({control.name + "/" + page.caption, page.caption, list, -1, {}, {}});
        // Taken only after the push above, which may move the elements of `lists` and would leave
        // an earlier reference dangling.
        std::vector<int>& siblings = list < 0 ? topLists_ : (*lists)[Index(list)].lists;
        (*lists)[Index(inner)].indexInParent = static_cast<int>(siblings.size());
        siblings.push_back(inner);
      }
      for (const TableSpec& table : page.table) addTable(table, inner);
      for (const PageControlSpec& nested : page.controls) self(self, nested, inner);
    }
  };
  addTable(spec.strip, -1);
  walk(walk, spec.pages, -1);
  lists_ = std::move(lists);
  places_ = std::move(places);
  topTables_ = std::move(topTables);
  // Must come last: building the default items goes through NewItem, which reads `lists_`.
  top_ = MakeItem(*topTables_, topLists_, true);
}

// Tables and lists are created in the order of the layout's vectors, so a position recorded there
// also indexes the item. With defaults each list gets one default item, recursively; without them
// values are blanked but keys stay, and lists start empty.
FieldItem FieldTables::MakeItem(const std::vector<TableSpec>& tables, const std::vector<int>& lists,
                                bool defaults) const {
  FieldItem item;
  item.tables.reserve(tables.size());
  for (const TableSpec& table : tables) {
    TFieldTable made(table.rows);
    if (!defaults)
      for (int row = 0; row < made.RowCount(); ++row) made.SetValueAt(row, {});
    item.tables.push_back(std::move(made));
  }
  item.lists.resize(lists.size());
  if (defaults)
    for (std::size_t i = 0; i < lists.size(); ++i)
      item.lists[i].items.push_back(NewItem(lists[i], true));
  return item;
}

FieldItem FieldTables::NewItem(int list, bool defaults) const {
  const ListMeta& meta = (*lists_)[Index(list)];
  return MakeItem(meta.tables, meta.lists, defaults);
}

FieldTables::Place FieldTables::PlaceOf(std::string_view name) const {
  const auto it = places_->find(name);
  if (it == places_->end()) throw std::logic_error("no field table " + std::string(name));
  return it->second;
}

bool FieldTables::HasTable(std::string_view name) const {
  return places_->find(name) != places_->end();
}

bool FieldTables::HasRow(std::string_view name, std::string_view key) const {
  if (!HasTable(name)) return false;
  const Place place = PlaceOf(name);
  // Builds a temporary table from the default rows so that keys are compared by the table's own
  // rule.
  return TFieldTable(Specs(place.list)[static_cast<std::size_t>(place.index)].rows).HasKey(key);
}

int FieldTables::ListOfTable(std::string_view name) const {
  return PlaceOf(name).list;
}

int FieldTables::ListId(std::string_view control, std::string_view caption) const {
  const std::string key = std::string(control) + "/" + std::string(caption);
  for (std::size_t i = 0; i < lists_->size(); ++i)
    if ((*lists_)[i].key == key) return static_cast<int>(i);
  return -1;
}

// Calls ShownItem for the parent, which calls back here, up to the top. The pointer leads into
// nested vectors, so adding or removing items in an enclosing list can invalidate it.
ItemList* FieldTables::ShownList(int list) {
  FieldItem* parent = ShownItem((*lists_)[Index(list)].parent);
  if (parent == nullptr) return nullptr;
  return &parent->lists[Index((*lists_)[Index(list)].indexInParent)];
}

FieldItem* FieldTables::ShownItem(int list) {
  if (list < 0) return &top_;
  ItemList* items = ShownList(list);
  if (items == nullptr || items->items.empty()) return nullptr;
  // Writes the clamped index back: a current of 5 among 3 items becomes 2.
  items->current = std::clamp(items->current, 0, static_cast<int>(items->items.size()) - 1);
  return &items->items[static_cast<std::size_t>(items->current)];
}

namespace {

// Compares keys, values and nested items, but not which item each list shows.
bool SameItem(const FieldItem& a, const FieldItem& b) {
  if (a.tables.size() != b.tables.size() || a.lists.size() != b.lists.size()) return false;
  for (std::size_t t = 0; t < a.tables.size(); ++t) {
    const TFieldTable& x = a.tables[t];
    const TFieldTable& y = b.tables[t];
    if (x.RowCount() != y.RowCount()) return false;
    for (int r = 0; r < x.RowCount(); ++r)
      if (x.Key(r) != y.Key(r) || x.ValueAt(r) != y.ValueAt(r)) return false;
  }
  for (std::size_t l = 0; l < a.lists.size(); ++l) {
    if (a.lists[l].items.size() != b.lists[l].items.size()) return false;
    for (std::size_t i = 0; i < a.lists[l].items.size(); ++i)
      if (!SameItem(a.lists[l].items[i], b.lists[l].items[i])) return false;
  }
  return true;
}

}  // namespace

bool FieldTables::ShownIsUntouched(int list) {
  const FieldItem* shown = ShownItem(list);
  // An item made by Add has blank values and no nested items, so it matches only if the defaults
  // are blank and the list has no nested lists.
  return shown != nullptr && SameItem(*shown, NewItem(list, true));
}

TFieldTable* FieldTables::Shown(std::string_view name) {
  const Place place = PlaceOf(name);
  FieldItem* item = ShownItem(place.list);
  return item != nullptr ? &item->tables[static_cast<std::size_t>(place.index)] : nullptr;
}

TFieldTable& FieldTables::operator[](std::string_view name) {
  TFieldTable* table = Shown(name);
  if (table == nullptr) throw std::logic_error("no item shown for table " + std::string(name));
  return *table;
}

const std::vector<TableSpec>& FieldTables::Specs(int list) const {
  return list < 0 ? *topTables_ : (*lists_)[Index(list)].tables;
}

// An item's own tables come before those of its nested lists. The entries hold references into the
// items, so they must not outlive a change to any list.
std::vector<FieldTables::Entry> FieldTables::All() {
  std::vector<Entry> out;
  auto walk = [this, &out](auto& self, FieldItem& item, int list) -> void {
    const std::vector<TableSpec>& specs = Specs(list);
    for (std::size_t i = 0; i < item.tables.size(); ++i)
      out.push_back({specs[i].name, item.tables[i]});
    const std::vector<int>& nested = list < 0 ? topLists_ : (*lists_)[Index(list)].lists;
    for (std::size_t l = 0; l < item.lists.size(); ++l)
      for (FieldItem& inner : item.lists[l].items) self(self, inner, nested[l]);
  };
  walk(walk, top_, -1);
  return out;
}

int FieldTables::Count(int list) {
  ItemList* items = ShownList(list);
  return items != nullptr ? static_cast<int>(items->items.size()) : 0;
}

int FieldTables::Current(int list) {
  // ShownItem runs first, so the index read afterwards is already clamped.
  return ShownItem(list) != nullptr ? ShownList(list)->current : -1;
}

void FieldTables::Show(int list, int item) {
  ItemList* items = ShownList(list);
  if (items == nullptr || item < 0 || item >= static_cast<int>(items->items.size())) return;
  items->current = item;
}

void FieldTables::Add(int list) {
  ItemList* items = ShownList(list);
  if (items == nullptr) return;
  items->items.push_back(NewItem(list, false));
  items->current = static_cast<int>(items->items.size()) - 1;
}

void FieldTables::Duplicate(int list) {
  ItemList* items = ShownList(list);
  if (items == nullptr || items->items.empty()) return;
  const auto at = static_cast<std::size_t>(
      std::clamp(items->current, 0, static_cast<int>(items->items.size()) - 1));
  FieldItem copy = items->items[at];  // before the push, which may move the items
  // The copy goes to the end, not beside its source: duplicating item 0 of 3 shows item 3.
  items->items.push_back(std::move(copy));
  items->current = static_cast<int>(items->items.size()) - 1;
}

void FieldTables::Remove(int list) {
  ItemList* items = ShownList(list);
  if (items == nullptr || items->items.empty()) return;
  const int at = std::clamp(items->current, 0, static_cast<int>(items->items.size()) - 1);
  items->items.erase(items->items.begin() + at);
  // Of items 0 to 2, removing 1 shows the former 2, now at 1; removing 2 shows 1. An emptied list
  // goes back to 0.
  items->current = std::min(at, std::max(0, static_cast<int>(items->items.size()) - 1));
}

void FieldTables::ShowItems(int list, Items items) {
  std::vector<int> chain;
  for (int l = list; l >= 0; l = ParentList(l)) chain.insert(chain.begin(), l);
  // Outermost first, because each Show resolves its list through the items already shown above it.
  // If `items` is shorter than the chain, the inner lists keep their current item.
  for (std::size_t i = 0; i < chain.size() && i < items.size(); ++i) Show(chain[i], items[i]);
}

}  // namespace efin
