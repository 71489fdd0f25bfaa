/*
 * Builds one picture of a semester from a folder of event files: the facts of each file, what the
 * ledgers say became of it, the counts per period and event, and what the closing has to declare.
 * ReadSemester drives it: it lists the files, drops the batches its ledger names, gathers the
 * facts on worker threads and then passes them to CheckSemester, LedgerWords, Overview and
 * PlanClosing. The vectors of facts and words run in parallel, word k belonging to event k, so
 * neither may be sorted or filtered alone. Matches works later, on the finished entries, and reads
 * nothing from disk.
 */
#include "semester_view.h"

#include "ordered_run.h"
#include "semester_files.h"
#include "value_cleaning.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

namespace efin::filing {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a state is added; the empty string answers a value outside the enum.
const char* StateText(FileState state) {
  switch (state) {
    case FileState::kNotSent: return "não enviado";
    case FileState::kPacked: return "em lote";
    case FileState::kAccepted: return "aceito";
    case FileState::kRefused: return "recusado";
    case FileState::kRectified: return "retificado";
    case FileState::kExcluded: return "excluído";
  }
  return "";
}

const char* SignatureText(EventFacts::Signature signature) {
  switch (signature) {
    case EventFacts::Signature::kSigned: return "assinado";
    case EventFacts::Signature::kUnsigned: return "não assinado";
    case EventFacts::Signature::kInvalid: return "inválido";
  }
  return "";
}

// Tries the ledgers above each file in the order LedgersAbove gives and stops at the first with a
// row for its id. A file no ledger knows, or one without an id, stays kNotSent but still carries
// the path of the first ledger that could be read.
std::vector<LedgerWord> LedgerWords(const std::vector<EventFacts>& events) {
  // Each ledger read once, with what corrects each of its receipts.
  struct Read {
    std::optional<Ledger> ledger;
    std::unordered_map<std::string_view, const LedgerRow*> corrections;
  };
  // A std::map keeps its nodes in place, so the pointer ledgerAt returns stays good while other
  // ledgers are added.
  std::map<std::string, Read> ledgers;  // by path
  auto ledgerAt = [&](const std::string& path) -> const Read* {
    auto it = ledgers.find(path);
    if (it == ledgers.end()) {
      // The entry is made before the file is tried, so a missing or unreadable ledger is
      // remembered as empty and not tried again for the next event.
      it = ledgers.emplace(path, Read{}).first;
      std::error_code error;
      if (std::filesystem::is_regular_file(path, error))
        if (Result<Ledger> ledger = Ledger::Read(path)) {
          // Moved to its final place before Corrections is called: the index holds views and row
          // pointers, and these must refer to the ledger that stays.
          it->second.ledger = std::move(*ledger);
          it->second.corrections = it->second.ledger->Corrections();
        }
    }
    return it->second.ledger ? &it->second : nullptr;
  };
  std::vector<LedgerWord> out;
  out.reserve(events.size());
  for (const EventFacts& f : events) {
    LedgerWord word;
    // The nearest ledger above the file that knows its id.
    for (const LedgerAbove& above : LedgersAbove(f.path)) {
      const Read* read = ledgerAt(above.path);
      if (read == nullptr) continue;
      const Ledger* ledger = &*read->ledger;
      if (word.ledger.empty()) word.ledger = above.path;
      const LedgerRow* row = f.id.empty() ? nullptr : ledger->Find(f.id);
      if (row == nullptr) continue;
      word.ledger = above.path;
      word.batch = row->batch;
      word.receipt = row->receipt;
      word.occurrences = row->occurrences;
      if (row->state == kAccepted) {
        word.state = FileState::kAccepted;
        // A row without a receipt cannot have been corrected, so it is not looked up. The address
        // test below keeps a row from counting as its own correction.
        const auto by = row->receipt.empty() ? read->corrections.end()
                                             : read->corrections.find(row->receipt);
        if (by != read->corrections.end() && by->second != row) {
          word.state = by->second->event == "evtExclusao" ? FileState::kExcluded : FileState::kRectified;
          word.correctedBy = by->second->id;
        }
      } else {
        // Any state other than accepted or refused counts as still waiting in a batch.
        word.state = row->state == kRefused ? FileState::kRefused : FileState::kPacked;
      }
      break;
    }
    out.push_back(std::move(word));
  }
  return out;
}

// Overview and PlanClosing both group by this string, so they agree on where a file belongs.
std::string PeriodOfFacts(const EventFacts& f) {
  if (f.event == "evtMovOpFin") return f.anoMesCaixa;
  if (f.event == "evtMovPP") return f.ppMonth;
  if (f.event == "evtMovOpFinAnual") return f.annualYear;
  return "";
}

// The map's key orders the rows by period and then by event; "" sorts first, so events of no
// period lead, and "2026" comes before "202601".
std::vector<OverviewRow> Overview(const std::vector<EventFacts>& events,
                                  const std::vector<LedgerWord>& words) {
  std::map<std::pair<std::string, std::string>, OverviewRow> rows;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const EventFacts& f = events[k];
    const std::string period = PeriodOfFacts(f);
    OverviewRow& row = rows[{period, std::string(f.event)}];
    row.period = period;
    row.event = f.event;
    ++row.files;
    // An event with no word beside it counts as not sent, and so as waiting.
    const FileState s = k < words.size() ? words[k].state : FileState::kNotSent;
    // A rectified or excluded file was accepted first, so accepted + refused + waiting equals
    // files in each row.
    if (s == FileState::kAccepted || s == FileState::kRectified || s == FileState::kExcluded)
      ++row.accepted;
    else if (s == FileState::kRefused)
      ++row.refused;
    else
      ++row.waiting;
  }
  std::vector<OverviewRow> out;
  for (auto& [key, row] : rows) out.push_back(std::move(row));
  return out;
}

