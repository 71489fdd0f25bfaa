#pragma once

// The ledger of a semester: "recibos.csv" in the semester's folder, one line per event sent,
// with the file (relative to the ledger's folder), the batch that carried it and what the
// authority answered (its receipt, or the occurrences that refused it), the signer of that
// answer, and the earlier sendings of the event. A plain CSV a person reads and a spreadsheet
// opens (";" between columns, UTF-8); efin lote adds to it, efin recibos records the answers,
// and the editors, efin retificar, efin excluir and efin conferir read it. It is replaced whole
// and durably under a lock (LedgerLock), and a receipt once recorded is never lost.

#include "result.h"

#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace efin::filing {

// One earlier sending of an event: the batch and what came of it.
struct Sending {
  std::string batch, packedAt, state, receipt, occurrences;
};

// What the ledger says of one event.
struct LedgerRow {
  std::string id, event, declarant;
  std::string file;   // the event file, relative to the ledger's folder
  std::string batch;  // the batch file that carried it last (relative to the ledger's folder)
  std::string state;  // kPacked, kAccepted or kRefused
  std::string receipt;
  std::string occurrences;  // "codigo: descricao (localizacao)" joined by " | "
  std::string period;    // anoMesCaixa of a movement, "dtInicio/dtFim" of an opening or a closing
  std::string digest;    // SHA-256 of the file as packed, in hex
  std::string packedAt;  // when that batch was made, "2026-07-10T14:05:09Z"
  std::string signer;    // the fingerprint of the certificate that signed the answer
  std::string corrects;  // the receipt of the event this one rectifies or excludes
  std::vector<Sending> history;  // the sendings before the last, oldest first
};

inline constexpr const char* kPacked = "em lote";
inline constexpr const char* kAccepted = "aceito";
inline constexpr const char* kRefused = "recusado";
inline constexpr const char* kLedgerName = "recibos.csv";
// Beside the ledger: the file its writers lock (it is never removed, so two runs never lock
// two files of one name).
inline constexpr const char* kLedgerLockName = ".recibos.csv.trava";

// Whether `path` is one a ledger may hold: relative, not going up, one line of text.
bool IsLedgerPath(std::string_view path);

class Ledger {
 public:
  // The ledger at `path`; an absent file is an empty ledger. Nothing when it cannot be read or
  // is not a ledger, saying where.
  static Result<Ledger> Read(const std::string& path);
  // The ledger of the semester `eventFile` belongs to: the "recibos.csv" of its folder or of the
  // nearest folder above it (a semester kept in a folder per month) that has a row of that
  // file, else the nearest one. Nothing when there is none, or when it does not read (then
  // `why`, when given, says why). `relative`, when given, receives the file's path as the
  // ledger holds it.
  static std::optional<Ledger> Beside(const std::string& eventFile, std::string* why = nullptr,
                                      std::string* relative = nullptr);

  Ledger() = default;
  Ledger(const Ledger& other);
  Ledger& operator=(const Ledger& other);
  Ledger(Ledger&&) = default;
  Ledger& operator=(Ledger&&) = default;

  const LedgerRow* Find(const std::string& id) const;
  // A row to change: its id is the ledger's key and stays as it is.
  LedgerRow* Find(const std::string& id);
  // Adds `row`, or updates the row of its id; a receipt already recorded stays.
  void Put(const LedgerRow& row);
  // Replaces the row of `row.id` with `row` whole (the id, the index's key, kept where it is);
  // adds it when the ledger has none.
  void Replace(LedgerRow row);
  const std::deque<LedgerRow>& Rows() const { return rows_; }
  // The rows holding `receipt` (a receipt names one event: more than one is a fault to refuse).
  std::vector<const LedgerRow*> WithReceipt(const std::string& receipt) const;
  // The accepted event that rectifies or excludes `row` (an exclusion first), if any.
  const LedgerRow* CorrectedBy(const LedgerRow& row) const;
  // The same for every receipt at once: receipt -> the accepted event that corrects it.
  std::unordered_map<std::string_view, const LedgerRow*> Corrections() const;
  // The fingerprints of the certificates whose answers the ledger recorded.
  std::set<std::string> Signers() const;
  // The highest number of the batches "lote-<declarant>-NNN.xml" the ledger knows, 0 if none.
  int LastBatchNumber(const std::string& declarant) const;

  // Replaces the file at `path` with the ledger, durably; false with `why`.
  // `more`, when given, adds rows after the ledger's own, one per call until it returns false
  // (rows a long run did not keep in memory); they are written as they come.
  bool Save(const std::string& path, std::string& why,
            const std::function<bool(LedgerRow&)>& more = {}) const;

 private:
  void Index();
  // A semester has many rows: they stay where they are made (a deque, no spare room), and the
  // index looks at their ids there.
  std::deque<LedgerRow> rows_;
  std::unordered_map<std::string_view, std::size_t> at_;  // id -> its row
};

// The exclusive lock of a ledger's read-modify-write: taken before it is read, held until it is
// saved, released with the object. Two runs on one ledger take turns instead of losing each
// other's rows.
class LedgerLock {
 public:
  // Locks the ledger at `ledgerPath` (its folder's kLedgerLockName, made when missing);
  // `waiting` is called once when another run holds it, before waiting for it. Nothing, saying
  // why, when the lock file cannot be had (not a plain file, a link, a folder not writable).
  static Result<LedgerLock> Take(const std::string& ledgerPath,
                                 const std::function<void()>& waiting = {});
  LedgerLock(LedgerLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LedgerLock& operator=(LedgerLock&&) = delete;
  LedgerLock(const LedgerLock&) = delete;
  ~LedgerLock();

 private:
  explicit LedgerLock(int fd) : fd_(fd) {}
  int fd_;
};

// A ledger held for a read-modify-write: locked (LedgerLock::Take, `waiting` called when another
// run holds it), then read. Nothing, saying why, when either fails.
struct LockedLedger {
  LedgerLock lock;
  Ledger ledger;
};
Result<LockedLedger> LockAndRead(const std::string& path, const std::function<void()>& waiting = {});

// The ledgers a semester's event file may belong to: the "recibos.csv" of its folder and of the
// few folders above it (a folder per month), nearest first, each with the file's path as that
// ledger would hold it.
struct LedgerAbove {
  std::string path, file;
};
std::vector<LedgerAbove> LedgersAbove(const std::string& eventFile);

// Whether `receipt` has the form of the authority's receipt numbers.
bool IsReceipt(const std::string& receipt);

// How an editor or a command says an event's state: "aceito com o recibo N", "recusado: ...",
// "em lote (sem resposta)"; with its ledger, an event whose receipt an accepted rectification
// or exclusion quotes is "retificado" or "excluído", naming that event.
std::string StateLine(const LedgerRow& row);
std::string StateLine(const Ledger& ledger, const LedgerRow& row);

// The moment `t` as the ledger writes it ("2026-07-10T14:05:09Z"), and an xs:dateTime read
// back as a moment (one without a zone is Brasília's time, as the authority writes it);
// nothing when it is not a date and time.
std::string LedgerTime(std::time_t t);
std::optional<std::time_t> ParseDateTime(std::string_view text);

}  // namespace efin::filing
