#pragma once

#include "Validacao_NFe.h"
#include "efinanceira.h"
#include "form_layout.h"
#include "number_parse.h"
#include "path_binding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace efin {

// What "Abrir" does in a form: read the file back into the tables; only show it; or only show
// it, with "Carregar" beside it to read the file into every table and list.
enum class AbrirMode { kReadsTables, kShowsOnly, kShowsWithCarregar };

// The event-specific half of a window: "1.Novo" and the loading "Abrir" over the field tables,
// and the current document `DocEvento`. Both commands throw on failure; the caller reports.
class IEventForm {
 public:
  virtual ~IEventForm() = default;
  // Replaces DocEvento with a new document built from the tables, cleaning each row in place.
  virtual void Novo(FieldTables& tables) = 0;
  virtual AbrirMode Opening() const = 0;
  bool Loads() const { return Opening() == AbrirMode::kReadsTables; }
  bool Carrega() const { return Opening() == AbrirMode::kShowsWithCarregar; }
  // Loads `path` as DocEvento (kept unchanged when that fails), then fills the tables; the rows
  // read before a failing one keep their new values. Reading leaves the document as the file
  // holds it; a missing number fails.
  virtual void Abrir(FieldTables& tables, const std::string& path) = 0;
  // Loads `path` as DocEvento and reads it into every table and list; on any failure neither
  // the tables nor DocEvento change.
  virtual void Carregar(FieldTables& tables, const std::string& path) { Abrir(tables, path); }
  // The largest file "Abrir" reads (the core's default until set).
  virtual void SetMaxFileBytes(std::size_t maxBytes) = 0;
  // DocEvento's document, or null before the first "1.Novo" or "Abrir".
  virtual core::TXMLDocument* Document() const = 0;
  // The table row whose value "1.Novo" wrote into (or "Abrir" read from) `element`, or its
  // attribute named `attribute`; null when no row did.
  struct RowRef {
    std::string_view table, key;
    std::vector<int> items;  // the item of each list the row sits in, outermost first
  };
  virtual std::optional<RowRef> RowOf(xmlNodePtr element, std::string_view attribute) const = 0;
  // The name of the event element the form writes and reads ("evtMovOpFin", ...).
  virtual std::string_view EventElement() const = 0;
};

// Conversions of cleaned table text to element values.
inline std::string_view AsText(const std::string& v) {
  return v;
}
inline uint32_t AsInteger(const std::string& v) {
  return static_cast<uint32_t>(ParseInt32(v));
}
inline int64_t AsInt64From32(const std::string& v) {
  return ParseInt32(v);
}
inline uint8_t AsByteFrom32(const std::string& v) {
  return static_cast<uint8_t>(ParseInt32(v));
}
inline uint8_t AsByteFrom64(const std::string& v) {
  return static_cast<uint8_t>(ParseInt64(v));
}

// Element values as table text.
inline std::string ToTableText(std::string v) {
  return v;
}
inline std::string ToTableText(uint32_t v) {
  return std::to_string(v);
}
inline std::string ToTableText(uint8_t v) {
  return std::to_string(static_cast<unsigned>(v));
}
inline std::string ToTableText(int64_t v) {
  return std::to_string(v);
}

// One row of a form, from which both commands are derived. A field row names its table, key,
// kind and maximum length: "1.Novo" cleans it and, when something is left, converts the text and
// writes it through the setter on the group its path reaches; "Abrir" reads it back through the
// getter when the row has one. A list row repeats its `items` rows once per item of a list
// page, each time with that item's tables and index.
template <class Root>
struct FormRow {
  std::string_view table;  // empty for a list
  std::string_view key;
  char kind = 0;
  int maxLength = -1;
  std::function<void(Root&, Items, const std::string&)> write;
  std::function<std::string(Root&, Items)> read;  // empty: "Abrir" leaves this row alone
  bool readsNumber = false;  // the getter converts a number: "Abrir" fails when it is missing

  // A list: the page (its page control and caption) whose items it repeats; how to append an
  // item to the document (none for a text list, whose one row adds it) and how many the
  // document holds.
  std::string_view listControl, listCaption;
  std::function<void(Root&, Items)> add;
  std::function<int(Root&, Items)> count;
  std::vector<FormRow<Root>> items;