// Settles the edition first, because it decides whether period counts or 0/1 indicators are
// filled; then counts the originals of each group and ends with a note per exclusion.
ClosingPlan PlanClosing(const std::vector<EventFacts>& events,
                        const std::vector<LedgerWord>& words, const std::string& version) {
  ClosingPlan plan;
  plan.version = version;
  bool anyNext = false;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const EventFacts& f = events[k];
    anyNext = anyNext || f.version == "v1_5_0";
    // The first original opening that has a start date gives the dates; a rectifying one is passed
    // over.
    if (f.event == "evtAberturaeFinanceira" && !f.rectifying && plan.dtInicio.empty()) {
      plan.dtInicio = f.dtInicio;
      plan.dtFim = f.dtFim;
    }
    if (f.event == "evtFechamentoeFinanceira" && !f.rectifying) {
      plan.closingFile = f.path;
      if (k < words.size()) plan.closingState = words[k];
      if (plan.version.empty()) plan.version = f.version;
    }
  }
  // With no edition asked for and none from a closing, a single v1_5_0 file is enough to plan for
  // v1_5_0.
  if (plan.version.empty()) plan.version = anyNext ? "v1_5_0" : "v1_2_2";
  // Each group counts the files sent of its period: the originals. A rectification replaces a
  // file already counted, and an exclusion is no file of the group.
  struct Group {
    const char* name;
    const char* event;
    std::map<std::string, long long> originals;
    int rectifications = 0;
  } groups[] = {{"FechamentoMovOpFin", "evtMovOpFin", {}, 0},
                {"FechamentoPP", "evtMovPP", {}, 0},
                {"FechamentoMovOpFinAnual", "evtMovOpFinAnual", {}, 0}};
  // Points into `events`, which must stay unchanged while the plan is made. Empty receipts are
  // kept out, so an exclusion that quotes none finds nothing.
  std::unordered_map<std::string, const EventFacts*> byReceipt;
  for (std::size_t k = 0; k < events.size(); ++k)
    if (k < words.size() && !words[k].receipt.empty()) byReceipt[words[k].receipt] = &events[k];
  for (const EventFacts& f : events)
    for (Group& g : groups) {
      if (f.event != g.event) continue;
      if (f.rectifying)
        ++g.rectifications;
      else
        ++g.originals[PeriodOfFacts(f)];
    }
  const bool next = plan.version == "v1_5_0";
  for (Group& g : groups) {
    // Two originals of 202601, one of 202602 and a rectification give the counts 202601: 2 and
    // 202602: 1, and a total of 3.
    long long total = 0;
    for (const auto& [period, n] : g.originals) {
      total += n;
      if (!next) plan.counts.push_back({g.name, period, n});
    }
    if (next) {
      // `name` is a char pointer, so it is made a std::string to compare the text and not the
      // address.
      std::string& indicator = std::string(g.name) == "FechamentoMovOpFin" ? plan.movement
                               : std::string(g.name) == "FechamentoPP"     ? plan.pension
                                                                           : plan.annual;
      indicator = total > 0 ? "1" : "0";
    }
    // A group with rectifications alone still gets its note; one with no files gets none, though
    // its indicator is already "0".
    if (total == 0 && g.rectifications == 0) continue;
    std::string note = std::string(g.name) + ": " +
                       (next ? "o indicador diz se há arquivos de " + std::string(g.event)
                             : "as contagens incluem os arquivos originais de " + std::string(g.event) +
                                   " de cada período (" + std::to_string(total) + ")");
    if (g.rectifications > 0)
      note += "; as retificações (" + std::to_string(g.rectifications) +
              ") substituem um arquivo já contado e não entram";
    plan.notes.push_back(note + "; as exclusões não são arquivos do grupo e não entram");
  }
  plan.nothingToDeclare = next && plan.movement == "0" && plan.pension == "0" && plan.annual == "0";
  // Each exclusion seen, and the event it excludes, when the ledger knows its receipt.
  for (std::size_t k = 0; k < events.size(); ++k) {
    const EventFacts& f = events[k];
    if (f.event != "evtExclusao") continue;
    // Found when the excluded file is itself among the events and a ledger gave its receipt;
    // otherwise the note names the receipt alone.
    const auto it = byReceipt.find(f.quotedReceipt);
    std::string what = "exclusão vista: " + f.path + " (recibo " + f.quotedReceipt;
    if (it != byReceipt.end()) {
      const std::string period = PeriodOfFacts(*it->second);
      what += ", do evento " + it->second->id + " " + std::string(it->second->event) +
              (period.empty() ? "" : " de " + period);
    }
    what += "; " + std::string(k < words.size() ? StateText(words[k].state) : "não enviado") +
            "): o arquivo excluído foi enviado e segue contado";
    plan.notes.push_back(what);
  }
  return plan;
}

