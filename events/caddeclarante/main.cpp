/*
 * Starts the editor with the declarant's editions; RunEditor's result is the exit code.
 */
#include "Unit1.h"
#include "declarant_form.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::declarant::Editions());
}
