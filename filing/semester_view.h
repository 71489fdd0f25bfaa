#pragma once

// A semester at a glance, for the semester window and efin conferir alike: every event file
// below a folder with its signature, its findings and what the ledger says of it; per period
// and event how many files there are, accepted, refused and waiting; and what the closing must
// say for the version in use, with the files its counts include.

#include "ledger.h"
#include "semester_rules.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace efin::filing {

// What the ledger says of a file.
enum class FileState { kNotSent, kPacked, kAccepted, kRefused, kRectified, kExcluded };
// "não enviado", "em lote", "aceito", "recusado", "retificado", "excluído".
const char* StateText(FileState state);
// "assinado", "não assinado", "inválido".
const char* SignatureText(EventFacts::Signature signature);

// The ledger's word on one event file: its state and what goes with it.
struct LedgerWord {
  FileState state = FileState::kNotSent;
  std::string batch, receipt, occurrences;
  std::string correctedBy;  // the id of the accepted event that rectified or excluded it
  std::string ledger;       // the ledger's path ("" when the file has none)
};

// What the ledgers beside `events` (each the nearest above its file that names it, read once)
// say of each, in order.
std::vector<LedgerWord> LedgerWords(const std::vector<EventFacts>& events);

// The period a file counts in: a month "AAAAMM" of a movement or a pension movement, a year
// "AAAA" of an annual movement, "" for the rest.
std::string PeriodOfFacts(const EventFacts& f);

// One line of the overview: a period and an event, and its files by the ledger's word.
struct OverviewRow {
  std::string period;  // "" for the events of no period
  std::string event;
  int files = 0, accepted = 0, refused = 0, waiting = 0;  // waiting: not sent, or no answer yet
};
std::vector<OverviewRow> Overview(const std::vector<EventFacts>& events,
                                  const std::vector<LedgerWord>& words);

// What the semester's closing must say, for its edition: each period's count of files (up to
// v1_2_2), or the 0/1 indicators (v1_5_0), and the words that say what the counts include.
struct ClosingCount {
  std::string group;   // "FechamentoMovOpFin", "FechamentoPP", "FechamentoMovOpFinAnual"
  std::string period;  // anoMesCaixa or anoCaixa
  long long files = 0;
};
struct ClosingPlan {
  std::string version;  // the edition of the closing the counts are for
  std::string dtInicio, dtFim;
  std::vector<ClosingCount> counts;  // up to v1_2_2
  // v1_5_0: "1" when the semester has such files, else "0"; nothingToDeclare when it has none.
  std::string movement, pension, annual;
  bool nothingToDeclare = false;
  std::vector<std::string> notes;  // what the counts include and leave out, and why
  // The closing file of the semester, when there is one, and its state.
  std::string closingFile;
  std::optional<LedgerWord> closingState;
};
// `version` the closing's edition to plan for ("" : that of the semester's files).
ClosingPlan PlanClosing(const std::vector<EventFacts>& events,
                        const std::vector<LedgerWord>& words, const std::string& version = "");

// One event file of the semester, as the window lists it.
struct SemesterEntry {
  EventFacts facts;  // its findings kept
  LedgerWord word;
  int errors = 0, warnings = 0;
};

// A semester read from a folder (or the folder of a ledger named).
struct Semester {
  std::string folder;
  std::vector<SemesterEntry> entries;
  std::vector<std::pair<std::string, std::string>> notRead;  // path, why (unreadable, not checked)
  std::size_t otherFiles = 0;  // XML files that are no events (batches, returns), left out
  std::vector<SemesterFinding> findings;                     // CheckSemester's
  std::vector<OverviewRow> overview;
  ClosingPlan closing;
  bool cancelled = false;
};

struct ReadOptions {
  std::size_t workers = 1;
  const std::atomic<bool>* cancel = nullptr;  // read as it goes: stops handing out files
  // After each file, in order: how many are done, of how many.
  std::function<void(std::size_t done, std::size_t total)> progress;
};
// Reads every event file below `folderOrLedger`, on `options.workers` threads.
Semester ReadSemester(const std::string& folderOrLedger, const ReadOptions& options);

// Whether `entry` matches a search: by id, file, declarant, or the person it declares (CPF/CNPJ
// with or without its mask, or a part of the name, whatever the case and accents).
bool Matches(const SemesterEntry& entry, const std::string& search);

}  // namespace efin::filing