  bool IsList() const { return !listCaption.empty(); }

  // Set by the form: the position of the row's table in its item, or of the list among its
  // parent's lists; the list's number, and whether any of its rows reads files back.
  int resolved = -1;
  int listId = -1;
  bool listReads = false;
};

namespace detail {
// Group paths take the root alone (outside every list) or the root and the item indices.
template <class Root, class Path>
decltype(auto) Reach(const Path& path, Root& root, Items items) {
  if constexpr (std::is_invocable_v<const Path&, Root&>)
    return path(root);
  else
    return path(root, items);
}
}  // namespace detail

// A field row written through `setter` on the group that `path` reaches, and read back through
// `getter` when one is given. The groups are fetched (and so created) before the value is
// converted.
template <class Root, class Path, class Group, class Value, class Convert,
          class Getter = std::nullptr_t>
FormRow<Root> Field(std::string_view table, std::string_view key, char kind, int maxLength,
                    Path path, void (Group::*setter)(Value), Convert convert,
                    Getter getter = nullptr) {
  FormRow<Root> row;
  row.table = table;
  row.key = key;
  row.kind = kind;
  row.maxLength = maxLength;
  row.write = [path, setter, convert](Root& root, Items items, const std::string& text) {
    Group& group = detail::Reach(path, root, items);
    (group.*setter)(convert(text));
  };
  if constexpr (!std::is_null_pointer_v<Getter>) {
    row.read = [path, getter](Root& root, Items items) {
      return ToTableText((detail::Reach(path, root, items).*getter)());
    };
    row.readsNumber =
        !std::is_same_v<std::decay_t<std::invoke_result_t<Getter, Group&>>, std::string>;
  }
  return row;
}

// A field row written and read by element path below the event, for event versions without
// typed classes (`core::TXMLPathRoot`): numbers are parsed as the typed rows parse them and
// written in decimal, other values as they are. Throws std::logic_error when the path names no
// value element of the event's description.
template <class Root>
FormRow<Root> PathField(std::string_view table, std::string_view key, char kind, int maxLength,
                        std::string path) {
  const core::LayoutRule& rule = core::RuleAtPath(Root::EventLayout(), path);
  if (rule.type == core::ValueType::kGroup)
    throw std::logic_error("the path " + path + " names a group, not a value");
  const bool number = rule.IsNumber();
  FormRow<Root> row;
  row.table = table;
  row.key = key;
  row.kind = kind;
  row.maxLength = maxLength;
  row.readsNumber = number;
  row.write = [path, number](Root& root, Items items, const std::string& text) {
    xmlNodePtr e =
        core::ElementAtPath(root.EventElement().DOMNode(), Root::EventLayout(), path, items);
    core::TXMLNode::SetElementText(e, number ? std::to_string(ParseInt64(text)) : text);
  };
  row.read = [path, number](Root& root, Items items) {
    std::string text = core::TXMLNode::ElementText(
        core::ElementAtPath(root.EventElement().DOMNode(), Root::EventLayout(), path, items));
    if (number && text.empty()) throw ConversionError("elemento '" + path + "' está vazio");
    return text;
  };
  return row;
}

// A repeated group by element path below the event; `rows` are each item's.
template <class Root>
FormRow<Root> PathList(std::string_view control, std::string_view caption, std::string path,
                       std::vector<FormRow<Root>> rows) {
  if (!core::RuleAtPath(Root::EventLayout(), path).Repeats())
    throw std::logic_error("the path " + path + " names no repeated group");
  FormRow<Root> row;
  row.listControl = control;
  row.listCaption = caption;
  row.add = [path](Root& root, Items items) {
    core::AddItemAtPath(root.EventElement().DOMNode(), Root::EventLayout(), path, items);
  };
  row.count = [path](Root& root, Items items) {
    return core::CountAtPath(root.EventElement().DOMNode(), Root::EventLayout(), path, items);
  };
  row.items = std::move(rows);
  return row;
}

