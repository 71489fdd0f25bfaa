#include "sign_command.h"

#include "printable.h"
#include "signing.h"
#include "batch.h"
#include "efinanceira.h"
#include "xml_node.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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

// The file as a document; a file that cannot be read is said in `o` (exit 2) and gives nothing;
// a malformed one throws (exit 1, like any other failure).
std::unique_ptr<core::TXMLDocument> Load(
    const std::string& file, FileOutcome& o,
    core::TXMLDocument::BlankText blanks = core::TXMLDocument::BlankText::kDrop) {
  try {
    return core::TXMLDocument::LoadFromFile(file, core::TXMLDocument::kMaxFileBytes, blanks);
  } catch (const core::ParseError&) {
    throw;
  } catch (const core::XmlError& e) {
    o.unreadable = true;
    o.err = core::Printable(file) + ": erro: " + core::Printable(e.what()) + "\n";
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
     {"force", 0, nullptr, "assina de novo um arquivo já assinado, trocando a assinatura"},
     {"skip-signed", 0, nullptr, "deixa como está um arquivo já assinado (retoma uma execução)"},
     kJobsOption,
     kFilesFromOption}};

const CommandSpec kVerifyCommand{
    "verify",
    "ARQUIVO...",
    "verifica a assinatura de cada arquivo: válida, inválida (e por quê) ou não assinado.",
    {{"quiet", 'q', nullptr, "cada aviso igual uma vez só, no fim, com quantos arquivos o têm"},
     kJobsOption,
     kFilesFromOption}};

