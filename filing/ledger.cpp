/*
 * Keeps the record of events sent to the authority: a CSV file with one row per event id, read
 * whole into memory, changed there and written back whole. Read fills LedgerRow fields by header
 * name and Save writes them in the order of kColumns, so that table, Field and kHistoryColumn must
 * agree. at_ finds a row by id and has to follow each change of rows_. A caller that will write
 * should lock before it reads and hold the lock until it has saved, which LockAndRead makes
 * possible. Other functions answer questions over the rows, such as which event corrects another.
 */
#include "ledger.h"

#include "error.h"
#include "file_target.h"
#include "csv_reader.h"
#include "plain_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string_view>

namespace efin::filing {
namespace {

// The columns, in the order written; a ledger is read by these names, whatever their order.
// (Columns after "ocorrencias" came later: a ledger without them reads, with them empty.)
const char* const kColumns[] = {"id",      "evento",     "declarante",  "arquivo", "lote",
                                "situacao", "recibo",    "ocorrencias", "periodo", "resumo",
                                "empacotado", "certificado", "historico", "corrige"};
constexpr std::size_t kHistoryColumn = 12;

// " || " between earlier sendings; each "LOTE @ QUANDO: SITUACAO[: OCORRENCIAS]".
constexpr std::string_view kSendingsApart = " || ";

// Joins the earlier sendings into one field, leaving out a receipt or occurrences that are empty.
// A sending of batch L at T with state S, receipt R and occurrences O reads L @ T: S R: O, and
// HistoryOf takes it apart by the same marks.
std::string HistoryText(const std::vector<Sending>& history) {
  std::string out;
  for (const Sending& s : history) {
    if (!out.empty()) out += kSendingsApart;
    out += s.batch + " @ " + s.packedAt + ": " + s.state +
           (s.receipt.empty() ? "" : " " + s.receipt) +
           (s.occurrences.empty() ? "" : ": " + s.occurrences);
  }
  return out;
}

std::vector<Sending> HistoryOf(std::string_view text) {
  std::vector<Sending> out;
  while (!text.empty()) {
    const std::size_t end = text.find(kSendingsApart);
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + kSendingsApart.size());
    Sending s;
    const std::size_t at = entry.find(" @ ");
    s.batch = std::string(entry.substr(0, at));
    if (at != std::string_view::npos) {
      entry.remove_prefix(at + 3);
      // The blank after the colon matters: the time 2024-05-02T10:20:30Z has colons of its own,
      // but none followed by a blank, so the cut falls after the Z.
      const std::size_t colon = entry.find(": ");
      s.packedAt = std::string(entry.substr(0, colon));
      entry = colon == std::string_view::npos ? std::string_view() : entry.substr(colon + 2);
      const std::size_t more = entry.find(": ");
      std::string state(entry.substr(0, more));
      if (more != std::string_view::npos) s.occurrences = std::string(entry.substr(more + 2));
      // A receipt is split off only when the word before the first blank is kAccepted; another
      // state with blanks in it stays whole.
      if (const std::size_t blank = state.find(' ');
          blank != std::string::npos && state.compare(0, blank, kAccepted) == 0) {
        s.receipt = state.substr(blank + 1);
        state.resize(blank);
      }
      s.state = std::move(state);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The order here is that of kColumns, so a column added there needs its field at the same place.
// The null at 12 stands for the history, which is a list and not a string; Read and Save test for
// that column before they dereference the result.
std::string* Field(LedgerRow& row, std::size_t column) {
  std::string* fields[] = {&row.id,      &row.event,       &row.declarant, &row.file,
                           &row.batch,   &row.state,       &row.receipt,   &row.occurrences,
                           &row.period,  &row.digest,      &row.packedAt,  &row.signer,
                           nullptr,      &row.corrects};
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
  // Breaks are replaced before the formula test, and the apostrophe goes in before the quoting, so
  // that the quotes enclose the finished text: -5;x becomes '-5;x and is then put between quotes.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  if (LooksLikeFormula(text)) text.insert(0, 1, '\'');
  if (text.find_first_of(";\"") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Takes the apostrophe off only before a formula sign: '-5 becomes -5 again, while 'abc keeps its
// own.
std::string FromCsv(std::string text) {
  if (text.size() > 1 && text.front() == '\'' && LooksLikeFormula(std::string_view(text).substr(1)))
    text.erase(0, 1);
  return text;
}

}  // namespace

// True for a relative path with no control character and no component that is exactly two dots:
// 01/a.xml and 01/a..b pass, 01/../a.xml does not. Only the text is judged; the disk is not asked.
bool IsLedgerPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t end = std::min(path.find('/', from), path.size());
    if (path.substr(from, end - from) == "..") return false;
    from = end + 1;
  }
  return true;
}

bool IsReceipt(const std::string& receipt) {
  static const std::regex form("[0-9]{1,18}-[0-9]{2}-[0-9]{3}-[0-9]{4}-[0-9]{1,18}");
  // The longest text the pattern allows is 18+2+3+4+18 digits and four hyphens, 49 characters. The
  // length test comes first, so a longer text does not reach the regex.
  return receipt.size() <= 49 && std::regex_match(receipt, form);
}

// A ledger that does not exist yet, or is empty, reads as one without rows. A malformed row fails
// the whole read, so a caller does not go on with part of the ledger.
Result<Ledger> Ledger::Read(const std::string& path) {
  Ledger ledger;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return ledger;
  // A semester's ledger is a few megabytes; far more is no ledger, and is not read into memory.
  if (st.st_size > (std::int64_t{256} << 20)) {
    return Result<Ledger>::Failed("o livro de recibos '" + path + "' é grande demais para ser um livro de recibos");
  }
  std::ifstream in;
  if (!OpenPlainFile(path, in)) {
    return Result<Ledger>::Failed("o livro de recibos '" + path + "' não pode ser lido");
  }
  try {
    CsvReader rows(in);
    std::vector<std::string> header, fields;
    std::size_t line = 1;
    if (!rows.Row(header, line)) return ledger;
    // Maps each known column to its place in this header, -1 when absent; unknown columns are
    // ignored. With the header situacao;id, at[0] is 1 and at[5] is 0.
    std::vector<int> at(std::size(kColumns), -1);
    for (std::size_t k = 0; k < header.size(); ++k)
      for (std::size_t c = 0; c < std::size(kColumns); ++c)
        if (header[k] == kColumns[c]) at[c] = static_cast<int>(k);
    if (at[0] < 0 || at[5] < 0) {
      return Result<Ledger>::Failed(path + ":1: não é um livro de recibos (sem as colunas id e situacao)");
    }
    while (rows.Row(fields, line)) {
      if (fields.size() == 1 && fields[0].empty()) continue;
      LedgerRow row;
      for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        // A missing column or a short row leaves the field empty instead of failing.
        if (at[c] < 0 || static_cast<std::size_t>(at[c]) >= fields.size()) continue;
        std::string value = FromCsv(fields[static_cast<std::size_t>(at[c])]);
        if (c == kHistoryColumn)
          row.history = HistoryOf(value);
        else
          *Field(row, c) = std::move(value);
      }
      const std::string where = path + ":" + std::to_string(line) + ": ";
      if (row.id.empty() || (!row.receipt.empty() && !IsReceipt(row.receipt))) {
        return Result<Ledger>::Failed(where + "linha sem id ou com um recibo que não é recibo");
      }
      // What reads the ledger opens its files: a path that leaves the semester's folder is no
      // path of this ledger's (an older ledger's absolute batch path is only shown, never opened).
      if (!row.file.empty() && !IsLedgerPath(row.file)) {
        return Result<Ledger>::Failed(where + "o arquivo '" + row.file +
              "' não está na pasta do livro (um caminho absoluto ou que sobe de pasta)");
      }
      if (ledger.Find(row.id) != nullptr) {
        return Result<Ledger>::Failed(path + ":" + std::to_string(line) + ": o id " + row.id + " aparece duas vezes");
      }
      ledger.rows_.push_back(std::move(row));
      ledger.at_.emplace(ledger.rows_.back().id, ledger.rows_.size() - 1);
    }
  } catch (const Error& e) {
    return Result<Ledger>::Failed(path + ": " + e.what());
  }
  return ledger;
}

// Lists the ledgers from the nearest folder outwards, each with the event's path as that ledger
// would write it: for s/01/a.xml the ledger in s/01 gets a.xml and the one in s gets 01/a.xml.
// Beside compares that text with the file of each row.
std::vector<LedgerAbove> LedgersAbove(const std::string& eventFile) {
  namespace fs = std::filesystem;
  std::vector<LedgerAbove> out;
  std::error_code error;
  fs::path folder = fs::path(eventFile).parent_path();
  fs::path name = fs::path(eventFile).filename();
  // A semester's folder, then its month folders: a few levels are looked at, no more.
  for (int level = 0; level < 4; ++level) {
    const fs::path path = (folder.empty() ? fs::path(".") : folder) / kLedgerName;
    if (fs::exists(path, error)) out.push_back({path.string(), name.generic_string()});
    // Made absolute so that a relative start can climb past its first component; the root ends the
    // climb.
    const fs::path up = fs::absolute(folder.empty() ? fs::path(".") : folder, error).lexically_normal();
    if (error || !up.has_parent_path() || up.parent_path() == up) break;
    name = up.filename() / name;
    folder = up.parent_path();
  }
  return out;
}

// Prefers the ledger that has a row for this very file, even one further out, and otherwise falls
// back to the nearest. An empty result with why untouched means that no ledger was found.
std::optional<Ledger> Ledger::Beside(const std::string& eventFile, std::string* why,
                                     std::string* relative) {
  std::optional<Ledger> nearest;
  std::string nearestName;
  for (const LedgerAbove& above : LedgersAbove(eventFile)) {
    auto read = Read(above.path);
    if (!read) {
      // An unreadable ledger further out ends the search but does not cost the nearest one already
      // read; when the nearest itself is unreadable, that is reported.
      if (nearest) break;
      if (why != nullptr) *why = read.Why();
      return std::nullopt;
    }
    std::optional<Ledger> ledger = std::move(*read);
    for (const LedgerRow& row : ledger->Rows())
      if (row.file == above.file) {
        if (relative != nullptr) *relative = above.file;
        return ledger;
      }
    if (!nearest) {
      nearest = std::move(ledger);
      nearestName = above.file;
    }
  }
  if (nearest && relative != nullptr) *relative = nearestName;
  return nearest;
}

std::vector<const LedgerRow*> Ledger::WithReceipt(const std::string& receipt) const {
  std::vector<const LedgerRow*> out;
  if (receipt.empty()) return out;
  for (const LedgerRow& row : rows_)
    if (row.receipt == receipt) out.push_back(&row);
  return out;
}

std::set<std::string> Ledger::Signers() const {
  std::set<std::string> out;
  for (const LedgerRow& row : rows_)
    if (!row.signer.empty()) out.insert(row.signer);
  return out;
}

// Gives 0 when the declarant has no batch yet. For the declarant 123, lote-123-7.xml counts as 7,
// while a name with anything but digits in that place is passed over.
int Ledger::LastBatchNumber(const std::string& declarant) const {
  const std::string prefix = "lote-" + declarant + "-";
  int last = 0;
  auto look = [&](const std::string& batch) {
    const std::string name = std::filesystem::path(batch).filename().string();
    if (name.size() < prefix.size() + 5 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".xml") != 0)
      return;
    const std::string digits = name.substr(prefix.size(), name.size() - 4 - prefix.size());
    // At most nine digits keep std::stoi within an int.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return;
    last = std::max(last, std::stoi(digits));
  };
  for (const LedgerRow& row : rows_) {
    look(row.batch);
    // Earlier sendings count too, or the number of a batch whose events were all sent again could
    // be given out twice.
    for (const Sending& s : row.history) look(s.batch);
  }
  return last;
}

// The index refers to ids inside its own rows_, so a copy builds a new one instead of taking the
// other's.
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

// Adds the row, or overwrites the one of the same id, except that a receipt once held survives
// together with the accepted state. Replace overwrites a known row without that rule.
void Ledger::Put(const LedgerRow& row) {
  LedgerRow* known = Find(row.id);
  if (known == nullptr) {
    rows_.push_back(row);
    at_.emplace(rows_.back().id, rows_.size() - 1);
    return;
  }
  const std::string receipt = known->receipt;
  *known = row;
  // What the authority accepted stays accepted, whatever is packed or answered later.
  if (!receipt.empty()) {
    known->receipt = receipt;
    known->state = kAccepted;
  }
}

void Ledger::Replace(LedgerRow row) {
  LedgerRow* known = Find(row.id);
  if (known == nullptr) {
    Put(row);
    return;
  }
  // The index looks at the id where it stands: its buffer stays, the rest is the new row's.
  std::string id;
  id.swap(known->id);
  *known = std::move(row);
  known->id.swap(id);
}

// After the ledger's own rows, more is asked for further ones until it returns false, so a caller
// can add rows without holding them all in memory. They are not checked against the ids already
// written.
bool Ledger::Save(const std::string& path, std::string& why,
                  const std::function<bool(LedgerRow&)>& more) const {
  try {
    core::FileTarget::Resolve(path, core::FileTarget::LinkAtName::kRefuse).Replace([&](int fd) {
      // Written in pieces: a semester's ledger need not be held whole as text.
      std::string text;
      for (const char* column : kColumns) text += std::string(text.empty() ? "" : ";") + column;
      text += "\n";
      // The row comes by value because Field needs one it may change. The text is flushed once it
      // reaches 65536 bytes; a result of 0 means go on, any other stops the writing.
      auto add = [&](LedgerRow row) {
        for (std::size_t c = 0; c < std::size(kColumns); ++c)
          text += (c == 0 ? "" : ";") +
                  Csv(c == kHistoryColumn ? HistoryText(row.history) : *Field(row, c));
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
        extra = LedgerRow{};
      }
      return WriteAll(fd, text);
    });
  } catch (const Error& e) {
    why = e.what();
    return false;
  }
  return true;
}

// Maps each corrected receipt to the accepted row that corrects it. A correction not accepted yet
// does not count, and among rectifications the first in the ledger stays. Keys and pointers look
// into rows_, so the map must not be used after the ledger changes.
std::unordered_map<std::string_view, const LedgerRow*> Ledger::Corrections() const {
  std::unordered_map<std::string_view, const LedgerRow*> by;
  for (const LedgerRow& other : rows_) {
    if (other.state != kAccepted || other.corrects.empty()) continue;
    const LedgerRow*& at = by[other.corrects];
    if (at == nullptr || other.event == "evtExclusao") at = &other;  // an exclusion outweighs
  }
  return by;
}

// Builds the whole map for a single answer; for many rows, call Corrections once and look them up
// there. A row that names its own receipt in corrige is not reported as its own correction.
const LedgerRow* Ledger::CorrectedBy(const LedgerRow& row) const {
  if (row.receipt.empty()) return nullptr;
  const auto corrections = Corrections();
  const auto it = corrections.find(row.receipt);
  return it != corrections.end() && it->second != &row ? it->second : nullptr;
}

// Asks for a correction first, because a corrected event still has the accepted state in its own
// row and the other StateLine would not mention what came after.
std::string StateLine(const Ledger& ledger, const LedgerRow& row) {
  if (const LedgerRow* by = ledger.CorrectedBy(row)) {
    const bool excluded = by->event == "evtExclusao";
    return std::string(excluded ? "excluído" : "retificado") + " (o recibo " + row.receipt +
           (excluded ? " foi excluído pelo evento " : " foi retificado pelo evento ") + by->id +
           ", aceito com o recibo " + by->receipt + ")";
  }
  return StateLine(row);
}

std::string StateLine(const LedgerRow& row) {
  if (row.state == kAccepted) return "aceito pela Receita com o recibo " + row.receipt;
  if (row.state == kRefused)
    return "recusado pela Receita" + (row.occurrences.empty() ? "" : ": " + row.occurrences);
  return "enviado no lote " + row.batch + ", sem resposta da Receita ainda";
}

// The lock is a file of its own in the ledger's folder, so it can be taken before the first ledger
// exists. flock is advisory: it holds back only those who take the lock too.
Result<LedgerLock> LedgerLock::Take(const std::string& ledgerPath,
                                      const std::function<void()>& waiting) {
  const std::filesystem::path folder = std::filesystem::path(ledgerPath).parent_path();
  const std::string path =
      ((folder.empty() ? std::filesystem::path(".") : folder) / kLedgerLockName).string();
  // Never truncated, never followed: whatever stands at the name must be our plain file.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                      0600);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string why = "a trava do livro de recibos, " + path + ", não pode ser aberta: " +
          (fd < 0 ? std::string(std::strerror(errno)) : "não é um arquivo comum");
    if (fd >= 0) close(fd);
    return Result<LedgerLock>::Failed(why);
  }
  // Tried without blocking first, so that waiting is called only when another holder is in the
  // way; the second flock then blocks, and is repeated when a signal interrupts it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      const std::string why = "o livro de recibos não pode ser travado: " + std::string(std::strerror(errno));
      close(fd);
      return Result<LedgerLock>::Failed(why);
    }
    if (waiting) waiting();
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const std::string why = "o livro de recibos não pode ser travado: " + std::string(std::strerror(errno));
      close(fd);
      return Result<LedgerLock>::Failed(why);
    }
  }
  return LedgerLock(fd);
}

