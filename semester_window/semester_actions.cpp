// The semester window's actions on its files and ledger: each the filing library's call, the
// same efin makes; long work beside the window.
#include "semester_window.h"

#include "batch_run.h"
#include "closing_maker.h"
#include "corrections.h"
#include "file_signing.h"
#include "file_target.h"
#include "ordered_run.h"
#include "returns.h"
#include "window_text.h"

#include <array>
#include <ctime>
#include <filesystem>

namespace efin {

using semester::Workers;

// Signs the chosen files in three steps: collect the paths, make sure `signer_` holds a key, then
// sign beside the window with several workers. A file with an invalid signature is collected too,
// since only kSigned is left out.
void SemesterWindow::Sign() {
  std::vector<std::string> files;
  for (const auto* e : Chosen())
    if (e->facts.signature != filing::EventFacts::Signature::kSigned) files.push_back(e->facts.path);
  if (files.empty()) {
    Log("Assinar: nenhum arquivo a assinar (os escolhidos já estão assinados)");
    return;
  }
  // The certificate is asked once per session; its password is wiped once the key is read.
  if (signer_ == nullptr) {
    auto chosen = parts_.chooseCertificate();
    if (!chosen) {
      Log("Assinar: nenhum certificado escolhido");
      return;
    }
    // The password is wiped on both ways out: in the handler when the key cannot be read, and just
    // after the block when it can. On failure `signer_` stays null, so the next Sign asks for a
    // certificate again.
    try {
      signer_ = std::make_unique<signing::Signer>(chosen->first, chosen->second);
    } catch (const Error& e) {
      signing::Wipe(chosen->second);
      Log("Assinar: " + chosen->first + ": " + e.what());
      return;
    }
    signing::Wipe(chosen->second);
    Log("Assinar: certificado de " + signer_->Holder().subject + " (válido até " + signer_->Holder().notAfter + ")");
  }
  // Shared by the two closures below: the work fills `lines` and `counts`, and the closing step
  // reads them after it. The work itself never calls Log or touches the window's members.
  auto lines = std::make_shared<std::vector<std::string>>();
  auto counts = std::make_shared<std::array<int, 3>>();
  // Borrowed, not owned: `signer_` must stay in place until the run ends, because the work makes
  // its workers' keys from it.
  const signing::Signer* signer = signer_.get();
  RunBeside(QStringLiteral("Assinando..."),
            [files, lines, counts, signer](const std::atomic<bool>& cancel, const auto& progress) {
              std::vector<std::unique_ptr<signing::Signer>> keys;
              // One signer per worker, indexed by the worker's number in `run.work`, so no two
              // workers share one. The size of `keys` is also the number of workers started.
              for (std::size_t k = 0; k < Workers(); ++k) keys.push_back(signer->Another());
              struct Item {
                const std::string* file = nullptr;
                filing::SignedFile result;
              };
              std::size_t at = 0, done = 0;
              core::OrderedRun<Item> run;
              // Cancelling only stops new files from being handed out; it does not interrupt a
              // file already given to a worker. `item.file` points into the closure's own `files`,
              // which does not change during the run.
              run.next = [&](Item& item) {
                if (at >= files.size() || cancel.load()) return false;
                item.file = &files[at++];
                return true;
              };
              run.work = [&](Item& item, std::size_t worker) { item.result = filing::SignInPlace(*keys[worker], *item.file); };
              run.report = [&](Item& item) {
                const int k = static_cast<int>(item.result.outcome);
                // The outcome's number is the index into `counts`, and the summary reads 0 as
                // signed, 1 as already signed and 2 as failed. The enum's order and that text must
                // change together.
                ++(*counts)[static_cast<std::size_t>(k)];
                if (item.result.outcome == filing::Signed::kFailed)
                  lines->push_back(*item.file + ": erro: " + item.result.why);
                progress(++done, files.size());
              };
              core::RunOrdered(keys.size(), run);
            },
            [this, lines, counts, total = files.size()] {
              for (const std::string& line : *lines) Log(line);
              // Failed files count as done, so a shortfall means files never reached. With 10
              // files and counts of 4, 1 and 1, `done` is 6 and the log adds that 4 were not
              // touched.
              const int done = (*counts)[0] + (*counts)[1] + (*counts)[2];
              Log("Assinar: " + std::to_string((*counts)[0]) + " arquivo(s) assinado(s), " +
                  std::to_string((*counts)[1]) + " já assinado(s), " + std::to_string((*counts)[2]) +
                  " com erro" +
                  (static_cast<std::size_t>(done) < total
                       ? "; cancelado: " + std::to_string(total - static_cast<std::size_t>(done)) + " não tocado(s)"
                       : ""));
              Reread();
            });
}

// Packs the chosen files into batches under the "lotes" subfolder of the semester's folder. The
// paths and the folder are copied first, so the work does not read `semester_` while it runs.
void SemesterWindow::MakeBatches() {
  if (semester_.entries.empty()) {
    Log("Montar lotes: abra a pasta de um semestre primeiro");
    return;
  }
  std::vector<std::string> files;
  for (const auto* e : Chosen()) files.push_back(e->facts.path);
  auto lines = std::make_shared<std::vector<filing::BatchLine>>();
  auto status = std::make_shared<int>(0);
  const std::string folder = semester_.folder;
  RunBeside(QStringLiteral("Montando os lotes..."),
            [files, lines, status, folder](const std::atomic<bool>& cancel, const auto& progress) {
              filing::BatchRunRequest request;
              std::size_t at = 0;
              // Hands over one path per call and returns false when the list is used up.
              // Cancelling is not checked here, because the run gets the flag itself through
              // `request.stop`.
              request.next = [&](filing::RunFile& file) {
                if (at >= files.size()) return false;
                file = {files[at++], "", false};
                return true;
              };
              request.common = std::filesystem::absolute(folder).lexically_normal();
              request.output = (std::filesystem::path(folder) / "lotes").string();
              request.workers = Workers();
              request.now = std::time(nullptr);
              request.stop = &cancel;
              request.progress = [&](std::size_t done) { progress(done, files.size()); };
              *status = filing::RunBatches(request, [&](const filing::BatchLine& line) { lines->push_back(line); });
            },
            [this, lines, status] {
              for (const filing::BatchLine& line : *lines) Log((line.ofRun ? "Montar lotes: " : "") + line.text);
              // Zero adds no line, a negative status is reported as cancelled, and a positive one
              // points to the lines already logged above it, so those must be logged first.
              if (*status != 0)
                Log(*status < 0 ? "Montar lotes: cancelado; nenhum lote foi gravado"
                                : "Montar lotes: veja acima o que impediu os lotes");
              Reread();
            });
}

// Records the answers in the chosen return files into the semester's ledger. The ledger is read
// afresh inside the work rather than taken from what the window shows.
void SemesterWindow::ReadReturns() {
  if (semester_.entries.empty()) {
    Log("Ler retornos: abra a pasta de um semestre primeiro");
    return;
  }
  const std::vector<std::string> files = parts_.chooseReturns();
  if (files.empty()) return;
  const std::string ledgerPath = (std::filesystem::path(semester_.folder) / filing::kLedgerName).string();
  auto lines = std::make_shared<std::vector<std::pair<bool, std::string>>>();
  RunBeside(QStringLiteral("Lendo os retornos..."),
            [files, lines, ledgerPath](const std::atomic<bool>&, const auto&) {
              // `held` lives until the closure ends, so the reading, the recording and the saving
              // all act on the one ledger it holds.
              auto held = filing::LockAndRead(ledgerPath);
              if (!held) {
                lines->emplace_back(true, held.Why());
                return;
              }
              std::string why;
              const filing::ReturnsReport report = filing::RecordReturns(held->ledger, files, [] {
                    filing::ReturnsOptions options;
                    options.workers = Workers();
                    return options;
                  }());
              *lines = report.lines;
              // The file is rewritten only when a return changed something. A failed save becomes
              // an error line, marked by `true`, which the closing step prefixes with "erro: ".
              if (report.changed && !held->ledger.Save(ledgerPath, why))
                lines->emplace_back(true, "o livro " + ledgerPath + " não pôde ser gravado: " + why);
              lines->emplace_back(false, std::to_string(report.accepted) + " aceito(s), " +
                                             std::to_string(report.refused) + " recusado(s); " +
                                             std::to_string(report.untrusted) + " retorno(s) não registrado(s)");
            },
            [this, lines] {
              for (const auto& [error, line] : *lines) Log("Ler retornos: " + std::string(error ? "erro: " : "") + line);
              Reread();
            });
}

// Makes a rectification of the one chosen event from the receipt ledger beside its file, and
// writes it to that same folder. SaveCorrection does the saving, logging and opening for this
// action and for Exclude.
void SemesterWindow::Rectify() {
  const filing::SemesterEntry* e = One("Retificar");
  if (e == nullptr) return;
  std::string why;
  const auto ledger = filing::Ledger::Beside(e->facts.path, &why);
  if (!ledger) {
    // An empty `why` means there is no ledger at all; otherwise it says why the one found does not
    // read.
    Log("Retificar: " + (why.empty() ? "o semestre não tem livro de recibos" : why));
    return;
  }
  const std::string folder = std::filesystem::path(e->facts.path).parent_path().string();
  filing::Correction made = filing::Rectify(*ledger, "do semestre", e->facts.path, folder, std::time(nullptr));
  SaveCorrection("Retificar", made, folder, EditorOf(e->facts.event), "altere-o e assine-o no editor");
}

// `action` is the prefix of each log line, and `then` tells the user what is left to do in the
// editor. Only a saved correction is opened and followed by a reread; a failure logs and returns.
void SemesterWindow::SaveCorrection(const char* action, filing::Correction& made, const std::string& folder,
                                    const std::string& editor, const char* then) {
  const filing::SavedCorrection saved = filing::SaveCorrection(made, folder);
  if (saved.exitCode != 0) {
    // With no single reason in `why`, the first line gives the number of errors instead, and the
    // loop below then lists each one.
    Log(std::string(action) + ": " +
        (saved.why.empty() ? std::to_string(saved.errors.size()) + " erro(s) no evento de origem" : saved.why));
    for (const std::string& error : saved.errors) Log(saved.path + ": erro: " + error);
    return;
  }
  Log(std::string(action) + ": " + saved.path + " escrito, com o recibo do evento; " + then);
  parts_.openInEditor(editor, saved.path, false);
  Reread();
}

// Makes an exclusion event for the chosen entry. Unlike Rectify, it takes the ledger's path from
// the entry and writes beside that ledger, not beside the event's file, and it finds the event by
// its id.
void SemesterWindow::Exclude() {
  const filing::SemesterEntry* e = One("Excluir");
  if (e == nullptr) return;
  const std::string ledgerPath = e->word.ledger;
  if (ledgerPath.empty()) {
    Log("Excluir: o semestre não tem livro de recibos");
    return;
  }
  const auto ledger = filing::Ledger::Read(ledgerPath);
  if (!ledger) {
    Log("Excluir: " + ledger.Why());
    return;
  }
  const std::string folder = std::filesystem::path(ledgerPath).parent_path().string();
  filing::Correction made = filing::Exclude(*ledger, ledgerPath, e->facts.id, folder, std::time(nullptr));
  SaveCorrection("Excluir", made, folder, EditorOf("evtExclusao"), "assine-o no editor");
}

// Builds the closing event from the semester already loaded in the window, with no work run beside
// it. A null `doc` means nothing could be made, and `made.why` gives the reason.
void SemesterWindow::MakeClosing() {
  if (semester_.entries.empty()) {
    Log("Gerar fechamento: abra a pasta de um semestre primeiro");
    return;
  }
  filing::MadeClosing made = filing::MakeClosing(semester_);
  if (made.doc == nullptr) {
    Log("Gerar fechamento: " + made.why);
    return;
  }
  const std::string path = (std::filesystem::path(semester_.folder) / made.name).string();
  try {
    // New: whatever appears at the name meanwhile is neither followed nor replaced.
    made.doc->SaveToFile(core::FileTarget::New(path));
  } catch (const Error& e) {
    Log("Gerar fechamento: " + path + ": " + e.what());
    return;
  }
  Log("Gerar fechamento: " + path + " escrito com as contagens do semestre (" + semester_.closing.version + ")");
  // These errors do not stop the file from being written: they are logged as points to complete in
  // the editor, which opens next.
  for (const std::string& error : made.errors) Log(path + ": a completar no editor: " + error);
  parts_.openInEditor(EditorOf("evtFechamentoeFinanceira"), path, false);
  Reread();
}

// Opens the one chosen file in the editor for its event type. An empty program name means no
// editor handles that type, so it is logged and nothing is started. `validate` is passed on to the
// editor's launch unchanged.
void SemesterWindow::OpenInEditor(bool validate) {
  const filing::SemesterEntry* e = One("Abrir no editor");
  if (e == nullptr) return;
  const std::string program = EditorOf(e->facts.event);
  if (program.empty()) {
    Log("Abrir no editor: nenhum editor edita " + std::string(e->facts.event));
    return;
  }
  Log("Abrir no editor: " + e->facts.path + " em " + program);
  parts_.openInEditor(program, e->facts.path, validate);
}

}  // namespace efin
