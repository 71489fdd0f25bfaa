/*
 * Checks a set of event files as one semester, prints the findings and turns them into an exit
 * status. RunSemester reads each file through FactsOfFile in parallel and collects the facts in
 * one callback; only when every file is in does CheckSemester compare them with each other.
 * Findings from the listing, the single files and the semester all go into the same Findings,
 * which holds them for Print unless --detalhes has them printed at once. SayOverview then
 * summarizes the same facts, and the totals come last.
 */
#include "semester_command.h"

#include "file_runner.h"
#include "semester_view.h"
#include "error.h"
#include "semester_files.h"
#include "semester_rules.h"
#include "printable.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace efin::tools {

using namespace filing;
namespace {

// The semester's findings, said once per problem: one that many files share is one line with
// how many and the first few; --detalhes says each on its own line.
class Findings {
 public:
  explicit Findings(bool details) : details_(details) {}
  // `file` "" for the semester as a whole; `detail` tells this file's case apart (a month).
  void Add(bool error, const std::string& what, const std::string& file,
           const std::string& detail = "") {
    (error ? errors : warnings) += 1;
    const std::string place = file.empty() ? "semestre" : file;
    if (details_) {
      // The Printable temporaries live until the whole printf call ends, so their c_str() pointers
      // are still valid when it reads them.
      std::printf("%s: %s: %s%s\n", core::Printable(place).c_str(), error ? "erro" : "aviso",
                  core::Printable(what).c_str(),
                  detail.empty() ? "" : core::Printable(" (" + detail + ")").c_str());
      return;
    }
    // The candidate position is where a new group would land: with two groups stored, a new
    // problem gets 2. For a known problem emplace changes nothing and returns the old position, so
    // groups_ and index_ stay in step only if the push_back follows at once.
    const auto [at, fresh] = index_.emplace(std::make_pair(error, what), groups_.size());
    if (fresh) groups_.push_back({error, what, 0, {}});
    Group& g = groups_[at->second];
    // Places stop at kShown but the count goes on, so memory stays small when thousands of files
    // share a problem.
    if (g.places.size() < kShown)
      g.places.push_back(detail.empty() ? place : place + " (" + detail + ")");
    ++g.count;
  }
  // Errors come before warnings, each in the order first added. With --detalhes no group was ever
  // stored, so this prints nothing.
  void Print() const {
    for (const bool error : {true, false})
      for (const Group& g : groups_) {
        if (g.error != error) continue;
        const char* severity = error ? "erro" : "aviso";
        if (g.count == 1) {
          const std::string& p = g.places.front();
          const std::size_t open = p.find(" (");
          const std::string file = open == std::string::npos ? p : p.substr(0, open);
          const std::string rest = open == std::string::npos ? "" : p.substr(open);
          std::printf("%s: %s: %s%s\n", core::Printable(file).c_str(), severity,
                      core::Printable(g.what).c_str(), core::Printable(rest).c_str());
          continue;
        }
        std::string places;
        for (const std::string& p : g.places) places += (places.empty() ? "" : ", ") + p;
        // With 5 files and 3 places kept, the line ends in " e mais 2"; the test also keeps the
        // unsigned subtraction from being printed as a zero.
        if (g.count > g.places.size())
          places += " e mais " + std::to_string(g.count - g.places.size());
        std::printf("%s: %s — em %zu arquivo(s): %s\n", severity, core::Printable(g.what).c_str(),
                    g.count, core::Printable(places).c_str());
      }
  }
  // These count calls to Add, not printed lines: one problem in 40 files is one line but 40
  // errors.
  int errors = 0, warnings = 0;

 private:
  static constexpr std::size_t kShown = 3;
  struct Group {
    bool error;
    std::string what;
    std::size_t count;
    std::vector<std::string> places;
  };
  bool details_;
  std::vector<Group> groups_;
  // Severity is part of the key, so the same text as error and as warning makes two groups. The
  // value is a position in groups_, which stays valid when that vector grows.
  std::map<std::pair<bool, std::string>, std::size_t> index_;
};

// The semester at a glance, as the semester window shows it: per period and event, the files
// and what the ledger says of them; then what the closing must count and what it includes.
void SayOverview(const std::vector<EventFacts>& events) {
  if (events.empty()) return;
  const std::vector<LedgerWord> words = LedgerWords(events);
  std::printf("semestre por período e evento (arquivos, aceitos, recusados, aguardando):\n");
  for (const OverviewRow& row : Overview(events, words))
    std::printf("  %s %s: %d arquivo(s), %d aceito(s), %d recusado(s), %d aguardando\n",
                row.period.empty() ? "-" : row.period.c_str(), row.event.c_str(), row.files,
                row.accepted, row.refused, row.waiting);
  const ClosingPlan plan = PlanClosing(events, words);
  std::string counts;
  for (const ClosingCount& c : plan.counts)
    counts += (counts.empty() ? "" : ", ") + c.group + " " + c.period + ": " + std::to_string(c.files);
  // This version's closing is described by its own fields, so they replace the counts per group
  // and period built above.
  if (plan.version == "v1_5_0")
    counts = "FechamentoMovOpFin " + plan.movement + ", FechamentoPP " + plan.pension +
             ", FechamentoMovOpFinAnual " + plan.annual +
             (plan.nothingToDeclare ? ", nadaADeclarar 1" : "");
  std::printf("o fechamento (%s) deve dizer: %s\n", plan.version.c_str(),
              counts.empty() ? "nenhum arquivo de movimento a contar" : core::Printable(counts).c_str());
  for (const std::string& note : plan.notes) std::printf("  %s\n", core::Printable(note).c_str());
}

}  // namespace

