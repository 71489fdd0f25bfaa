#pragma once

// The records efin gerar and efin converter read: JSON Lines (a record per line, as efin json
// prints them) and CSV rows under a header naming each column by its element's path (as efin
// modelo --csv prints it), as spreadsheets write them.

#include "csv_reader.h"
#include "error.h"
#include "plain_file.h"
#include "layout.h"
#include "utf8.h"

#include <cstddef>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace efin::filing {

// A JSON value as a record holds it: objects keep their members' order (name, value); numbers
// their text.
struct JsonMember;
struct Json {
  enum class Kind { kObject, kArray, kString, kNumber, kOther } kind = Kind::kOther;
  std::string text;
  std::vector<JsonMember> members;
  std::vector<Json> items;
};
struct JsonMember {
  std::string first;
  Json second;
};

// Reads the one JSON value of a line (simdjson underneath); throws Error saying where it is not
// JSON, or where a value would not arrive as the filer wrote it: a number only as plain digits
// (1e3, 1.5 or 007 would each be bent by some reader), no U+0000 in a text.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  Json Whole();

 private:
  std::string_view text_;
};


using filing::CsvReader;
using filing::OpenPlainFile;

// The text of a string or a number ("" for anything else).
std::string ValueText(const Json& v);

// The next line of `in` into `line`, false at the end; a line longer than `longest` is read to
// its end but not kept (`tooLong`), so one huge line never fills the memory.
bool ReadLine(std::istream& in, std::string& line, std::size_t longest, bool& tooLong);

// The record a CSV row names by its columns' paths ("a/b[2]/c", "@id"); an empty cell is a value
// left out. Throws Error for a column whose item number is out of range.
Json RecordOfRow(const std::vector<std::string>& columns, const std::vector<std::string>& row);

// A header's column as the layout spells it: blanks around it and the case of its names do not
// matter ("IdeEvento/TPAMB " is "ideEvento/tpAmb"). A name the layout does not have stays as
// written, for ColumnProblem to name.
std::string CanonicalColumn(const core::LayoutRule& event, std::string column);

// Why a column names no value of the edition ("" when it does).
std::string ColumnProblem(const core::LayoutRule& event, const std::string& column);

}  // namespace efin::filing
