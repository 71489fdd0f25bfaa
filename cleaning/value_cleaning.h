#pragma once

#include "field_table.h"
#include "layout.h"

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
  bool capitalized = false; // lower-case letters of an identifier made capital
  bool unmasked = false;    // the punctuation of an identifier or postal code removed
  bool thousands = false;   // the thousands points of an amount removed
  std::string country;      // a country's name written as this code
  bool Any() const {
    return cut || removed || unaccented || capitalized || unmasked || thousands ||
           !country.empty();
  }
};

// The kinds of cleaning of the first program's letters: 'C'/'c' text, 'N'/'n'/'D'/'d' numeric,
// any other trimmed only; each cut to its maximum first. A CNPJ may hold capital letters in every
// edition: 'J' is 'N' and 'j' is 'C' for a CNPJ, with capital letters kept and lower-case ones
// made capital.
//
// How one value is cleaned: by its letter and most characters, or, in the editions beyond
// v1_0_1, by what it holds (`kind`), without changing what it means and never cut (a value
// still longer than its maximum stays, for "Validar" to name):
//   kCpf, kCnpj: capitals, the mask's '.', '/', '-' and blanks removed;
//   kNi with `typed`: as a CPF or a CNPJ when the row "TpNI" of the same table says 1 or 2,
//       trimmed only otherwise (a foreign number keeps its own form);
//   kCep, kPostalCode: the mask's '.', '-' and blanks removed;
//   kCountry: a name in Portuguese (any case, with or without accents) becomes its ISO code, a
//       code is made capital, anything else stays as typed (so "Validar" names it);
//   kAmount: thousands points removed ("12.345,67" -> "12345,67");
//   kExact, kNi without `typed`: a value whose form is someone else's: trimmed only.
// Any other kind is cleaned by its letter.
struct CleaningRule {
  char letter = 'C';
  int maxLength = -1;
  core::ValueKind kind = core::ValueKind::kText;
  bool typed = false;
  // Whether the value is cleaned by its kind rather than its letter.
  bool ByKind() const;
};

// The ISO code of a country named `name` in Portuguese (or given by its code); "" when unknown.
std::string CountryCode(std::string_view name);

// Cleans the row `key` of `table` in place: trim, cut to `maxLength` characters (-1: no limit),
// then filter by the letter `kind` (see above). Returns whether anything is left. A missing row
// is appended empty. With `report`, says what changed.
bool ValidaCampo(TFieldTable& table, std::string_view key, char kind, int maxLength,
                 CleaningReport* report = nullptr);
// The same by `rule`: by its kind, or by its letter as ValidaCampo.
bool CleanField(TFieldTable& table, std::string_view key, const CleaningRule& rule,
                CleaningReport* report = nullptr);

}  // namespace efin