const CommandSpec kSemesterCommand{
    "conferir",
    "(PASTA | ARQUIVO...)",
    "confere o semestre como um todo, além da validação de cada arquivo: ids de evento únicos,\n"
    "um declarante só, a abertura presente e o fechamento do mesmo período que ela, os meses\n"
    "da movimentação dentro do semestre da abertura, as contagens\n"
    "de arquivos dos fechamentos (v1_2_2) iguais aos arquivos de movimentação de cada mês e\n"
    "cada mês com movimentação listado no fechamento, a assinatura de cada arquivo (como em\n"
    "efin verify; sem assinatura é aviso) e que o certificado e-CNPJ é do declarante. Toda\n"
    "entrada da pasta (e das suas subpastas) é conferida ou nomeada como não conferida, com o\n"
    "porquê. Cada achado nomeia os arquivos envolvidos; saída 1 quando há erro.\n",
    {kJobsOption, {"detalhes", 0, nullptr, "cada achado em sua linha, sem agrupar os iguais"}}};

int RunSemester(int argc, char** argv) {
  const auto parsed = Parse(kSemesterCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kSemesterCommand).c_str());
    return 2;
  }
  // Zero means the value was refused; going on with it would leave the work list below without a
  // single worker.
  const int jobs = JobCount(parsed->Value("jobs"));
  if (jobs == 0) {
    std::fprintf(stderr, "efin conferir: --jobs espera um número de 1 a 256\n");
    return 2;
  }
  int unreadable = 0;
  Findings said(parsed->Has("detalhes"));
  const Listing listing = FilesOf(parsed->operands);
  const std::vector<std::string>& files = listing.files;
  for (const auto& [path, why] : listing.notChecked)
    said.Add(true, "não conferido: " + why, core::Printable(path));
  // Each file on its own on every core: its validation, its signature and what the semester's
  // checks need of it; the outcomes come back in the files' order.
  auto check = [](const std::string& path) {
    // Runs for several files at once, so it captures nothing and writes only to its own outcome.
    FileOutcome o;
    FileFacts read = FactsOfFile(path);
    if (!read.unreadable.empty()) {
      o.err = read.unreadable + "\n";
      o.unreadable = true;
      return o;
    }
    o.kept = std::move(read.facts);
    return o;
  };

  std::vector<EventFacts> events;
  FileSource source(files);
  const std::vector<std::function<FileOutcome(const std::string&)>> work(
      static_cast<std::size_t>(jobs), check);
  // Changes unreadable, said and events without a lock, so it relies on RunFiles handing over one
  // outcome at a time.
  const bool whole = RunFiles(source, work, [&](const std::string&, FileOutcome& o) {
    if (o.unreadable) ++unreadable;
    PrintOutcome(o);
    // An unreadable file carries no facts, and the any_cast below would throw on an empty value.
    if (!o.kept.has_value()) return;
    EventFacts f = std::any_cast<EventFacts&&>(std::move(o.kept));
    for (const auto& [error, text] : f.findings) said.Add(error, text, f.path);
    // The findings are already in said; dropping them here keeps events, which lives to the end,
    // from holding them twice.
    f.findings.clear();
    f.findings.shrink_to_fit();
    // A file with no event name has its findings reported but takes no part in the semester's
    // checks or in the final file count.
    if (!f.event.empty()) events.push_back(std::move(f));
  });
  // What was found so far is still printed, but CheckSemester is skipped: on part of the files it
  // could report as missing something that was merely not read yet.
  if (!whole) {
    said.Print();
    std::fputs("efin conferir: interrompido; o semestre não foi conferido\n", stderr);
    return StopOnSignal::ExitStatus();
  }

  for (const SemesterFinding& f : CheckSemester(events)) said.Add(f.error, f.what, f.file, f.detail);
  said.Print();
  SayOverview(events);
  if (events.empty() && unreadable == 0 && listing.notChecked.empty()) {
    // A semester of no files is not a checked one.
    std::fprintf(stderr, "efin conferir: nenhum arquivo de evento encontrado\n");
    return 2;
  }
  std::printf(
      "%zu arquivo(s) conferido(s): %d erro(s), %d aviso(s), %d ilegível(is), %zu não "
      "conferido(s)\n",
      events.size(), said.errors, said.warnings, unreadable, listing.notChecked.size());
  // Unreadable files outrank errors: one unreadable file and five errors give 2. An entry not
  // checked was added as an error, so alone it gives 1.
  if (unreadable > 0) return 2;
  return said.errors > 0 ? 1 : 0;
}

}  // namespace efin::tools