// A list of groups: `list` reaches the list from the enclosing items; `rows` are each item's,
// and reach the item through the last index.
template <class Root, class ListPath>
FormRow<Root> List(std::string_view control, std::string_view caption, ListPath list,
                   std::vector<FormRow<Root>> rows) {
  FormRow<Root> row;
  row.listControl = control;
  row.listCaption = caption;
  row.add = [list](Root& root, Items items) { detail::Reach(list, root, items).Add(); };
  row.count = [list](Root& root, Items items) { return detail::Reach(list, root, items).Count(); };
  row.items = std::move(rows);
  return row;
}

// A list of values each carried by one element (`core::TXMLTextList`): its page holds one row,
// and an item is written only when that row holds a value, since an empty item is not valid.
template <class Root, class ListPath>
FormRow<Root> TextList(std::string_view control, std::string_view caption, ListPath list,
                       std::string_view table, std::string_view key, char kind, int maxLength) {
  auto outer = [](Items items) { return items.first(items.size() - 1); };
  FormRow<Root> value;
  value.table = table;
  value.key = key;
  value.kind = kind;
  value.maxLength = maxLength;
  value.write = [list, outer](Root& root, Items items, const std::string& text) {
    detail::Reach(list, root, outer(items)).Add(text);
  };
  value.read = [list, outer](Root& root, Items items) {
    return detail::Reach(list, root, outer(items)).Text(items.back());
  };
  FormRow<Root> row;
  row.listControl = control;
  row.listCaption = caption;
  row.count = [list](Root& root, Items items) { return detail::Reach(list, root, items).Count(); };
  row.items.push_back(std::move(value));
  return row;
}

// The rows engine shared by every program: what differs between forms is the row data.
template <class Root>
class EventForm : public IEventForm {
 public:
  using DocumentType = core::TEventDocument<Root>;
  // Throws std::logic_error when a row names a table or key that `spec` does not have, a list
  // page it lacks, or a table outside the list its row repeats in; when lists nest deeper than
  // the engine follows; when a form that reads files back has no row with a getter, or one with
  // "Carregar" a row without one. So a misspelt row stops the program at start rather than
  // writing into a new row later.
  EventForm(std::vector<FormRow<Root>> rows, const FormSpec& spec,
            AbrirMode abrir = AbrirMode::kReadsTables)
      : rows_(std::move(rows)), abrir_(abrir), blank_(spec) {
    const bool reads = Resolve(rows_, blank_, -1, 0);
    if (abrir_ == AbrirMode::kShowsWithCarregar && !EveryRowReads(rows_))
      throw std::logic_error("a form that loads with \"Carregar\" has a row without a getter");
    if (abrir_ == AbrirMode::kReadsTables && !reads)
      throw std::logic_error("a form that reads files back has no getter");
  }

  void Novo(FieldTables& tables) override {
    ForgetOrigins();
    docEvento_ = core::NewEventDocument<Root>();
    docEvento_.Document().SetEncoding("UTF-8");
    Recording recording(*this);
    std::vector<int> items;
    Write(rows_, tables.Top(), items, recording);
  }

  AbrirMode Opening() const override { return abrir_; }

  void Abrir(FieldTables& tables, const std::string& path) override {
    auto loaded = core::LoadEventDocument<Root>(path, maxFileBytes_);
    ForgetOrigins();
    docEvento_ = std::move(loaded);
    Read(tables, Missing::kNumbersFail);
  }

  std::string_view EventElement() const override { return Root::EventClass::kElementName; }

  void Carregar(FieldTables& tables, const std::string& path) override {
    auto loaded = core::LoadEventDocument<Root>(path, maxFileBytes_);
    // Every row of such a form has a getter, so the file fills a fresh copy of the form's
    // tables completely; the tables in use are replaced only once it all worked.
    FieldTables read = blank_;
    std::swap(loaded, docEvento_);
    auto origins = std::move(origins_);
    auto attributeOrigins = std::move(attributeOrigins_);
    try {
      ForgetOrigins();
      origins_.reserve(origins.capacity());  // most often the file has the size of the last one
      Read(read, Missing::kReadEmpty);
    } catch (...) {
      std::swap(loaded, docEvento_);
      origins_ = std::move(origins);
      originsSorted_ = false;
      attributeOrigins_ = std::move(attributeOrigins);
      throw;
    }
    tables = std::move(read);
  }

