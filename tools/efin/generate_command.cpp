#include "generate_command.h"

#include "value_cleaning.h"
#include "batch.h"
#include "carry.h"
#include "editions.h"
#include "efinanceira.h"
#include "error.h"
#include "field_table.h"
#include "legacy_text.h"
#include "number_parse.h"
#include "plain_file.h"
#include "ordered_work.h"
#include "path_binding.h"
#include "path_rows.h"
#include "printable.h"
#include "progress.h"
#include "record_writer.h"
#include "records_input.h"
#include "password_input.h"
#include "spreadsheet_values.h"
#include "signing.h"
#include "validator.h"
#include "xml_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace efin::tools {

using namespace filing;
namespace {

// Whether the file `existing` is the record made as `made`: "" when it is (the same event,
// edition and content; a signature, when it has one, that verifies; one when `signedWanted`),
// else what differs.
std::string DiffersFrom(const std::string& existing, const core::TXMLDocument& made, bool signedWanted) {
  std::unique_ptr<core::TXMLDocument> there;
  try {
    there = core::TXMLDocument::LoadFromMemory(existing);
  } catch (const Error& e) {
    return std::string("não é um XML legível (") + e.what() + ")";
  }
  xmlNodePtr a = there->RootElement(), b = made.RootElement();
  auto ns = [](xmlNodePtr e) {
    return e != nullptr && e->ns != nullptr && e->ns->href != nullptr
               ? std::string(reinterpret_cast<const char*>(e->ns->href))
               : std::string();
  };
  xmlNodePtr ea = a != nullptr ? xmlFirstElementChild(a) : nullptr;
  xmlNodePtr eb = xmlFirstElementChild(b);
  if (ea == nullptr || !core::NameIs(ea->name, reinterpret_cast<const char*>(eb->name)))
    return "é de outro evento" + (ea != nullptr ? " (" + core::Printable(reinterpret_cast<const char*>(ea->name)) + ")" : std::string());
  if (ns(a) != ns(b)) {
    const layouts::Edition* other = layouts::EditionOf(ns(a));
    return "é de outro leiaute (" + (other != nullptr ? std::string(other->version) : core::Printable(ns(a))) + ")";
  }
  const signing::Verification v = signing::VerifyDocument(there->Doc());
  if (v.status == signing::Status::kInvalid)
    return "tem uma assinatura que não confere (" + v.why + ")";
  if (v.status == signing::Status::kUnsigned && signedWanted) return "não está assinado";
  // The contents compared as written, the signature aside: both read the same way.
  signing::RemoveSignature(there->Doc());
  std::unique_ptr<core::TXMLDocument> ours;
  try {
    ours = core::TXMLDocument::LoadFromMemory(made.SaveToString());
  } catch (const Error& e) {
    return e.what();
  }
  // Blank text between elements is layout, whether the file was read keeping it or not.
  const std::function<void(xmlNodePtr)> unblank = [&unblank](xmlNodePtr e) {
    for (xmlNodePtr c = e->children, next = nullptr; c != nullptr; c = next) {
      next = c->next;
      if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c) && (c->prev != nullptr || c->next != nullptr)) {
        xmlUnlinkNode(c);
        core::TXMLDocument::FreeSubtree(c);
      } else if (c->type == XML_ELEMENT_NODE) {
        unblank(c);
      }
    }
  };
  auto dump = [&unblank](xmlNodePtr e) {
    unblank(e);
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, e->doc, e, 0, 0);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                    static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return out;
  };
  if (dump(xmlFirstElementChild(there->RootElement())) != dump(xmlFirstElementChild(ours->RootElement())))
    return "tem outro conteúdo com o mesmo id";
  return "";
}

}  // namespace

