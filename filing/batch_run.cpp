#include "batch_run.h"

#include "file_target.h"
#include "ordered_run.h"
#include "printable.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <memory>

namespace efin::filing {
namespace {

namespace fs = std::filesystem;

// The run's events, each verified and validated on every core, what a batch needs of each kept
// in the store; repeated and left-out files said.
struct Gathered {
  std::unique_ptr<PackedStore> store;
  int refused = 0;
  std::size_t repeated = 0, leftOut = 0;
  std::optional<fs::path> common;  // the folder every file is in (or named)
};

// Nothing to go on, else the exit status (-1 stopped).
std::optional<int> GatherEvents(const BatchRunRequest& request, Gathered& g,
                 const std::function<void(const BatchLine&)>& say) {
  g.leftOut = request.leftOut;
  g.common = request.common;
  const bool fromOperands = g.common.has_value();
  auto share = [&g](const fs::path& folder) { ShareFolder(g.common, folder); };
  try {
    g.store = std::make_unique<PackedStore>();
  } catch (const Error& e) {
    say({true, true, core::Printable(e.what())});
    return 2;
  }
  PackedStore& packed = *g.store;
  bool spilled = true;
  auto refuse = [&](const std::string& file, const std::string& why) {
    ++g.refused;
    say({true, false, core::Printable(file) + ": recusado: " + core::Printable(why)});
  };
  struct Item {
    RunFile file;
    std::string why;
    Packed packed;
  };
  std::size_t examined = 0;
  bool stopped = false;
  core::OrderedRun<Item> run;
  run.next = [&](Item& item) {
    if (request.stop != nullptr && request.stop->load()) {
      stopped = true;
      return false;
    }
    return request.next(item.file);
  };
  // Every file verified and validated, on every core; what a batch needs of each kept.
  run.work = [](Item& item, std::size_t) {
    if (!item.file.problem.empty() || item.file.repeated) return;
    Result<Packed> examined = Examine(item.file.file);
    if (examined)
      item.packed = std::move(*examined);
    else
      item.why = examined.Why();
  };
  run.report = [&](Item& item) {
    if (request.progress) request.progress(++examined);
    const std::string& file = item.file.file;
    if (!item.file.problem.empty()) {
      // A file of the list that cannot be read is no event left out quietly.
      refuse(file, item.file.problem);
      return;
    }
    if (item.file.repeated) {
      ++g.repeated;
      say({true, false, core::Printable(file) + ": aviso: repetido na lista; tratado uma vez só nesta execução"});
      return;
    }
    if (!item.why.empty()) {
      refuse(file, item.why);
      return;
    }
    Packed& p = item.packed;
    if (!p.skip.empty()) {
      ++g.leftOut;
      say({true, false, core::Printable(file) + ": não empacotado: " + core::Printable(p.skip)});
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
        ++g.repeated;
        say({false, false, core::Printable(file) + ": o mesmo evento que " +
                               core::Printable(other.file) + "; vai uma vez só"});
      } else {
        refuse(file, "o id " + p.id + " já é o de " + other.file + ", outro evento");
      }
      return;
    }
    spilled = spilled && packed.Add(p);
  };
  // Examined in processes of their own where this process may start them (see
  // core::WorkerProcesses): an item and its examined event as bytes.
  run.pack = [](const Item& item, std::string& bytes) {
    core::BytesOut out(bytes);
    out.Str(item.file.file).Str(item.file.problem).Num(item.file.repeated).Str(item.why);
    const Packed& p = item.packed;
    for (const std::string* field : p.Texts()) out.Str(*field);
    out.Str(p.skip).Str(p.Digest()).Num(static_cast<std::uint64_t>(p.rank)).Num(p.size);
  };
  run.unpack = [](std::string_view bytes, Item& item) {
    core::BytesIn in(bytes);
    Packed& p = item.packed;
    bool read = in.Str(item.file.file) && in.Str(item.file.problem) &&
                in.Int(item.file.repeated) && in.Str(item.why);
    for (std::string* field : p.Texts()) read = read && in.Str(*field);
    std::string digest;
    read = read && in.Str(p.skip) && in.Str(digest) && digest.size() == p.digest.size() && in.Int(p.rank) &&
           in.Num(p.size) && in.AtEnd();
    if (read) std::copy(digest.begin(), digest.end(), p.digest.begin());
    return read;
  };
  // A file whose examination ended its worker (a fault met in it) is refused, named.
  run.lost = [](Item& item, const std::string& why) {
    item.packed = Packed{};
    item.why = why;
  };
  core::RunOrdered(request.workers, run);
  if (!spilled) {
    say({true, true, "o arquivo temporário não pôde ser escrito (" + packed.Failure() +
                         "); nenhum lote foi gravado"});
    return 2;
  }
  if (stopped) {
    say({true, true, "interrompido; nenhum lote foi gravado"});
    return -1;
  }
  if (request.broken && request.broken()) return 2;
  return std::nullopt;
}

// What a run of lote did, said in its last lines.
struct RunTotals {
  int written, failed;
  std::size_t kept, carried, accepted, held, repeated, leftOut;
};

void SayRun(const RunTotals& t, const BatchLayout& layout,
            const std::function<void(const BatchLine&)>& say) {
  if (t.written + t.kept > 0 || t.held > 0)
    say({false, false, "conferidos aqui: o assinante de cada evento e os meses contra a abertura; "
                       "as demais regras do semestre, com efin conferir"});
  std::string also;
  if (t.accepted > 0) also += ", " + std::to_string(t.accepted) + " já aceito(s) fora dos lotes";
  if (t.held > 0) also += ", " + std::to_string(t.held) + " fechamento(s) para depois";
  if (t.repeated > 0) also += ", " + std::to_string(t.repeated) + " repetido(s) na lista";
  if (t.leftOut > 0) also += ", " + std::to_string(t.leftOut) + " não empacotado(s)";
  say({false, false,
       std::to_string(t.written) + " lote(s) " + layout.name + " " + layout.version + " gravado(s)" +
           (t.kept == 0 ? "" : ", " + std::to_string(t.kept) + " mantido(s)") + " com " +
           std::to_string(t.carried) + " evento(s)" + also +
           (t.failed > 0 ? ", " + std::to_string(t.failed) + " com erro" : "")});
}

}  // namespace

