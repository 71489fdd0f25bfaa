/*
 * Turns each record of a data file into one event file. RunGenerate settles the edition and the
 * output folder, opens the data and, when asked, the signers, then gives core::RunOrdered three
 * steps: one reads a record, one completes it and makes its file, one claims its id and hands it
 * to a staged window. The window passes each outcome to Reporter, whose counts and change summary
 * feed the closing lines and the exit status. A record with an error does not stop the ones after
 * it.
 */
#include "generate_command.h"

#include "file_runner.h"
#include "editions.h"
#include "ordered_run.h"
#include "password_input.h"
#include "printable.h"
#include "progress.h"
#include "record_files.h"
#include "signing.h"
#include "staged_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace efin::tools {

using namespace filing;

// The option names are the keys that Settle and RunGenerate pass to Has and Value, so a rename has
// to be made in both places.
const CommandSpec kGenerateCommand{
    "gerar",
    "DADOS",
    "gera um arquivo de evento para cada registro de DADOS (JSON Lines: um objeto por linha,\n"
    "como o de efin modelo; ou CSV, com --csv), com os valores limpos como os editores os\n"
    "limpam. O nome de cada arquivo é o id do evento (o do registro, ou um feito do próprio\n"
    "conteúdo do registro, o mesmo a cada vez) e o sufixo do editor; nada que já esteja no\n"
    "lugar é seguido ou substituído. Um registro com erro não é gravado: seu número, o caminho\n"
    "e a mensagem saem na saída de erro. As mudanças feitas nos valores saem resumidas no fim,\n"
    "uma linha por tipo.\n",
    {{"evento", 0, "EVENTO", "o evento dos registros (veja efin leiautes)", true},
     {"leiaute", 0, "VERSAO", "a versão do leiaute (padrão: a em produção)"},
     {"saida", 0, "PASTA", "onde gravar os arquivos (padrão: a pasta atual)"},
     {"pular-existentes", 0, nullptr,
      "deixa o registro cujo arquivo já existe e é ele mesmo; outro no lugar é erro"},
     {"csv", 0, nullptr,
      "DADOS em CSV: uma linha por evento, o cabeçalho com o caminho de cada coluna"},
     {"assinar", 0, nullptr, "assina cada arquivo antes de gravá-lo (com --cert)"},
     {"cert", 0, "CERT.pfx", "o certificado A1 (PKCS#12) para --assinar"},
     {"codificacao", 0, "COD", "utf-8 ou windows-1252 (padrão: UTF-8, ou Windows-1252 dito)"},
     {"quiet", 'q', nullptr, "só os erros e o resumo das mudanças nos valores"},
     {"detalhes", 0, nullptr, "cada mudança feita num valor, em sua linha"},
     kPasswordFileOption,
     kPasswordEnvOption,
     kJobsOption}};