  std::optional<RowRef> RowOf(xmlNodePtr element, std::string_view attribute) const override {
    const Origin* origin = nullptr;
    if (attribute.empty()) {
      SortOrigins();
      // The last value recorded for an element wins, as a later row would have written it.
      auto it = std::upper_bound(
          origins_.begin(), origins_.end(), element,
          [](xmlNodePtr e, const std::pair<xmlNodePtr, Origin>& o) { return e < o.first; });
      if (it != origins_.begin() && std::prev(it)->first == element)
        origin = &std::prev(it)->second;
    } else {
      const auto it = attributeOrigins_.find({element, std::string(attribute)});
      if (it != attributeOrigins_.end()) origin = &it->second;
    }
    if (origin == nullptr) return std::nullopt;
    return RowRef{origin->row->table, origin->row->key,
                  std::vector<int>(origin->items.begin(), origin->items.begin() + origin->depth)};
  }

  void SetMaxFileBytes(std::size_t maxBytes) override { maxFileBytes_ = maxBytes; }
  core::TXMLDocument* Document() const override { return docEvento_.DocumentOrNull(); }
  const DocumentType& DocEvento() const { return docEvento_; }

 private:
  static constexpr std::size_t kMaxDepth = 4;
  struct Origin {
    const FormRow<Root>* row = nullptr;
    std::array<int, kMaxDepth> items{};
    std::size_t depth = 0;
  };

  // Checks the rows against the form's tables and notes where each one's table or list sits in
  // an item. Returns whether any row has a getter.
  static bool Resolve(std::vector<FormRow<Root>>& rows, FieldTables& tables, int list,
                      std::size_t depth) {
    bool reads = false;
    for (FormRow<Root>& row : rows) {
      if (row.IsList()) {
        if (depth + 1 > kMaxDepth)
          throw std::logic_error("list row " + std::string(row.listCaption) +
                                 " nests deeper than " + std::to_string(kMaxDepth) + " lists");
        const int id = tables.ListId(row.listControl, row.listCaption);
        if (id < 0 || tables.ParentList(id) != list)
          throw std::logic_error("list row " + std::string(row.listCaption) +
                                 " names no list page at its place");
        row.resolved = tables.IndexInParent(id);
        row.listId = id;
        row.listReads = Resolve(row.items, tables, id, depth + 1);
        reads = reads || row.listReads;
        continue;
      }
      if (!tables.HasRow(row.table, row.key))
        throw std::logic_error("form row " + std::string(row.table) + "/" + std::string(row.key) +
                               " names no row of the form");
      const FieldTables::Place place = tables.PlaceOf(row.table);
      if (place.list != list)
        throw std::logic_error("form row " + std::string(row.table) + "/" + std::string(row.key) +
                               " is outside its list");
      row.resolved = place.index;
      reads = reads || static_cast<bool>(row.read);
    }
    return reads;
  }

  // Watches the document while the rows run, so each value remembers the row and items it came
  // from.
  struct Recording : core::TXMLDocument::IValueObserver {
    explicit Recording(EventForm& form) : form(form), watching(form.docEvento_.Document(), *this) {}
    void Observed(xmlNodePtr element, std::string_view attribute) override {
      if (row == nullptr) return;
      Origin origin{row, {}, std::min(items->size(), kMaxDepth)};
      std::copy_n(items->begin(), origin.depth, origin.items.begin());
      if (attribute.empty()) {
        form.origins_.emplace_back(element, origin);
        form.originsSorted_ = false;
      } else {
        form.attributeOrigins_[{element, std::string(attribute)}] = origin;
      }
    }
    EventForm& form;
    core::TXMLDocument::ObserverScope watching;
    const FormRow<Root>* row = nullptr;
    const std::vector<int>* items = nullptr;
  };

