/*
 * Prints what the registry of layouts knows, or checks it against schema files. RunLayouts chooses
 * between the plain table, Conform for --conferir and Meanings for --sentidos. All of them walk
 * layouts::Editions, and the table and Conform also walk layouts::Envelopes, so an entry added to
 * the registry appears without a change here. VersionLine draws on the same editions for the
 * program's version text.
 */
#include "layouts_command.h"

#include "conformance.h"
#include "editions.h"
#include "error.h"
#include "printable.h"

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <cstdio>
#include <set>
#include <string>

namespace efin::tools {

// The empty second field goes with RunLayouts refusing operands: the folder is the value of
// --conferir, not an argument of its own.
const CommandSpec kLayoutsCommand{
    "leiautes",
    "",
    "lista as edições de leiaute que o programa conhece: evento, versão, situação na Receita\n"
    "(em produção, substituído, próxima), o editor que a edita e o namespace dos arquivos;\n"
    "depois os lotes e retornos da Receita (envioLoteEventos..., retorno...), com o comando que\n"
    "os escreve ou lê.\n"
    "Com --conferir, compara a descrição de cada edição, lote e retorno com o esquema\n"
    "<nome>-<versão>.xsd achado na PASTA (ou abaixo dela) e mostra cada diferença; saída 0\n"
    "quando concordam, 1 quando há diferença, 2 quando a pasta não pode ser lida.\n"
    "Com --sentidos, mostra o que cada valor é além do seu tipo, como a descrição o diz: CPF,\n"
    "CNPJ, NI (CPF ou CNPJ conforme o tipo ao lado), país, CEP, UF, GIIN, município, valor,\n"
    "código; e as datas que não podem ser anteriores a outra.\n",
    {{"conferir", 0, "PASTA", "confere as descrições com os esquemas oficiais da PASTA"},
     {"sentidos", 0, nullptr, "mostra o sentido de cada valor (kind=, after=, typed=) por edição"}}};

namespace {

// Each edition's description against the package's schema of the same name, when it has one.
int Conform(const std::string& folder) {
  // Listing a folder needs read permission and reaching the files in it needs search permission,
  // so both are asked for.
  if (access(folder.c_str(), R_OK | X_OK) != 0 || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "efin leiautes: a pasta '%s' não pode ser lida\n",
                 core::Printable(folder).c_str());
    return 2;
  }
  // These count schemas, not differences. One schema with five differences and another that cannot
  // be read give compared 2, differing 1, unreadable 1, and status 2.
  int differing = 0, unreadable = 0, compared = 0;
  auto conform = [&](std::string_view what, std::string_view version,
                     const core::LayoutRule& description) {
    // For retornoEvento and v1_2_0 the name sought is retornoEvento-v1_2_0.xsd.
    const std::string name = std::string(what) + "-" + std::string(version) + ".xsd";
    const std::string file = validation::FindSchemaFile(folder, name);
    const std::string edition = std::string(what) + " " + std::string(version);
    // A schema that is not there is said but is no failure by itself; it only stays out of
    // `compared`.
    if (file.empty()) {
      std::printf("%s: não conferido (sem %s na pasta)\n", edition.c_str(), name.c_str());
      return;
    }
    // Counted before the comparison, so a schema that is found but cannot be read still counts.
    // Otherwise a folder of broken schemas would be told as one without any.
    ++compared;
    // An Error ends the comparison of this schema alone, and the ones after it are still compared.
    try {
      const auto differences = validation::CompareWithSchema(description, file);
      if (differences.empty()) std::printf("%s: de acordo com %s\n", edition.c_str(), name.c_str());
      for (const auto& d : differences)
        std::printf("%s: %s: %s: esquema %s; descrição %s\n", core::Printable(file).c_str(),
                    core::Printable(d.path).c_str(), d.what.c_str(),
                    core::Printable(d.schema).c_str(), core::Printable(d.description).c_str());
      differing += differences.empty() ? 0 : 1;
    } catch (const Error& error) {
      ++unreadable;
      SayFileError(file, error.what());
    }
  };
  for (const layouts::Edition& e : layouts::Editions())
    conform(e.event, e.version, layouts::Description(e));
  for (const layouts::Envelope& e : layouts::Envelopes())
    conform(e.name, e.version, layouts::Description(e));
  if (compared == 0) {
    // Agreement over no schema at all is not one: the folder is likely not the package.
    std::fprintf(stderr, "efin leiautes: nenhum esquema <nome>-<versão>.xsd das edições conhecidas "
                 "em '%s'\n", core::Printable(folder).c_str());
    return 2;
  }
  // Comes before the differences: with a schema unread the comparison is incomplete, and 2 says so
  // even when others differ.
  if (unreadable > 0) return 2;
  return differing > 0 ? 1 : 0;
}

// Each value whose description says what it is, one line each: edition, path, what it is.
void Meanings() {
  for (const layouts::Edition& e : layouts::Editions()) {
    const std::string edition = std::string(e.event) + " " + std::string(e.version);
    // A std::function because the lambda calls itself through this name. The top call passes an
    // empty path, so the root's own name is not part of what is printed.
    std::function<void(const core::LayoutRule&, const std::string&)> walk =
        [&](const core::LayoutRule& group, const std::string& path) {
          for (const core::LayoutRule& r : group.children) {
            // A child A of the root is at "A", and its own child B at "A/B".
            const std::string at = path.empty() ? r.name : path + "/" + r.name;
            // A group is only walked into; lines are printed for the values inside it.
            if (r.type == core::ValueType::kGroup) {
              walk(r, at);
              continue;
            }
            // Built from up to three parts. Kind K, typed T and after A give "kind=K typed=../T
            // after=../A"; with A alone it is "after=../A". A value with none of them stays empty
            // and gets no line.
            std::string said(core::KindName(r.kind));
            if (!said.empty()) said = "kind=" + said;
            if (!r.typed.empty()) said += " typed=../" + r.typed;
            if (!r.after.empty()) said += std::string(said.empty() ? "" : " ") + "after=../" + r.after;
            if (!said.empty()) std::printf("%s %s %s\n", edition.c_str(), at.c_str(), said.c_str());
          }
        };
    walk(layouts::Description(e), "");
  }
}

}  // namespace

