// "1.Novo" then "2.Salvar" of an editor's starting values (or of a values file typed in over
// them), without a window: how the check that an edition or an event added as data alone works
// end to end (scripts/check-adding.sh) makes its documents, and how a new edition's fixtures
// are first made. Prints the log; exit 0 when a document was saved.
#include "registry.h"
#include "test_support.h"

#include <cstdio>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "Uso: novo_probe PROGRAMA VERSÃO SAIDA.xml [VALORES|--limpar]\n");
    return 2;
  }
  try {
    efin::testing::Editor editor(efin::events::EditorNamed(argv[1]).editions(), argv[2]);
    if (argc == 5 && std::string(argv[4]) == "--limpar")
      editor.commands.LimparCampos();  // the document "Limpar Campos" leaves
    else if (argc == 5)
      for (const auto& [path, value] : efin::testing::ValuesFile(argv[4])) editor.SetAt(path, value);
    const std::string saved = editor.NovoAndSave(argv[3]);
    for (const std::string& line : editor.view.log) std::printf("%s\n", line.c_str());
    return saved.empty() ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "novo_probe: %s\n", e.what());
    return 1;
  }
}
