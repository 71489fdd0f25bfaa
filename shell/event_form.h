#pragma once

#include "Validacao_NFe.h"
#include "efinanceira.h"
#include "form_layout.h"
#include "number_parse.h"

#include <cstdint>
#include <functional>
#include <memory>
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
  // DocEvento's document, or null before the first "1.Novo" or "Abrir".
  virtual core::TXMLDocument* Document() const = 0;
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

// One step of "1.Novo": a field row (clean, then write when something is left) or an `Add`
// that always runs.
template <class Root>
struct NovoStep {
  std::string_view table;  // empty for an Add
  std::string_view key;
  char kind = 0;
  int maxLength = -1;
  std::function<void(Root&, const std::string&)> write;
  std::function<void(Root&)> add;
};

// One step of "Abrir": read an element and put its value into a row.
template <class Root>
struct AbrirStep {
  std::string_view table;
  std::string_view key;
  std::function<std::string(Root&)> read;
};

// A field row whose value goes through `setter` on the group that `path` reaches. The groups are
// fetched (and so created) before the value is converted.
template <class Root, class Path, class Group, class Value, class Convert>
NovoStep<Root> Field(std::string_view table, std::string_view key, char kind, int maxLength,
                     Path path, void (Group::*setter)(Value), Convert convert) {
  return {table,
          key,
          kind,
          maxLength,
          [path, setter, convert](Root& root, const std::string& text) {
            Group& group = path(root);
            (group.*setter)(convert(text));
          },
          {}};
}

// An `Add` on the list that `list` reaches.
template <class Root, class ListPath>
NovoStep<Root> AddItem(ListPath list) {
  return {{}, {}, 0, -1, {}, [list](Root& root) { list(root).Add(); }};
}

// An "Abrir" row reading `getter` on the group that `path` reaches.
template <class Root, class Path, class Group, class Value>
AbrirStep<Root> Read(std::string_view table, std::string_view key, Path path,
                     Value (Group::*getter)()) {
  return {table, key, [path, getter](Root& root) { return ToTableText((path(root).*getter)()); }};
}

// The rows engine shared by every program: what differs between forms is the step data.
template <class Root>
class EventForm : public IEventForm {
 public:
  using DocumentType = core::TEventDocument<Root>;
  EventForm(std::vector<NovoStep<Root>> novo, std::vector<AbrirStep<Root>> abrir, bool loads)
      : novo_(std::move(novo)), abrir_(std::move(abrir)), loads_(loads) {}

  void Novo(FieldTables& tables) override {
    docEvento_ = core::NewEventDocument<Root>();
    docEvento_.Document().SetEncoding("UTF-8");
    Root& root = *docEvento_;
    for (const NovoStep<Root>& step : novo_) {
      if (step.add) {
        step.add(root);
        continue;
      }
      TFieldTable& table = tables[step.table];
      if (!ValidaCampo(table, step.key, step.kind, step.maxLength)) continue;
      step.write(root, table.Value(step.key));
    }
  }

  bool Loads() const override { return loads_; }

  void Abrir(FieldTables& tables, const std::string& path) override {
    docEvento_ = core::LoadEventDocument<Root>(path);
    Root& root = *docEvento_;
    for (const AbrirStep<Root>& step : abrir_)
      tables[step.table].SetValue(step.key, step.read(root));
  }

  core::TXMLDocument* Document() const override { return docEvento_.DocumentOrNull(); }
  const DocumentType& DocEvento() const { return docEvento_; }

 private:
  std::vector<NovoStep<Root>> novo_;
  std::vector<AbrirStep<Root>> abrir_;
  bool loads_;
  DocumentType docEvento_;
};

}  // namespace efin
