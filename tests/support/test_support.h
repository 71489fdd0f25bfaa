#pragma once

// The commands part of the test support: a view that answers dialogs, a clock at a fixed time,
// and one program's commands over its real form and tables.

#include "commands.h"
#include "event_form.h"
#include "form_layout.h"
#include "test_core.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace efin::testing {

// Answers the dialogs from queues (nothing queued: cancel), or every dialog with `answerAll`
// when set, and records what the window shows. Long runs (soak, benchmarks) turn `keepAll` off:
// then only the last few log lines are kept and nothing else is recorded.
class ScriptedView : public IEditorView {
 public:
  std::deque<std::optional<std::string>> saveAnswers, openAnswers;
  std::optional<std::string> answerAll;
  bool keepAll = true;
  std::vector<std::string> proposedNames, log, filesShown;
  std::vector<int> pagesShown;

  std::optional<std::string> ChooseSaveFile(const std::string& proposedName) override;
  std::optional<std::string> ChooseOpenFile(const std::string& near = "") override;
  std::vector<std::string> openedNear;  // where each open dialog started
  void ShowPage(int index) override;
  void ShowFile(const std::string& path) override;
  void AppendLog(const std::string& line) override;
  void ShowFindings(const std::vector<ShownFinding>& shown) override { findings = shown; }
  std::optional<CertificateChoice> ChooseCertificate() override {
    if (certificateAnswers.empty()) return std::nullopt;
    auto answer = certificateAnswers.front();
    certificateAnswers.pop_front();
    return answer;
  }
  bool SwitchLayout(const std::string& version) override {
    return switchLayout ? switchLayout(version) : false;
  }
  StaleTables AskStaleTables() override {
    ++staleQuestions;
    return staleAnswer;
  }
  bool ConfirmDiscardEdits() override {
    ++discardQuestions;
    return discardAnswer;
  }
  void ShowRow(const ShownFinding& at) override { rowsShown.push_back(at); }
  std::vector<ShownFinding> findings, rowsShown;
  StaleTables staleAnswer = StaleTables::kSaveBuilt;
  int staleQuestions = 0, discardQuestions = 0;
  bool discardAnswer = true;
  std::deque<std::optional<CertificateChoice>> certificateAnswers;
  std::function<bool(const std::string&)> switchLayout;  // set by an editor of many versions
};

inline constexpr const char* kStamp = "12/04/2016 14:05:09";

// A whole log line as the fixed clock stamps it: `Line(loglines::NovoOk(nome))`.
inline std::string Line(const std::string& text) {
  return kStamp + text;
}

class FixedTimeStamp : public ITimeStamp {
 public:
  std::string Now() const override { return kStamp; }
};

// One program's commands over its real form and tables, without a window.
// The values in the file at `path`, kept as lines "element/path = value" ('#' begins a
// comment line), in their order.
std::vector<std::pair<std::string, std::string>> ValuesFile(const std::string& path);

struct Editor {
  Editor(FormSpec spec, std::unique_ptr<IEventForm> form);
  // An editor of several layout versions, starting with `version` (throws std::out_of_range
  // when it has no such edition).
  Editor(std::vector<LayoutEdition> editions, const std::string& version);
  // Switches to the edition of `version`, as the window's "Leiaute" choice does; false when
  // there is none.
  bool Switch(const std::string& version);
  std::string Value(std::string_view table, std::string_view key) {
    return tables[table].Value(key);
  }
  // Refuses a key the table lacks, so a test never fills a row the form does not read.
  void Set(std::string_view table, std::string_view key, std::string_view value) {
    if (!tables[table].HasKey(key))
      throw std::logic_error("no row " + std::string(key) + " in " + std::string(table));
    tables[table].SetValue(key, value);
  }
  // Fills the row of the element `path` names ("ideDeclarado/NIF/NumeroNIF"; in a list, the
  // item shown); throws std::logic_error when no row writes it.
  void SetAt(const std::string& path, std::string_view value);
  // The value of the row of the element `path` names, as SetAt finds it.
  std::string ValueAt(const std::string& path);
  // Appends an item to the list of the repeated element `list` names, as "Adicionar item" does
  // (its rows then show the new item); throws std::logic_error when the form has no such list.
  void AddItemAt(const std::string& list);
  // "1.Novo" then "2.Salvar" to `path`; returns the saved text.
  std::string NovoAndSave(const std::string& path);
  // The current document as text, or "" when there is none.
  std::string DocumentText() const;
  // Every table's values, to tell whether a command changed any.
  std::vector<std::string> Snapshot();

  std::vector<LayoutEdition> editions;
  FormSpec spec;
  std::unique_ptr<IEventForm> form;
  FieldTables tables;
  ScriptedView view;
  FixedTimeStamp clock;
  EditorCommands commands;
};

}  // namespace efin::testing
