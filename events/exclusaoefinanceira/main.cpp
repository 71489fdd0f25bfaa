/*
 * Hands the full exclusion's editions to RunEditor and returns what it reports.
 */
#include "Unit1.h"
#include "fullexclusion_form.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::fullexclusion::Editions());
}
