/*
 * Keeps the ledger of receipts in step with the returns that answer its events, and writes
 * corrections from what it holds. RunReceipts takes the ledger under a lock, lets RecordReturns
 * change it in memory, lists its rows and saves it when something changed. RunRectify and
 * RunExclude only read a ledger: each has a Correction made from it and passes that to SaveNew,
 * which writes the file or says why not. The three share the exit statuses 0, 1 and 2.
 */
#include "receipts_command.h"

#include "file_runner.h"
#include "file_target.h"
#include "json_text.h"
#include "corrections.h"
#include "ledger.h"
#include "returns.h"
#include "printable.h"
#include "signing.h"

#include <cstdio>
#include <ctime>
#include <set>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace efin::tools {

using namespace filing;

// The option names are the keys that RunReceipts looks up, so the two have to change together.
const CommandSpec kReceiptsCommand{
    "recibos",
    "RETORNO...",
    "lê os arquivos de retorno da Receita (retornoLoteEventosAssincrono v1_0_0,\n"
    "retornoLoteEventos v1_2_0, retornoEvento v1_2_0) e registra no livro de recibos do\n"
    "semestre (recibos.csv; efin lote o começa) o recibo de cada evento aceito e as\n"
    "ocorrências de cada um recusado. Um retorno é registrado inteiro ou nada dele: um\n"
    "não assinado, com assinatura que não confere, assinado por outro certificado que o\n"
    "da Receita neste livro (o do primeiro retorno registrado, ou --certificado-receita),\n"
    "de outro declarante, de um evento que o livro não tem ou que dá um recibo a dois\n"
    "eventos é dito e não é registrado. A recusa de um envio mais antigo que o último lote\n"
    "do evento é ignorada, dita. Diz quem assinou cada retorno, o que foi aceito, o que foi\n"
    "recusado e por quê, e o que ainda não tem resposta.",
    {{"livro", 0, "ARQUIVO", "o livro de recibos (padrão: recibos.csv na pasta atual)"},
     {"lote", 0, "LOTE",
      "o lote a que os retornos respondem (um retorno que recusa o lote inteiro não cita "
      "eventos)"},
     {"certificado-receita", 0, "ARQ.crt",
      "o certificado da Receita (PEM ou DER): só retornos assinados por ele são registrados"},
     {"aceitar-certificado", 0, nullptr,
      "registra também retornos assinados por um certificado que o livro ainda não conhece"},
     {"json", 0, nullptr, "um objeto JSON por evento, em vez das linhas"},
     kJobsOption}};

