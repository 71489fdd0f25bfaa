/*
 * Finds and changes the rows of a grid by going through them in order. Reading and writing share
 * Find, so where a key stands twice both use its first row.
 */
#include "field_table.h"

namespace efin {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folds A to Z alone, whatever the locale: "CNPJ" equals "cnpj", but accented letters must
    // match byte for byte.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int TFieldTable::Find(std::string_view key) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (SameKey(rows_[i].first, key)) return static_cast<int>(i);
  return -1;
}

std::string TFieldTable::Value(std::string_view key) const {
  const int row = Find(key);
  return row < 0 ? std::string() : rows_[static_cast<std::size_t>(row)].second;
}

void TFieldTable::SetValue(std::string_view key, std::string_view value) {
  const int row = Find(key);
  if (row < 0)
    rows_.emplace_back(std::string(key), std::string(value));
  else
    rows_[static_cast<std::size_t>(row)].second.assign(value);  // keeps the row's buffer
}

}  // namespace efin
