#include "sign_command.h"

#include "printable.h"
#include "progress.h"
#include "signing.h"
#include "efinanceira.h"
#include "xml_node.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace efin::tools {
namespace {

// The terminal as it was before the prompt turned echo off; put back however the prompt ends.
termios gSavedTerminal{};

void RestoreTerminalAndDie(int signal) {
  tcsetattr(0, TCSANOW, &gSavedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The password from a file (its first line), an environment variable, or typed on a terminal
// without echo. Never from the command line itself.
bool ReadPassword(const std::string& file, const std::string& env, std::string& password) {
  if (!file.empty()) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRGRP | S_IROTH)))
      std::fprintf(stderr,
                   "efin sign: aviso: o arquivo de senha '%s' pode ser lido por outros usuários "
                   "(use chmod 600)\n",
                   core::Printable(file).c_str());
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
  }
  if (!env.empty()) {
    const char* value = std::getenv(env.c_str());
    if (value == nullptr) return false;
    password = value;
    return true;
  }
  if (isatty(0) == 0) return false;
  std::fputs("Senha do certificado: ", stderr);
  tcgetattr(0, &gSavedTerminal);
  termios quiet = gSavedTerminal;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // Ctrl-C (or the end of the session) at the prompt gives the terminal its echo back.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction restore {
  }, previous[4];
  restore.sa_handler = RestoreTerminalAndDie;
  sigemptyset(&restore.sa_mask);
  for (int k = 0; k < 4; ++k) sigaction(signals[k], &restore, &previous[k]);
  tcsetattr(0, TCSANOW, &quiet);
  std::getline(std::cin, password);
  tcsetattr(0, TCSANOW, &gSavedTerminal);
  for (int k = 0; k < 4; ++k) sigaction(signals[k], &previous[k], nullptr);
  std::fputs("\n", stderr);
  return true;
}

// The file as a document; a file that cannot be read is said on standard error and counted in
// `unreadable` (exit 2), a malformed one throws (exit 1, like any other failure).
std::unique_ptr<core::TXMLDocument> Load(
    const std::string& file, int& unreadable,
    core::TXMLDocument::BlankText blanks = core::TXMLDocument::BlankText::kDrop) {
  try {
    return core::TXMLDocument::LoadFromFile(file, core::TXMLDocument::kMaxFileBytes, blanks);
  } catch (const core::ParseError&) {
    throw;
  } catch (const core::XmlError& e) {
    ++unreadable;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: erro: %s\n", core::Printable(file).c_str(),
                 core::Printable(e.what()).c_str());
    return nullptr;
  }
}

}  // namespace

const CommandSpec kSignCommand{
    "sign",
    "ENTRADA...",
    "assina o evento de cada arquivo com o certificado A1 (PKCS#12): com -o, um arquivo;\n"
    "com --in-place, cada arquivo no lugar. Sem opção de senha, pergunta no terminal sem\n"
    "eco; a senha nunca é aceita como argumento.",
    {{"cert", 0, "CERT.pfx", "o certificado", true},
     {"password-file", 0, "ARQ", "a senha na primeira linha do arquivo"},
     {"password-env", 0, "VAR", "a senha na variável de ambiente"},
     {"output", 'o', "SAIDA", "o arquivo assinado, para uma ENTRADA"},
     {"in-place", 0, nullptr, "substitui cada arquivo pelo assinado"},
     {"force", 0, nullptr, "assina de novo um arquivo já assinado, trocando a assinatura"}}};

const CommandSpec kVerifyCommand{
    "verify",
    "ARQUIVO...",
    "verifica a assinatura de cada arquivo: válida, inválida (e por quê) ou não assinado.",
    {{"quiet", 'q', nullptr, "cada aviso igual uma vez só, no fim, com quantos arquivos o têm"}}};

