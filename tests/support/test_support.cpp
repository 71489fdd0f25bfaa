#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace efin::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "efin-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string DataFile(const std::string& name) {
  return std::string(EFIN_TEST_DATA) + "/" + name;
}

std::optional<std::string> ScriptedView::ChooseSaveFile(const std::string& proposedName) {
  proposedNames.push_back(proposedName);
  if (saveAnswers.empty()) return std::nullopt;
  auto answer = saveAnswers.front();
  saveAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedView::ChooseOpenFile() {
  if (openAnswers.empty()) return std::nullopt;
  auto answer = openAnswers.front();
  openAnswers.pop_front();
  return answer;
}

Editor::Editor(FormSpec s, std::unique_ptr<IEventForm> f)
    : spec(std::move(s)),
      form(std::move(f)),
      tables(spec),
      commands(spec, *form, tables, view, clock) {}

std::string Editor::NovoAndSave(const std::string& path) {
  commands.Novo();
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
