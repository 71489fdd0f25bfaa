#pragma once

#include "commands.h"

#include "event_form.h"
#include "form_layout.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace efin::bench {

using Seconds = double;

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  Seconds Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Median and spread (10th and 90th percentiles) of repeated runs.
struct Spread {
  double p10, median, p90;
};
inline Spread Summarise(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  auto at = [&](double q) { return runs[static_cast<std::size_t>(q * (runs.size() - 1))]; };
  return {at(0.1), at(0.5), at(0.9)};
}

// Answers every dialog with one path and drops what the window would show.
class BenchView : public IEditorView {
 public:
  std::string path;
  std::vector<std::string> log;
  std::optional<std::string> ChooseSaveFile(const std::string&) override { return path; }
  std::optional<std::string> ChooseOpenFile() override { return path; }
  void ShowPage(int) override {}
  void ShowFile(const std::string&) override {}
  void AppendLog(const std::string& line) override {
    if (log.size() > 4) log.clear();
    log.push_back(line);
  }
};

class BenchClock : public ITimeStamp {
 public:
  std::string Now() const override { return "12/04/2016 14:05:09"; }
};

// One program's commands over its form and tables, with the dialogs answered by `view`.
struct Harness {
  Harness(FormSpec s, std::unique_ptr<IEventForm> f)
      : spec(std::move(s)),
        form(std::move(f)),
        tables(spec),
        commands(spec, *form, tables, view, clock) {}
  FormSpec spec;
  std::unique_ptr<IEventForm> form;
  FieldTables tables;
  BenchView view;
  BenchClock clock;
  EditorCommands commands;
};

// Resident memory of this process, in kB.
inline long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Stops the process when a property that must hold does not (fuzz targets, soak).
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace efin::bench