int RunSign(int argc, char** argv) {
  const auto parsed = Parse(kSignCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  const std::string cert = parsed->Value("cert"), passwordFile = parsed->Value("password-file"),
                    passwordEnv = parsed->Value("password-env"), output = parsed->Value("output");
  const bool inPlace = parsed->Has("in-place"), force = parsed->Has("force");
  const std::vector<std::string>& inputs = parsed->operands;
  const bool shapeOk = !cert.empty() && (passwordFile.empty() || passwordEnv.empty()) &&
                       ((inPlace && output.empty() && !inputs.empty()) ||
                        (!inPlace && !output.empty() && inputs.size() == 1));
  if (!shapeOk) {
    std::fprintf(stderr,
                 "Uso: efin sign --cert CERT.pfx [--password-file ARQ | --password-env VAR] -o "
                 "SAIDA ENTRADA\n     efin sign --cert CERT.pfx [...] [--force] --in-place ARQUIVO...\n");
    return 2;
  }
  std::string password;
  if (!ReadPassword(passwordFile, passwordEnv, password)) {
    std::fputs(
        "efin sign: não foi possível obter a senha (use --password-file, --password-env "
        "ou um terminal)\n",
        stderr);
    return 2;
  }
  std::unique_ptr<signing::Signer> signer;
  try {
    signer = std::make_unique<signing::Signer>(cert, password);  // wipes the password
  } catch (const Error& e) {
    signing::Wipe(password);
    std::fprintf(stderr, "%s: erro: %s\n", core::Printable(cert).c_str(),
                 core::Printable(e.what()).c_str());
    return 1;
  }
  const signing::Certificate& c = signer->Holder();
  int failed = 0, unreadable = 0;
  Progress progress(inputs.size());
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    const std::string& in = inputs[n];
    const std::string& out = inPlace ? in : output;
    try {
      auto doc = Load(in, unreadable);
      if (doc == nullptr) {
        progress.Step(n + 1);
        continue;
      }
      if (core::SignatureElement(doc->RootElement()) != nullptr) {
        if (!force) throw Error("o arquivo já está assinado (--force assina de novo)");
        signing::RemoveSignature(doc->Doc());
      }
      signer->Sign(doc->Doc());
      doc->SaveToFile(out);  // atomic: a failure leaves the old file whole
      std::printf("%s: assinado com o certificado de %s (válido até %s)\n",
                  core::Printable(out).c_str(), core::Printable(c.subject).c_str(),
                  c.notAfter.c_str());
    } catch (const Error& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: erro: %s\n", core::Printable(in).c_str(),
                   core::Printable(e.what()).c_str());
      ++failed;
    }
    progress.Step(n + 1);
  }
  if (unreadable > 0) return 2;
  return failed > 0 ? 1 : 0;
}

int RunVerify(int argc, char** argv) {
  const auto parsed = Parse(kVerifyCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  const bool quiet = parsed->Has("quiet");
  const std::vector<std::string>& files = parsed->operands;
  if (files.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kVerifyCommand).c_str());
    return 2;
  }
  int notValid = 0, unreadable = 0;
  // --quiet: each warning in the order first seen, with its file count.
  std::vector<std::pair<std::string, int>> repeated;
  Progress progress(files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    const std::string& file = files[n];
    try {
      // The text exactly as it was signed, white space included.
      auto doc = Load(file, unreadable, core::TXMLDocument::BlankText::kKeep);
      if (doc == nullptr) {
        ++notValid;
        progress.Step(n + 1);
        continue;
      }
      const signing::Verification v = signing::VerifyDocument(doc->Doc());
      std::string line = file + ": ";
      if (v.status == signing::Status::kValid) {
        line += "válida, certificado de " + v.certificate.subject + " (válido de " +
                v.certificate.notBefore + " a " + v.certificate.notAfter + ")";
        for (const std::string& w : v.warnings) {
          if (!quiet) {
            line += "; aviso: " + w;
            continue;
          }
          auto at = std::find_if(repeated.begin(), repeated.end(),
                                 [&](const auto& seen) { return seen.first == w; });
          if (at == repeated.end()) at = repeated.insert(repeated.end(), {w, 0});
          ++at->second;
        }
      } else {
        ++notValid;
        line += v.status == signing::Status::kUnsigned ? "não assinado" : "inválida: " + v.why;
      }
      std::puts(core::Printable(line).c_str());
    } catch (const Error& e) {
      ++notValid;
      std::fflush(stdout);
      std::fprintf(stderr, "%s: erro: %s\n", core::Printable(file).c_str(),
                   core::Printable(e.what()).c_str());
    }
    progress.Step(n + 1);
  }
  for (const auto& [w, count] : repeated)
    std::printf("aviso em %d arquivo(s): %s\n", count, core::Printable(w).c_str());
  if (unreadable > 0) return 2;
  return notValid > 0 ? 1 : 0;
}

}  // namespace efin::tools
