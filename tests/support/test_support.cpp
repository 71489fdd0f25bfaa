/*
 * Runs an editor's commands with scripted answers in place of a window. Tests name a value by its
 * element path, which is looked up in the form's rows to find the table and key that hold it.
 * Commands then work over those same tables and the form, and the outcome is read back from the
 * document, the saved file or the view's records. Changing edition replaces the spec, form and
 * tables together, so the commands must be bound again.
 */
#include "test_support.h"

#include <algorithm>
#include <sstream>

namespace efin::testing {

std::optional<std::string> ScriptedView::ChooseSaveFile(const std::string& proposedName) {
  if (keepAll) proposedNames.push_back(proposedName);
  // A fixed answer wins and leaves the queue untouched.
  if (answerAll) return answerAll;
  if (saveAnswers.empty()) return std::nullopt;
  auto answer = saveAnswers.front();
  saveAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedView::ChooseOpenFile(const std::string& near) {
  openedNear.push_back(near);
  if (answerAll) return answerAll;
  if (openAnswers.empty()) return std::nullopt;
  auto answer = openAnswers.front();
  openAnswers.pop_front();
  return answer;
}

void ScriptedView::ShowPage(int index) {
  if (keepAll) pagesShown.push_back(index);
}

void ScriptedView::ShowFile(const std::string& path) {
  if (keepAll) filesShown.push_back(path);
}

void ScriptedView::AppendLog(const std::string& line) {
  // Dropping the oldest of six before appending keeps a long run's log at six lines.
  if (!keepAll && log.size() >= 6) log.erase(log.begin());
  log.push_back(line);
}

std::vector<std::pair<std::string, std::string>> ValuesFile(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find(" =");
    if (eq == std::string::npos) throw std::logic_error(path + ": no ' = ' in " + line);
    // Skips the three characters of " = ". For "a/b =" the separator is at 3 and the length is 5,
    // so the start 6 is clipped to 5 and the value is empty instead of substr throwing.
    out.emplace_back(line.substr(0, eq), line.substr(std::min(line.size(), eq + 3)));
  }
  return out;
}

namespace {
const FormRow* RowWriting(const std::vector<FormRow>& rows, const std::string& path) {
  for (const FormRow& row : rows) {
    if (row.IsList()) {
      // Searches depth first, so a row inside nested lists is found too; a list's own path never
      // matches here.
      if (const FormRow* inner = RowWriting(row.items, path)) return inner;
    } else if (row.path == path) {
      return &row;
    }
  }
  return nullptr;
}
}  // namespace

namespace {
const FormRow& RowAt(const IEventForm& form, const std::string& path) {
  const auto* rows = dynamic_cast<const EventForm*>(&form);
  // A form that is not an EventForm ends in the same exception as an unknown path.
  const FormRow* row = rows != nullptr ? RowWriting(rows->Rows(), path) : nullptr;
  if (row == nullptr) throw std::logic_error("no row writes " + path);
  return *row;
}
}  // namespace

void Editor::SetAt(const std::string& path, std::string_view value) {
  const FormRow& row = RowAt(*form, path);
  Set(row.table, row.key, value);
}

void Editor::AddItemAt(const std::string& list) {
  const auto* rows = dynamic_cast<const EventForm*>(form.get());
  // A std::function, because the search calls itself for lists within lists.
  std::function<const FormRow*(const std::vector<FormRow>&)> find =
      [&](const std::vector<FormRow>& in) -> const FormRow* {
    for (const FormRow& row : in) {
      if (!row.IsList()) continue;
      if (row.path == list) return &row;
      if (const FormRow* inner = find(row.items)) return inner;
    }
    return nullptr;
  };
  const FormRow* row = rows != nullptr ? find(rows->Rows()) : nullptr;
  const int id = row != nullptr ? tables.ListId(row->listControl, row->listCaption) : -1;
  if (id < 0) throw std::logic_error("no list of " + list);
  tables.Add(id);
}

std::string Editor::ValueAt(const std::string& path) {
  const FormRow& row = RowAt(*form, path);
  return Value(row.table, row.key);
}

// Members are initialized in their declared order, so the tables read the stored `spec`, not the
// moved-from `s`, and `commands` comes last, once all it is given exists.
Editor::Editor(FormSpec s, std::unique_ptr<IEventForm> f)
    : spec(std::move(s)),
      form(std::move(f)),
      tables(spec),
      commands(spec, *form, tables, view, clock) {}

namespace {
const LayoutEdition& EditionOf(const std::vector<LayoutEdition>& editions,
                               const std::string& version) {
  for (const LayoutEdition& e : editions)
    if (e.version == version) return e;
  throw std::out_of_range("no edition " + version);
}
}  // namespace

Editor::Editor(std::vector<LayoutEdition> e, const std::string& version)
    : Editor(EditionOf(e, version).spec(), EditionOf(e, version).form()) {
  // Moved only here, since the delegated constructor call still looks up `e` twice.
  editions = std::move(e);
  // The callback keeps `this`, so the editor must stay where it was built.
  view.switchLayout = [this](const std::string& v) { return Switch(v); };
}

bool Editor::Switch(const std::string& version) {
  for (const LayoutEdition& e : editions) {
    if (e.version != version) continue;
    // The tables are built from the new spec, so it goes first. Assigning `form` destroys the
    // previous one, so no command may run before Rebind. An unknown version changes nothing.
    spec = e.spec();
    form = e.form();
    tables = FieldTables(spec);
    commands.Rebind(spec, *form, tables);
    return true;
  }
  return false;
}

std::string Editor::NovoAndSave(const std::string& path) {
  commands.Novo();
  // Queued before the save asks for it; an answer left over from earlier would be taken first.
  view.saveAnswers.push_back(path);
  commands.Salvar();
  return ReadFile(path);
}

std::string Editor::DocumentText() const {
  const core::TXMLDocument* doc = form->Document();
  return doc != nullptr ? doc->SaveToString() : "";
}

std::vector<std::string> Editor::Snapshot() {
  std::vector<std::string> out;
  for (auto& [name, table] : tables.All())
    for (int row = 0; row < table.RowCount(); ++row)
      out.push_back(name + "/" + table.Key(row) + "=" + table.ValueAt(row));
  return out;
}

}  // namespace efin::testing
