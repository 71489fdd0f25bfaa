#pragma once

#include "commands.h"
#include "event_form.h"
#include "form_layout.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace efin::testing {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Root() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
std::string DataFile(const std::string& name);  // path of a fixture in tests/data

// Answers the dialogs from queues (nothing queued: cancel) and records what the window shows.
class ScriptedView : public IEditorView {
 public:
  std::deque<std::optional<std::string>> saveAnswers, openAnswers;
  std::vector<std::string> proposedNames, log, filesShown;
  std::vector<int> pagesShown;

  std::optional<std::string> ChooseSaveFile(const std::string& proposedName) override;
  std::optional<std::string> ChooseOpenFile() override;
  void ShowPage(int index) override { pagesShown.push_back(index); }
  void ShowFile(const std::string& path) override { filesShown.push_back(path); }
  void AppendLog(const std::string& line) override { log.push_back(line); }
};

inline constexpr const char* kStamp = "12/04/2016 14:05:09";

class FixedTimeStamp : public ITimeStamp {
 public:
  std::string Now() const override { return kStamp; }
};

// One program's commands over its real form and tables, without a window.
struct Editor {
  Editor(FormSpec spec, std::unique_ptr<IEventForm> form);
  std::string Value(std::string_view table, std::string_view key) {
    return tables[table].Value(key);
  }
  void Set(std::string_view table, std::string_view key, std::string_view value) {
    tables[table].SetValue(key, value);
  }
  // "1.Novo" then "2.Salvar" to `path`; returns the saved text.
  std::string NovoAndSave(const std::string& path);
  // The current document as text, or "" when there is none.
  std::string DocumentText() const;
  // Every table's values, to tell whether a command changed any.
  std::vector<std::string> Snapshot();

  FormSpec spec;
  std::unique_ptr<IEventForm> form;
  FieldTables tables;
  ScriptedView view;
  FixedTimeStamp clock;
  EditorCommands commands;
};

}  // namespace efin::testing