  void Write(const std::vector<FormRow<Root>>& rows, FieldItem& item, std::vector<int>& items,
             Recording& recording) {
    Root& root = *docEvento_;
    for (const FormRow<Root>& row : rows) {
      if (row.IsList()) {
        ItemList& list = item.lists[static_cast<std::size_t>(row.resolved)];
        // An empty list writes no item; reaching it still makes the groups that hold it.
        if (list.items.empty()) row.count(root, items);
        for (std::size_t k = 0; k < list.items.size(); ++k) {
          if (row.add) row.add(root, items);
          items.push_back(static_cast<int>(k));
          Write(row.items, list.items[k], items, recording);
          items.pop_back();
        }
        continue;
      }
      TFieldTable& table = item.tables[static_cast<std::size_t>(row.resolved)];
      if (!ValidaCampo(table, row.key, row.kind, row.maxLength)) continue;
      recording.row = &row;
      recording.items = &items;
      row.write(root, items, table.Value(row.key));
      recording.row = nullptr;
    }
  }

  // What reading does with a value the file leaves out: "Carregar" reads an empty row; "Abrir"
  // does too, except for a number, which fails it.
  enum class Missing { kReadEmpty, kNumbersFail };

  // Reads the document into `tables` with n items on each list page for n items in the file,
  // leaving the document as the file holds it.
  void Read(FieldTables& tables, Missing missing) {
    const core::TXMLDocument::ReadingScope reading(docEvento_.Document());
    Recording recording(*this);
    std::vector<int> items;
    ReadRows(rows_, tables, tables.Top(), items, recording, missing);
  }

  void ReadRows(const std::vector<FormRow<Root>>& rows, FieldTables& tables, FieldItem& item,
                std::vector<int>& items, Recording& recording, Missing missing) {
    Root& root = *docEvento_;
    for (const FormRow<Root>& row : rows) {
      if (row.IsList()) {
        if (!row.listReads) continue;
        ItemList& list = item.lists[static_cast<std::size_t>(row.resolved)];
        int count = 0;
        try {
          count = row.count(root, items);
        } catch (const core::AbsentValue&) {  // the group holding the list is not there
        }
        const auto n = static_cast<std::size_t>(count);
        list.items.resize(std::min(n, list.items.size()));
        list.items.reserve(n);
        while (list.items.size() < n) list.items.push_back(tables.NewItem(row.listId, false));
        list.current = std::min(list.current, std::max(count - 1, 0));
        for (std::size_t k = 0; k < n; ++k) {
          items.push_back(static_cast<int>(k));
          ReadRows(row.items, tables, list.items[k], items, recording, missing);
          items.pop_back();
        }
        continue;
      }
      if (!row.read) continue;
      recording.row = &row;
      recording.items = &items;
      std::string value;
      try {
        value = row.read(root, items);
      } catch (const core::AbsentValue&) {  // an optional value the file leaves out
        if (row.readsNumber && missing == Missing::kNumbersFail) throw;
      }
      recording.row = nullptr;
      item.tables[static_cast<std::size_t>(row.resolved)].SetValue(row.key, value);
    }
  }

  static bool EveryRowReads(const std::vector<FormRow<Root>>& rows) {
    for (const FormRow<Root>& row : rows)
      if (row.IsList() ? !EveryRowReads(row.items) : !row.read) return false;
    return true;
  }

  void ForgetOrigins() {
    origins_.clear();
    originsSorted_ = true;
    attributeOrigins_.clear();
  }

  // Recorded in the order the rows ran (cheap while they run); sorted by element only when a
  // finding asks, keeping that order among the values of one element.
  void SortOrigins() const {
    if (originsSorted_) return;
    std::stable_sort(origins_.begin(), origins_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    originsSorted_ = true;
  }

  struct PairHash {
    std::size_t operator()(const std::pair<xmlNodePtr, std::string>& key) const {
      return std::hash<const void*>()(key.first) ^ std::hash<std::string>()(key.second);
    }
  };

  std::vector<FormRow<Root>> rows_;
  // Element text by element; attributes (few) by element and name.
  mutable std::vector<std::pair<xmlNodePtr, Origin>> origins_;
  mutable bool originsSorted_ = true;
  std::unordered_map<std::pair<xmlNodePtr, std::string>, Origin, PairHash> attributeOrigins_;
  AbrirMode abrir_;
  FieldTables blank_;  // the form's tables as they start
  std::size_t maxFileBytes_ = core::TXMLDocument::kMaxFileBytes;
  DocumentType docEvento_;
};

}  // namespace efin
