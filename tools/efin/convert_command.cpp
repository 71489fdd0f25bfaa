#include "convert_command.h"

#include "carry.h"
#include "editions.h"
#include "efinanceira.h"
#include "file_target.h"
#include "path_binding.h"
#include "printable.h"
#include "xml_node.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace efin::tools {
namespace {

// "a.xml" -> "a-v1_5_0.xml"; a name without ".xml" gets the whole ending.
std::string OutputName(const std::string& input, const std::string& version) {
  const std::string ext = ".xml";
  const std::size_t slash = input.rfind('/');
  const bool hasExt = input.size() > ext.size() &&
                      (slash == std::string::npos || input.size() - ext.size() > slash + 1) &&
                      input.compare(input.size() - ext.size(), ext.size(), ext) == 0;
  const std::string stem = hasExt ? input.substr(0, input.size() - ext.size()) : input;
  return stem + "-" + version + ext;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Converts one file; returns its exit status (0 done, 1 written but lacking what the edition
// requires or refused as it stands, 2 not read or not written).
int ConvertOne(const std::string& file, const std::string& version) {
  const std::string shown = core::Printable(file);
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    doc = core::TXMLDocument::LoadFromFile(file);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: erro: %s\n", shown.c_str(), core::Printable(e.what()).c_str());
    return 2;
  }
  xmlNodePtr root = doc->RootElement();
  const std::string ns = root != nullptr && root->ns != nullptr && root->ns->href != nullptr
                             ? reinterpret_cast<const char*>(root->ns->href)
                             : "";
  const layouts::Edition* from = layouts::EditionOf(ns);
  xmlNodePtr event = root != nullptr ? xmlFirstElementChild(root) : nullptr;
  if (from == nullptr || !core::NameIs(root->name, core::kRootElement) || event == nullptr ||
      !core::NameIs(event->name, from->event)) {
    std::fprintf(stderr, "%s: erro: não é um evento de versão que o programa conhece ('%s')\n",
                 shown.c_str(), core::Printable(ns).c_str());
    return 1;
  }
  const layouts::Edition* to = layouts::FindEdition(from->event, version);
  if (to == nullptr) {
    std::fprintf(stderr, "%s: erro: o evento %s não tem o leiaute %s (veja efin leiautes)\n",
                 shown.c_str(), std::string(from->event).c_str(),
                 core::Printable(version).c_str());
    return 1;
  }
  if (to == from) {
    std::fprintf(stderr, "%s: erro: o arquivo já é do leiaute %s\n", shown.c_str(),
                 version.c_str());
    return 1;
  }
  const core::LayoutRule& fromRule = *layouts::Description(*from).Child(from->event);
  const core::LayoutRule& toRule = *layouts::Description(*to).Child(to->event);
  std::vector<std::string> unknown;
  const auto values = layouts::ReadValues(event, fromRule, &unknown);
  layouts::Carried carried = layouts::CarryValues(values, *from, *to);
  for (std::string& u : unknown) carried.left.push_back(u + " (fora do leiaute " +
                                                        std::string(from->version) + ")");
  core::TXMLDocument made(core::kRootElement, to->Namespace());
  made.SetEncoding("UTF-8");
  xmlNodePtr madeEvent = xmlAddChild(made.RootElement(), core::NewElement(made.RootElement(), to->event));
  layouts::WriteValues(madeEvent, toRule, carried.values);
  core::AddRequiredGroups(madeEvent, toRule);
  const std::vector<std::string> missing = layouts::MissingRequired(madeEvent, toRule);

  const std::string output = OutputName(file, version);
  // A conversion made before may have been completed by hand since, and a name others can
  // plant a link at is never followed: the file is made new, or not at all.
  struct stat there {};
  if (::lstat(output.c_str(), &there) == 0) {
    std::fprintf(stderr, "%s: erro: %s já existe; apague-o ou mova-o para converter de novo\n",
                 shown.c_str(), core::Printable(output).c_str());
    return 2;
  }
  try {
    made.SaveToFile(core::FileTarget::New(output));
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: erro: %s não pôde ser escrito: %s\n", shown.c_str(),
                 core::Printable(output).c_str(), core::Printable(e.what()).c_str());
    return 2;
  }
  std::printf("%s: %s (leiaute %s -> %s)\n", shown.c_str(), core::Printable(output).c_str(),
              std::string(from->version).c_str(), version.c_str());
  if (!carried.left.empty())
    std::printf("%s: não levados: %s\n", shown.c_str(),
                core::Printable(Joined(carried.left)).c_str());
  if (!missing.empty())
    std::printf("%s: faltam, exigidos pelo leiaute %s: %s\n", shown.c_str(), version.c_str(),
                core::Printable(Joined(missing)).c_str());
  return missing.empty() ? 0 : 1;
}

}  // namespace

const CommandSpec kConvertCommand{
    "converter",
    "ARQUIVO...",
    "escreve cada arquivo em outra versão do leiaute do seu evento, num arquivo novo ao lado\n"
    "(\"-VERSAO\" antes de \".xml\"; nunca sobre a entrada nem sobre um que já exista): leva\n"
    "cada valor que a versão mantém (no mesmo lugar ou onde ela o pôs) e diz, por arquivo, o\n"
    "que não pôde ser levado e o que a versão exige e o arquivo não tem (saída 1 nesse caso).\n",
    {{"leiaute", 0, "VERSAO", "a versão do leiaute de destino", true}}};

int RunConvert(int argc, char** argv) {
  const auto parsed = Parse(kConvertCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.empty() || !parsed->Has("leiaute")) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kConvertCommand).c_str());
    return 2;
  }
  int status = 0;
  for (const std::string& file : parsed->operands) {
    // One file's failure is its own line; the files after it are still converted.
    try {
      status = std::max(status, ConvertOne(file, parsed->Value("leiaute")));
    } catch (const std::exception& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: erro: %s\n", core::Printable(file).c_str(),
                   core::Printable(e.what()).c_str());
      status = 2;
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace efin::tools
