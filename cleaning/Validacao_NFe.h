#pragma once

#include "field_table.h"

#include <string>
#include <string_view>

namespace efin {

// The characters of `value` (UTF-8, at most its first 255 characters) whose upper-case form,
// with only a to z mapped, occurs in `allowed`; kept unchanged and in order.
std::string FiltraCaracteres(std::string_view allowed, std::string_view value);

// `value` (at most its first 255 characters) with accented letters replaced by plain ones.
std::string RemoveAcentos(std::string_view value);

// What cleaning did to a value beyond trimming it, measured as each step runs.
struct CleaningReport {
  bool cut = false;         // longer than its maximum: cut to `maxLength` characters
  int maxLength = 0;
  bool removed = false;     // characters its kind does not admit were dropped
  bool unaccented = false;  // accented letters replaced by plain ones
  bool Any() const { return cut || removed || unaccented; }
};

// Cleans the row `key` of `table` in place: trim, cut to `maxLength` characters (-1: no limit),
// then filter by `kind` ("C"/"c" text, "N"/"n"/"D"/"d" numeric, other: nothing more). Returns
// whether anything is left. A missing row is appended empty. With `report`, says what changed.
bool ValidaCampo(TFieldTable& table, std::string_view key, char kind, int maxLength,
                 CleaningReport* report = nullptr);

}  // namespace efin