void ShareFolder(std::optional<fs::path>& common, const fs::path& folder) {
  if (!common) {
    common = folder;
    return;
  }
  fs::path shared;
  for (auto a = common->begin(), b = folder.begin(); a != common->end() && b != folder.end() && *a == *b;
       ++a, ++b)
    shared /= *a;
  common = shared;
}

int RunBatches(const BatchRunRequest& request, const std::function<void(const BatchLine&)>& say) {
  const BatchLayout& layout = request.synchronous ? Synchronous() : Asynchronous();
  const std::string& folder = request.output;
  Gathered gathered;
  if (const std::optional<int> code = GatherEvents(request, gathered, say)) return *code;
  PackedStore& packed = *gathered.store;
  int refused = gathered.refused;
  const std::optional<fs::path>& common = gathered.common;
  // One ledger for the run: where it is named, else in the folder all its files are in. It is
  // locked from before it is read until it is saved.
  const std::string ledgerPath =
      !request.ledger.empty()
          ? request.ledger
          : ((common && !common->empty() ? *common : fs::path(".")) / kLedgerName).string();
  const fs::path ledgerFolder = fs::absolute(fs::path(ledgerPath)).lexically_normal().parent_path();
  auto held = LockAndRead(ledgerPath, [&] {
    say({true, true, "o livro '" + core::Printable(ledgerPath) + "' está em uso por outro efin; esperando"});
  });
  if (!held) {
    say({true, true, core::Printable(held.Why()) + "; nenhum lote foi gravado"});
    return 2;
  }
  std::string why;
  Ledger& ledger = held->ledger;
  BatchPlan plan = PlanBatches(packed, ledger, ledgerFolder, layout, refused, request.now);
  for (const auto& [error, line] : plan.lines) say({error, false, core::Printable(line)});
  refused += plan.refused;
  if (refused > 0) {
    say({true, true, std::to_string(refused) + " arquivo(s) recusado(s); nenhum lote foi gravado "
                                               "(corrija-os ou tire-os da lista)"});
    return 1;
  }
  const Result<int> opened = OpenFolder(folder);
  if (!opened) {
    say({true, true, core::Printable(opened.Why())});
    return 2;
  }
  const int folderFd = *opened;
  const FolderCloser closer{folderFd};
  core::RemoveStaleTemporaries(folderFd);
  // A batch already in the folder is never replaced; one of this run's own is kept.
  std::vector<const PlannedBatch*> kept;
  if (const std::string clash = KeepOwnBatches(plan, folderFd, packed, layout, kept); !clash.empty()) {
    say({true, true, core::Printable(folder) + "/" + core::Printable(clash) +
                         " já existe e o livro " + core::Printable(ledgerPath) +
                         " não o conhece; nenhum lote foi gravado (use outra --saida, ou o "
                         "--livro desse lote)"});
    return 2;
  }
  int written = 0, failed = 0;
  BatchSendings sendings(ledger, packed, plan, fs::absolute(fs::path(folder)).lexically_normal(),
                         ledgerFolder);
  auto carry = [&](const PlannedBatch& b, const char* how) {
    for (const std::string& line : sendings.Carry(b)) say({false, false, core::Printable(line)});
    say({false, false, core::Printable(folder) + "/" + core::Printable(b.name) + ": " +
                           std::to_string(b.events.size()) + " evento(s) de " +
                           core::Printable(b.declarant) + how});
  };
  for (const PlannedBatch* b : kept) carry(*b, " (já gravado, igual; mantido)");
  WriteBatches(plan, kept, layout, packed, {folderFd, folder}, request.workers,
               [&](const PlannedBatch& b, const std::string& failure) {
                 if (failure.empty()) {
                   ++written;
                   carry(b, "");
                   return;
                 }
                 ++failed;
                 say({true, true, core::Printable(folder) + "/" + core::Printable(b.name) +
                                      ": erro: " + core::Printable(failure)});
               });
  // What was put in place is recorded (it may be sent); a run that placed nothing leaves the
  // ledger as it was.
  if (sendings.Any()) {
    if (!sendings.Save(ledgerPath, why)) {
      ++failed;
      say({true, true, "os lotes foram gravados, mas o livro de recibos " +
                           core::Printable(ledgerPath) + " não: " + core::Printable(why)});
    } else {
      say({false, false, "livro de recibos: " + core::Printable(ledgerPath)});
    }
  }
  SayRun({written, failed, kept.size(), sendings.Events(), plan.accepted, plan.held,
          gathered.repeated, gathered.leftOut},
         layout, say);
  return failed > 0 ? 1 : 0;
}

}  // namespace efin::filing
