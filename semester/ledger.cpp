/*
 * Reads, changes and writes the table of sent events as CSV. Read turns each line into a row and
 * gives up the whole file at the first bad one; Put adds or updates rows, and Save writes them
 * back by replacing the file. The rows stay in the order they were added, and at_ finds them
 * through views of the ids stored in them, so a stored id must not change and a copied ledger
 * builds its own index.
 */
#include "ledger.h"

#include "error.h"
#include "file_target.h"
#include "csv_reader.h"
#include "plain_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string_view>

namespace efin::semester {
namespace {

// The columns, in the order written; a ledger is read by these names, whatever their order.
const char* const kColumns[] = {"id",   "evento",   "declarante", "arquivo",
                                "lote", "situacao", "recibo",     "ocorrencias"};

// The order here must match kColumns, since both are used with the same index: changing one alone
// would put values under another column's name, in Read and in Save.
std::string* Field(LedgerRow& row, std::size_t column) {
  std::string* fields[] = {&row.id,    &row.event, &row.declarant, &row.file,
                           &row.batch, &row.state, &row.receipt,   &row.occurrences};
  return fields[column];
}

// What a return says is the authority's text, or a forger's: a field a spreadsheet would take for
// a formula ("=", "+", "-", "@") is written after an apostrophe, which spreadsheets show as text
// and Read takes off again.
bool LooksLikeFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos;
}

// A CSV field as a spreadsheet reads it back: quoted when it holds the separator, a quote or a
// line break (one line per event: breaks become blanks).
std::string Csv(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  // The apostrophe goes in before the quoting, so it ends up inside the quotes: =1;2 is written as
  // "'=1;2".
  if (LooksLikeFormula(text)) text.insert(0, 1, '\'');
  if (text.find_first_of(";\"") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string FromCsv(std::string text) {
  // Only an apostrophe standing before a formula sign is taken off: '=x becomes =x, while 'abc
  // keeps its apostrophe.
  if (text.size() > 1 && text.front() == '\'' && LooksLikeFormula(std::string_view(text).substr(1)))
    text.erase(0, 1);
  return text;
}

}  // namespace

bool IsReceipt(const std::string& receipt) {
  static const std::regex form("[0-9]{1,18}-[0-9]{2}-[0-9]{3}-[0-9]{4}-[0-9]{1,18}");
  // 49 is the longest the form allows: 18 + 2 + 3 + 4 + 18 digits and four hyphens. Testing the
  // length first keeps long text away from the regex.
  return receipt.size() <= 49 && std::regex_match(receipt, form);
}

std::optional<Ledger> Ledger::Read(const std::string& path, std::string& why) {
  Ledger ledger;
  struct stat st {};
  // Only a missing file counts as an empty ledger. On another failure st keeps its zeros, passes
  // the size test and is reported when the opening fails.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return ledger;
  // A semester's ledger is a few megabytes; far more is no ledger, and is not read into memory.
  if (st.st_size > (std::int64_t{256} << 20)) {
    why = "o livro de recibos '" + path + "' é grande demais para ser um livro de recibos";
    return std::nullopt;
  }
  std::ifstream in;
  if (!OpenPlainFile(path, in)) {
    why = "o livro de recibos '" + path + "' não pode ser lido";
    return std::nullopt;
  }
  try {
    CsvReader rows(in);
    std::vector<std::string> header, fields;
    std::size_t line = 1;
    if (!rows.Row(header, line)) return ledger;
    // For each column of kColumns, its place in this file's header, or -1 when the file lacks it.
    // Headings not in kColumns are ignored.
    std::vector<int> at(std::size(kColumns), -1);
    for (std::size_t k = 0; k < header.size(); ++k)
      for (std::size_t c = 0; c < std::size(kColumns); ++c)
        if (header[k] == kColumns[c]) at[c] = static_cast<int>(k);
    // Positions 0 and 5 are id and situacao in kColumns; the other columns may be missing and
    // leave their fields empty.
    if (at[0] < 0 || at[5] < 0) {
      why = path + ":1: não é um livro de recibos (sem as colunas id e situacao)";
      return std::nullopt;
    }
    while (rows.Row(fields, line)) {
      // A blank line comes from the reader as one empty field; it is passed over rather than
      // refused for having no id.
      if (fields.size() == 1 && fields[0].empty()) continue;
      LedgerRow row;
      for (std::size_t c = 0; c < std::size(kColumns); ++c)
        if (at[c] >= 0 && static_cast<std::size_t>(at[c]) < fields.size())
          *Field(row, c) = FromCsv(fields[static_cast<std::size_t>(at[c])]);
      if (row.id.empty() || (!row.receipt.empty() && !IsReceipt(row.receipt))) {
        why =
            path + ":" + std::to_string(line) + ": linha sem id ou com um recibo que não é recibo";
        return std::nullopt;
      }
      if (ledger.Find(row.id) != nullptr) {
        why = path + ":" + std::to_string(line) + ": o id " + row.id + " aparece duas vezes";
        return std::nullopt;
      }
      ledger.rows_.push_back(std::move(row));
      // The key must view the id inside the stored row, not the local one just moved from. Adding
      // at the end of a deque leaves its elements in place, so earlier keys stay valid.
      ledger.at_.emplace(ledger.rows_.back().id, ledger.rows_.size() - 1);
    }
  } catch (const Error& e) {
    why = path + ": " + e.what();
    return std::nullopt;
  }
  return ledger;
}

std::optional<Ledger> Ledger::Beside(const std::string& eventFile, std::string* why) {
  const std::filesystem::path folder = std::filesystem::path(eventFile).parent_path();
  const std::string path = (folder.empty() ? std::filesystem::path(".") : folder) / kLedgerName;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  std::string unread;
  auto ledger = Read(path, unread);
  if (!ledger && why != nullptr) *why = unread;
  return ledger;
}

// The index cannot be copied with the rows: its keys would still view the other ledger's strings.
Ledger::Ledger(const Ledger& other) : rows_(other.rows_) {
  Index();
}

Ledger& Ledger::operator=(const Ledger& other) {
  if (this != &other) {
    rows_ = other.rows_;
    Index();
  }
  return *this;
}

void Ledger::Index() {
  at_.clear();
  for (std::size_t k = 0; k < rows_.size(); ++k) at_.emplace(rows_[k].id, k);
}

const LedgerRow* Ledger::Find(const std::string& id) const {
  const auto it = at_.find(id);
  return it != at_.end() ? &rows_[it->second] : nullptr;
}

LedgerRow* Ledger::Find(const std::string& id) {
  const auto it = at_.find(id);
  return it != at_.end() ? &rows_[it->second] : nullptr;
}

void Ledger::Put(const LedgerRow& row) {
  LedgerRow* known = Find(row.id);
  if (known == nullptr) {
    rows_.push_back(row);
    at_.emplace(rows_.back().id, rows_.size() - 1);
    return;
  }
  // Copied before the row is overwritten, because `known` points at the very row being replaced.
  const std::string receipt = known->receipt;
  *known = row;
  // What the authority accepted stays accepted, whatever is packed or answered later.
  if (!receipt.empty()) {
    known->receipt = receipt;
    known->state = kAccepted;
  }
}

bool Ledger::Save(const std::string& path, std::string& why,
                  const std::function<bool(LedgerRow&)>& more) const {
  try {
    core::FileTarget::Resolve(path, core::FileTarget::LinkAtName::kRefuse).Replace([&](int fd) {
      // Written in pieces: a semester's ledger need not be held whole as text.
      std::string text;
      for (const char* column : kColumns) text += std::string(text.empty() ? "" : ";") + column;
      text += "\n";
      // Takes the row by value because Field needs one it could change. Returns 0 while the text
      // is under 64 KiB; beyond that it writes the piece, empties the buffer and passes on
      // WriteAll's result.
      auto add = [&](LedgerRow row) {
        for (std::size_t c = 0; c < std::size(kColumns); ++c)
          text += (c == 0 ? "" : ";") + Csv(*Field(row, c));
        text += "\n";
        if (text.size() < (1u << 16)) return 0;
        const int written = WriteAll(fd, text);
        text.clear();
        return written;
      };
      for (const LedgerRow& row : rows_)
        if (add(row) != 0) return -1;
      LedgerRow extra;
      while (more && more(extra)) {
        if (add(extra) != 0) return -1;
        // A fresh row for each call, so a field that `more` leaves unset does not keep the
        // previous row's value.
        extra = LedgerRow{};
      }
      // Writes what is left below the 64 KiB mark, which for a small or empty ledger is
      // everything, header included.
      return WriteAll(fd, text);
    });
  } catch (const Error& e) {
    why = e.what();
    return false;
  }
  return true;
}

std::string StateLine(const LedgerRow& row) {
  if (row.state == kAccepted) return "aceito pela Receita com o recibo " + row.receipt;
  if (row.state == kRefused)
    return "recusado pela Receita" + (row.occurrences.empty() ? "" : ": " + row.occurrences);
  return "enviado no lote " + row.batch + ", sem resposta da Receita ainda";
}

}  // namespace efin::semester
