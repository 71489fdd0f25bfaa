/*
 * Validates event files against their layout, optionally also against a folder of official
 * schemas, and checks their signatures. The options and the schema folder are checked first, so a
 * bad setup ends the run before any file is opened. Each worker then turns one file's findings
 * into finished text, JSON or plain lines, inside a FileOutcome. The callback given to RunFiles
 * adds up the counts, prints the texts and collects the repeated warnings, which come out before
 * the final summary.
 */
#include "validate_command.h"
#include "schema_package.h"

#include "file_runner.h"
#include "editions.h"
#include "json_text.h"
#include "printable.h"
#include "signature_findings.h"
#include "validator.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace efin::tools {
namespace {

using validation::Finding;
using validation::Severity;

}  // namespace

const CommandSpec kValidateCommand{
    "validate",
    "ARQUIVO...",
    "valida cada arquivo de evento pelo leiaute da versão que seu namespace indica\n"
    "(a em produção, a próxima v1_5_0 ou a antiga v1_0_1; veja efin leiautes) e pelas\n"
    "verificações que todo declarante espera (CNPJ, países, datas, GIIN) e verifica sua\n"
    "assinatura. Cada achado sai como\n"
    "ARQUIVO:LINHA: erro|aviso: CAMINHO: mensagem (sem LINHA quando o arquivo está numa\n"
    "linha só). Um arquivo que não pode ser lido é dito na saída de erro.",
    {{"schemas", 0, "PASTA", "também os esquemas oficiais da pasta (<evento>-<versão>.xsd)"},
     kJobsOption,
     kFilesFromOption,
     {"json", 0, nullptr, "um objeto JSON por arquivo; o resumo vai para a saída de erro"},
     {"quiet", 'q', nullptr, "cada aviso igual uma vez só, no fim, com quantos arquivos o têm"}}};

int RunValidate(int argc, char** argv) {
  const auto parsed = Parse(kValidateCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  const bool json = parsed->Has("json"), quiet = parsed->Has("quiet");
  const std::string schemas = parsed->Value("schemas");
  // Has and Value together tell `--schemas ""` from no option at all; without this test an empty
  // folder name would silently validate without schemas.
  if (parsed->Has("schemas") && schemas.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kValidateCommand).c_str());
    return 2;
  }
  auto batch = FileRunOf(*parsed, kValidateCommand);
  if (!batch) return 2;
  // Listing a folder needs read permission and opening files in it needs search permission, so
  // both are asked for.
  if (!schemas.empty() && access(schemas.c_str(), R_OK | X_OK) != 0) {
    std::fprintf(stderr, "efin validate: a pasta de esquemas '%s' não pode ser lida\n",
                 core::Printable(schemas).c_str());
    return 2;
  }
  std::unique_ptr<validation::SchemaPackage> package;
  // Built once before the workers start and shared by them; it stays null without --schemas, and
  // that null is passed on to the validation.
  if (!schemas.empty()) package = std::make_unique<validation::SchemaPackage>(schemas);

  // Each worker validates a file into the text it prints; the printing keeps the list's order.
  auto validate = [&](const std::string& file) {
    FileOutcome o;
    std::string version;
    const std::vector<Finding> findings =
        validation::ValidateFileAndSignature(file, package.get(), "", &o.unreadable, &version);
    // `version` was filled in by the validation. A replaced edition is only noted here; the
    // callback announces it, so the notice can be given once for the whole run.
    for (const layouts::Edition& e : layouts::Editions())
      if (e.version == version && e.state == layouts::EditionState::k_substituido) {
        o.retired = version;
        break;
      }
    o.errors = validation::CountErrors(findings);
    o.warnings = validation::CountWarnings(findings);
    // Only errors make a file fail; a file with nothing but warnings leaves the exit code at 0.
    o.failed = o.errors > 0;
    // The JSON form ignores --quiet: warnings stay in `findings`, and an unreadable file also gets
    // its object on standard output.
    if (json) {
      std::string out = "{\"file\":" + JsonString(file) + ",\"errors\":" +
                        std::to_string(o.errors) + ",\"warnings\":" + std::to_string(o.warnings) +
                        ",\"findings\":[";
      for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        if (i > 0) out += ",";
        out += "{\"severity\":" + JsonString(f.severity == Severity::kError ? "erro" : "aviso") +
               ",\"line\":" + (f.line > 0 ? std::to_string(f.line) : "null") +
               ",\"path\":" + JsonString(f.path) + ",\"message\":" + JsonString(f.message) +
               ",\"package\":" + (f.fromPackage ? "true" : "false") + "}";
      }
      o.out = out + "]}\n";
      return o;
    }
    const std::string name = core::Printable(file);
    for (const Finding& f : findings) {
      const std::string where = f.path.empty() ? "" : core::Printable(f.path) + ": ";
      const std::string what = where + core::Printable(f.message);
      if (quiet && f.severity == Severity::kWarning) {
        // Kept without file name or line number, so the same warning from different files compares
        // equal and is merged.
        o.repeated.push_back(what);
        continue;
      }
      std::string line;
      if (f.line > 0) line.append(":").append(std::to_string(f.line));
      (o.unreadable ? o.err : o.out) += name + line + ": " +
                                         (f.severity == Severity::kError ? "erro" : "aviso") +
                                         ": " + what + "\n";
    }
    return o;
  };
  const std::vector<std::function<FileOutcome(const std::string&)>> work(
      static_cast<std::size_t>(batch->jobs), validate);

  std::size_t files = 0;
  int withErrors = 0, unreadable = 0, errors = 0, warnings = 0;
  RepeatedWarnings repeated;  // --quiet: "CAMINHO: mensagem" of each warning
  const bool whole = RunFiles(*batch->source, work, [&](const std::string&, FileOutcome& o) {
    ++files;
    errors += o.errors;
    warnings += o.warnings;
    if (o.unreadable) ++unreadable;
    if (o.failed) ++withErrors;
    if (!o.retired.empty()) SayRetiredOnce(o.retired);
    PrintOutcome(o);
    repeated.Add(o.repeated);
  }, Workers::kProcesses);
  repeated.Print();
  // With --json the summary goes to standard error, so standard output is flushed first to keep
  // the two in order on a terminal.
  std::fflush(stdout);
  std::fprintf(json ? stderr : stdout,
               "%zu arquivo(s): %d com erro, %d ilegível(is); %d erro(s), %d aviso(s)\n", files,
               withErrors, unreadable, errors, warnings);
  // Tested after the summary, so an interrupted run still shows the totals of the files it
  // handled.
  if (!whole) {
    std::fputs("efin validate: interrompido; os arquivos seguintes não foram validados\n", stderr);
    return StopOnSignal::ExitStatus();
  }
  if (unreadable > 0 || batch->source->Broken()) return 2;
  return withErrors > 0 ? 1 : 0;
}

}  // namespace efin::tools
