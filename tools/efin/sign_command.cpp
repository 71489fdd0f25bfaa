#include "sign_command.h"

#include "printable.h"
#include "progress.h"
#include "signing.h"
#include "xml_node.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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
  struct sigaction restore {}, previous[4];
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

}  // namespace

int RunSign(int argc, char** argv) {
  std::string cert, passwordFile, passwordEnv, output;
  bool inPlace = false;
  std::vector<std::string> inputs;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--cert")
      ok = value(cert);
    else if (arg == "--password-file")
      ok = value(passwordFile);
    else if (arg == "--password-env")
      ok = value(passwordEnv);
    else if (arg == "-o" || arg == "--output")
      ok = value(output);
    else if (arg == "--in-place")
      inPlace = true;
    else if (arg.size() > 1 && arg[0] == '-')
      ok = false;
    else
      inputs.push_back(arg);
    if (!ok) {
      std::fprintf(stderr, "efin sign: opção inválida ou incompleta '%s'\n",
                   core::Printable(arg).c_str());
      return 2;
    }
  }
  const bool shapeOk = !cert.empty() && (passwordFile.empty() || passwordEnv.empty()) &&
                       ((inPlace && output.empty() && !inputs.empty()) ||
                        (!inPlace && !output.empty() && inputs.size() == 1));
  if (!shapeOk) {
    std::fputs(
        "Uso: efin sign --cert CERT.pfx [--password-file ARQ | --password-env VAR] -o SAIDA "
        "ENTRADA\n     efin sign --cert CERT.pfx [...] --in-place ARQUIVO...\n",
        stderr);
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
  int failed = 0;
  Progress progress(inputs.size());
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    const std::string& in = inputs[n];
    const std::string& out = inPlace ? in : output;
    try {
      auto doc = core::TXMLDocument::LoadFromFile(in);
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
  return failed > 0 ? 1 : 0;
}

int RunVerify(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "efin verify: opção desconhecida '%s'\n",
                   core::Printable(arg).c_str());
      return 2;
    }
    files.push_back(arg);
  }
  if (files.empty()) {
    std::fputs("Uso: efin verify ARQUIVO...\n", stderr);
    return 2;
  }
  int notValid = 0;
  Progress progress(files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    const std::string& file = files[n];
    try {
      // The text exactly as it was signed, white space included.
      auto doc = core::TXMLDocument::LoadFromFile(file, core::TXMLDocument::kMaxFileBytes,
                                                  core::TXMLDocument::BlankText::kKeep);
      const signing::Verification v = signing::VerifyDocument(doc->Doc());
      std::string line = file + ": ";
      if (v.status == signing::Status::kValid) {
        line += "válida, certificado de " + v.certificate.subject + " (válido de " +
                v.certificate.notBefore + " a " + v.certificate.notAfter + ")";
        for (const std::string& w : v.warnings) line += "; aviso: " + w;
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
  return notValid > 0 ? 1 : 0;
}

}  // namespace efin::tools
