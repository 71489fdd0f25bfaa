// Start-up as a user meets it: each editor's own executable, from the instant it is spawned
// until its window is shown (and, in a second run, with a realistic file open), beside a minimal
// Qt Widgets window linked to Qt6Widgets alone; and the memory each holds then (PSS, helper
// processes included: the editors start none). Headless; the medians of a few runs, alternating
// the programs compared.

#include "registry.h"
#include "startup_probe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double ms = 0;
  long kb = 0;
};

// One start of `program` with `args`; nothing when it said nothing.
bool Start(const std::string& program, const std::vector<std::string>& args, Run& run) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("EFIN_STARTUP_PROBE=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  std::string probe;
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  probe = "EFIN_STARTUP_PROBE=" + std::to_string(efin::bench::MonotonicNs());
  envp.back() = probe.data();
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  close(fds[1]);
  char buf[256] = {};
  const ssize_t n = spawned == 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
  close(fds[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return n > 0 && std::sscanf(buf, "%lf %ld", &run.ms, &run.kb) == 2;
}

template <class T>
T Median(std::vector<T> v) {
  if (v.empty()) return T{};
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string editors = EFIN_EDITORS_DIR, minimal = EFIN_MINIMAL_WINDOW, data = EFIN_TEST_DATA;
  const int runs = 7;
  struct Subject {
    std::string name, program;
    std::vector<std::string> args;
    std::vector<double> ms;
    std::vector<long> kb;
  };
  std::vector<Subject> subjects{{"minimal Qt window", minimal, {}, {}, {}}};
  for (const efin::events::EditorEntry& e : efin::events::Editors()) {
    const std::string program = editors + "/" + std::string(e.program);
    subjects.push_back({std::string(e.program), program, {}, {}, {}});
    // The same editor with a realistic file of its first edition open.
    const std::string file = data + "/editions/" + std::string(e.name) + "-" +
                             std::string(e.described.version) + "/realistic.xml";
    if (std::filesystem::exists(file))
      subjects.push_back({std::string(e.program) + " + file", program, {file}, {}, {}});
  }
  // Alternating: every subject once per round, so a busy moment of the machine touches all.
  for (int round = 0; round < runs; ++round)
    for (Subject& s : subjects) {
      Run r;
      if (!Start(s.program, s.args, r)) continue;
      s.ms.push_back(r.ms);
      s.kb.push_back(r.kb);
    }
  const double floorMs = Median(subjects.front().ms);
  const long floorKb = Median(subjects.front().kb);
  std::printf("Start-up, spawn to window shown (median of %d runs, headless)   goals: 1.5x time, "
              "2.5x memory with a file open\n",
              runs);
  std::printf("%-34s %9s %8s %9s %8s\n", "program", "ms", "x floor", "PSS MB", "x floor");
  for (const Subject& s : subjects) {
    if (s.ms.empty()) {
      std::printf("%-34s %9s\n", s.name.c_str(), "(no answer)");
      continue;
    }
    const double ms = Median(s.ms);
    const long kb = Median(s.kb);
    std::printf("%-34s %9.1f %8.2f %9.1f %8.2f\n", s.name.c_str(), ms, floorMs > 0 ? ms / floorMs : 0,
                kb / 1024.0, floorKb > 0 ? static_cast<double>(kb) / floorKb : 0);
  }
  return 0;
}