Semester ReadSemester(const std::string& folderOrLedger, const ReadOptions& options) {
  namespace fs = std::filesystem;
  Semester s;
  std::error_code error;
  const fs::path named(folderOrLedger);
  // Anything that is not a directory is taken for a file in the semester's folder. A bare file
  // name has an empty parent, which becomes ".".
  s.folder = fs::is_directory(named, error) ? named.string() : named.parent_path().string();
  if (s.folder.empty()) s.folder = ".";
  Listing listing = FilesOf({s.folder});
  for (const auto& [path, why] : listing.notChecked) s.notRead.emplace_back(path, why);
  // The batches the semester's ledger names are no events to read again (a semester of
  // thousands of batches would be parsed whole at every look); compared by name, never opened.
  if (Result<Ledger> ledger = Ledger::Read((fs::path(s.folder) / kLedgerName).string())) {
    std::set<std::string> batches;
    // Batch names are taken from the ledger's folder, and both sides are made absolute and
    // normalized as text, so "x/../lote.xml" and "lote.xml" compare equal.
    const fs::path base = fs::absolute(s.folder, error).lexically_normal();
    for (const LedgerRow& row : ledger->Rows()) {
      if (!row.batch.empty()) batches.insert((base / row.batch).lexically_normal().string());
      // A file sent more than once has its earlier batches in the history, and these lie in the
      // folder too.
      for (const Sending& sent : row.history)
        if (!sent.batch.empty()) batches.insert((base / sent.batch).lexically_normal().string());
    }
    const auto kept = std::remove_if(listing.files.begin(), listing.files.end(), [&](const std::string& f) {
      return batches.count(fs::absolute(f, error).lexically_normal().string()) != 0;
    });
    // Counted before the erase, which invalidates `kept`.
    s.otherFiles += static_cast<std::size_t>(listing.files.end() - kept);
    listing.files.erase(kept, listing.files.end());
  }
  struct Item {
    // Points into listing.files, which must not change until the run ends.
    const std::string* file = nullptr;
    FileFacts read;
  };
  std::size_t at = 0, done = 0;
  std::vector<EventFacts> events;
  core::OrderedRun<Item> run;
  // `next` and `report` change shared counters and vectors without a lock, so the run must call
  // them one at a time. A cancel is seen here, before a file is handed out.
  run.next = [&](Item& item) {
    if (at >= listing.files.size() || (options.cancel != nullptr && options.cancel->load()))
      return false;
    item.file = &listing.files[at++];
    return true;
  };
  // Runs on the workers, so it may touch its own item and nothing shared.
  run.work = [](Item& item, std::size_t) { item.read = FactsOfFile(*item.file); };
  run.report = [&](Item& item) {
    if (!item.read.unreadable.empty())
      s.notRead.emplace_back(*item.file, item.read.unreadable);
    else if (!item.read.facts.event.empty())
      events.push_back(std::move(item.read.facts));
    else
      ++s.otherFiles;  // a batch, a return or another XML kept in the folder
    if (options.progress) options.progress(++done, listing.files.size());
  };
  core::RunOrdered(std::max<std::size_t>(1, options.workers), run);
  // A cancel that comes after the last file was handed out and reported leaves done equal to the
  // total, and the semester counts as whole.
  s.cancelled = done < listing.files.size();
  // The rules and the closing are skipped, since part of the files could show gaps the folder does
  // not have; notRead and otherFiles keep what was gathered.
  if (s.cancelled) return s;
  s.findings = CheckSemester(events);
  // These steps read `events`, so they come before the loop below moves each one into its entry.
  const std::vector<LedgerWord> words = LedgerWords(events);
  s.overview = Overview(events, words);
  s.closing = PlanClosing(events, words);
  s.entries.reserve(events.size());
  for (std::size_t k = 0; k < events.size(); ++k) {
    SemesterEntry e;
    // The findings are counted while they are still here; the next line moves them away with the
    // facts.
    for (const auto& [isError, text] : events[k].findings) (isError ? e.errors : e.warnings) += 1;
    e.facts = std::move(events[k]);
    e.word = words[k];
    s.entries.push_back(std::move(e));
  }
  return s;
}