int RunSign(int argc, char** argv) {
  const auto parsed = Parse(kSignCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  const std::string cert = parsed->Value("cert"), passwordFile = parsed->Value("password-file"),
                    passwordEnv = parsed->Value("password-env"), output = parsed->Value("output");
  const bool inPlace = parsed->Has("in-place"), force = parsed->Has("force"),
             skipSigned = parsed->Has("skip-signed");
  const std::vector<std::string>& inputs = parsed->operands;
  const bool list = parsed->Has("files-from");
  const bool shapeOk = !cert.empty() && (passwordFile.empty() || passwordEnv.empty()) &&
                       !(force && skipSigned) &&
                       ((inPlace && output.empty() && (list || !inputs.empty())) ||
                        (!inPlace && !list && !output.empty() && inputs.size() == 1));
  if (!shapeOk) {
    std::fprintf(stderr,
                 "Uso: efin sign --cert CERT.pfx [--password-file ARQ | --password-env VAR] -o "
                 "SAIDA ENTRADA\n     efin sign --cert CERT.pfx [...] [--force | --skip-signed] "
                 "[--jobs N] --in-place (ARQUIVO... | --files-from LISTA)\n");
    return 2;
  }
  auto batch = BatchOf(*parsed, kSignCommand);
  if (!batch) return 2;
  std::string password;
  if (!ReadPassword(passwordFile, passwordEnv, password)) {
    std::fputs(
        "efin sign: não foi possível obter a senha (use --password-file, --password-env "
        "ou um terminal)\n",
        stderr);
    return 2;
  }
  // One key per worker, each opened from a copy of the password read once; every copy is wiped.
  std::vector<std::unique_ptr<signing::Signer>> signers;
  try {
    for (int k = 0; k < batch->jobs; ++k) {
      std::string copy = password;
      signers.push_back(std::make_unique<signing::Signer>(cert, copy));  // wipes the copy
    }
  } catch (const Error& e) {
    signing::Wipe(password);
    std::fprintf(stderr, "%s: erro: %s\n", core::Printable(cert).c_str(),
                 core::Printable(e.what()).c_str());
    return 1;
  }
  signing::Wipe(password);
  const signing::Certificate& c = signers.front()->Holder();
  const std::string signedBy =
      ": assinado com o certificado de " + core::Printable(c.subject) + " (válido até " +
      c.notAfter + ")\n";

  std::vector<std::function<FileOutcome(const std::string&)>> work;
  for (const auto& signer : signers) {
    work.push_back([&, signer = signer.get()](const std::string& in) {
      FileOutcome o;
      const std::string& out = inPlace ? in : output;
      try {
        auto doc = Load(in, o);
        if (doc == nullptr) return o;
        if (core::SignatureElement(doc->RootElement()) != nullptr) {
          if (skipSigned) {
            o.out = core::Printable(in) + ": já assinado, deixado como está\n";
            return o;
          }
          if (!force) throw Error("o arquivo já está assinado (--force assina de novo)");
          signing::RemoveSignature(doc->Doc());
        }
        signer->Sign(doc->Doc());
        doc->SaveToFile(out);  // atomic: a failure or a stop leaves the old file whole
        o.out = core::Printable(out) + signedBy;
      } catch (const Error& e) {
        o.failed = true;
        o.err = core::Printable(in) + ": erro: " + core::Printable(e.what()) + "\n";
      } catch (const std::bad_alloc&) {
        o.failed = true;
        o.err = core::Printable(in) + ": erro: memória insuficiente\n";
      }
      return o;
    });
  }
  int failed = 0, unreadable = 0;
  const bool whole = RunBatch(*batch->source, work, [&](const std::string&, FileOutcome& o) {
    if (o.failed) ++failed;
    if (o.unreadable) ++unreadable;
    PrintOutcome(o);
  });
  if (!whole) {
    std::fputs("efin sign: interrompido; os arquivos seguintes não foram assinados (use "
               "--skip-signed para continuar)\n",
               stderr);
    return 130;
  }
  if (unreadable > 0 || batch->source->Broken()) return 2;
  return failed > 0 ? 1 : 0;
}

int RunVerify(int argc, char** argv) {
  const auto parsed = Parse(kVerifyCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  const bool quiet = parsed->Has("quiet");
  auto batch = BatchOf(*parsed, kVerifyCommand);
  if (!batch) return 2;
  auto verify = [quiet](const std::string& file) {
    FileOutcome o;
    try {
      // The text exactly as it was signed, white space included.
      auto doc = Load(file, o, core::TXMLDocument::BlankText::kKeep);
      if (doc == nullptr) {
        o.failed = true;
        return o;
      }
      const signing::Verification v = signing::VerifyDocument(doc->Doc());
      std::string line = file + ": ";
      if (v.status == signing::Status::kValid) {
        line += "válida, certificado de " + v.certificate.subject + " (válido de " +
                v.certificate.notBefore + " a " + v.certificate.notAfter + ")";
        for (const std::string& w : v.warnings) {
          if (quiet)
            o.repeated.push_back(core::Printable(w));
          else
            line += "; aviso: " + w;
        }
      } else {
        o.failed = true;
        line += v.status == signing::Status::kUnsigned ? "não assinado" : "inválida: " + v.why;
      }
      o.out = core::Printable(line) + "\n";
    } catch (const Error& e) {
      o.failed = true;
      o.err = core::Printable(file) + ": erro: " + core::Printable(e.what()) + "\n";
    }
    return o;
  };
  const std::vector<std::function<FileOutcome(const std::string&)>> work(
      static_cast<std::size_t>(batch->jobs), verify);
  int notValid = 0, unreadable = 0;
  RepeatedWarnings repeated;  // --quiet: the warnings of the signatures
  const bool whole = RunBatch(*batch->source, work, [&](const std::string&, FileOutcome& o) {
    if (o.failed) ++notValid;
    if (o.unreadable) ++unreadable;
    PrintOutcome(o);
    repeated.Add(o.repeated);
  });
  repeated.Print();
  if (!whole) {
    std::fputs("efin verify: interrompido; os arquivos seguintes não foram verificados\n",
               stderr);
    return 130;
  }
  if (unreadable > 0 || batch->source->Broken()) return 2;
  return notValid > 0 ? 1 : 0;
}

}  // namespace efin::tools
