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

// Reads one JSON value of a line; throws Error saying where it is not JSON.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  Json Whole() {
    Json value = Value(0);
    Blanks();
    if (at_ != text_.size()) Fail("texto depois do objeto");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw Error("JSON mal formado na coluna " + std::to_string(at_ + 1) + ": " + what);
  }
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  Json Value(int depth) {
    if (depth > 64) Fail("aninhado fundo demais");
    Blanks();
    if (at_ >= text_.size()) Fail("falta um valor");
    Json v;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      v.kind = Json::Kind::kObject;
      if (Take('}')) return v;
      do {
        Blanks();
        if (at_ >= text_.size() || text_[at_] != '"') Fail("esperado o nome de um elemento");
        std::string key = String();
        if (!Take(':')) Fail("esperado ':'");
        v.members.emplace_back(std::move(key), Value(depth + 1));
      } while (Take(','));
      if (!Take('}')) Fail("esperado '}'");
    } else if (c == '[') {
      ++at_;
      v.kind = Json::Kind::kArray;
      if (Take(']')) return v;
      do v.items.push_back(Value(depth + 1));
      while (Take(','));
      if (!Take(']')) Fail("esperado ']'");
    } else if (c == '"') {
      v.kind = Json::Kind::kString;
      v.text = String();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = Json::Kind::kNumber;
      const std::size_t start = at_;
      while (at_ < text_.size() && std::string_view("+-.eE0123456789").find(text_[at_]) !=
                                      std::string_view::npos)
        ++at_;
      v.text = std::string(text_.substr(start, at_ - start));
      // A value is kept as the filer wrote it: a number is taken only as plain digits, which
      // read the same whatever reads them; 1e3, 1.5 or 007 would each be bent by some reader.
      const std::string_view digits = std::string_view(v.text).substr(v.text[0] == '-' ? 1 : 0);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
          (digits.size() > 1 && digits[0] == '0'))
        Fail("o número " + v.text + " não é só de algarismos: escreva o valor entre aspas, "
             "como deve ficar no arquivo");
    } else {
      while (at_ < text_.size() && text_[at_] >= 'a' && text_[at_] <= 'z') ++at_;
      v.kind = Json::Kind::kOther;  // true, false, null: no value of a layout
    }
    return v;
  }
  std::string String() {
    ++at_;  // the opening quote
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) Fail("caractere de controle num texto");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) Fail("escape incompleto");
      c = text_[at_++];
      switch (c) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          unsigned cp = Hex4();
          // A character beyond the first plane comes as a pair of surrogates.
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("par de surrogates incompleto");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            Fail("surrogate sem par");
          }
          if (cp == 0) Fail("\\u0000 num texto: nenhum arquivo XML pode levar esse caractere");
          core::AppendUtf8(cp, out);
          break;
        }
        default:
          out.push_back(c);  // \" \\ \/
      }
    }
    if (at_ >= text_.size()) Fail("texto sem aspas de fechamento");
    ++at_;
    return out;
  }
  unsigned Hex4() {
    if (at_ + 4 > text_.size()) Fail("escape \\u incompleto");
    unsigned cp = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[at_++];
      const int digit = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
      if (digit < 0) Fail("escape \\u com um caractere que não é hexadecimal");
      cp = cp * 16 + static_cast<unsigned>(digit);
    }
    return cp;
  }
  std::string_view text_;
  std::size_t at_ = 0;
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