namespace {

// The edition and the folder of a run, from its options; the exit status when they are wrong.
int Settle(const ParsedCommand& parsed, RecordFolder& folder) {
  const std::string event = parsed.Value("evento");
  // With --leiaute that exact version is looked up; without it the event's usual edition is taken.
  // Either lookup gives null when nothing fits.
  folder.edition = parsed.Has("leiaute") ? layouts::FindEdition(event, parsed.Value("leiaute"))
                                         : layouts::UsualEdition(event);
  if (folder.edition == nullptr) {
    std::fprintf(stderr, "efin gerar: o evento '%s' não é um que o programa conhece nessa versão "
                 "(veja efin leiautes)\n", core::Printable(event).c_str());
    return 2;
  }
  // A replaced edition is still accepted: it is said, and the run goes on with it.
  if (folder.edition->state == layouts::EditionState::k_substituido)
    SayRetiredOnce(std::string(folder.edition->version));
  folder.name = parsed.Has("saida") ? parsed.Value("saida") : ".";
  // A folder named for the output is made when missing, as a clerk expects of "--saida mes01".
  if (std::error_code made; parsed.Has("saida") && !std::filesystem::exists(folder.name, made))
    std::filesystem::create_directories(folder.name, made);
  // Every file is made relative to the folder opened here, whatever its name comes to mean.
  folder.fd = open(folder.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The calls above report through an error code and do not throw, so a folder that could not be
  // made is caught here, when it fails to open.
  if (folder.fd < 0) {
    std::fprintf(stderr, "efin gerar: a pasta de saída '%s' não pode ser aberta: %s\n",
                 core::Printable(folder.name).c_str(), core::SystemError(errno).c_str());
    return 2;
  }
  // Comes before the emptiness test, so that leftovers removed here do not count as content of the
  // folder.
  core::RemoveStaleTemporaries(folder.fd);
  folder.startedEmpty = core::FolderIsEmpty(folder.fd);
  folder.cleaning = EditionCleaning(*folder.edition);
  folder.skipExisting = parsed.Has("pular-existentes");
  // From here the caller owns folder.fd and has to close it; the earlier returns leave no
  // descriptor open.
  return 0;
}

void SayDataProblem(const std::string& data, const DataProblem& p) {
  if (p.line == 0)
    std::fprintf(stderr, "efin gerar: os dados '%s' %s\n", data.c_str(), p.what.c_str());
  else
    std::fprintf(stderr, "%s:%zu: erro: %s\n", data.c_str(), p.line, p.what.c_str());
}

// What a run made, counted as it is said.
struct Counts {
  // A record raises at most one of these, and `failed` alone decides between exit status 0 and 1
  // at the end of a full run.
  int written = 0, failed = 0, skipped = 0;
};

// Says each record's outcome once its file is in place, and counts it.
struct Reporter {
  Reporter(bool details, bool quiet) : details(details), quiet(quiet) {}
  // Errors come before skipped, and skipped before written, so a record that has an error counts
  // as failed whatever its other flags say. Its warnings still enter the summary.
  void Report(RecordFile& job) {
    progress.Clear();
    for (const Change& w : job.outcome.warnings) {
      // Not tied to `quiet`: with both options the change lines are still printed.
      if (details)
        std::printf("%s: aviso: %s: %s\n", job.record.name.c_str(), core::Printable(w.where).c_str(),
                    core::Printable(w.detail).c_str());
      summary.Add(w, job.record.name);
    }
    if (!job.outcome.errors.empty()) {
      ++counts.failed;
      // Standard output is buffered; flushing it first keeps the error after the lines already
      // said when both streams go to the same place.
      std::fflush(stdout);
      for (const std::string& e : job.outcome.errors)
        std::fprintf(stderr, "%s: erro: %s\n", job.record.name.c_str(), core::Printable(e).c_str());
    } else if (job.skipped) {
      ++counts.skipped;
      if (!quiet)
        std::printf("%s: %s já existe e é este registro; pulado\n", job.record.name.c_str(),
                    core::Printable(job.file).c_str());
    } else {
      counts.written += job.written ? 1 : 0;
      if (!quiet)
        std::printf("%s: %s gerado\n", job.record.name.c_str(), core::Printable(job.file).c_str());
    }
    // Steps once per record, failed and skipped ones included, and only after its lines are out,
    // so the bar is not drawn in their midst.
    progress.Step(++done);
  }
  bool details, quiet;
  Counts counts;
  ChangeSummary summary;
  Progress progress{0};
  std::size_t done = 0;
};

}  // namespace

// Returns 0 when no record failed, 1 when one did or the certificate could not be opened, 2 for
// wrong use, an unusable folder or data that is refused, broken or empty, and the signal's own
// status when interrupted. The callbacks below hold references to locals, which therefore have to
// outlive both RunOrdered and held.Finish.
int RunGenerate(int argc, char** argv) {
  const auto parsed = Parse(kGenerateCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.size() != 1 || parsed->Value("evento").empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kGenerateCommand).c_str());
    return 2;
  }
  RecordFolder folder;
  if (const int status = Settle(*parsed, folder)) return status;
  // Declared right after Settle so that each return below closes the folder. Locals are destroyed
  // in reverse order, so the staged files still held go before the descriptor does.
  struct FolderCloser {
    int fd;
    ~FolderCloser() { close(fd); }
  } folderCloser{folder.fd};
  const int jobs = JobCount(parsed->Value("jobs"));
  const std::string asked = parsed->Value("codificacao");
  // An empty `asked` means no --codificacao was given, and the choice is left to RecordSource.
  // When both options are wrong, only the --jobs message is said.
  if (jobs <= 0 || (!asked.empty() && asked != "utf-8" && asked != "windows-1252")) {
    std::fputs(jobs <= 0 ? "efin gerar: --jobs pede um número de 1 a 256\n"
                         : "efin gerar: --codificacao pede utf-8 ou windows-1252\n", stderr);
    return 2;
  }
  const std::string data = core::Printable(parsed->operands.front());
  // The raw operand names the file and `data` is its form for messages. front() needs an edition
  // whose description has at least one child.
  RecordSource source(parsed->operands.front(), data,
                      layouts::Description(*folder.edition).children.front(), parsed->Has("csv"),
                      asked);
  // Every problem is said before giving up, and this comes ahead of the signers, so no password is
  // asked for data that is refused.
  for (const DataProblem& p : source.Refused()) SayDataProblem(data, p);
  if (!source.Refused().empty()) return 2;
  for (const DataProblem& p : source.Notices()) std::printf("%s: aviso: %s\n", data.c_str(), p.what.c_str());

  // Signed as they are made: each file is written signed, its signature verified, or not at all;
  // one key per worker.
  std::vector<std::unique_ptr<signing::Signer>> signers;
  if (parsed->Has("assinar")) {
    if (parsed->Value("cert").empty()) {
      std::fprintf(stderr, "efin gerar: --assinar pede --cert CERT.pfx\n");
      return 2;
    }
    // Makes one signer per worker: with 4 jobs the vector holds indexes 0 to 3, the worker numbers
    // used below. RunOrdered must get the same `jobs`.
    if (const int code = OpenSigners("gerar", parsed->Value("cert"), parsed->Value("password-file"),
                                     parsed->Value("password-env"), jobs, signers))
      return code;
  }
  // The workers read, build, validate, sign and write; outcomes are said in the records' order,
  // once their files are in place.
  Reporter said(parsed->Has("detalhes"), parsed->Has("quiet"));
  Counts& counts = said.counts;
  // The second callback turns a file that could not be put in place into an error on its job, so
  // that Report counts it as failed and not as written.
  core::StagedWindow<RecordFile> held(
      {[](RecordFile& job) -> std::unique_ptr<core::StagedFile>& { return job.staged; },
       [](RecordFile& job, const std::string& why) {
         job.outcome.errors.push_back(why);
         job.written = false;
       },
       [&said](RecordFile& job) { said.Report(job); }});
  RunIds ids(data);
  const StopOnSignal stop;
  core::OrderedRun<RecordFile> run;
  // The signal is asked about before each read, so no further record is taken once it has come.
  run.next = [&](RecordFile& job) { return !StopOnSignal::Asked() && source.Next(job.record); };
  // The source and the folder are shared between workers, while the signer is picked by worker
  // number. A record that comes out of Complete with an error gets no file but still goes on to be
  // reported.
  run.work = [&](RecordFile& job, std::size_t worker) {
    source.Complete(job.record);
    if (!job.record.error.empty()) {
      job.outcome.errors.push_back(job.record.error);
      return;
    }
    MakeRecordFile(folder, job, signers.empty() ? nullptr : signers[worker].get());
  };
  run.report = [&](RecordFile& job) {
    // Ids are claimed here, in the records' order, and not in the workers, so the result does not
    // depend on which worker ends first.
    if (const std::string why = ids.Claim(job); !why.empty()) {
      job.staged.reset();  // its file is never put in place
      job.written = job.skipped = false;
      job.outcome.errors.push_back(why);
    }
    held.Add(std::move(job));
  };
  core::ReserveDescriptors(static_cast<std::size_t>(jobs));
  core::RunOrdered(static_cast<std::size_t>(jobs), run);
  // Records may wait in the window until this returns; the counts and the summary are complete
  // only afterwards.
  held.Finish();
  said.progress.Clear();
  std::fflush(stdout);
  auto sayChanges = [&] {
    for (const std::string& line : said.summary.Lines()) std::printf("%s\n", core::Printable(line).c_str());
    std::fflush(stdout);
  };
  // Asked before the checks on the data: a run stopped before its first record would otherwise be
  // told as data without records.
  if (StopOnSignal::Asked()) {
    sayChanges();
    std::fprintf(stderr, "efin gerar: interrompido depois de %zu registro(s): %d arquivo(s) "
                 "gerado(s), %d registro(s) com erro, %d pulado(s); o resto não foi lido\n",
                 source.Count(), counts.written, counts.failed, counts.skipped);
    return StopOnSignal::ExitStatus();
  }
  // Reading ended on a problem: the status is 2 whatever the counts, and files already written are
  // left where they are.
  if (const DataProblem* ended = source.Ended()) {
    SayDataProblem(data, *ended);
    return 2;
  }
  if (source.Count() == 0) {
    // A run over nothing is not a success.
    std::fprintf(stderr, "efin gerar: os dados '%s' não têm nenhum registro\n", data.c_str());
    return 2;
  }
  sayChanges();
  if (source.TotalRows() > 0)
    std::printf("%s:%zu: aviso: uma linha de totais, não um registro; pulada%s\n", data.c_str(),
                source.FirstTotalRow(),
                source.TotalRows() > 1 ? (" (e mais " + std::to_string(source.TotalRows() - 1) + ")").c_str() : "");
  std::printf("%d arquivo(s) gerado(s), %d registro(s) com erro, %d pulado(s)\n", counts.written,
              counts.failed, counts.skipped);
  return counts.failed > 0 ? 1 : 0;
}

}  // namespace efin::tools
