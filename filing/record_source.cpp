#include "record_source.h"

#include "efinanceira.h"
#include "legacy_text.h"
#include "printable.h"
#include "value_cleaning.h"
#include "xml_node.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace efin::filing {
namespace {

constexpr std::size_t kLongestRecord = std::size_t{16} << 20;

bool Blank(const std::string& text, const char* blanks = " \t") {
  return text.find_first_not_of(blanks) == std::string::npos;
}

}  // namespace

namespace {

// "Total", "TOTAL GERAL", "Subtotal", "Soma", "Totais" as a spreadsheet's first cell of a row
// of sums, whatever the case and accents.
bool NamesATotal(const std::string& cell) {
  std::string folded;
  for (const char c : RemoveAcentos(cell)) folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const std::size_t first = folded.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  folded.erase(0, first);
  for (const char* word : {"total", "subtotal", "soma", "totais"})
    if (folded.compare(0, std::strlen(word), word) == 0 &&
        (folded.size() == std::strlen(word) || !std::isalpha(static_cast<unsigned char>(folded[std::strlen(word)]))))
      return true;
  return false;
}

bool LooksLikeANumber(const std::string& cell) {
  bool digit = false;
  for (const char c : cell) {
    if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
    else if (std::string(" \t.,-+R$").find(c) == std::string::npos) return false;
  }
  return digit;
}

// A file that is a workbook (Excel's .xlsx, LibreOffice's .ods: both zip archives; Excel's
// older .xls) is no text at all.
const char* WorkbookOf(std::ifstream& in) {
  char head[4] = {};
  in.read(head, 4);
  const std::string_view magic(head, static_cast<std::size_t>(in.gcount()));
  in.clear();
  in.seekg(0);
  if (magic == std::string_view("PK\x03\x04", 4)) return "um arquivo .xlsx ou .ods";
  if (magic == std::string_view("\xD0\xCF\x11\xE0", 4)) return "um arquivo .xls";
  return nullptr;
}

// The paths of the edition's values, with the words that may name them in an office's header:
// the element's name and its help text.
void CollectPaths(const core::LayoutRule& group, const std::string& at,
                  std::vector<std::pair<std::string, std::string>>& out) {
  for (const core::LayoutRule& c : group.children) {
    if (c.signature) continue;
    const std::string path = at.empty() ? c.name : at + "/" + c.name + "";
    const std::string step = c.Repeats() ? path + "[1]" : path;
    if (c.type == core::ValueType::kGroup)
      CollectPaths(c, step, out);
    else
      out.emplace_back(step, c.name + " " + c.help);
  }
}

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> out;
  std::string word;
  for (const char c : RemoveAcentos(text) + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      if (word.size() > 2 && word != "dos" && word != "das" && word != "ate") out.insert(word);
      word.clear();
    }
  }
  return out;
}

