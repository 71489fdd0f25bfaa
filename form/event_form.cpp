/*
 * Moves an event's values between a form's tables and its XML document, driven by one tree of
 * rows: Write runs their setters, ReadRows their getters, and CollectValues and PutRows carry the
 * same values by element path. The constructor resolves each row to its place in the tables, and
 * the later walks index by that place, so the tables passed in must have the shape of the form's
 * own. While rows run, a Recording ties each node touched to its row and items, which RowOf gives
 * back later. Those nodes belong to the current document, so the records are forgotten whenever it
 * is replaced.
 */
#include "event_form.h"

#include "editions.h"

#include "value_cleaning.h"
#include "efinanceira.h"
#include "path_binding.h"

namespace efin {

// Watches the document while the rows run, so each value remembers the row and items it came
// from.
struct EventForm::Recording : core::TXMLDocument::IValueObserver {
  // Watches the form's current document for as long as it lives, so it has to be made after that
  // document is in place.
  explicit Recording(EventForm& form) : form(form), watching(*form.doc_, *this) {}
  void Observed(xmlNodePtr element, std::string_view attribute) override {
    // Nodes touched outside a value row, as when a list's items are added or counted, belong to no
    // row and are not recorded.
    if (row == nullptr) return;
    // The item indexes are copied into a fixed array because `items` goes on changing as the walk
    // moves; Resolve refuses lists deeper than kMaxDepth.
    Origin origin{row, {}, std::min(items->size(), kMaxDepth)};
    std::copy_n(items->begin(), origin.depth, origin.items.begin());
    // An element may gather several entries, sorted out later by SortOrigins; for an attribute the
    // map keeps the last one.
    if (attribute.empty()) {
      form.origins_.emplace_back(element, origin);
      form.originsSorted_ = false;
    } else {
      form.attributeOrigins_[{element, std::string(attribute)}] = origin;
    }
  }
  EventForm& form;
  core::TXMLDocument::ObserverScope watching;
  // Both are borrowed from the walk and set around the call of one value row.
  const FormRow* row = nullptr;
  const std::vector<int>* items = nullptr;
};

EventForm::EventForm(EventBinding binding, std::vector<FormRow> rows, const FormSpec& spec,
                     AbrirMode abrir)
    : binding_(binding), rows_(std::move(rows)), abrir_(abrir), blank_(spec) {
  // Resolving against the blank tables also proves that each row names a real place, so a misspelt
  // row fails when the form is made and not when it is used.
  const bool reads = Resolve(rows_, blank_, -1, 0);
  if (abrir_ == AbrirMode::kShowsWithCarregar && !EveryRowReads(rows_))
    throw std::logic_error("a form that loads with \"Carregar\" has a row without a getter");
  if (abrir_ == AbrirMode::kReadsTables && !reads)
    throw std::logic_error("a form that reads files back has no getter");
}

EventForm::~EventForm() = default;

// Gives what follows the last slash, as "v1_5_0". Without a slash, rfind gives npos and npos + 1
// wraps to 0, so the whole namespace comes back.
std::string_view EventForm::Version() const {
  const std::string_view ns = binding_.ns;
  return ns.substr(ns.rfind('/') + 1);
}

// Writes a new document from the tables. The new document takes the old one's place before the
// rows run, because they write through root_ and the Recording watches doc_; after a throw it is
// the new one that stays.
void EventForm::Novo(FieldTables& tables) {
  ForgetOrigins();
  cleaned_.clear();
  Loaded made;
  made.doc = std::make_unique<core::TXMLDocument>(layouts::kRootElement, binding_.ns);
  made.doc->SetEncoding("UTF-8");
  made.root = &binding_.bind(*made.doc);
  Replace(std::move(made));
  Recording recording(*this);
  std::vector<int> items;
  Write(rows_, tables.Top(), items, recording);
  if (binding_.description != nullptr && !binding_.groupsAsWritten) {
    xmlNodePtr root = doc_->RootElement();
    // Looks for two filled alternatives in the tree as the rows wrote it, before groups are taken
    // out or added.
    if (auto both = core::FindChoiceConflict(root, *binding_.description))
      throw FormError(both->first + " e " + both->second + " são alternativas em " + both->group +
                      ": preencha só uma delas");
    core::LeaveOutEmptyGroups(root, *binding_.description);
    // Required groups are added last, so the removal of empty groups does not meet the ones just
    // added.
    core::AddRequiredGroups(root, *binding_.description);
  }
}

// Parses and checks a file without touching the form, so a throw from here leaves the document and
// records in use as they were.
EventForm::Loaded EventForm::Load(const std::string& path) const {
  Loaded loaded;
  loaded.doc = core::TXMLDocument::LoadFromFile(path, maxFileBytes_);
  // A file of this event in another version: the caller may switch to a form of that version.
  xmlNodePtr root = loaded.doc->RootElement();
  if (root != nullptr && root->ns != nullptr && root->ns->href != nullptr &&
      layouts::kRootElement == reinterpret_cast<const char*>(root->name)) {
    const std::string ns = reinterpret_cast<const char*>(root->ns->href);
    const auto mine = layouts::ParseNamespace(binding_.ns);
    const auto file = layouts::ParseNamespace(ns);
    // Tested before the general check of the root, so a file of the same event in another edition
    // gets an exception that names its version and not a plain refusal.
    if (ns != binding_.ns && mine && file && file->event == mine->event)
      throw OtherLayoutVersion(file->version, ns);
  }
  layouts::CheckEventRoot(root, binding_.ns);
  loaded.root = &binding_.bind(*loaded.doc);
  return loaded;
}

void EventForm::Replace(Loaded loaded) {
  // The root object lives in the document, so the old pair goes together.
  doc_ = std::move(loaded.doc);
  root_ = loaded.root;
}

// Reads straight into the caller's tables, so a row that fails leaves them filled up to that
// point; Carregar works on a copy instead. The origins are dropped before the document they point
// into.
void EventForm::Abrir(FieldTables& tables, const std::string& path) {
  Loaded loaded = Load(path);
  ForgetOrigins();
  Replace(std::move(loaded));
  Read(tables, Missing::kNumbersFail);
}

void EventForm::Carregar(FieldTables& tables, const std::string& path) {
  Loaded loaded = Load(path);
  // Every row of such a form has a getter, so the file fills a fresh copy of the form's tables
  // completely; the tables in use are replaced only once it all worked.
  FieldTables read = blank_;
  // After the swaps `loaded` holds the old document and root, ready to be put back if a row fails.
  std::swap(loaded.doc, doc_);
  std::swap(loaded.root, root_);
  auto origins = std::move(origins_);
  auto attributeOrigins = std::move(attributeOrigins_);
  try {
    // A moved-from container holds no promised contents, so the records are cleared before new
    // ones are added.
    ForgetOrigins();
    origins_.reserve(origins.capacity());  // most often the file has the size of the last one
    Read(read, Missing::kReadEmpty);
  } catch (...) {
    // Unwinding has already ended the scopes inside Read when the old document returns. The saved
    // origins may be in any order and ForgetOrigins changed the flag, so they are marked unsorted,
    // which costs at most one more sort.
    std::swap(loaded.doc, doc_);
    std::swap(loaded.root, root_);
    origins_ = std::move(origins);
    originsSorted_ = false;
    attributeOrigins_ = std::move(attributeOrigins);
    throw;
  }
  tables = std::move(read);
}

// Finds the row that wrote or read a node. The key is compared by address and not followed; an
// empty attribute asks for the element itself, and a node no row touched gives nullopt.
std::optional<IEventForm::RowRef> EventForm::RowOf(core::NodeKey key,
                                                   std::string_view attribute) const {
  const auto element = static_cast<xmlNodePtr>(const_cast<void*>(key.at));
  const Origin* origin = nullptr;
  if (attribute.empty()) {
    SortOrigins();
    // The last value recorded for an element wins, as a later row would have written it.
    auto it = std::upper_bound(
        origins_.begin(), origins_.end(), element,
        [](xmlNodePtr e, const std::pair<xmlNodePtr, Origin>& o) { return e < o.first; });
    // upper_bound lands one past the element's entries: among A, B, B, C a search for B stops at
    // C, and the entry before it is the later B.
    if (it != origins_.begin() && std::prev(it)->first == element) origin = &std::prev(it)->second;
  } else {
    const auto it = attributeOrigins_.find({element, std::string(attribute)});
    if (it != attributeOrigins_.end()) origin = &it->second;
  }
  if (origin == nullptr) return std::nullopt;
  return RowRef{origin->row->table, origin->row->key,
                std::vector<int>(origin->items.begin(), origin->items.begin() + origin->depth)};
}

// Checks the rows against the form's tables and notes where each one's table or list sits in an
// item. Returns whether any row has a getter.
bool EventForm::Resolve(std::vector<FormRow>& rows, FieldTables& tables, int list,
                        std::size_t depth) {
  bool reads = false;
  for (FormRow& row : rows) {
    if (row.IsList()) {
      // Keeps the item indexes within the fixed array that each origin stores.
      if (depth + 1 > kMaxDepth)
        throw std::logic_error("list row " + std::string(row.listCaption) + " nests deeper than " +
                               std::to_string(kMaxDepth) + " lists");
      // `list` is the id of the list the rows stand in, -1 at the top, so a list row must sit
      // under the same parent in the rows as in the tables.
      const int id = tables.ListId(row.listControl, row.listCaption);
      if (id < 0 || tables.ParentList(id) != list)
        throw std::logic_error("list row " + std::string(row.listCaption) +
                               " names no list page at its place");
      // For a list row `resolved` is its index among the parent item's lists, for a value row its
      // index among the item's tables; listId is the form-wide id that NewItem needs.
      row.resolved = tables.IndexInParent(id);
      row.listId = id;
      // Called in a statement of its own: inside `reads || ...` it would be skipped once reads is
      // true, and the rows below would stay unresolved.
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

// `items` holds the index chosen in each enclosing list, outermost first. The recursion shares it,
// pushing before an item and popping after; the setters use it to find their element.
void EventForm::Write(const std::vector<FormRow>& rows, FieldItem& item, std::vector<int>& items,
                      Recording& recording) {
  core::TXMLNode& root = *root_;
  for (const FormRow& row : rows) {
    if (row.IsList()) {
      ItemList& list = item.lists[static_cast<std::size_t>(row.resolved)];
      // An empty list writes nothing, not even the groups that would hold it.
      for (std::size_t k = 0; k < list.items.size(); ++k) {
        // Runs before the index is pushed, so it receives the indexes of the enclosing items
        // alone.
        if (row.add) row.add(root, items);
        items.push_back(static_cast<int>(k));
        Write(row.items, list.items[k], items, recording);
        items.pop_back();
      }
      continue;
    }
    TFieldTable& table = item.tables[static_cast<std::size_t>(row.resolved)];
    CleaningReport report;
    const bool filled = CleanField(table, row.key, row.cleaning, &report);
    // Noted before the test of `filled`, so a value that cleaning leaves with nothing to write is
    // still reported.
    if (report.Any()) cleaned_.push_back({{row.table, row.key, items}, report});
    if (!filled) continue;
    recording.row = &row;
    recording.items = &items;
    try {
      row.write(root, items, table.Value(row.key));
    } catch (const FormError&) {
      throw;
    } catch (const Error& e) {
      throw RowError({row.table, row.key, items}, std::string(row.key) + ": " + e.what());
    }
    // Cleared so that what a following list row adds is not put down to this row.
    recording.row = nullptr;
  }
}

// Reads the document into `tables` with n items on each list page for n items in the file,
// leaving the document as the file holds it.
void EventForm::Read(FieldTables& tables, Missing missing) {
  const core::TXMLDocument::ReadingScope reading(*doc_);
  Recording recording(*this);
  std::vector<int> items;
  ReadRows(rows_, tables, tables.Top(), items, recording, missing);
}

// Mirrors Write: the same walk over rows and items, with each list first brought to the number of
// items the file has.
void EventForm::ReadRows(const std::vector<FormRow>& rows, FieldTables& tables, FieldItem& item,
                         std::vector<int>& items, Recording& recording, Missing missing) {
  core::TXMLNode& root = *root_;
  for (const FormRow& row : rows) {
    if (row.IsList()) {
      // Nothing below this list has a getter, so its items are left as they are and not cut to the
      // file's count.
      if (!row.listReads) continue;
      ItemList& list = item.lists[static_cast<std::size_t>(row.resolved)];
      int count = 0;
      try {
        count = row.count(root, items);
      } catch (const core::AbsentValue&) {  // the group holding the list is not there
      }
      const auto n = static_cast<std::size_t>(count);
      // Items already there are kept and reused: with 3 in the table, a file of 5 adds two and a
      // file of 2 drops one.
      list.items.resize(std::min(n, list.items.size()));
      list.items.reserve(n);
      while (list.items.size() < n) list.items.push_back(tables.NewItem(row.listId, false));
      // Keeps the selected item inside the list: with current 4 and 3 items it becomes 2, and an
      // empty list gives 0, not -1.
      list.current = std::min(list.current, std::max(count - 1, 0));
      for (std::size_t k = 0; k < n; ++k) {
        items.push_back(static_cast<int>(k));
        ReadRows(row.items, tables, list.items[k], items, recording, missing);
        items.pop_back();
      }
      continue;
    }
    // A row without a getter keeps its value in the table, which is why Carregar asks for a form
    // where each row has one.
    if (!row.read) continue;
    recording.row = &row;
    recording.items = &items;
    // Stays empty when the file lacks the value, and is still set below, so an old value does not
    // remain in the table.
    std::string value;
    try {
      value = row.read(root, items);
    } catch (const core::AbsentValue& e) {  // an optional value the file leaves out
      // A missing number is an error for Abrir and an empty value for Carregar; missing text reads
      // as empty in both.
      if (row.readsNumber && missing == Missing::kNumbersFail)
        throw RowError({row.table, row.key, items},
                       std::string(row.key) + ": o arquivo não tem o valor (" + e.what() + ")");
    } catch (const FormError&) {
      throw;
    } catch (const Error& e) {
      throw RowError({row.table, row.key, items}, std::string(row.key) + ": " + e.what());
    }
    recording.row = nullptr;
    item.tables[static_cast<std::size_t>(row.resolved)].SetValue(row.key, value);
  }
}

// Gives the layout's rule for a row and, where the rule is typed by a neighbour, the row holding
// that code. The meaning comes back empty when the form has no description, the row is unknown or
// has no element path, or the description lacks the path.
IEventForm::RowMeaning EventForm::MeaningOf(std::string_view table, std::string_view key) const {
  RowMeaning meaning;
  if (binding_.description == nullptr) return meaning;
  // The value rows, lists' included: the one asked for, and the one of a path.
  const FormRow* found = nullptr;
  // A std::function, because the search calls itself for the rows inside lists; it goes depth
  // first and the first match wins.
  const std::function<const FormRow*(const std::vector<FormRow>&,
                                     const std::function<bool(const FormRow&)>&)>
      find = [&](const std::vector<FormRow>& rows, const std::function<bool(const FormRow&)>& is) {
        for (const FormRow& row : rows) {
          if (row.IsList()) {
            if (const FormRow* inside = find(row.items, is)) return inside;
          } else if (is(row)) {
            return &row;
          }
        }
        return static_cast<const FormRow*>(nullptr);
      };
  found = find(rows_, [&](const FormRow& row) { return row.table == table && row.key == key; });
  if (found == nullptr || found->path.empty() || found->path == "@id") return meaning;
  try {
    // Points into the description and is no copy, so it is good for as long as the description
    // lives.
    meaning.rule = &core::RuleAtPath(*binding_.description, binding_.element + "/" + found->path);
  } catch (const std::exception&) {
    return {};
  }
  if (meaning.rule->typed.rfind("../", 0) == 0) {
    const std::size_t slash = found->path.rfind('/');
    // Swaps the last name of the path for the neighbour's: path "a/b/x" with typed "../y" gives
    // "a/b/y", and a path with no slash gives "y".
    const std::string sibling = (slash == std::string::npos ? "" : found->path.substr(0, slash + 1)) +
                                meaning.rule->typed.substr(3);
    if (const FormRow* code = find(rows_, [&](const FormRow& row) { return row.path == sibling; })) {
      meaning.typedTable = std::string(code->table);
      meaning.typedKey = std::string(code->key);
    }
  }
  return meaning;
}

// One row without a path, at any depth, is enough for false. CarryBetween asks this before using
// paths, which also makes sure there is a description to walk.
bool EventForm::ByPath() const {
  if (binding_.description == nullptr) return false;
  const std::function<bool(const std::vector<FormRow>&)> all = [&](const auto& rows) {
    for (const FormRow& row : rows)
      if (row.path.empty() || (row.IsList() && !all(row.items))) return false;
    return true;
  };
  return all(rows_);
}

// `path` with the item of each repeated element on the way, as many as `items` gives.
std::string EventForm::IndexedPath(const std::string& path, Items items) const {
  if (path == "@id") return path;
  // Needs a description; ByPath is the test for that.
  const core::LayoutRule* at = binding_.description->Child(binding_.element);
  std::string out;
  std::size_t used = 0;
  for (std::string_view rest = path; !rest.empty() && at != nullptr;) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    at = at->Child(name);
    out += (out.empty() ? "" : "/") + std::string(name);
    // With B repeated, path "a/B/c" and items {1} give "a/B[2]/c". When `items` runs out no index
    // is added, so a list row's own path ends in the bare "a/B", the form PutPathValues uses as a
    // list's key.
    if (at != nullptr && at->Repeats() && used < items.size())
      out += "[" + std::to_string(items[used++] + 1) + "]";  // counted from 1
  }
  return out;
}

// Adds a value for each row in row order, empty ones included, and repeats a list's rows for each
// of its items.
void EventForm::CollectValues(const std::vector<FormRow>& rows, FieldItem& item,
                              std::vector<int>& items,
                              std::vector<layouts::PathValue>& out) const {
  for (const FormRow& row : rows) {
    if (row.IsList()) {
      ItemList& list = item.lists[static_cast<std::size_t>(row.resolved)];
      for (std::size_t k = 0; k < list.items.size(); ++k) {
        items.push_back(static_cast<int>(k));
        CollectValues(row.items, list.items[k], items, out);
        items.pop_back();
      }
      continue;
    }
    const TFieldTable& table = item.tables[static_cast<std::size_t>(row.resolved)];
    out.push_back({IndexedPath(row.path, items), table.Value(row.key)});
  }
}

std::vector<layouts::PathValue> EventForm::PathValues(FieldTables& tables) const {
  std::vector<layouts::PathValue> out;
  std::vector<int> items;
  CollectValues(rows_, tables.Top(), items, out);
  return out;
}

// The counterpart of CollectValues: looks up each row's indexed path and sets what it finds. A row
// or list the values do not name keeps what the table holds.
void EventForm::PutRows(const std::vector<FormRow>& rows, FieldTables& tables, FieldItem& item,
                        std::vector<int>& items,
                        const std::map<std::string, std::string, std::less<>>& values,
                        const std::map<std::string, int, std::less<>>& counts) const {
  for (const FormRow& row : rows) {
    if (row.IsList()) {
      ItemList& list = item.lists[static_cast<std::size_t>(row.resolved)];
      // Looked up before this list's own index is pushed, so the key holds the enclosing indexes
      // and ends in the list's bare name.
      const auto named = counts.find(IndexedPath(row.path, items));
      if (named == counts.end()) continue;
      const auto n = static_cast<std::size_t>(named->second);
      list.items.resize(std::min(n, list.items.size()));
      while (list.items.size() < n) list.items.push_back(tables.NewItem(row.listId, false));
      list.current = std::min(list.current, std::max(named->second - 1, 0));
      for (std::size_t k = 0; k < n; ++k) {
        items.push_back(static_cast<int>(k));
        PutRows(row.items, tables, list.items[k], items, values, counts);
        items.pop_back();
      }
      continue;
    }
    const auto value = values.find(IndexedPath(row.path, items));
    if (value != values.end())
      item.tables[static_cast<std::size_t>(row.resolved)].SetValue(row.key, value->second);
  }
}

// Collects the size of each list from the indexes in the paths before any row is set, because the
// items must exist for their values to go in.
void EventForm::PutPathValues(FieldTables& tables,
                              const std::vector<layouts::PathValue>& values) const {
  std::map<std::string, std::string, std::less<>> byPath;
  // Each list named, with its number of items: "a/B[2]/c" names "a/B" with 2.
  std::map<std::string, int, std::less<>> counts;
  for (const layouts::PathValue& v : values) {
    byPath[v.path] = v.text;
    // Each bracket names one list, outer ones included: "a/B[2]/C[3]/d" gives "a/B" 2 and
    // "a/B[2]/C" 3.
    for (std::size_t open = v.path.find('['); open != std::string::npos;
         open = v.path.find('[', open + 1)) {
      const std::size_t close = v.path.find(']', open);
      if (close == std::string::npos) break;
      int& n = counts[v.path.substr(0, open)];
      // Indexes count from 1, so the largest one seen is the number of items, whatever order the
      // values come in.
      n = std::max(n, std::stoi(v.path.substr(open + 1, close - open - 1)));
    }
  }
  std::vector<int> items;
  PutRows(rows_, tables, tables.Top(), items, byPath, counts);
}

// Carries the values of one form into another by element path and returns what CarryValues reports
// as left. Both forms must be EventForms with a path on each row, and both editions known;
// otherwise it throws before touching a table.
std::vector<std::string> CarryBetween(const IEventForm& from, FieldTables& fromTables,
                                      const IEventForm& to, FieldTables& toTables) {
  const auto* a = dynamic_cast<const EventForm*>(&from);
  const auto* b = dynamic_cast<const EventForm*>(&to);
  const layouts::Edition* ea =
      layouts::FindEdition(from.EventElement(), from.Version());
  const layouts::Edition* eb = layouts::FindEdition(to.EventElement(), to.Version());
  // Values go by element, through the one road of values by path; a form that cannot say
  // where its rows go has nothing to carry them by.
  if (a == nullptr || b == nullptr || !a->ByPath() || !b->ByPath() || ea == nullptr ||
      eb == nullptr)
    throw std::logic_error("carrying between editions needs two described forms of known editions");
  layouts::Carried carried = layouts::CarryValues(a->PathValues(fromTables), *ea, *eb);
  b->PutPathValues(toTables, carried.values);
  // The explicit move matters: a member of a local is not moved by a plain return.
  return std::move(carried.left);
}

// Pairs the declarant's fields with the rows holding them, in row order. Rows inside lists are not
// looked at, an unknown edition leaves just the CNPJ, and a form that is no EventForm gives an
// empty list.
std::vector<ProfileRow> DeclarantProfileRows(const IEventForm& form) {
  // The declarant's CNPJ stands at the same place in every event; the rest of the
  // identification is what the edition's form file names.
  std::vector<std::pair<std::string, std::string>> paths = {
      {"ideDeclarante/cnpjDeclarante", "cnpjDeclarante"}};
  if (const layouts::Edition* edition = layouts::FindEdition(form.EventElement(), form.Version()))
    for (const auto& named : layouts::OverlayOf(*edition).profile) paths.push_back(named);
  std::vector<ProfileRow> out;
  const auto* rows = dynamic_cast<const EventForm*>(&form);
  if (rows == nullptr) return out;
  for (const FormRow& row : rows->Rows()) {
    if (row.IsList()) continue;
    for (const auto& [path, name] : paths)
      if (row.path == path) out.push_back({name, row.table, row.key});
  }
  return out;
}

// A list row is judged by the rows inside it, since it has no getter of its own to test.
bool EventForm::EveryRowReads(const std::vector<FormRow>& rows) {
  for (const FormRow& row : rows)
    if (row.IsList() ? !EveryRowReads(row.items) : !row.read) return false;
  return true;
}

void EventForm::ForgetOrigins() {
  origins_.clear();
  // An empty list counts as sorted; Recording lowers the flag with the first element it adds.
  originsSorted_ = true;
  attributeOrigins_.clear();
}

// Recorded in the order the rows ran (cheap while they run); sorted by element only when a
// finding asks, keeping that order among the values of one element.
void EventForm::SortOrigins() const {
  if (originsSorted_) return;
  // The sort must be stable: RowOf takes the last entry of an element as the latest recorded,
  // which holds only while equal elements keep their order.
  std::stable_sort(origins_.begin(), origins_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  originsSorted_ = true;
}

// Gives the index of the first edition with this version, or -1, which callers must test before
// using it as an index.
int FindEdition(const std::vector<LayoutEdition>& editions, std::string_view version) {
  for (std::size_t i = 0; i < editions.size(); ++i)
    if (editions[i].version == version) return static_cast<int>(i);
  return -1;
}

}  // namespace efin
