// Repeats "1.Novo", "2.Salvar" and "Abrir" of every editor through the command layer and
// prints resident memory at the start, after warm-up and at the end.
//   soak [cycles]   (default 10000; the test suite runs a short soak under the sanitizers)

#include "registry.h"
#include "test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace efin;

using testing::ResidentKb;

// Returns false when a command logged anything but its success line.
bool Soak(const std::string& name, FormSpec spec, std::unique_ptr<IEventForm> form, int cycles,
          const std::string& path) {
  testing::Editor h(std::move(spec), std::move(form));
  auto& view = h.view;
  auto& commands = h.commands;
  view.keepAll = false;
  view.answerAll = path;
  const int warmUp = cycles / 10;
  const long start = ResidentKb();
  long warm = start;
  for (int i = 0; i < cycles; ++i) {
    if (i == warmUp) warm = ResidentKb();
    commands.Novo();
    commands.Salvar();
    commands.Abrir();
    // "1.Novo" may add what its cleaning changed (the first cycle cleans the demo values) and
    // how many errors the demo document has.
    if (view.log.size() < 3 || view.log.size() > 5 ||
        view.log.front().find("Sucesso!") == std::string::npos ||
        view.log[view.log.size() - 2].find("salvo com sucesso!") == std::string::npos ||
        view.log.back().find("carregado com sucesso!") == std::string::npos) {
      std::printf("%s: a command failed at cycle %d\n", name.c_str(), i);
      for (const std::string& line : view.log) std::printf("  %s\n", line.c_str());
      return false;
    }
    view.log.clear();
  }
  const long end = ResidentKb();
  std::printf("%-16s %8d %10.1f %10.1f %10.1f %+9.1f%%\n", name.c_str(), cycles, start / 1024.0,
              warm / 1024.0, end / 1024.0, warm > 0 ? 100.0 * (end - warm) / warm : 0.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 10000;
  const auto dir =
      std::filesystem::temp_directory_path() / ("efin-soak-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::printf("Soak: resident memory (MB) per editor; growth counted after warm-up\n");
  std::printf("%-16s %8s %10s %10s %10s %10s\n", "editor", "cycles", "start", "warm", "end",
              "growth");
  bool ok = true;
  for (const events::EditorEntry& e : events::Editors())
    ok = Soak(std::string(e.program), e.spec(), e.form(), cycles,
              (dir / (std::string(e.name) + ".xml")).string()) &&
         ok;
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
