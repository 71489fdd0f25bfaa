#include "semester_command.h"

#include "batch.h"
#include "editions.h"
#include "efinanceira.h"
#include "error.h"
#include "printable.h"
#include "validator.h"
#include "xml_node.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace efin::tools {
namespace {

// What the semester's checks need of one file.
struct EventFile {
  std::string_view event;  // the registry's name of it, which lasts
  std::string path, id, cnpj;
  std::string dtInicio, dtFim;  // an opening's or a closing's
  std::string anoMesCaixa;      // a movement's
  std::map<std::string, long long> counts;  // a closing's files per month (v1_2_2)
};

// The text of the first element `name` below `e` (a depth-first search), "" when there is none.
std::string Find(xmlNodePtr e, const char* name) {
  for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (core::NameIs(c->name, name)) {
      xmlChar* t = xmlNodeGetContent(c);
      std::string out = t != nullptr ? reinterpret_cast<const char*>(t) : "";
      xmlFree(t);
      return out;
    }
    if (std::string found = Find(c, name); !found.empty()) return found;
  }
  return "";
}

xmlNodePtr Child(xmlNodePtr e, const char* name) {
  for (xmlNodePtr c = e != nullptr ? e->children : nullptr; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE && core::NameIs(c->name, name)) return c;
  return nullptr;
}

// "2026-01-01" as "202601".
std::string Month(const std::string& date) {
  return date.size() >= 7 ? date.substr(0, 4) + date.substr(5, 2) : "";
}

// What the semester's checks need of a document; nothing when it is no event the program knows.
std::optional<EventFile> SemesterFacts(core::TXMLDocument& doc, const std::string& shown) {
  xmlNodePtr root = doc.RootElement();
  const std::string ns = root->ns != nullptr && root->ns->href != nullptr
                             ? reinterpret_cast<const char*>(root->ns->href)
                             : "";
  const layouts::Edition* edition = layouts::EditionOf(ns);
  xmlNodePtr event = xmlFirstElementChild(root);
  if (edition == nullptr || event == nullptr) return std::nullopt;
  EventFile f;
  f.path = shown;
  f.event = edition->event;
  xmlChar* id = xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id"));
  f.id = id != nullptr ? reinterpret_cast<const char*>(id) : "";
  xmlFree(id);
  f.cnpj = Find(Child(event, "ideDeclarante"), "cnpjDeclarante");
  if (f.event == "evtAberturaeFinanceira") {
    f.dtInicio = Find(Child(event, "infoAbertura"), "dtInicio");
    f.dtFim = Find(Child(event, "infoAbertura"), "dtFim");
  }
  if (f.event == "evtMovOpFin") f.anoMesCaixa = Find(Child(event, "mesCaixa"), "anoMesCaixa");
  if (f.event == "evtFechamentoeFinanceira") {
    f.dtInicio = Find(Child(event, "infoFechamento"), "dtInicio");
    f.dtFim = Find(Child(event, "infoFechamento"), "dtFim");
    for (xmlNodePtr mes = Child(Child(event, "FechamentoMovOpFin"), "FechamentoMes"); mes != nullptr;
         mes = xmlNextElementSibling(mes)) {
      if (!core::NameIs(mes->name, "FechamentoMes")) continue;
      const std::string n = Find(mes, "quantArqTrans");
      if (n.find_first_not_of("0123456789") == std::string::npos && !n.empty() && n.size() < 12)
        f.counts[Find(mes, "anoMesCaixa")] = std::stoll(n);
    }
  }
  return f;
}

