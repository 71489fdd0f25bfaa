// "1.Novo" then "2.Salvar" of an editor's starting values, without a window: how the check that
// an edition or an event added as data alone works end to end (scripts/check-adding.sh) makes
// its documents. Prints the log; exit 0 when a document was saved.
#include "registry.h"
#include "test_support.h"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "Uso: novo_probe PROGRAMA VERSÃO SAIDA.xml\n");
    return 2;
  }
  try {
    efin::testing::Editor editor(efin::events::EditorNamed(argv[1]).editions(), argv[2]);
    const std::string saved = editor.NovoAndSave(argv[3]);
    for (const std::string& line : editor.view.log) std::printf("%s\n", line.c_str());
    return saved.empty() ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "novo_probe: %s\n", e.what());
    return 1;
  }
}