// The path whose name and help share most words with `column` ("" when none shares any).
std::string Closest(const std::vector<std::pair<std::string, std::string>>& paths, const std::string& column) {
  const std::set<std::string> asked = Words(column);
  std::string best;
  std::size_t bestScore = 0;
  for (const auto& [path, words] : paths) {
    std::size_t score = 0;
    for (const std::string& w : Words(words)) score += asked.count(w);
    if (score > bestScore) {
      bestScore = score;
      best = path;
    }
  }
  return best;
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
  if (const char* workbook = WorkbookOf(in_)) {
    refused_.push_back({0, std::string("são ") + workbook + " (uma pasta de trabalho), não um CSV: abra-o no "
                           "Excel ou no LibreOffice e salve a planilha como \"CSV UTF-8\" (Arquivo > "
                           "Salvar como), ou gere o arquivo com efin modelo --csv e cole nele os dados"});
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
  std::vector<std::string> foreign;  // columns that name no value of the edition
  std::vector<DataProblem> said;
  for (const std::string& column : columns_)
    if (!named.insert(column).second) {
      said.push_back({1, "a coluna '" + core::Printable(column) + "' aparece mais de uma vez no cabeçalho"});
    } else if (const std::string why = ColumnProblem(event, column); !why.empty()) {
      said.push_back({1, "coluna '" + core::Printable(column) + "': " + core::Printable(why)});
      if (column.find('/') == std::string::npos) foreign.push_back(column);
    }
  // A header in the office's own words ("CPF do cliente", "Saldo"): said once, with the paths
  // closest to its first columns, rather than a line for each.
  if (foreign.size() > 3) {
    std::vector<std::pair<std::string, std::string>> paths;
    CollectPaths(event, "", paths);
    std::string closest;
    for (std::size_t k = 0, shown = 0; k < foreign.size() && shown < 5; ++k)
      if (const std::string near = Closest(paths, foreign[k]); !near.empty()) {
        closest += (closest.empty() ? "" : ", ") + ("'" + core::Printable(foreign[k]) + "' → " + near);
        ++shown;
      }
    said.assign(1, {1, std::to_string(foreign.size()) + " das " + std::to_string(columns_.size()) +
                           " colunas do cabeçalho não são caminhos do leiaute: o cabeçalho deve ter as "
                           "colunas que efin modelo --csv " + std::string(event.name) +
                           " imprime (o caminho de cada valor, como ideEvento/tpAmb)" +
                           (closest.empty() ? "" : "; as mais próximas: " + closest)});
  }
  refused_.insert(refused_.end(), said.begin(), said.end());
  // Which columns hold a CPF or a CNPJ: a row of sums leaves them empty.
  for (const std::string& column : columns_) {
    const core::LayoutRule* rule = &event;
    std::size_t start = 0;
    while (rule != nullptr) {
      const std::size_t slash = column.find('/', start);
      std::string step = column.substr(start, slash == std::string::npos ? slash : slash - start);
      step = step.substr(0, step.find('['));
      rule = rule->Child(step);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    identifierColumn_.push_back(rule != nullptr && (rule->kind == core::ValueKind::kCpf ||
                                                    rule->kind == core::ValueKind::kCnpj ||
                                                    rule->kind == core::ValueKind::kNi));
  }
}

// A spreadsheet's row of sums: its first cell says "Total", or every column of a CPF or CNPJ is
// empty while its other cells are numbers.
bool RecordSource::IsTotalRow() const {
  std::size_t first = 0;
  while (first < row_.size() && Blank(row_[first])) ++first;
  if (first < row_.size() && NamesATotal(row_[first]) && !LooksLikeANumber(row_[first])) return true;
  bool anyIdentifier = false, anyValue = false;
  for (std::size_t k = 0; k < row_.size() && k < identifierColumn_.size(); ++k) {
    if (Blank(row_[k])) continue;
    if (identifierColumn_[k]) return false;
    if (!LooksLikeANumber(row_[k])) return false;
    anyValue = true;
  }
  for (std::size_t k = 0; k < identifierColumn_.size(); ++k) anyIdentifier = anyIdentifier || identifierColumn_[k];
  return anyIdentifier && anyValue;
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
      if (IsTotalRow()) {
        if (totalRows_++ == 0) firstTotalRow_ = number_;
        continue;
      }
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
  record.line = number_;
  ++number_;
  record.tooLong = !csv_ && tooLong;
  if (csv_)
    record.cells.swap(row_);
  else if (!tooLong)
    record.text.swap(line_);
  return true;
}

void RecordSource::Complete(ReadRecord& record) const {
  try {
    if (record.tooLong) throw Error("registro longo demais");
    const std::vector<std::string>& row = record.cells;
    if (csv_ && row.size() > columns_.size())
      for (std::size_t k = columns_.size(); k < row.size(); ++k)
        if (!Blank(row[k]))
          throw Error("a linha tem " + std::to_string(row.size()) + " células e o cabeçalho " +
                      std::to_string(columns_.size()) + " colunas (a " + std::to_string(k + 1) +
                      "ª tem '" + row[k] + "')");
    record.object = csv_ ? RecordOfRow(columns_, row) : JsonReader(record.text).Whole();
    for (const auto& [key, value] : record.object.members)
      if (key == "id") record.id = ValueText(value);
    // A record without an id is given one made from its content, once it is built.
    if (!record.id.empty() && !layouts::IsEventId(record.id))
      throw Error("id: '" + record.id + "' não é um id de evento válido");
  } catch (const Error& e) {
    record.error = e.what();
  }
  std::vector<std::string>().swap(record.cells);
  std::string().swap(record.text);
}

}  // namespace efin::filing
