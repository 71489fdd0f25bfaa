/*
 * Opens the editor with the sponsored entity's editions and returns RunEditor's result.
 */
#include "Unit1.h"
#include "sponsor_form.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::sponsor::Editions());
}
