#pragma once

// The records efin gerar and efin converter read: JSON Lines (a record per line, as efin json
// prints them) and CSV rows under a header naming each column by its element's path (as efin
// modelo --csv prints it), as spreadsheets write them.

#include "error.h"
#include "layout.h"
#include "utf8.h"

#include <cstddef>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace efin::tools {

// A JSON value as a record holds it: objects keep their members' order; numbers their text.
struct Json {
  enum class Kind { kObject, kArray, kString, kNumber, kOther } kind = Kind::kOther;
  std::string text;
  std::vector<std::pair<std::string, Json>> members;
  std::vector<Json> items;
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

// CSV as spreadsheets write it: fields split by the header's separator (',' or ';'), quoted
// when they hold one, a quote doubled inside quotes, a quoted field over several lines. A quote
// that does not open a field is a character of it (inches, ditto marks), as spreadsheets read
// it; a UTF-8 BOM before the header is no part of it.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {
    if (in_.peek() == 0xEF) {
      char bom[3] = {};
      in_.read(bom, 3);
      if (in_.gcount() != 3 || std::string_view(bom, 3) != "\xEF\xBB\xBF") {
        in_.clear();
        in_.seekg(0);
      }
    }
  }
  // The next row; false at the end. `start` is the line the row starts on (a quoted field may
  // hold line breaks). Throws Error for a quoted field never closed, naming where it opened.
  bool Row(std::vector<std::string>& fields, std::size_t& start) {
    fields.clear();
    start = line_;
    std::string field;
    enum class State { kStart, kPlain, kQuoted, kAfterQuote } state = State::kStart;
    std::size_t opened = 0;
    bool any = false;
    for (int c; (c = in_.get()) != EOF;) {
      any = true;
      if (state == State::kQuoted) {
        if (c == '"' && in_.peek() == '"') {
          in_.get();
          field.push_back('"');
        } else if (c == '"') {
          state = State::kAfterQuote;
        } else {
          if (c == '\n') ++line_;
          if (c == '\n' && !field.empty() && field.back() == '\r') field.pop_back();
          field.push_back(static_cast<char>(c));
        }
        if (field.size() > kLongestField) throw Error("campo longo demais");
        continue;
      }
      if (c == '"' && state == State::kStart) {
        state = State::kQuoted;
        opened = line_;
      } else if (c == separator_ || (separator_ == 0 && (c == ',' || c == ';'))) {
        if (separator_ == 0) separator_ = static_cast<char>(c);
        fields.push_back(std::move(field));
        field.clear();
        state = State::kStart;
      } else if (c == '\n') {
        ++line_;
        break;
      } else if (c != '\r') {
        field.push_back(static_cast<char>(c));  // after a closing quote too: "ab"c is abc
        if (state == State::kStart) state = State::kPlain;
        if (field.size() > kLongestField) throw Error("campo longo demais");
      }
    }
    if (state == State::kQuoted)
      throw Error("as aspas abertas na linha " + std::to_string(opened) +
                  " não se fecham até o fim dos dados");
    if (!any) return false;
    fields.push_back(std::move(field));
    return true;
  }

  char Separator() const { return separator_ != 0 ? separator_ : ','; }

 private:
  static constexpr std::size_t kLongestField = std::size_t{1} << 20;
  std::istream& in_;
  char separator_ = 0;
  std::size_t line_ = 1;
};

// Opens `path` into `in` when it is a plain file, checked on the descriptor it is read through
// (never waiting on a pipe); false, `in` left closed, otherwise.
bool OpenPlainFile(const std::string& path, std::ifstream& in);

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

}  // namespace efin::tools