// Returns 2 for wrong use, a ledger that cannot be used or saved, or a return that cannot be read;
// 1 when an event was refused or a return was not recorded; 0 otherwise. The ledger is saved
// before the last two are decided, so a status of 1 does not mean that nothing was recorded.
int RunReceipts(int argc, char** argv) {
  const auto parsed = Parse(kReceiptsCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kReceiptsCommand).c_str());
    return 2;
  }
  const bool json = parsed->Has("json");
  const std::optional<int> jobs = JobsOf(*parsed, kReceiptsCommand);
  if (!jobs) return 2;
  const std::string ledgerPath = parsed->Has("livro") ? parsed->Value("livro") : kLedgerName;
  std::string why;
  std::set<std::string> trusted;  // the fingerprints whose returns are recorded
  // Read before the ledger is locked, so a bad certificate ends the run without waiting for
  // another one. Without the option the set stays empty.
  if (parsed->Has("certificado-receita")) {
    try {
      trusted.insert(signing::ReadCertificateFile(parsed->Value("certificado-receita")).fingerprint);
    } catch (const Error& e) {
      std::fprintf(stderr, "efin recibos: %s\n", core::Printable(e.what()).c_str());
      return 2;
    }
  }
  // The ledger is read, changed and saved by one run at a time.
  auto held = LockAndRead(ledgerPath, [&] {
    std::fprintf(stderr, "efin recibos: o livro '%s' está em uso por outro efin; esperando\n",
                 core::Printable(ledgerPath).c_str());
  });
  if (!held) {
    std::fprintf(stderr, "efin recibos: %s\n", core::Printable(held.Why()).c_str());
    return 2;
  }
  // Points into `held`, which lives to the end of the function and so spans the reading, the
  // changes and the save.
  Ledger* ledger = &held->ledger;
  // With no rows there is no event that a return could answer, so the run ends before any return
  // is read.
  if (ledger->Rows().empty()) {
    std::fprintf(stderr, "efin recibos: o livro '%s' não tem eventos (efin lote o começa)\n",
                 core::Printable(ledgerPath).c_str());
    return 2;
  }
  ReturnsOptions options;
  options.trusted = std::move(trusted);
  options.acceptNewSigner = parsed->Has("aceitar-certificado");
  options.answeredBatch = parsed->Value("lote");
  options.workers = static_cast<std::size_t>(*jobs);
  // Said as they happen: a long run's lines are not kept.
  options.line = [json](bool error, const std::string& line) {
    // With --json the ordinary lines are dropped, so that standard output carries only the
    // objects; errors are still said on standard error.
    if (!error && json) return;
    // Puts the buffered lines out first, so the error follows them when both streams share a
    // terminal.
    if (error) std::fflush(stdout);
    std::fprintf(error ? stderr : stdout, "%s\n", core::Printable(line).c_str());
  };
  // Changes the ledger in memory only; the file stays as it was until Save. The options are moved
  // from and must not be used afterwards.
  const ReturnsReport report = RecordReturns(*ledger, parsed->operands, std::move(options));
  auto say = [&](const std::string& line) {
    if (!json) std::printf("%s\n", core::Printable(line).c_str());
  };
  // Counted over the whole ledger, so it includes events that no return of this run spoke of.
  int waiting = 0;
  for (const LedgerRow& row : ledger->Rows()) {
    // Rows are looked at after the returns were recorded, so an event answered in this run is no
    // longer listed as waiting.
    if (row.state == kPacked) {
      ++waiting;
      say(row.id + " (" + row.file + "): sem resposta (lote " + row.batch + ")");
    }
    // Every row gives one object on its own line, whether or not this run touched it. JsonString
    // supplies the quotes, which is why the format has none around its values.
    if (json)
      std::printf(
          "{\"id\":%s,\"evento\":%s,\"arquivo\":%s,\"lote\":%s,\"situacao\":%s,\"recibo\":%s,"
          "\"ocorrencias\":%s}\n",
          JsonString(row.id).c_str(), JsonString(row.event).c_str(), JsonString(row.file).c_str(),
          JsonString(row.batch).c_str(),
          JsonString(row.state == kPacked ? "sem resposta" : row.state).c_str(),
          JsonString(row.receipt).c_str(), JsonString(row.occurrences).c_str());
  }
  // A ledger that did not change is not rewritten. The rows are already printed by now, so a
  // failed save shows only in this message and in status 2.
  if (report.changed && !ledger->Save(ledgerPath, why)) {
    std::fprintf(stderr, "efin recibos: o livro '%s' não pôde ser gravado: %s\n",
                 core::Printable(ledgerPath).c_str(), core::Printable(why).c_str());
    return 2;
  }
  // Goes to standard error under --json, to keep the summary out of the objects. The string built
  // for `older` lives until the call ends, so its c_str stays valid; with 2 older answers the line
  // gains ", 2 resposta(s) de envios anteriores ignorada(s)".
  std::fprintf(json ? stderr : stdout,
               "%d aceito(s), %d recusado(s), %d sem resposta; %d retorno(s) não registrado(s)%s\n",
               report.accepted, report.refused, waiting, report.untrusted,
               report.older > 0
                   ? (", " + std::to_string(report.older) + " resposta(s) de envios anteriores ignorada(s)").c_str()
                   : "");
  // An unreadable return outranks refusals. Ignored older answers do not affect the status.
  if (report.unreadable > 0) return 2;
  return report.refused > 0 || report.untrusted > 0 ? 1 : 0;
}

namespace {

// The ledger `path`; says why and gives nothing when it cannot be read.
std::optional<Ledger> LedgerAt(const char* command, const std::string& path) {
  // The result carries either a ledger or the reason there is none. The reason is said here, so
  // callers only have to return their status.
  auto ledger = Ledger::Read(path);
  if (!ledger) {
    std::fprintf(stderr, "efin %s: %s\n", command, core::Printable(ledger.Why()).c_str());
    return std::nullopt;
  }
  return std::move(*ledger);
}

// Says why a correction was not made, or writes it as a new file in `folder` when it validates
// (a file that fails validation is not left behind); the exit status.
int SaveNew(const char* command, Correction& made, const std::string& folder) {
  // Called even when the correction was not made, because the message and the exit status for that
  // case are taken from what it returns. The outcomes are then told apart in order: not made, made
  // but not valid, valid but not written, written.
  const SavedCorrection saved = SaveCorrection(made, folder);
  if (!made.why.empty()) {
    std::fprintf(stderr, "%s\n", core::Printable(saved.why).c_str());
    return saved.exitCode;
  }
  // Each validation error gets its own line before the closing one: three errors give three lines
  // and then "3 erro(s)".
  for (const std::string& e : saved.errors) SayFileError(saved.path, e);
  if (!saved.errors.empty()) {
    std::fprintf(stderr, "efin %s: %s não foi escrito: %zu erro(s) (corrija o evento de origem)\n",
                 command, core::Printable(saved.path).c_str(), saved.errors.size());
    return 1;
  }
  // No validation errors but still a reason: the file itself could not be written.
  if (!saved.why.empty()) {
    std::fprintf(stderr, "efin %s: %s: %s\n", command, core::Printable(saved.path).c_str(),
                 core::Printable(saved.why).c_str());
    return 1;
  }
  // On success standard output gets the path and nothing else, so a script can take it as it is.
  std::printf("%s\n", core::Printable(saved.path).c_str());
  return 0;
}

}  // namespace

