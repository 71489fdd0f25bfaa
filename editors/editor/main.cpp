// The program of one editor: which one is the registry's line named when it is built.
#include "editor_window.h"
#include "registry.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::events::EditorNamed(EFIN_EDITOR_PROGRAM).editions());
}
