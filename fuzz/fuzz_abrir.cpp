// Arbitrary bytes as a file opened by "Abrir" in each editor that reads files back, validated (its signature
// verified) and saved back; and verified as `efin verify` reads it.

#include "test_support.h"
#include "registry.h"
#include "signing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace efin;

using testing::Require;

// The editor starts in its first version; a file of another one switches it.
void RunOne(const events::EditorEntry& e, const std::string& in, const std::string& out) {
  testing::Editor h(e.editions(), e.editions().front().version);
  auto& view = h.view;
  auto& commands = h.commands;
  view.answerAll = in;
  commands.Abrir();
  // One line; or two: the switch to the file's version before the success line, or the version
  // the editor does not edit after the failure line.
  const std::size_t n = view.log.size();
  Require(n == 1 || n == 2, "Abrir logs one line, or two");
  bool loaded = false, failed = false;
  for (const std::string& line : view.log) {
    loaded = loaded || line.find("carregado com sucesso!") != std::string::npos;
    failed = failed || line.find("Erro ao tentar carregar") != std::string::npos;
  }
  Require(loaded != failed, "Abrir has its success or its failure line");
  Require(n == 1 || (loaded && view.log.front().find(" no leiaute ") != std::string::npos) ||
              (failed && view.log.back().find("que este editor não edita") != std::string::npos),
          "a second line of Abrir is the version's");
  commands.Validar();
  Require(view.log.size() == n + 1, "Validar logs one line");
  Require(view.log.back().find("válido conforme") == std::string::npos || loaded,
          "a file Abrir could not read is never valid");
  view.answerAll = out;
  commands.Salvar();
  Require(view.log.size() == n + 2, "Salvar logs one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    std::string d = "/tmp/efin-fuzz-abrir-" + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    std::atexit(
        [] { std::filesystem::remove_all("/tmp/efin-fuzz-abrir-" + std::to_string(getpid())); });
    return d;
  }();
  const std::string in = dir + "/in.xml", out = dir + "/out.xml";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (const events::EditorEntry& e : events::Editors())
    if (e.form()->Loads()) RunOne(e, in, out);
  try {
    auto doc = core::TXMLDocument::LoadFromFile(in, core::TXMLDocument::kMaxFileBytes,
                                                core::TXMLDocument::BlankText::kKeep);
    const auto v = signing::VerifyDocument(doc->Doc());
    Require(v.status != signing::Status::kInvalid || !v.why.empty(), "an invalid verdict says why");
  } catch (const Error&) {
  }
  return 0;
}
