#include "layouts_command.h"

#include "editions.h"

#include <cstdio>
#include <set>
#include <string>

namespace efin::tools {

const CommandSpec kLayoutsCommand{
    "leiautes",
    "",
    "lista as edições de leiaute que o programa conhece: evento, versão, situação na Receita\n"
    "(em produção, substituído, próxima), o editor que a edita e o namespace dos arquivos.\n",
    {}};

int RunLayouts(int argc, char** argv) {
  const auto parsed = Parse(kLayoutsCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (!parsed->operands.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kLayoutsCommand).c_str());
    return 2;
  }
  for (const layouts::Edition& e : layouts::Editions()) {
    const std::string event(e.event), version(e.version), editor(e.editor),
        state(layouts::StateText(e.state));
    std::printf("%-26s %-7s %-12s %-22s %s\n", event.c_str(), version.c_str(), state.c_str(),
                editor.c_str(), e.Namespace().c_str());
  }
  return 0;
}

std::string VersionLine() {
  std::set<std::string> versions;
  for (const layouts::Edition& e : layouts::Editions()) versions.emplace(e.version);
  std::string line = "efin 1.0 (leiautes e-Financeira ";
  bool first = true;
  for (const std::string& v : versions) {
    line += (first ? "" : ", ") + v;
    first = false;
  }
  return line + ")";
}

}  // namespace efin::tools
