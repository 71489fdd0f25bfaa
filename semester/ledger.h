#pragma once

// The ledger of a semester: "recibos.csv" beside its event files, one line per event sent, with
// the file, the batch that carried it and what the authority answered (its receipt, or the
// occurrences that refused it). A plain CSV a person reads and a spreadsheet opens (";" between
// columns, UTF-8); efin lote adds to it, efin recibos records the answers, and the editors,
// efin retificar, efin excluir and efin conferir read it. It is replaced whole and durably,
// and a receipt once recorded is never lost.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace efin::semester {

// What the ledger says of one event.
struct LedgerRow {
  std::string id, event, declarant;
  std::string file;   // the event file's name, in the ledger's folder
  std::string batch;  // the batch file that carried it
  std::string state;  // kPacked, kAccepted or kRefused
  std::string receipt;
  std::string occurrences;  // "codigo: descricao (localizacao)" joined by " | "
};

inline constexpr const char* kPacked = "em lote";
inline constexpr const char* kAccepted = "aceito";
inline constexpr const char* kRefused = "recusado";
inline constexpr const char* kLedgerName = "recibos.csv";

class Ledger {
 public:
  // The ledger at `path`; an absent file is an empty ledger. Nothing when it cannot be read or
  // is not a ledger, `why` saying where.
  static std::optional<Ledger> Read(const std::string& path, std::string& why);
  // The ledger of the folder of `eventFile` (its "recibos.csv"), when there is one that reads.
  // Nothing when there is none, or when it does not read (then `why`, when given, says why).
  static std::optional<Ledger> Beside(const std::string& eventFile, std::string* why = nullptr);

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
  const std::deque<LedgerRow>& Rows() const { return rows_; }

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

// Whether `receipt` has the form of the authority's receipt numbers.
bool IsReceipt(const std::string& receipt);

// How an editor or a command says an event's state: "aceito com o recibo N", "recusado: ...",
// "em lote (sem resposta)".
std::string StateLine(const LedgerRow& row);

}  // namespace efin::semester
