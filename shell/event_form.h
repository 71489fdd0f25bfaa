#pragma once

#include "Validacao_NFe.h"
#include "efinanceira.h"
#include "form_layout.h"
#include "number_parse.h"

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
#include <vector>

namespace efin {

// The event-specific half of a window: "1.Novo" and the loading "Abrir" over the field tables,
// and the current document `DocEvento`. Both commands throw on failure; the caller reports.
class IEventForm {
 public:
  virtual ~IEventForm() = default;
  // Replaces DocEvento with a new document built from the tables, cleaning each row in place.
  virtual void Novo(FieldTables& tables) = 0;
  // Whether "Abrir" reads files back into the tables (otherwise it only shows them).
  virtual bool Loads() const = 0;
  // Loads `path` as DocEvento (kept unchanged when that fails), then fills the tables.
  virtual void Abrir(FieldTables& tables, const std::string& path) = 0;
  // The largest file "Abrir" reads (the core's default until set).
  virtual void SetMaxFileBytes(std::size_t maxBytes) = 0;
  // DocEvento's document, or null before the first "1.Novo" or "Abrir".
  virtual core::TXMLDocument* Document() const = 0;
  // The table row whose value "1.Novo" wrote into (or "Abrir" read from) `element`, or its
  // attribute named `attribute`; null when no row did.
  struct RowRef {
    std::string_view table, key;
  };
  virtual std::optional<RowRef> RowOf(xmlNodePtr element, std::string_view attribute) const = 0;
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
// getter when the row has one. An `Add` row appends an item to a list and runs on every "1.Novo".
template <class Root>
struct FormRow {
  std::string_view table;  // empty for an Add
  std::string_view key;
  char kind = 0;
  int maxLength = -1;
  std::function<void(Root&, const std::string&)> write;
  std::function<std::string(Root&)> read;  // empty: "Abrir" leaves this row alone
  std::function<void(Root&)> add;
};

// A field row written through `setter` on the group that `path` reaches, and read back through
// `getter` when one is given. The groups are fetched (and so created) before the value is
// converted.
template <class Root, class Path, class Group, class Value, class Convert,
          class Getter = std::nullptr_t>
FormRow<Root> Field(std::string_view table, std::string_view key, char kind, int maxLength,
                    Path path, void (Group::*setter)(Value), Convert convert,
                    Getter getter = nullptr) {
  FormRow<Root> row{table,
                    key,
                    kind,
                    maxLength,
                    [path, setter, convert](Root& root, const std::string& text) {
                      Group& group = path(root);
                      (group.*setter)(convert(text));
                    },
                    {},
                    {}};
  if constexpr (!std::is_null_pointer_v<Getter>)
    row.read = [path, getter](Root& root) { return ToTableText((path(root).*getter)()); };
  return row;
}

// An `Add` on the list that `list` reaches.
template <class Root, class ListPath>
FormRow<Root> AddItem(ListPath list) {
  return {{}, {}, 0, -1, {}, {}, [list](Root& root) { list(root).Add(); }};
}

// What "Abrir" does in a form: read the file back into the tables through the rows' getters,
// or only show it.
enum class AbrirMode { kReadsTables, kShowsOnly };

// The rows engine shared by every program: what differs between forms is the row data.
template <class Root>
class EventForm : public IEventForm {
 public:
  using DocumentType = core::TEventDocument<Root>;
  // Throws std::logic_error when a row names a table or key that `spec` does not have, or when a
  // form that reads files back has no row with a getter, so a misspelt row stops the program at
  // start rather than writing into a new row later.
  EventForm(std::vector<FormRow<Root>> rows, const FormSpec& spec,
            AbrirMode abrir = AbrirMode::kReadsTables)
      : rows_(std::move(rows)), loads_(abrir == AbrirMode::kReadsTables) {
    FieldTables tables(spec);
    bool reads = false;
    for (const FormRow<Root>& row : rows_) {
      if (row.add) continue;
      if (!tables[row.table].HasKey(row.key))
        throw std::logic_error("form row " + std::string(row.table) + "/" + std::string(row.key) +
                               " names no row of the form");
      reads = reads || static_cast<bool>(row.read);
    }
    if (loads_ && !reads) throw std::logic_error("a form that reads files back has no getter");
  }

  void Novo(FieldTables& tables) override {
    origins_.clear();
    docEvento_ = core::NewEventDocument<Root>();
    docEvento_.Document().SetEncoding("UTF-8");
    Root& root = *docEvento_;
    Recording recording(*this);
    for (const FormRow<Root>& row : rows_) {
      if (row.add) {
        row.add(root);
        continue;
      }
      TFieldTable& table = tables[row.table];
      if (!ValidaCampo(table, row.key, row.kind, row.maxLength)) continue;
      recording.row = &row;
      row.write(root, table.Value(row.key));
      recording.row = nullptr;
    }
  }

  bool Loads() const override { return loads_; }

  void Abrir(FieldTables& tables, const std::string& path) override {
    auto loaded = core::LoadEventDocument<Root>(path, maxFileBytes_);
    origins_.clear();
    docEvento_ = std::move(loaded);
    Root& root = *docEvento_;
    Recording recording(*this);
    for (const FormRow<Root>& row : rows_) {
      if (!row.read) continue;
      recording.row = &row;
      tables[row.table].SetValue(row.key, row.read(root));
    }
  }

  std::optional<RowRef> RowOf(xmlNodePtr element, std::string_view attribute) const override {
    const auto it = origins_.find({element, std::string(attribute)});
    if (it == origins_.end()) return std::nullopt;
    return RowRef{it->second->table, it->second->key};
  }

  void SetMaxFileBytes(std::size_t maxBytes) override { maxFileBytes_ = maxBytes; }
  core::TXMLDocument* Document() const override { return docEvento_.DocumentOrNull(); }
  const DocumentType& DocEvento() const { return docEvento_; }

 private:
  // Watches the document while the rows run, so each value remembers the row it came from.
  struct Recording {
    explicit Recording(EventForm& form) : doc(form.docEvento_.Document()) {
      doc.SetValueObserver([this, &form](xmlNodePtr element, std::string_view attribute) {
        if (row != nullptr) form.origins_[{element, std::string(attribute)}] = row;
      });
    }
    ~Recording() { doc.SetValueObserver(nullptr); }
    core::TXMLDocument& doc;
    const FormRow<Root>* row = nullptr;
  };

  std::vector<FormRow<Root>> rows_;
  std::map<std::pair<xmlNodePtr, std::string>, const FormRow<Root>*> origins_;
  bool loads_;
  std::size_t maxFileBytes_ = core::TXMLDocument::kMaxFileBytes;
  DocumentType docEvento_;
};

}  // namespace efin
