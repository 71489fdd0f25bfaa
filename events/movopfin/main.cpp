/*
 * Gives RunEditor the movement's editions and passes its result back as exit code.
 */
#include "Unit1.h"
#include "movement_form.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::movement::Editions());
}
