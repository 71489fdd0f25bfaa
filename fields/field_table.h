#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace efin {

// The key and value rows of one grid, in a fixed order. Keys are matched without regard to
// letter case; no operation fails.
class TFieldTable {
 public:
  using Row = std::pair<std::string, std::string>;

  TFieldTable() = default;
  explicit TFieldTable(std::vector<Row> rows) : rows_(std::move(rows)) {}
  TFieldTable(std::initializer_list<Row> rows) : rows_(rows) {}

  // The value of the first row with `key`; empty when there is none.
  std::string Value(std::string_view key) const;
  bool HasKey(std::string_view key) const { return Find(key) >= 0; }
  // The position of the first row with `key`; -1 when there is none.
  int RowOf(std::string_view key) const { return Find(key); }
  // Changes the first row with `key`, or appends a row when there is none.
  void SetValue(std::string_view key, std::string_view value);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::string& Key(int row) const { return rows_[static_cast<std::size_t>(row)].first; }
  const std::string& ValueAt(int row) const { return rows_[static_cast<std::size_t>(row)].second; }
  void SetValueAt(int row, std::string value) {
    rows_[static_cast<std::size_t>(row)].second = std::move(value);
  }

 private:
  int Find(std::string_view key) const;
  std::vector<Row> rows_;
};

}  // namespace efin
