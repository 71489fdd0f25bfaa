#pragma once

#include "carry.h"
#include "efinanceira.h"
#include "value_cleaning.h"
#include "form_layout.h"
#include "number_parse.h"
#include "layout.h"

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
  virtual std::optional<RowRef> RowOf(core::NodeKey element, std::string_view attribute) const = 0;
  // A value the last "1.Novo" changed beyond trimming it (cut, characters dropped, accents).
  struct CleanedValue {
    RowRef row;
    CleaningReport report;
  };
  virtual std::vector<CleanedValue> CleanedValues() const { return {}; }
  // What the layout says a row holds: its element's rule and, for a number of identification
  // whose type a code beside it says (`typed`), the row of that code; no rule when the form
  // does not name its rows by path.
  struct RowMeaning {
    const core::LayoutRule* rule = nullptr;
    std::string typedTable, typedKey;
  };
  virtual RowMeaning MeaningOf(std::string_view /*table*/, std::string_view /*key*/) const {
    return {};
  }
  // The name of the event element the form writes and reads ("evtMovOpFin", ...).
  virtual std::string_view EventElement() const = 0;
  // The layout version it writes and reads ("v1_2_1"; "" when it does not say).
  virtual std::string_view Version() const { return {}; }
};

// One layout version an editor edits: the tables and pages of its window, and its form.
struct LayoutEdition {
  std::string version;  // "v1_0_1"
  std::function<FormSpec()> spec;
  std::function<std::unique_ptr<IEventForm>()> form;
};

// The place of the edition of `version` among `editions`; -1 when none is.
int FindEdition(const std::vector<LayoutEdition>& editions, std::string_view version);

// "Abrir" of a file of the form's event in another layout version: `version` is the one its
// namespace `ns` names.
class OtherLayoutVersion : public core::XmlError {
 public:
  OtherLayoutVersion(std::string version, std::string ns)
      : XmlError("o arquivo é do leiaute " + version + " (" + ns + ")"),
        version(std::move(version)),
        ns(std::move(ns)) {}
  std::string version, ns;
};

// One row of a form, from which both commands are derived. A field row names its table, key,
// kind and maximum length: "1.Novo" cleans it and, when something is left, converts the text and
// writes it through the setter on the group its path reaches; "Abrir" reads it back through the
// getter when the row has one. A list row repeats its `items` rows once per item of a list
// page, each time with that item's tables and index.
struct FormRow {
  std::string_view table;  // empty for a list
  std::string_view key;
  // The element the row writes, below the event ("ideEvento/tpAmb", "@id"), or the list's
  // repeated element; empty for rows bound otherwise (the engine's own tests bind typed rows).
  std::string path;
  CleaningRule cleaning;  // how "1.Novo" cleans it
  std::function<void(core::TXMLNode& root, Items, const std::string&)> write;
  std::function<std::string(core::TXMLNode& root, Items)>
      read;                  // empty: "Abrir" leaves this row alone
  bool readsNumber = false;  // the getter converts a number: "Abrir" fails when it is missing

  // A list: the page (its page control and caption) whose items it repeats; how to append an
  // item to the document (none for a text list, whose one row adds it) and how many the
  // document holds.
  std::string_view listControl, listCaption;
  std::function<void(core::TXMLNode& root, Items)> add;
  std::function<int(core::TXMLNode& root, Items)> count;
  std::vector<FormRow> items;

  bool IsList() const { return !listCaption.empty(); }

  // Set by the form: the position of the row's table in its item, or of the list among its
  // parent's lists; the list's number, and whether any of its rows reads files back.
  int resolved = -1;
  int listId = -1;
  bool listReads = false;
};

// What the engine needs to know of an event's binding: its element and namespace, and how to
// bind the root object of a document. With a `description` (the rule of the version's
// `eFinanceira`), "1.Novo" refuses values in two alternatives of a choice and leaves out the
// optional groups left empty.
struct EventBinding {
  std::string element;
  std::string ns;
  core::TXMLNode& (*bind)(core::TXMLDocument&);
  const core::LayoutRule* description = nullptr;
  // The first program's editions: "1.Novo" writes the groups exactly as the rows make them.
  bool groupsAsWritten = false;
};

// Carries what a filer typed into `from`'s tables over to `to`'s, another edition of the same
// event: by element (same path, or where the editions say it moved), both forms binding by
// path (std::logic_error otherwise). Returns the elements whose values had no place in `to`, by
// path, once each.
std::vector<std::string> CarryBetween(const IEventForm& from, FieldTables& fromTables,
                                      const IEventForm& to, FieldTables& toTables);

// A row that identifies the declarant (its CNPJ in every event; its name and address in its
// registration), with a name that is the same in every editor and edition, so what one editor
// saved another can offer.
struct ProfileRow {
  std::string name;  // "cnpjDeclarante", "nome", ...
  std::string_view table, key;
};
std::vector<ProfileRow> DeclarantProfileRows(const IEventForm& form);

// A failure of "1.Novo" the filer can mend, said in the log after the failure line.
class FormError : public Error {
 public:
  using Error::Error;
};

