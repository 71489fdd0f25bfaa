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

void RunOne(FormSpec spec, std::unique_ptr<IEventForm> form, const std::string& in,
            const std::string& out) {
  testing::Editor h(std::move(spec), std::move(form));
  auto& view = h.view;
  auto& commands = h.commands;
  view.answerAll = in;
  commands.Abrir();
  Require(view.log.size() == 1, "Abrir logs one line");
  const bool loaded = view.log.back().find("carregado com sucesso!") != std::string::npos;
  Require(loaded || view.log.back().find("Erro ao tentar carregar") != std::string::npos,
          "Abrir ends with its success or failure line");
  commands.Validar();
  Require(view.log.size() == 2, "Validar logs one line");
  Require(view.log.back().find("válido conforme") == std::string::npos || loaded,
          "a file Abrir could not read is never valid");
  view.answerAll = out;
  commands.Salvar();
  Require(view.log.size() == 3, "Salvar logs one line");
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
    if (e.form()->Loads()) RunOne(e.spec(), e.form(), in, out);
  try {
    auto doc = core::TXMLDocument::LoadFromFile(in, core::TXMLDocument::kMaxFileBytes,
                                                core::TXMLDocument::BlankText::kKeep);
    const auto v = signing::VerifyDocument(doc->Doc());
    Require(v.status != signing::Status::kInvalid || !v.why.empty(), "an invalid verdict says why");
  } catch (const Error&) {
  }
  return 0;
}