namespace {

// Lower case, without accents, for a search that does not care about either.
std::string Folded(const std::string& text) {
  // (RemoveAcentos reads up to 255 characters: a longer path is folded by case alone.)
  std::string out = text.size() <= 255 ? RemoveAcentos(text) : text;
  // The cast to unsigned char is needed: std::tolower is undefined for the negative values that
  // bytes of accented letters can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Drops the mask, so "12.345/0001" becomes "123450001"; letters are kept in upper case, so a
// receipt typed in lower case still matches.
std::string DigitsAndLetters(const std::string& text) {
  std::string out;
  for (const char c : text)
    if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

}  // namespace

// Compares twice: as folded text against id, path and name, then as a bare code against the
// identifiers and the receipt.
bool Matches(const SemesterEntry& entry, const std::string& search) {
  if (search.empty()) return true;
  const EventFacts& f = entry.facts;
  const std::string folded = Folded(search);
  for (const std::string* text : {&f.id, &f.path, &f.personName})
    if (Folded(*text).find(folded) != std::string::npos) return true;
  const std::string code = DigitsAndLetters(search);
  // A search of punctuation alone, such as "--", leaves no code, and looking for an empty string
  // would match every entry.
  if (code.empty()) return false;
  for (const std::string* text : {&f.person, &f.cnpj, &entry.word.receipt})
    if (DigitsAndLetters(*text).find(code) != std::string::npos) return true;
  return false;
}

}  // namespace efin::filing
