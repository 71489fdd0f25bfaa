// semester-editor: a semester of e-Financeira run from one window.
#include "semester_window.h"

int main(int argc, char** argv) {
  return efin::RunSemesterEditor(argc, argv);
}
