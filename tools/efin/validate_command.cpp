#include "validate_command.h"

#include "printable.h"
#include "progress.h"
#include "signature_findings.h"
#include "validator.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace efin::tools {
namespace {

using validation::Finding;
using validation::Severity;

// A JSON string of `text`, valid UTF-8 whatever `text` holds (bad bytes become U+FFFD).
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : core::ValidUtf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

const CommandSpec kValidateCommand{
    "validate",
    "ARQUIVO...",
    "valida cada arquivo de evento pelo leiaute da versão que seu namespace indica\n"
    "(v1_0_1 ou a versão em produção) e pelas verificações que todo declarante espera\n"
    "(CNPJ, países, datas, GIIN) e verifica sua assinatura. Cada achado sai como\n"
    "ARQUIVO:LINHA: erro|aviso: CAMINHO: mensagem (sem LINHA quando o arquivo está numa\n"
    "linha só). Um arquivo que não pode ser lido é dito na saída de erro.",
    {{"schemas", 0, "PASTA", "também os esquemas oficiais da pasta (<evento>-<versão>.xsd)"},
     {"json", 0, nullptr, "um objeto JSON por arquivo; o resumo vai para a saída de erro"},
     {"quiet", 'q', nullptr, "cada aviso igual uma vez só, no fim, com quantos arquivos o têm"}}};

int RunValidate(int argc, char** argv) {
  const auto parsed = Parse(kValidateCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  const bool json = parsed->Has("json"), quiet = parsed->Has("quiet");
  const std::string schemas = parsed->Value("schemas");
  const std::vector<std::string>& files = parsed->operands;
  if (files.empty() || (parsed->Has("schemas") && schemas.empty())) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kValidateCommand).c_str());
    return 2;
  }
  if (!schemas.empty() && access(schemas.c_str(), R_OK | X_OK) != 0) {
    std::fprintf(stderr, "efin validate: a pasta de esquemas '%s' não pode ser lida\n",
                 core::Printable(schemas).c_str());
    return 2;
  }
  std::unique_ptr<validation::SchemaPackage> package;
  if (!schemas.empty()) package = std::make_unique<validation::SchemaPackage>(schemas);

  int withErrors = 0, unreadable = 0, errors = 0, warnings = 0;
  // --quiet: each warning's "CAMINHO: mensagem", in the order first seen, with its file count.
  std::vector<std::pair<std::string, int>> repeated;
  std::unordered_map<std::string, std::size_t> repeatedAt;
  Progress progress(files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    const std::string& file = files[n];
    bool cannotRead = false;
    const std::vector<Finding> findings =
        validation::ValidateFileAndSignature(file, package.get(), "", &cannotRead);
    const int e = validation::CountErrors(findings), w = validation::CountWarnings(findings);
    errors += e;
    warnings += w;
    if (cannotRead) ++unreadable;
    if (e > 0) ++withErrors;
    if (json) {
      std::string out = "{\"file\":" + JsonString(file) + ",\"errors\":" + std::to_string(e) +
                        ",\"warnings\":" + std::to_string(w) + ",\"findings\":[";
      for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        if (i > 0) out += ",";
        out += "{\"severity\":" + JsonString(f.severity == Severity::kError ? "erro" : "aviso") +
               ",\"line\":" + (f.line > 0 ? std::to_string(f.line) : "null") +
               ",\"path\":" + JsonString(f.path) +
               ",\"message\":" + JsonString(f.message) +
               ",\"package\":" + (f.fromPackage ? "true" : "false") + "}";
      }
      std::printf("%s]}\n", out.c_str());
    } else {
      for (const Finding& f : findings) {
        const std::string where = f.path.empty() ? "" : core::Printable(f.path) + ": ";
        const std::string what = where + core::Printable(f.message);
        if (quiet && f.severity == Severity::kWarning) {
          const auto [at, added] = repeatedAt.emplace(what, repeated.size());
          if (added) repeated.emplace_back(what, 0);
          ++repeated[at->second].second;
          continue;
        }
        const std::string line = f.line > 0 ? ":" + std::to_string(f.line) : "";
        std::fflush(stdout);
        std::fprintf(cannotRead ? stderr : stdout, "%s%s: %s: %s\n",
                     core::Printable(file).c_str(), line.c_str(),
                     f.severity == Severity::kError ? "erro" : "aviso", what.c_str());
      }
    }
    progress.Step(n + 1);
  }
  for (const auto& [what, count] : repeated)
    std::printf("aviso em %d arquivo(s): %s\n", count, what.c_str());
  std::fflush(stdout);
  std::fprintf(json ? stderr : stdout,
               "%zu arquivo(s): %d com erro, %d ilegível(is); %d erro(s), %d aviso(s)\n",
               files.size(), withErrors, unreadable, errors, warnings);
  if (unreadable > 0) return 2;
  return withErrors > 0 ? 1 : 0;
}

}  // namespace efin::tools