const CommandSpec kGenerateCommand{
    "gerar",
    "DADOS",
    "gera um arquivo de evento para cada registro de DADOS (JSON Lines: um objeto por linha,\n"
    "como o de efin modelo; ou CSV, com --csv), com os valores limpos como os editores os\n"
    "limpam. O nome de cada arquivo é o id do evento (o do registro, ou um feito do próprio\n"
    "conteúdo do registro, o mesmo a cada vez) e o sufixo do editor; nada que já esteja no\n"
    "lugar é seguido ou substituído. Um registro com erro não é gravado: seu número, o caminho\n"
    "e a mensagem saem na saída de erro. As mudanças feitas nos valores saem resumidas no fim,\n"
    "uma linha por tipo.\n",
    {{"evento", 0, "EVENTO", "o evento dos registros (veja efin leiautes)", true},
     {"leiaute", 0, "VERSAO", "a versão do leiaute (padrão: a em produção)"},
     {"saida", 0, "PASTA", "onde gravar os arquivos (padrão: a pasta atual)"},
     {"pular-existentes", 0, nullptr,
      "deixa o registro cujo arquivo já existe e é ele mesmo; outro no lugar é erro"},
     {"csv", 0, nullptr,
      "DADOS em CSV: uma linha por evento, o cabeçalho com o caminho de cada coluna"},
     {"assinar", 0, nullptr, "assina cada arquivo antes de gravá-lo (com --cert)"},
     {"cert", 0, "CERT.pfx", "o certificado A1 (PKCS#12) para --assinar"},
     {"codificacao", 0, "COD", "utf-8 ou windows-1252 (padrão: UTF-8, ou Windows-1252 dito)"},
     {"quiet", 'q', nullptr, "só os erros e o resumo das mudanças nos valores"},
     {"detalhes", 0, nullptr, "cada mudança feita num valor, em sua linha"},
     kPasswordFileOption,
     kPasswordEnvOption,
     kJobsOption}};

namespace {

// One record on its way: read and given its id by the reader, made into its file by a worker.
struct Job {
  std::string record;  // "dados.jsonl:12"
  Json object;
  std::string id, file;
  Outcome outcome;
  std::string out;  // what to print on standard output beside the warnings
  bool written = false, skipped = false, madeId = false;
  std::unique_ptr<core::StagedFile> staged;  // its file, written but not yet in place
};

}  // namespace

