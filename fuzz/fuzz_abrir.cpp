// Arbitrary bytes as a file opened by "Abrir" in one editor that reads files back (each input
// picks one, so every editor is reached across a run at the speed of one), validated and saved
// back; and, when it holds a signature, verified as `efin verify` reads it.

#include "test_support.h"
#include "registry.h"
#include "signing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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
  // Each run saves its file durably: in memory when the machine has a RAM folder, so the rate
  // measures the program, not the disk's flush (which differs from machine to machine).
  static const std::string dir = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static std::string d = std::string(base) + "/efin-fuzz-abrir-" + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    std::atexit([] { std::filesystem::remove_all(d); });
    return d;
  }();
  const std::string in = dir + "/in.xml", out = dir + "/out.xml";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static const std::vector<const events::EditorEntry*> loading = [] {
    std::vector<const events::EditorEntry*> found;
    for (const events::EditorEntry& e : events::Editors())
      if (e.form()->Loads()) found.push_back(&e);
    return found;
  }();
  // The editor from the whole input, so inputs alike in their first bytes (every XML file) still
  // go to different editors.
  std::uint32_t pick = 2166136261u;
  for (size_t i = 0; i < size; ++i) pick = (pick ^ data[i]) * 16777619u;
  RunOne(*loading[pick % loading.size()], in, out);
  if (std::string_view(reinterpret_cast<const char*>(data), size).find("Signature") ==
      std::string_view::npos)
    return 0;
  try {
    auto doc = core::TXMLDocument::LoadFromFile(in, core::TXMLDocument::kMaxFileBytes,
                                                core::TXMLDocument::BlankText::kKeep);
    const auto v = signing::VerifyDocument(doc->Doc());
    Require(v.status != signing::Status::kInvalid || !v.why.empty(), "an invalid verdict says why");
  } catch (const Error&) {
  }
  return 0;
}