LedgerLock::~LedgerLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

// Locks before reading: the other way round, another holder could save between the two, and its
// rows would be lost when this copy is written. A failed read releases the lock on return.
Result<LockedLedger> LockAndRead(const std::string& path, const std::function<void()>& waiting) {
  auto lock = LedgerLock::Take(path, waiting);
  if (!lock) return Result<LockedLedger>::Failed(lock.Why());
  auto ledger = Ledger::Read(path);
  if (!ledger) return Result<LockedLedger>::Failed(ledger.Why());
  return LockedLedger{std::move(*lock), std::move(*ledger)};
}

std::string LedgerTime(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Gives nothing for text that does not match to its last character. Without a zone the time is
// taken as -03:00, so 2024-03-01T09:00:00 means 12:00:00 UTC.
std::optional<std::time_t> ParseDateTime(std::string_view text) {
  // AAAA-MM-DDThh:mm:ss, then optional fractions of a second and an optional zone ("Z" or
  // "+hh:mm"), read by hand: asked twice for every answer a return brings.
  std::size_t at = 0;
  auto digits = [&](std::size_t count, int& value) {
    if (text.size() - at < count) return false;
    value = 0;
    for (std::size_t k = 0; k < count; ++k, ++at) {
      const char c = text[at];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  auto literal = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (text.size() > 40 || !digits(4, year) || !literal('-') || !digits(2, month) || !literal('-') ||
      !digits(2, day) || !literal('T') || !digits(2, hour) || !literal(':') || !digits(2, minute) ||
      !literal(':') || !digits(2, second))
    return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  int offset = -3 * 3600;  // Brasília, the authority's clock
  if (at < text.size()) {
    if (text[at] == 'Z') {
      ++at;
      offset = 0;
    } else if (text[at] == '+' || text[at] == '-') {
      const int sign = text[at++] == '-' ? -1 : 1;
      int hours = 0, minutes = 0;
      if (!digits(2, hours) || !literal(':') || !digits(2, minutes)) return std::nullopt;
      offset = sign * (hours * 3600 + minutes * 60);
    } else {
      return std::nullopt;
    }
  }
  if (at != text.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Hour 24 and second 60 are let through, and timegm carries them into the next day or minute.
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 24 ||
      tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  // The offset is how far the local time is ahead of UTC, so it is subtracted: -10800 adds three
  // hours.
  return timegm(&tm) - offset;
}

}  // namespace efin::filing
