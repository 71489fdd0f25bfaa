// Latency of the commands through the command layer, dialogs answered by the harness.

#include "bench_util.h"
#include "registry.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

using namespace efin;
using efin::bench::Stopwatch;

using Editor = efin::testing::Editor;

// Runs the command 20 times uncounted, then `times` times with a fresh stopwatch each, and prints
// one row. `times` must be at least 1, because Summarise indexes into the sorted runs. With 2000
// runs, the truncated positions are 199 for p10, 999 for the median and 1799 for p90.
void Report(const char* what, const std::function<void()>& run, int times) {
  for (int i = 0; i < 20; ++i) run();  // warm-up
  std::vector<double> runs;
  runs.reserve(static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) {
    Stopwatch sw;
    run();
    runs.push_back(sw.Elapsed() * 1e6);
  }
  const auto s = bench::Summarise(runs);
  std::printf("%-40s %10.1f %10.1f %10.1f\n", what, s.median, s.p10, s.p90);
}

}  // namespace

int main() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("efin-cmd-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Editor movement(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
  Editor closing(efin::events::EditorNamed("closing").spec(), efin::events::EditorNamed("closing").form());
  movement.view.keepAll = closing.view.keepAll = false;
  movement.view.answerAll = (dir / "3-EvMovOpFin.xml").string();
  closing.view.answerAll = (dir / "3-EvFechamentoeFinanceira.xml").string();
  movement.commands.Novo();
  closing.commands.Novo();
  // The Abrir measured below reads the file at `answerAll`, so one save has to put it there first.
  closing.commands.Salvar();

  std::printf("Command latency (microseconds, %d runs each)  goal: under 1000\n", 2000);
  std::printf("%-40s %10s %10s %10s\n", "command", "median", "p10", "p90");
  Report(
      "movement-editor 1.Novo (default tables)", [&] { movement.commands.Novo(); }, 2000);
  Report(
      "movement-editor 2.Salvar", [&] { movement.commands.Salvar(); }, 2000);
  Report(
      "closing-editor Abrir (saved default)", [&] { closing.commands.Abrir(); }, 2000);
  Report(
      "closing-editor 2.Salvar", [&] { closing.commands.Salvar(); }, 2000);
  // Only the newest message of each log is examined. This works because Salvar is the last command
  // measured on both editors; a Report added after it would leave another command's message at the
  // back.
  const bool ok = movement.view.log.back().find("salvo com sucesso") != std::string::npos &&
                  closing.view.log.back().find("salvo com sucesso") != std::string::npos;
  // The verdict comes from the logs, so the directory can go first and is removed on failure too.
  std::filesystem::remove_all(dir);
  if (!ok) {
    std::puts("a command failed during the run");
    return 1;
  }
  return 0;
}
