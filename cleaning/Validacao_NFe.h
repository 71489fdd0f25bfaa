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

// Cleans the row `key` of `table` in place: trim, cut to `maxLength` characters (-1: no limit),
// then filter by `kind` ("C"/"c" text, "N"/"n"/"D"/"d" numeric, other: nothing more). Returns
// whether anything is left. A missing row is appended empty.
bool ValidaCampo(TFieldTable& table, std::string_view key, char kind, int maxLength);

}  // namespace efin