std::vector<std::string> FilesOf(const std::vector<std::string>& operands, int& unreadable) {
  std::vector<std::string> files;
  for (const std::string& operand : operands) {
    std::error_code error;
    if (std::filesystem::is_directory(operand, error)) {
      std::filesystem::directory_iterator it(operand, error), end;
      if (error) {
        std::fprintf(stderr, "efin conferir: a pasta '%s' não pode ser lida\n",
                     core::Printable(operand).c_str());
        ++unreadable;
        continue;
      }
      for (; it != end; it.increment(error)) {
        if (error) break;
        if (it->path().extension() == ".xml" && it->is_regular_file(error)) files.push_back(it->path().string());
      }
    } else {
      files.push_back(operand);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

const CommandSpec kSemesterCommand{
    "conferir",
    "(PASTA | ARQUIVO...)",
    "confere o semestre como um todo, além da validação de cada arquivo: ids de evento únicos,\n"
    "um declarante só, a abertura presente e o fechamento do mesmo período que ela, os meses\n"
    "da movimentação dentro do semestre da abertura, as contagens\n"
    "de arquivos dos fechamentos (v1_2_2) iguais aos arquivos de movimentação de cada mês.\n"
    "Cada achado nomeia os arquivos envolvidos; saída 1 quando há erro.\n",
    {kJobsOption}};

int RunSemester(int argc, char** argv) {
  const auto parsed = Parse(kSemesterCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kSemesterCommand).c_str());
    return 2;
  }
  const int jobs = JobCount(parsed->Value("jobs"));
  if (jobs == 0) {
    std::fprintf(stderr, "efin conferir: --jobs espera um número de 1 a 256\n");
    return 2;
  }
  int unreadable = 0, errors = 0;
  const std::vector<std::string> files = FilesOf(parsed->operands, unreadable);
  // Each file on its own on every core: its validation and what the semester's checks need of
  // it; the outcomes come back in the files' order.
  auto check = [](const std::string& path) {
    FileOutcome o;
    const std::string shown = core::Printable(path);
    std::unique_ptr<core::TXMLDocument> doc;
    try {
      doc = core::TXMLDocument::LoadFromFile(path);
    } catch (const Error& e) {
      o.err = shown + ": erro: " + core::Printable(e.what()) + "\n";
      o.unreadable = true;
      return o;
    }
    for (const validation::Finding& f : validation::ValidateDocument(doc->Doc())) {
      if (f.severity != validation::Severity::kError) continue;
      o.out += shown + ": erro: " + core::Printable(f.path) + ": " + core::Printable(f.message) +
               "\n";
      ++o.errors;
    }
    if (auto f = SemesterFacts(*doc, shown)) o.kept = std::move(*f);
    return o;
  };
  std::vector<EventFile> events;
  FileSource source(files);
  const std::vector<std::function<FileOutcome(const std::string&)>> work(
      static_cast<std::size_t>(jobs), check);
  const bool whole = RunBatch(source, work, [&](const std::string&, FileOutcome& o) {
    errors += o.errors;
    if (o.unreadable) ++unreadable;
    PrintOutcome(o);
    if (o.kept.has_value()) events.push_back(std::any_cast<EventFile&&>(std::move(o.kept)));
  });
  if (!whole) {
    std::fputs("efin conferir: interrompido; o semestre não foi conferido\n", stderr);
    return StopOnSignal::ExitStatus();
  }

  auto finding = [&](const std::string& text) {
    std::printf("semestre: erro: %s\n", core::Printable(text).c_str());
    ++errors;
  };
  // Ids unique across the semester.
  std::map<std::string_view, std::vector<const EventFile*>> byId;
  for (const EventFile& f : events)
    if (!f.id.empty()) byId[f.id].push_back(&f);
  for (const auto& [id, files] : byId) {
    if (files.size() < 2) continue;
    std::string list;
    for (const EventFile* f : files) list += (list.empty() ? "" : ", ") + f->path;
    finding("o id de evento " + std::string(id) + " aparece em " + std::to_string(files.size()) +
            " arquivos: " + list);
  }
  // One declarant.
  std::map<std::string, std::string> declarants;  // CNPJ -> first file
  for (const EventFile& f : events)
    if (!f.cnpj.empty()) declarants.emplace(f.cnpj, f.path);
  if (declarants.size() > 1) {
    std::string list;
    for (const auto& [cnpj, path] : declarants) list += (list.empty() ? "" : "; ") + cnpj + " (" + path + ")";
    finding("o semestre tem mais de um declarante: " + list);
  }
  // Movement months inside the opening's semester.
  const EventFile* opening = nullptr;
  for (const EventFile& f : events)
    if (f.event == "evtAberturaeFinanceira") {
      if (opening != nullptr)
        finding("o semestre tem mais de uma abertura: " + opening->path + " e " + f.path);
      else
        opening = &f;
    }
  if (opening != nullptr && !opening->dtInicio.empty() && !opening->dtFim.empty()) {
    const std::string from = Month(opening->dtInicio), to = Month(opening->dtFim);
    for (const EventFile& f : events)
      if (!f.anoMesCaixa.empty() && (f.anoMesCaixa < from || f.anoMesCaixa > to))
        finding(f.path + ": o mês " + f.anoMesCaixa + " está fora do semestre da abertura (" +
                opening->dtInicio + " a " + opening->dtFim + ", " + opening->path + ")");
  }
  // The semester is filed in order: its opening first, then its movement, then its closing,
  // which closes the period the opening opened.
  const EventFile* firstMovement = nullptr;
  const EventFile* firstClosing = nullptr;
  for (const EventFile& f : events) {
    if (f.event == "evtMovOpFin" && firstMovement == nullptr) firstMovement = &f;
    if (f.event == "evtFechamentoeFinanceira" && firstClosing == nullptr) firstClosing = &f;
  }
  if (opening == nullptr && (firstMovement != nullptr || firstClosing != nullptr))
    finding("o semestre não tem a abertura, que é enviada antes da movimentação e do fechamento (" +
            (firstMovement != nullptr ? firstMovement->path : firstClosing->path) + ")");
  if (opening != nullptr)
    for (const EventFile& f : events)
      if (f.event == "evtFechamentoeFinanceira" && !f.dtInicio.empty() &&
          (f.dtInicio != opening->dtInicio || f.dtFim != opening->dtFim))
        finding(f.path + ": o fechamento é de " + f.dtInicio + " a " + f.dtFim +
                ", mas a abertura é de " + opening->dtInicio + " a " + opening->dtFim + " (" +
                opening->path + ")");
  // A closing's counts equal the movement files found for each month.
  std::map<std::string, long long> movements;
  for (const EventFile& f : events)
    if (!f.anoMesCaixa.empty()) ++movements[f.anoMesCaixa];
  for (const EventFile& f : events) {
    for (const auto& [month, count] : f.counts) {
      const long long found = movements.count(month) != 0 ? movements[month] : 0;
      if (found != count)
        finding(f.path + ": o fechamento conta " + std::to_string(count) +
                " arquivo(s) de movimentação em " + month + ", mas há " + std::to_string(found) +
                " entre os arquivos conferidos");
    }
  }
  if (events.empty() && unreadable == 0) {
    // A semester of no files is not a checked one.
    std::fprintf(stderr, "efin conferir: nenhum arquivo de evento encontrado\n");
    return 2;
  }
  std::printf("%zu arquivo(s) conferido(s): %d erro(s), %d ilegível(is)\n", events.size(), errors,
              unreadable);
  if (unreadable > 0) return 2;
  return errors > 0 ? 1 : 0;
}

}  // namespace efin::tools