int RunLayouts(int argc, char** argv) {
  const auto parsed = Parse(kLayoutsCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  // An empty --conferir is wrong use, not the current folder.
  if (!parsed->operands.empty() || (parsed->Has("conferir") && parsed->Value("conferir").empty())) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kLayoutsCommand).c_str());
    return 2;
  }
  // Tested first, so --conferir wins when both options are given.
  if (parsed->Has("conferir")) return Conform(parsed->Value("conferir"));
  if (parsed->Has("sentidos")) {
    Meanings();
    return 0;
  }
  for (const layouts::Edition& e : layouts::Editions()) {
    // Copied into strings because %s needs a terminating null, which a string_view does not
    // promise.
    const std::string event(e.event), version(e.version), editor(e.editor),
        state(layouts::StateText(e.state));
    // The widths pad but do not cut: a longer name pushes the later columns to the right. The
    // envelope lines below use the same format and have to keep it for the columns to meet.
    std::printf("%-28s %-7s %-12s %-22s %s\n", event.c_str(), version.c_str(), state.c_str(),
                editor.c_str(), e.Namespace().c_str());
  }
  for (const layouts::Envelope& e : layouts::Envelopes()) {
    // Each role other than k_lote is shown as a return read by efin recibos, so a third role would
    // need its own case here.
    const bool batch = e.role == layouts::EnvelopeRole::k_lote;
    const std::string name(e.name), version(e.version);
    std::printf("%-28s %-7s %-12s %-22s %s\n", name.c_str(), version.c_str(),
                batch ? "lote" : "retorno", batch ? "efin lote" : "efin recibos",
                e.Namespace().c_str());
  }
  return 0;
}

// The set drops versions shared by several events and sorts the rest as text, not as numbers:
// v1_10_0 would come before v1_2_0. Envelope versions are not included.
std::string VersionLine() {
  std::set<std::string> versions;
  for (const layouts::Edition& e : layouts::Editions()) versions.emplace(e.version);
  std::string line = "efin 1.0 (leiautes e-Financeira ";
  bool first = true;
  for (const std::string& v : versions) {
    line += (first ? "" : ", ") + v;
    first = false;
  }
  return line + ")";
}

}  // namespace efin::tools