const CommandSpec kRectifyCommand{
    "retificar",
    "ARQUIVO",
    "escreve a retificação de um evento aceito: a mesma cópia com indRetificacao 2, o recibo\n"
    "do evento (do livro de recibos) em nrRecibo e um id novo, sem assinatura, para ser\n"
    "alterada e assinada. Recusa um evento que o livro não diz aceito, ou um arquivo que\n"
    "não é o evento que o livro registrou.",
    {{"livro", 0, "ARQUIVO",
      "o livro de recibos (padrão: o recibos.csv da pasta do evento ou de uma acima)"},
     {"saida", 'o', "PASTA", "a pasta da retificação (padrão: a do evento)"}}};

// Takes the event's file, not its id. The ledger is read without the lock RunReceipts takes, since
// nothing here saves it.
int RunRectify(int argc, char** argv) {
  const auto parsed = Parse(kRectifyCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.size() != 1) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kRectifyCommand).c_str());
    return 2;
  }
  const std::string file = parsed->operands.front();
  // For mes01/evento.xml this is mes01; for a bare evento.xml it is empty, and that empty text is
  // what is passed on as the folder when --saida is absent.
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  std::string used;
  std::optional<Ledger> ledger;
  if (parsed->Has("livro")) {
    used = parsed->Value("livro");
    ledger = LedgerAt("retificar", used);
    if (!ledger) return 2;
  } else {
    std::string why;
    ledger = Ledger::Beside(file, &why);
    // Beside has three outcomes: a ledger, none with a reason, which ends the run, and none
    // without a reason, which goes on.
    if (!ledger && !why.empty()) {
      std::fprintf(stderr, "efin retificar: %s\n", core::Printable(why).c_str());
      return 2;
    }
    // An empty ledger stands in when none was found, so that Rectify gives the answer for an event
    // its ledger does not hold.
    if (!ledger) ledger.emplace();
    // Here `used` is a few words, while with --livro it is a path, so it cannot be relied on as a
    // file name.
    used = "do semestre";
  }
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : parent.string();
  Correction made = Rectify(*ledger, used, file, folder, std::time(nullptr));
  return SaveNew("retificar", made, folder);
}

const CommandSpec kExcludeCommand{
    "excluir",
    "ID",
    "escreve o evtExclusao de um evento aceito, com o recibo do evento (do livro de recibos)\n"
    "em nrReciboEvento e o ambiente, o aplicativo e o declarante do evento; sem assinatura.\n"
    "Recusa um evento que o livro não diz aceito, ou cujo arquivo não é mais o que o livro\n"
    "registrou.",
    {{"livro", 0, "ARQUIVO", "o livro de recibos (padrão: recibos.csv na pasta atual)"},
     {"saida", 'o', "PASTA", "a pasta da exclusão (padrão: a do livro)"}}};

// Takes an event's id and not a file, so there is no event folder to search from: the ledger is
// --livro or the default name in the current folder. Without a ledger the id leads nowhere, so
// unlike RunRectify this does not go on with an empty one.
int RunExclude(int argc, char** argv) {
  const auto parsed = Parse(kExcludeCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.size() != 1) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kExcludeCommand).c_str());
    return 2;
  }
  const std::string id = parsed->operands.front();
  const std::string used = parsed->Has("livro") ? parsed->Value("livro") : kLedgerName;
  auto ledger = LedgerAt("excluir", used);
  if (!ledger) return 2;
  // With --livro mes01/recibos.csv the exclusion goes to mes01 unless --saida says otherwise; a
  // ledger named without a folder gives an empty path.
  const std::filesystem::path ledgerFolder = std::filesystem::path(used).parent_path();
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : ledgerFolder.string();
  // The current time is taken here and passed in, as RunRectify does for Rectify.
  Correction made = Exclude(*ledger, used, id, folder, std::time(nullptr));
  return SaveNew("excluir", made, folder);
}

}  // namespace efin::tools
