#pragma once

// The CSV reader of the records efin reads and of the semester's ledger.

#include "error.h"

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace efin::filing {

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
    // From the stream's buffer: a character at a time through the stream costs a guard each.
    std::streambuf& buffer = *in_.rdbuf();
    using Traits = std::char_traits<char>;
    for (int c; (c = buffer.sbumpc()) != Traits::eof();) {
      any = true;
      if (state == State::kQuoted) {
        if (c == '"' && buffer.sgetc() == '"') {
          buffer.sbumpc();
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

}  // namespace efin::filing
