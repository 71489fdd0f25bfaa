/*
 * Starts the opening's editor with its own editions, without a registry lookup.
 */
#include "Unit1.h"
#include "opening_form.h"

int main(int argc, char** argv) {
  return efin::RunEditor(argc, argv, efin::opening::Editions());
}
