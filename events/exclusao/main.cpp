/*
 * Launches the editor for the exclusion's editions, with RunEditor's result as exit code.
 */
#include "Unit1.h"
#include "exclusion_form.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::exclusion::Editions());
}
