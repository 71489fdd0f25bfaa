#include "batches_command.h"

#include "file_runner.h"
#include "batches.h"
#include "editions.h"
#include "efinanceira.h"
#include "file_target.h"
#include "ledger.h"
#include "semester_files.h"
#include "plain_file.h"
#include "printable.h"
#include "signing.h"
#include "validator.h"
#include "xml_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

namespace {

// The run's events: the operands (a semester's folder walked as efin conferir walks it) or
// the list, each verified and validated on every core, what a batch needs of each kept in the
// store; repeated and left-out files said. -1 to go on, else the exit status.
struct Gathered {
  std::unique_ptr<PackedStore> store;
  int refused = 0, jobs = 1;
  std::size_t repeated = 0, leftOut = 0;
  std::optional<std::filesystem::path> common;  // the folder every file is in (or named)
};

int GatherEvents(const ParsedCommand& parsed, Gathered& g) {
  namespace fs = std::filesystem;
  // A semester's folder is taken as efin conferir takes it: the .xml files below it.
  ParsedCommand given = parsed;
  std::size_t& leftOut = g.leftOut;
  std::optional<fs::path>& common = g.common;
  auto share = [&common](const fs::path& folder) {
    if (!common) {
      common = folder;
      return;
    }
    fs::path shared;
    for (auto a = common->begin(), b = folder.begin(); a != common->end() && b != folder.end() && *a == *b;
         ++a, ++b)
      shared /= *a;
    common = shared;
  };
  for (const std::string& operand : given.operands) {
    std::error_code error;
    const fs::path at = fs::absolute(fs::path(operand), error).lexically_normal();
    share(fs::is_directory(at, error) ? at : at.parent_path());
  }
  const bool fromOperands = common.has_value();
  if (!given.operands.empty()) {
    const filing::Listing listing = filing::FilesOf(given.operands);
    for (const auto& [path, why] : listing.notChecked) {
      ++leftOut;
      std::fprintf(stderr, "%s: não empacotado: %s\n", core::Printable(path).c_str(),
                   core::Printable(why).c_str());
    }
    given.operands = listing.files;
    if (given.operands.empty()) {
      std::fprintf(stderr, "efin lote: nenhum arquivo de evento encontrado\n");
      return 2;
    }
  }
  auto batch = FileRunOf(given, kBatchCommand);
  if (!batch) return 2;
  g.jobs = batch->jobs;

  // Every file verified and validated, on every core; what a batch needs of each kept.
  auto examine = [](const std::string& file) {
    FileOutcome o;
    std::string why;
    Packed p = Examine(file, why);
    if (!why.empty()) {
      o.failed = true;
      o.err = core::Printable(file) + ": recusado: " + core::Printable(why) + "\n";
    } else {
      o.kept = std::move(p);
    }
    return o;
  };
  const std::vector<std::function<FileOutcome(const std::string&)>> work(
      static_cast<std::size_t>(batch->jobs), examine);
  try {
    g.store = std::make_unique<PackedStore>();
  } catch (const Error& e) {
    std::fprintf(stderr, "efin lote: %s\n", core::Printable(e.what()).c_str());
    return 2;
  }
  PackedStore& packed = *g.store;
  int& refused = g.refused;
  std::size_t& repeated = g.repeated;
  bool spilled = true;
  auto refuse = [&](const std::string& file, const std::string& why) {
    ++refused;
    std::fprintf(stderr, "%s: recusado: %s\n", core::Printable(file).c_str(),
                 core::Printable(why).c_str());
  };
  const bool whole = RunFiles(*batch->source, work, [&](const std::string& file, FileOutcome& o) {
    if (o.failed) {
      ++refused;
      std::fputs(o.err.c_str(), stderr);
      return;
    }
    if (!o.kept.has_value()) {
      // Named twice (or through a link): said, and packed once.
      ++repeated;
      std::fputs(o.err.c_str(), stderr);
      return;
    }
    Packed p = std::any_cast<Packed>(std::move(o.kept));
    if (!p.skip.empty()) {
      ++leftOut;
      std::fprintf(stderr, "%s: não empacotado: %s\n", core::Printable(file).c_str(),
                   core::Printable(p.skip).c_str());
      return;
    }
    if (!fromOperands) {
      std::error_code error;
      share(fs::absolute(fs::path(file), error).lexically_normal().parent_path());
    }
    if (const auto first = packed.FindId(p.id)) {
      // The same event twice is packed once; another event with its id is no event to send.
      const Packed other = packed.Get(*first);
      if (other.Digest() == p.Digest()) {
        ++repeated;
        std::printf("%s: o mesmo evento que %s; vai uma vez só\n", core::Printable(file).c_str(),
                    core::Printable(other.file).c_str());
      } else {
        refuse(file, "o id " + p.id + " já é o de " + other.file + ", outro evento");
      }
      return;
    }
    spilled = spilled && packed.Add(p);
  });
  if (!spilled) {
    std::fprintf(stderr, "efin lote: o arquivo temporário não pôde ser escrito (%s); nenhum lote "
                 "foi gravado\n", packed.Failure().c_str());
    return 2;
  }
  if (!whole) {
    std::fputs("efin lote: interrompido; nenhum lote foi gravado\n", stderr);
    return StopOnSignal::ExitStatus();
  }
  if (batch->source->Broken()) return 2;
  return -1;

}

// What a run of lote did, said in its last lines.
struct RunTotals {
  int written, failed;
  std::size_t kept, carried, accepted, held, repeated, leftOut;
};

void SayRun(const RunTotals& t, const BatchLayout& layout) {
  if (t.written + t.kept > 0 || t.held > 0)
    std::printf("conferidos aqui: o assinante de cada evento e os meses contra a abertura; as "
                "demais regras do semestre, com efin conferir\n");
  std::string also;
  if (t.accepted > 0) also += ", " + std::to_string(t.accepted) + " já aceito(s) fora dos lotes";
  if (t.held > 0) also += ", " + std::to_string(t.held) + " fechamento(s) para depois";
  if (t.repeated > 0) also += ", " + std::to_string(t.repeated) + " repetido(s) na lista";
  if (t.leftOut > 0) also += ", " + std::to_string(t.leftOut) + " não empacotado(s)";
  std::printf("%d lote(s) %s %s gravado(s)%s com %zu evento(s)%s%s\n", t.written,
              layout.name.c_str(), layout.version.c_str(),
              t.kept == 0 ? "" : (", " + std::to_string(t.kept) + " mantido(s)").c_str(),
              t.carried, also.c_str(),
              t.failed > 0 ? (", " + std::to_string(t.failed) + " com erro").c_str() : "");
}

}  // namespace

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
  const BatchLayout& layout = parsed->Has("sincrono") ? Synchronous() : Asynchronous();
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : ".";
  namespace fs = std::filesystem;
  Gathered gathered;
  if (const int code = GatherEvents(*parsed, gathered); code >= 0) return code;
  PackedStore& packed = *gathered.store;
  int refused = gathered.refused;
  const std::optional<fs::path>& common = gathered.common;
  // One ledger for the run: where --livro says, else in the folder all its files are in. It is
  // locked from before it is read until it is saved.
  const std::string ledgerPath =
      parsed->Has("livro") ? parsed->Value("livro")
                           : ((common && !common->empty() ? *common : fs::path(".")) / kLedgerName).string();
  const fs::path ledgerFolder =
      fs::absolute(fs::path(ledgerPath)).lexically_normal().parent_path();
  std::string why;
  auto held_ = LockAndRead(ledgerPath, why, [&] {
    std::fprintf(stderr, "efin lote: o livro '%s' está em uso por outro efin; esperando\n",
                 core::Printable(ledgerPath).c_str());
  });
  if (!held_) {
    std::fprintf(stderr, "efin lote: %s; nenhum lote foi gravado\n", core::Printable(why).c_str());
    return 2;
  }
  Ledger& ledger = held_->ledger;
  BatchPlan plan = PlanBatches(packed, ledger, ledgerFolder, layout, refused, std::time(nullptr));
  for (const auto& [error, line] : plan.lines)
    std::fprintf(error ? stderr : stdout, "%s\n", core::Printable(line).c_str());
  refused += plan.refused;
  if (refused > 0) {
    std::fprintf(stderr,
                 "efin lote: %d arquivo(s) recusado(s); nenhum lote foi gravado (corrija-os "
                 "ou tire-os da lista)\n",
                 refused);
    return 1;
  }
  const int folderFd = OpenFolder(folder, why);
  if (folderFd < 0) {
    std::fprintf(stderr, "efin lote: %s\n", core::Printable(why).c_str());
    return 2;
  }
  const FolderCloser closer{folderFd};
  core::RemoveStaleTemporaries(folderFd);
  // A batch already in the folder is never replaced; one of this run's own is kept.
  std::vector<const PlannedBatch*> kept;
  if (const std::string clash = KeepOwnBatches(plan, folderFd, packed, layout, kept); !clash.empty()) {
    std::fprintf(stderr,
                 "efin lote: %s/%s já existe e o livro %s não o conhece; nenhum lote foi gravado "
                 "(use outra --saida, ou o --livro desse lote)\n",
                 core::Printable(folder).c_str(), core::Printable(clash).c_str(),
                 core::Printable(ledgerPath).c_str());
    return 2;
  }
  int written = 0, failed = 0;
  BatchSendings sendings(ledger, packed, plan, fs::absolute(fs::path(folder)).lexically_normal(),
                         ledgerFolder);
  auto carry = [&](const PlannedBatch& b, const char* how) {
    for (const std::string& line : sendings.Carry(b)) std::printf("%s\n", core::Printable(line).c_str());
    std::printf("%s/%s: %zu evento(s) de %s%s\n", core::Printable(folder).c_str(),
                core::Printable(b.name).c_str(), b.events.size(),
                core::Printable(b.declarant).c_str(), how);
  };
  for (const PlannedBatch* b : kept) carry(*b, " (já gravado, igual; mantido)");
  WriteBatches(plan, kept, layout, packed, {folderFd, folder}, static_cast<std::size_t>(gathered.jobs),
               [&](const PlannedBatch& b, const std::string& failure) {
                 if (failure.empty()) {
                   ++written;
                   carry(b, "");
                   return;
                 }
                 ++failed;
                 std::fprintf(stderr, "efin lote: %s/%s: erro: %s\n", core::Printable(folder).c_str(),
                              core::Printable(b.name).c_str(), core::Printable(failure).c_str());
               });
  // What was put in place is recorded (it may be sent); a run that placed nothing leaves the
  // ledger as it was.
  if (sendings.Any()) {
    if (!sendings.Save(ledgerPath, why)) {
      ++failed;
      std::fprintf(stderr,
                   "efin lote: os lotes foram gravados, mas o livro de recibos %s não: %s\n",
                   core::Printable(ledgerPath).c_str(), core::Printable(why).c_str());
    } else {
      std::printf("livro de recibos: %s\n", core::Printable(ledgerPath).c_str());
    }
  }
  SayRun({written, failed, kept.size(), sendings.Events(), plan.accepted, plan.held,
          gathered.repeated, gathered.leftOut}, layout);
  return failed > 0 ? 1 : 0;
}

}  // namespace efin::tools
