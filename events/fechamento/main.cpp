/*
 * Starts the editor on the closing's editions and returns RunEditor's result.
 */
#include "Unit1.h"
#include "closing_form.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::closing::Editions());
}