int RunGenerate(int argc, char** argv) {
  const auto parsed = Parse(kGenerateCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.size() != 1 || parsed->Value("evento").empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kGenerateCommand).c_str());
    return 2;
  }
  const std::string event = parsed->Value("evento"), data = parsed->operands.front();
  const layouts::Edition* edition = parsed->Has("leiaute")
                                        ? layouts::FindEdition(event, parsed->Value("leiaute"))
                                        : layouts::UsualEdition(event);
  if (edition == nullptr) {
    std::fprintf(stderr, "efin gerar: o evento '%s' não é um que o programa conhece nessa versão "
                 "(veja efin leiautes)\n", core::Printable(event).c_str());
    return 2;
  }
  if (edition->state == layouts::EditionState::k_substituido)
    SayRetiredOnce(std::string(edition->version));
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : ".";
  // A folder named for the output is made when missing, as a clerk expects of "--saida mes01".
  if (std::error_code made; parsed->Has("saida") && !std::filesystem::exists(folder, made))
    std::filesystem::create_directories(folder, made);
  // Every file is made relative to the folder opened here, whatever its name comes to mean.
  const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    std::fprintf(stderr, "efin gerar: a pasta de saída '%s' não pode ser aberta: %s\n",
                 core::Printable(folder).c_str(), core::SystemError(errno).c_str());
    return 2;
  }
  struct FolderCloser {
    int fd;
    ~FolderCloser() { close(fd); }
  } folderCloser{folderFd};
  core::RemoveStaleTemporaries(folderFd);
  // Only a plain file is read (a pipe would wait for a writer for ever).
  std::ifstream in;
  if (!OpenPlainFile(data, in)) {
    std::fprintf(stderr, "efin gerar: os dados '%s' não podem ser lidos\n",
                 core::Printable(data).c_str());
    return 2;
  }
  const core::LayoutRule& root = layouts::Description(*edition);
  const core::LayoutRule& eventRule = root.children.front();
  // Values are cleaned as the edition's editor cleans them: the first program's editions as
  // their form file says, the others as their description says.
  std::map<const core::LayoutRule*, std::pair<char, int>> original;
  const layouts::Overlay& overlay = layouts::OverlayOf(*edition);
  if (overlay.originalLength > 0) {
    const std::function<void(const core::LayoutRule&, const std::string&)> walk =
        [&](const core::LayoutRule& group, const std::string& at) {
          for (const core::LayoutRule& c : group.children) {
            if (c.signature) continue;
            const std::string path = at.empty() ? c.name : at + "/" + c.name;
            if (c.type == core::ValueType::kGroup)
              walk(c, path);
            else
              original[&c] = layouts::OriginalCleaning(overlay, path);
          }
        };
    walk(eventRule, "");
  }
  const Cleaning cleaning = [&original](const core::LayoutRule& child) {
    if (const auto it = original.find(&child); it != original.end()) return it->second;
    return CleaningOf(child, child.IsNumber() ? 'N' : 'C', DescribedMaxLength(child));
  };
  const int jobs = JobCount(parsed->Value("jobs"));
  if (jobs <= 0) {
    std::fprintf(stderr, "efin gerar: --jobs pede um número de 1 a 256\n");
    return 2;
  }
  const std::string asked = parsed->Value("codificacao");
  if (!asked.empty() && asked != "utf-8" && asked != "windows-1252") {
    std::fprintf(stderr, "efin gerar: --codificacao pede utf-8 ou windows-1252\n");
    return 2;
  }
  // Signed as they are made: each file is written signed, its signature verified, or not at all;
  // one key per worker.
  std::vector<std::unique_ptr<signing::Signer>> signers;
  if (parsed->Has("assinar")) {
    if (parsed->Value("cert").empty()) {
      std::fprintf(stderr, "efin gerar: --assinar pede --cert CERT.pfx\n");
      return 2;
    }
    if (const int code = OpenSigners("gerar", parsed->Value("cert"), parsed->Value("password-file"),
                                     parsed->Value("password-env"), jobs, signers))
      return code;
  }
  std::map<std::string, std::string> ids;  // id -> the record that has it
  int written = 0, failed = 0, skipped = 0;
  std::string line;
  bool tooLong = false;
  int records = 0;
  constexpr std::size_t kLongestRecord = std::size_t{16} << 20;
  const bool csv = parsed->Has("csv");
  // The encoding: UTF-8, or Windows-1252 (Excel's plain "CSV") when asked or when the data are
  // not UTF-8 and are Windows-1252 through and through; never a guess that changes a letter.
  bool legacy = asked == "windows-1252";
  if (!legacy) {
    std::size_t number = 0, firstBad = 0;
    bool whole1252 = true, bom = false;
    for (bool longLine = false; ReadLine(in, line, kLongestRecord, longLine);) {
      ++number;
      if (number == 1) bom = line.compare(0, 3, "\xEF\xBB\xBF") == 0;
      if (firstBad == 0 && !core::IsUtf8(line)) firstBad = number;
      whole1252 = whole1252 && core::IsWindows1252(line);
      if (firstBad != 0 && !whole1252) break;
    }
    if (firstBad != 0) {
      if (asked == "utf-8" || bom || !whole1252) {
        std::fprintf(stderr, "%s:%zu: erro: o texto não é UTF-8 válido%s; salve como \"CSV UTF-8\" "
                     "(ou use --codificacao windows-1252)\n", core::Printable(data).c_str(), firstBad,
                     whole1252 ? "" : " nem Windows-1252");
        return 2;
      }
      legacy = true;
      std::printf("%s: aviso: o texto não é UTF-8; lido como Windows-1252 (o \"CSV\" do Excel)\n",
                  core::Printable(data).c_str());
    }
    in.clear();
    in.seekg(0);  // the records are read from the start
  }
  auto decode = [legacy](std::string& text) {
    if (legacy) text = core::FromWindows1252(text);
  };
  CsvReader rows(in);
  std::vector<std::string> columns, row;
  if (csv) {
    // The header first: a column that names no value of the edition stops the run before any
    // record is read.
    bool header = false;
    std::size_t headerLine = 1;
    try {
      header = rows.Row(columns, headerLine);
    } catch (const Error& e) {
      std::fprintf(stderr, "%s:1: erro: %s\n", core::Printable(data).c_str(), e.what());
      return 2;
    }
    if (!header) {
      std::fprintf(stderr, "efin gerar: os dados '%s' não têm cabeçalho\n", core::Printable(data).c_str());
      return 2;
    }
    bool bad = false;
    // Empty columns at the end are a spreadsheet's trailing separators, not columns.
    while (columns.size() > 1 && columns.back().find_first_not_of(" \t") == std::string::npos)
      columns.pop_back();
    for (std::string& column : columns) {
      decode(column);
      column = CanonicalColumn(eventRule, column);
    }
    std::set<std::string> named;
    for (const std::string& column : columns)
      if (!named.insert(column).second) {
        std::fprintf(stderr, "%s:1: erro: a coluna '%s' aparece mais de uma vez no cabeçalho\n",
                     core::Printable(data).c_str(), core::Printable(column).c_str());
        bad = true;
      } else if (const std::string why = ColumnProblem(eventRule, column); !why.empty()) {
        std::fprintf(stderr, "%s:1: erro: coluna '%s': %s\n", core::Printable(data).c_str(),
                     core::Printable(column).c_str(), core::Printable(why).c_str());
        bad = true;
      }
    if (bad) return 2;
  }
  // The reader reads each record and gives it its id here, in order; the workers build,
  // validate, sign and write; outcomes are printed in the records' order. Only a few records
  // wait at a time, so memory stays flat however many there are.
  const bool skipExisting = parsed->Has("pular-existentes");
  auto make = [&](Job& job, signing::Signer* signer) {
    Outcome& o = job.outcome;
    try {
      const std::unique_ptr<core::TXMLDocument> made =
          RecordDocument(*edition, job.object, job.id, job.madeId, cleaning, o);
      core::TXMLDocument& doc = *made;
      if (o.errors.empty()) {
        const std::string name = job.id + std::string(edition->fileSuffix);
        job.file = folder + "/" + name;
        // Whatever sits at the name is never followed nor replaced: with --pular-existentes it
        // is left when it is this very record, and is an error otherwise.
        struct stat there {};
        if (fstatat(folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
          if (!skipExisting)
            throw Error("o arquivo '" + job.file + "' já existe (use --pular-existentes para retomar)");
          std::string why;
          const std::string text =
              filing::ReadPlainFile(folderFd, name, core::TXMLDocument::kMaxFileBytes, why, false);
          if (why.empty()) why = DiffersFrom(text, doc, signer != nullptr);
          if (!why.empty())
            throw Error("'" + job.file + "' já existe e não é este registro: " + why);
          job.skipped = true;
          job.out = job.record + ": " + core::Printable(job.file) + " já existe e é este registro; pulado\n";
          job.object = Json();
          return;
        }
        if (signer != nullptr) signer->Sign(doc.Doc());
        // Put in place with the others of its window, after one flush for them all.
        job.staged = std::make_unique<core::StagedFile>(
            doc.StageToFile(core::FileTarget::New(folderFd, name, job.file)));
      }
    } catch (const std::exception& e) {
      o.errors.push_back(e.what());
    }
    if (o.errors.empty()) {
      job.written = true;
      job.out = job.record + ": " + core::Printable(job.file) + " gerado\n";
    }
    job.object = Json();  // its memory goes as soon as it is made
  };

  ReserveDescriptors(static_cast<std::size_t>(jobs));
  OrderedWork<Job> work(jobs, [&](Job& job, int worker) {
    make(job, signers.empty() ? nullptr : signers[static_cast<std::size_t>(worker)].get());
  });
  Progress progress(0);
  std::size_t done = 0;
  const bool details = parsed->Has("detalhes"), quiet = parsed->Has("quiet");
  ChangeSummary summary;
  auto report = [&](Job& job) {
    progress.Clear();
    for (const Change& w : job.outcome.warnings) {
      if (details)
        std::printf("%s: aviso: %s: %s\n", job.record.c_str(), core::Printable(w.where).c_str(),
                    core::Printable(w.detail).c_str());
      summary.Add(w, job.record);
    }
    if (!job.outcome.errors.empty()) {
      ++failed;
      std::fflush(stdout);
      for (const std::string& e : job.outcome.errors)
        std::fprintf(stderr, "%s: erro: %s\n", job.record.c_str(), core::Printable(e).c_str());
    } else {
      written += job.written ? 1 : 0;
      skipped += job.skipped ? 1 : 0;
      if (!quiet) std::fputs(job.out.c_str(), stdout);
    }
    progress.Step(++done);
  };
  // Records made wait until their files are in place, so none is said made before its flush.
  StagedWindow<std::shared_ptr<Job>> held(
      {[](std::shared_ptr<Job>& job) -> std::unique_ptr<core::StagedFile>& { return job->staged; },
       [](std::shared_ptr<Job>& job, const std::string& why) {
         job->outcome.errors.push_back(why);
         job->written = false;
       },
       [&](std::shared_ptr<Job>& job) { report(*job); }});
  // Takes the outcomes that are ready at the head of the line; with `all`, waits for every one
  // and says them all.
  auto print = [&](bool all) {
    work.Take(all, [&](std::shared_ptr<Job> job) {
      // Ids are known once records are built: the first record to have one keeps it.
      if (job->outcome.errors.empty() && !job->id.empty()) {
        const auto [at, first] = ids.emplace(job->id, job->record);
        if (!first) {
          job->staged.reset();  // its file is never put in place
          job->written = job->skipped = false;
          job->outcome.errors.push_back("id: '" + job->id + "' repete o do registro " + at->second +
                                        (job->madeId ? " (o mesmo conteúdo)" : ""));
        }
      }
      held.Add(std::move(job));
    });
    if (all) held.Finish();
  };
  int status = -1;  // set when the data themselves cannot be read on
  const StopOnSignal stop;
  bool bom = !csv;  // a BOM before the first line of JSON Lines is skipped
  for (std::size_t number = csv ? 2 : 1;; ++number) {
    if (StopOnSignal::Asked()) {
      print(true);
      std::fflush(stdout);
      for (const std::string& line : summary.Lines()) std::printf("%s\n", core::Printable(line).c_str());
      std::fflush(stdout);
      std::fprintf(stderr, "efin gerar: interrompido depois de %d registro(s): %d arquivo(s) "
                   "gerado(s), %d registro(s) com erro, %d pulado(s); o resto não foi lido\n",
                   records, written, failed, skipped);
      status = StopOnSignal::ExitStatus();
      break;
    }
    if (csv) {
      bool more = false;
      try {
        more = rows.Row(row, number);
      } catch (const Error& e) {
        print(true);
        std::fprintf(stderr, "%s:%zu: erro: %s\n", core::Printable(data).c_str(), number, e.what());
        status = 2;
        break;
      }
      if (!more) break;
      // Blank lines and rows of empty cells are no records.
      if (std::all_of(row.begin(), row.end(), [](const std::string& cell) {
            return cell.find_first_not_of(" \t\r\n") == std::string::npos;
          }))
        continue;
      for (std::string& cell : row) decode(cell);
      if (columns.size() > 1 && row.size() == 1) {
        const char other = rows.Separator() == ',' ? ';' : ',';
        if (row.front().find(other) != std::string::npos) {
          print(true);
          std::fprintf(stderr, "%s:%zu: erro: o cabeçalho separa as colunas com '%c' e esta linha "
                       "com '%c'; exporte de novo com um só separador\n",
                       core::Printable(data).c_str(), number, rows.Separator(), other);
          status = 2;
          break;
        }
      }
    } else {
      if (!ReadLine(in, line, kLongestRecord, tooLong)) break;
      if (bom && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
      bom = false;
      if (!tooLong) decode(line);
      if (!tooLong && line.find_first_not_of(" \t\r") == std::string::npos) continue;
    }
    ++records;
    auto job = std::make_shared<Job>();
    job->record = core::Printable(data) + ":" + std::to_string(number);
    bool ok = true;
    try {
      if (!csv && tooLong) throw Error("registro longo demais");
      if (csv && row.size() > columns.size())
        for (std::size_t k = columns.size(); k < row.size(); ++k)
          if (row[k].find_first_not_of(" \t") != std::string::npos)
            throw Error("a linha tem " + std::to_string(row.size()) + " células e o cabeçalho " +
                        std::to_string(columns.size()) + " colunas (a " + std::to_string(k + 1) +
                        "ª tem '" + row[k] + "')");
      job->object = csv ? RecordOfRow(columns, row) : JsonReader(line).Whole();
      for (const auto& [key, value] : job->object.members)
        if (key == "id") job->id = ValueText(value);
      // A record without an id is given one made from its content, once it is built.
      if (!job->id.empty() && !core::IsEventId(job->id))
        throw Error("id: '" + job->id + "' não é um id de evento válido");
    } catch (const Error& e) {
      job->outcome.errors.push_back(e.what());
      ok = false;
    }
    work.Give(job, ok);
    print(false);
  }
  print(true);
  work.Stop();
  progress.Clear();
  if (status >= 0) return status;
  if (in.bad()) {
    std::fprintf(stderr, "efin gerar: os dados '%s' não puderam ser lidos até o fim\n",
                 core::Printable(data).c_str());
    return 2;
  }
  if (records == 0) {
    // A run over nothing is not a success.
    std::fprintf(stderr, "efin gerar: os dados '%s' não têm nenhum registro\n",
                 core::Printable(data).c_str());
    return 2;
  }
  for (const std::string& line : summary.Lines()) std::printf("%s\n", core::Printable(line).c_str());
  std::printf("%d arquivo(s) gerado(s), %d registro(s) com erro, %d pulado(s)\n", written, failed,
              skipped);
  return failed > 0 ? 1 : 0;
}

}  // namespace efin::tools
