/*
 * Runs the command that packs signed event files into batches, or takes a batch's events back out.
 * After parsing, RunBatchCommand either hands two operands to Extract or turns the operands into a
 * list of files and fills a BatchRunRequest for RunBatches. That run pulls names through the
 * request's `next` and says its lines through the callback given beside it. Those callbacks refer
 * to `files` and `progress` on this function's stack, so both must outlive the run. Usage mistakes
 * and an empty listing end with 2 before the run starts.
 */
#include "batches_command.h"

#include "batch_run.h"
#include "batches.h"
#include "file_runner.h"
#include "printable.h"
#include "progress.h"
#include "semester_files.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace efin::tools {

using namespace filing;
namespace {

// efin lote --extrair LOTE PASTA: each event document of the batch as a file of its own, named
// by its id and event as the editors name them; nothing is replaced.
int Extract(const std::string& batchFile, const std::string& folder) {
  const Extraction x = ExtractBatch(batchFile, folder);
  for (const auto& [error, line] : x.lines)
    std::fprintf(error ? stderr : stdout, "%s\n", core::Printable(line).c_str());
  return x.exitCode;
}

}  // namespace

const CommandSpec kBatchCommand{
    "lote",
    "ARQUIVO...",
    "junta eventos assinados (arquivos, ou as pastas do semestre) em lotes para a Receita:\n"
    "cada arquivo é verificado e validado antes, e o assinante conferido contra o declarante\n"
    "e cada mês de movimento contra a abertura (um recusado e nenhum lote é gravado); vai\n"
    "inteiro, como foi assinado, num elemento evento com o seu id; um declarante e um\n"
    "semestre por lote, na ordem em que a Receita processa o semestre (cadastros, abertura,\n"
    "movimento mês a mês, exclusões por último), em tão poucos lotes quanto os limites e o\n"
    "tamanho que os leitores de lotes leem permitem. O fechamento vai num lote só dele, e só\n"
    "quando o livro diz aceitos a abertura e todo o movimento do semestre; até lá fica de\n"
    "fora, dito. Um evento já aceito fica de fora (mude-o com efin retificar). Um só livro\n"
    "de recibos por execução (recibos.csv na pasta comum dos eventos, ou --livro), com o\n"
    "histórico de cada envio; os lotes saem como lote-<CNPJ>-NNN.xml, numerados depois dos\n"
    "que o livro conhece. Com --extrair LOTE PASTA, devolve os eventos de um lote, um\n"
    "arquivo cada.",
    {{"sincrono", 0, nullptr,
      "lotes envioLoteEventos v1_2_0, de até 100 eventos (padrão: assíncronos, até 50)"},
     {"saida", 'o', "PASTA", "a pasta dos lotes (padrão: a atual)"},
     {"extrair", 0, nullptr, "tira os eventos do lote ARQUIVO para a pasta dada depois dele"},
     {"livro", 0, "ARQUIVO",
      "o livro de recibos do semestre (padrão: recibos.csv na pasta comum dos eventos)"},
     kJobsOption,
     kFilesFromOption}};

int RunBatchCommand(int argc, char** argv) {
  const auto parsed = Parse(kBatchCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->Has("extrair")) {
    if (parsed->operands.size() != 2) {
      std::fprintf(stderr, "Uso: efin lote --extrair LOTE PASTA\n");
      return 2;
    }
    return Extract(parsed->operands[0], parsed->operands[1]);
  }
  namespace fs = std::filesystem;
  BatchRunRequest request;
  // A semester's folder is taken as efin conferir takes it: the .xml files below it; the
  // ledger goes in the folder every operand is in.
  ParsedCommand given = *parsed;
  // The common folder is worked out from the operands as typed, before the listing replaces them:
  // a folder counts as itself, a file as the folder it is in. From /d, the file `s/a.xml` and the
  // folder `s/b` give /d/s and /d/s/b.
  for (const std::string& operand : given.operands) {
    std::error_code error;
    const fs::path at = fs::absolute(fs::path(operand), error).lexically_normal();
    ShareFolder(request.common, fs::is_directory(at, error) ? at : at.parent_path());
  }
  if (!given.operands.empty()) {
    const filing::Listing listing = filing::FilesOf(given.operands);
    for (const auto& [path, why] : listing.notChecked) {
      ++request.leftOut;
      std::fprintf(stderr, "%s: não empacotado: %s\n", core::Printable(path).c_str(),
                   core::Printable(why).c_str());
    }
    given.operands = listing.files;
    // An empty result must stop here: passed on, it would look as if no operand had been given.
    if (given.operands.empty()) {
      std::fprintf(stderr, "efin lote: nenhum arquivo de evento encontrado\n");
      return 2;
    }
  }
  auto files = FileRunOf(given, kBatchCommand);
  if (!files) return 2;
  // Problems and repeats are passed on with the name, not dropped here. False means the list
  // ended, a stop was asked or the list broke; `broken` tells the last case apart.
  request.next = [&files](RunFile& file) {
    ListEntry entry;
    if (!files->source->Next(entry)) return false;
    file = {std::move(entry.file), std::move(entry.problem), entry.repeated};
    return true;
  };
  request.broken = [&files] { return files->source->Broken(); };
  request.synchronous = parsed->Has("sincrono");
  request.output = parsed->Has("saida") ? parsed->Value("saida") : ".";
  request.ledger = parsed->Value("livro");
  request.workers = static_cast<std::size_t>(files->jobs);
  request.now = std::time(nullptr);
  // From here the first SIGINT or SIGTERM only sets the flag handed to RunBatches. The handler is
  // one-shot, so the same signal again has its default effect and ends the process.
  const StopOnSignal stop;
  request.stop = &StopOnSignal::Flag();
  Progress progress(files->source->KnownTotal());
  request.progress = [&progress](std::size_t done) { progress.Step(done); };
  const int status = RunBatches(request, [&progress](const BatchLine& line) {
    // The bar is cleared so that no line continues it, and flushing standard output ahead of an
    // error keeps the two streams in order when they share a terminal.
    progress.Clear();
    if (line.error) std::fflush(stdout);
    std::fprintf(line.error ? stderr : stdout, "%s%s\n", line.ofRun ? "efin lote: " : "",
                 line.text.c_str());
  });
  progress.Clear();
  // A negative status stands for a stopped run: 143 after SIGTERM, 130 otherwise.
  return status < 0 ? StopOnSignal::ExitStatus() : status;
}

}  // namespace efin::tools
