/*
 * Runs the editor on the intermediary's editions and returns RunEditor's result to the system.
 */
#include "Unit1.h"
#include "broker_form.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::broker::Editions());
}
