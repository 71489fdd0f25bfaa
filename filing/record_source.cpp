#include "record_source.h"

#include "efinanceira.h"
#include "legacy_text.h"
#include "printable.h"
#include "xml_node.h"

#include <algorithm>
#include <set>

namespace efin::filing {
namespace {

constexpr std::size_t kLongestRecord = std::size_t{16} << 20;

bool Blank(const std::string& text, const char* blanks = " \t") {
  return text.find_first_not_of(blanks) == std::string::npos;
}

}  // namespace

RecordSource::RecordSource(const std::string& data, const std::string& shown,
                           const core::LayoutRule& event, bool csv, const std::string& encoding)
    : shown_(shown), csv_(csv), bom_(!csv) {
  // Only a plain file is read (a pipe would wait for a writer for ever).
  if (!OpenPlainFile(data, in_)) {
    refused_.push_back({0, "não podem ser lidos"});
    return;
  }
  CheckEncoding(encoding);
  if (!refused_.empty()) return;
  rows_ = std::make_unique<CsvReader>(in_);
  number_ = csv ? 2 : 1;
  if (csv) ReadHeader(event);
}

void RecordSource::CheckEncoding(const std::string& encoding) {
  legacy_ = encoding == "windows-1252";
  if (legacy_) return;
  std::size_t number = 0, firstBad = 0;
  bool whole1252 = true, bom = false, tooLong = false;
  for (std::string line; ReadLine(in_, line, kLongestRecord, tooLong);) {
    ++number;
    if (number == 1) bom = line.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (firstBad == 0 && !core::IsUtf8(line)) firstBad = number;
    whole1252 = whole1252 && core::IsWindows1252(line);
    if (firstBad != 0 && !whole1252) break;
  }
  if (firstBad != 0) {
    if (encoding == "utf-8" || bom || !whole1252) {
      refused_.push_back({firstBad, std::string("o texto não é UTF-8 válido") +
                                        (whole1252 ? "" : " nem Windows-1252") +
                                        "; salve como \"CSV UTF-8\" (ou use --codificacao "
                                        "windows-1252)"});
      return;
    }
    legacy_ = true;
    notices_.push_back({0, "o texto não é UTF-8; lido como Windows-1252 (o \"CSV\" do Excel)"});
  }
  in_.clear();
  in_.seekg(0);  // the records are read from the start
}

void RecordSource::Decode(std::string& text) const {
  if (legacy_) text = core::FromWindows1252(text);
}

void RecordSource::ReadHeader(const core::LayoutRule& event) {
  // The header first: a column that names no value of the edition stops the run before any
  // record is read.
  bool header = false;
  std::size_t headerLine = 1;
  try {
    header = rows_->Row(columns_, headerLine);
  } catch (const Error& e) {
    refused_.push_back({1, e.what()});
    return;
  }
  if (!header) {
    refused_.push_back({0, "não têm cabeçalho"});
    return;
  }
  // Empty columns at the end are a spreadsheet's trailing separators, not columns.
  while (columns_.size() > 1 && Blank(columns_.back())) columns_.pop_back();
  for (std::string& column : columns_) {
    Decode(column);
    column = CanonicalColumn(event, column);
  }
  std::set<std::string> named;
  for (const std::string& column : columns_)
    if (!named.insert(column).second)
      refused_.push_back(
          {1, "a coluna '" + core::Printable(column) + "' aparece mais de uma vez no cabeçalho"});
    else if (const std::string why = ColumnProblem(event, column); !why.empty())
      refused_.push_back({1, "coluna '" + core::Printable(column) + "': " + core::Printable(why)});
}

bool RecordSource::Next(ReadRecord& record) {
  if (!refused_.empty() || Ended() != nullptr) return false;
  bool tooLong = false;
  for (;; ++number_) {
    if (csv_) {
      bool more = false;
      try {
        more = rows_->Row(row_, number_);
      } catch (const Error& e) {
        ended_ = {number_, e.what()};
        return false;
      }
      if (!more) {
        if (in_.bad()) ended_ = {0, "não puderam ser lidos até o fim"};
        return false;
      }
      // Blank lines and rows of empty cells are no records.
      if (std::all_of(row_.begin(), row_.end(),
                      [](const std::string& cell) { return Blank(cell, " \t\r\n"); }))
        continue;
      for (std::string& cell : row_) Decode(cell);
      if (columns_.size() > 1 && row_.size() == 1) {
        const char other = rows_->Separator() == ',' ? ';' : ',';
        if (row_.front().find(other) != std::string::npos) {
          ended_ = {number_, std::string("o cabeçalho separa as colunas com '") +
                                 rows_->Separator() + "' e esta linha com '" + other +
                                 "'; exporte de novo com um só separador"};
          return false;
        }
      }
    } else {
      if (!ReadLine(in_, line_, kLongestRecord, tooLong)) {
        if (in_.bad()) ended_ = {0, "não puderam ser lidos até o fim"};
        return false;
      }
      if (bom_ && line_.compare(0, 3, "\xEF\xBB\xBF") == 0) line_.erase(0, 3);
      bom_ = false;
      if (!tooLong) Decode(line_);
      if (!tooLong && Blank(line_, " \t\r")) continue;
    }
    break;
  }
  ++count_;
  record = ReadRecord{};
  record.name = shown_ + ":" + std::to_string(number_);
  ++number_;
  try {
    if (!csv_ && tooLong) throw Error("registro longo demais");
    if (csv_ && row_.size() > columns_.size())
      for (std::size_t k = columns_.size(); k < row_.size(); ++k)
        if (!Blank(row_[k]))
          throw Error("a linha tem " + std::to_string(row_.size()) + " células e o cabeçalho " +
                      std::to_string(columns_.size()) + " colunas (a " + std::to_string(k + 1) +
                      "ª tem '" + row_[k] + "')");
    record.object = csv_ ? RecordOfRow(columns_, row_) : JsonReader(line_).Whole();
    for (const auto& [key, value] : record.object.members)
      if (key == "id") record.id = ValueText(value);
    // A record without an id is given one made from its content, once it is built.
    if (!record.id.empty() && !layouts::IsEventId(record.id))
      throw Error("id: '" + record.id + "' não é um id de evento válido");
  } catch (const Error& e) {
    record.error = e.what();
  }
  return true;
}

}  // namespace efin::filing