// A row whose value could not be written into the document or read from it; the message names
// the row's key and says why, as "Validar" would.
class RowError : public FormError {
 public:
  RowError(IEventForm::RowRef row, const std::string& message)
      : FormError(message), row_(std::move(row)) {}
  const IEventForm::RowRef& Row() const { return row_; }

 private:
  IEventForm::RowRef row_;
};

// The rows engine shared by every program: what differs between forms is the row data.
class EventForm : public IEventForm {
 public:
  // Throws std::logic_error when a row names a table or key that `spec` does not have, a list
  // page it lacks, or a table outside the list its row repeats in; when lists nest deeper than
  // the engine follows; when a form that reads files back has no row with a getter, or one with
  // "Carregar" a row without one. So a misspelt row stops the program at start rather than
  // writing into a new row later.
  EventForm(EventBinding binding, std::vector<FormRow> rows, const FormSpec& spec,
            AbrirMode abrir = AbrirMode::kReadsTables);
  ~EventForm() override;

  void Novo(FieldTables& tables) override;
  AbrirMode Opening() const override { return abrir_; }
  void Abrir(FieldTables& tables, const std::string& path) override;
  void Carregar(FieldTables& tables, const std::string& path) override;
  std::optional<RowRef> RowOf(core::NodeKey element, std::string_view attribute) const override;
  std::vector<CleanedValue> CleanedValues() const override { return cleaned_; }
  void SetMaxFileBytes(std::size_t maxBytes) override { maxFileBytes_ = maxBytes; }
  core::TXMLDocument* Document() const override { return doc_.get(); }
  std::string_view EventElement() const override { return binding_.element; }
  RowMeaning MeaningOf(std::string_view table, std::string_view key) const override;
  std::string_view Version() const override;
  const std::vector<FormRow>& Rows() const { return rows_; }

  // Whether every row names its element by path (and the form has its description), so its
  // values can move by element to another edition.
  bool ByPath() const;
  // Every row's text as it stands in `tables` (empty ones too), by its element's path with the
  // item of each list on the way ("ideDeclarado/Endereco[0]/Pais").
  std::vector<layouts::PathValue> PathValues(FieldTables& tables) const;
  // Sets each row whose element `values` name; a list they name gets as many items as they
  // reach (new ones empty). Rows and lists they do not name keep what they hold.
  void PutPathValues(FieldTables& tables, const std::vector<layouts::PathValue>& values) const;

 private:
  static constexpr std::size_t kMaxDepth = 4;
  struct Origin {
    const FormRow* row = nullptr;
    std::array<int, kMaxDepth> items{};
    std::size_t depth = 0;
  };
  struct Recording;
  // What reading does with a value the file leaves out: "Carregar" reads an empty row; "Abrir"
  // does too, except for a number, which fails it.
  enum class Missing { kReadEmpty, kNumbersFail };
  // DocEvento: the document and its root object, which the document owns.
  struct Loaded {
    std::unique_ptr<core::TXMLDocument> doc;
    core::TXMLNode* root = nullptr;
  };

  static bool Resolve(std::vector<FormRow>& rows, FieldTables& tables, int list, std::size_t depth);
  static bool EveryRowReads(const std::vector<FormRow>& rows);
  std::string IndexedPath(const std::string& path, Items items) const;
  void CollectValues(const std::vector<FormRow>& rows, FieldItem& item, std::vector<int>& items,
                     std::vector<layouts::PathValue>& out) const;
  void PutRows(const std::vector<FormRow>& rows, FieldTables& tables, FieldItem& item,
               std::vector<int>& items, const std::map<std::string, std::string, std::less<>>& values,
               const std::map<std::string, int, std::less<>>& counts) const;
  Loaded Load(const std::string& path) const;
  void Replace(Loaded loaded);
  void Write(const std::vector<FormRow>& rows, FieldItem& item, std::vector<int>& items,
             Recording& recording);
  void Read(FieldTables& tables, Missing missing);
  void ReadRows(const std::vector<FormRow>& rows, FieldTables& tables, FieldItem& item,
                std::vector<int>& items, Recording& recording, Missing missing);
  void ForgetOrigins();
  void SortOrigins() const;

  struct PairHash {
    std::size_t operator()(const std::pair<xmlNodePtr, std::string>& key) const {
      return std::hash<const void*>()(key.first) ^ std::hash<std::string>()(key.second);
    }
  };

  EventBinding binding_;
  std::vector<FormRow> rows_;
  // Element text by element; attributes (few) by element and name.
  mutable std::vector<std::pair<xmlNodePtr, Origin>> origins_;
  mutable bool originsSorted_ = true;
  std::unordered_map<std::pair<xmlNodePtr, std::string>, Origin, PairHash> attributeOrigins_;
  std::vector<CleanedValue> cleaned_;  // by the last "1.Novo"
  AbrirMode abrir_;
  FieldTables blank_;  // the form's tables as they start
  std::size_t maxFileBytes_ = core::TXMLDocument::kMaxFileBytes;
  std::unique_ptr<core::TXMLDocument> doc_;
  core::TXMLNode* root_ = nullptr;
};

}  // namespace efin
