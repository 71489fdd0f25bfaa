/*
 * Rewrites event files in another edition of their event's layout, each into a new file.
 * RunConvert prepares the output folder and reads the filer's values, if given, before the first
 * conversion, so a mistake there leaves no file half of a run. ConvertOne then reads one event as
 * path and text pairs, carries them to the target edition, lays the given values over them and
 * builds a fresh document. One GivenValues serves the whole run: ConvertOne marks the ids it
 * meets, and RunConvert reports those left over at the end. The exit status is the worst one seen.
 */
#include "convert_command.h"

#include "carry.h"
#include "editions.h"
#include "efinanceira.h"
#include "file_target.h"
#include "path_binding.h"
#include "printable.h"
#include "records_input.h"
#include "spreadsheet_values.h"
#include "xml_node.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace efin::tools {

using namespace filing;
namespace {

// Where a value dropped by the conversion went, when the authority moved its meaning.
struct MeaningMoved {
  const char* path;  // the element left behind, without item numbers
  const char* to;    // where the target edition says it
};
// ConvertOne consults these only when the target is v1_5_0, the edition the texts speak of. An
// entry for another target needs that condition changed too.
constexpr MeaningMoved kMeaningMoved[] = {
    {"FechamentoMovOpFin/FechamentoMes",
     "na v1_5_0, o indicador FechamentoMovOpFin/FechamentoMovOpFin diz se houve movimento (1) ou "
     "não (0)"},
    {"FechamentoPP/FechamentoMes",
     "na v1_5_0, o indicador FechamentoPP/FechamentoPP diz se houve movimento de previdência "
     "privada (1) ou não (0)"},
    {"FechamentoMovOpFinAnual/FechamentoAno",
     "na v1_5_0, o indicador FechamentoMovOpFinAnual/FechamentoMovOpFinAnual diz se houve "
     "movimento anual (1) ou não (0)"},
};

// The values of a record as paths, each item counted from 1.
void Flatten(const Json& object, const std::string& prefix, std::vector<layouts::PathValue>& out) {
  // Nested objects extend the prefix and array items add their number:
  // {"id":"E1","a":{"b":[{"c":"5"}]}} gives the single pair a/b[1]/c = 5. Only the outermost `id`
  // is skipped, as it names the event; a deeper one is a value like the others.
  for (const auto& [key, value] : object.members) {
    if (prefix.empty() && key == "id") continue;
    if (value.kind == Json::Kind::kObject) {
      Flatten(value, prefix + key + "/", out);
    } else if (value.kind == Json::Kind::kArray) {
      for (std::size_t k = 0; k < value.items.size(); ++k) {
        const std::string at = prefix + key + "[" + std::to_string(k + 1) + "]";
        if (value.items[k].kind == Json::Kind::kObject)
          Flatten(value.items[k], at + "/", out);
        else
          out.push_back({at, ValueText(value.items[k])});
      }
    } else if (value.kind == Json::Kind::kString || value.kind == Json::Kind::kNumber) {
      // Outside arrays, a member that is neither object, array, string nor number gives no pair.
      out.push_back({prefix + key, value.text});
    }
  }
}

// The values the filer gives for the converted files, by event id: JSON Lines records or CSV
// rows (a header "@id" and the target edition's paths, as efin modelo --csv prints them).
struct GivenValues {
  std::map<std::string, std::vector<layouts::PathValue>> byId;
  // Filled together with `byId`, key for key, so that messages can point at the line a value came
  // from.
  std::map<std::string, std::string> where;  // id -> "dados.csv:3"
  // An id is marked as soon as a file has it, before its values are checked, so a file refused for
  // a bad value does not also have its id reported as unmatched.
  std::set<std::string> used;
};

// Reads `data` for the edition `to` of every file's event; false, having said why, when it
// cannot be read or names what the edition does not have.
bool ReadGivenValues(const std::string& data, const core::LayoutRule& event, GivenValues& given) {
  std::ifstream in;
  if (!OpenPlainFile(data, in)) {
    std::fprintf(stderr, "efin converter: os valores '%s' não podem ser lidos\n",
                 core::Printable(data).c_str());
    return false;
  }
  const std::string shown = core::Printable(data);
  bool ok = true;
  // Failing only clears `ok` and lets the reading go on, so one run can name several bad records;
  // the caller then converts nothing.
  auto fail = [&](std::size_t line, const std::string& why) {
    std::fprintf(stderr, "%s:%zu: erro: %s\n", shown.c_str(), line, core::Printable(why).c_str());
    ok = false;
  };
  // The first character chooses the format: '{' means JSON Lines, and anything else, an empty file
  // included, is read as CSV. It is looked at again after the mark, which would otherwise hide the
  // brace.
  int first = in.peek();
  if (first == 0xEF) {  // a BOM
    char bom[3];
    in.read(bom, 3);
    first = in.peek();
  }
  // Both formats end here, one record at a time. A record is kept whole or not at all: the first
  // path the target edition refuses rejects it before anything is stored.
  auto take = [&](Json record, std::size_t line) {
    std::string id;
    for (const auto& [key, value] : record.members)
      if (key == "id") id = ValueText(value);
    if (id.empty()) return fail(line, "o registro não diz o id do evento (\"id\" ou a coluna @id)");
    std::vector<layouts::PathValue> values;
    Flatten(record, "", values);
    for (const layouts::PathValue& v : values)
      if (const std::string why = ColumnProblem(event, v.path); !why.empty())
        return fail(line, v.path + ": " + why);
    // `emplace` leaves an existing entry alone, so the first record for an id stays and the second
    // is the one refused.
    if (!given.byId.emplace(id, std::move(values)).second)
      return fail(line, "o id " + id + " já tem valores em " + given.where[id]);
    given.where[id] = shown + ":" + std::to_string(line);
  };
  try {
    if (first == '{') {
      std::string line;
      bool tooLong = false;
      // Each line may have up to 16 << 20 = 16777216 bytes. Blank lines are skipped but still
      // counted, so `n` stays the line number in the file.
      for (std::size_t n = 1; ReadLine(in, line, std::size_t{16} << 20, tooLong); ++n) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (tooLong) {
          fail(n, "registro longo demais");
          continue;
        }
        // Caught per line, so a malformed record is reported with its number and the next line is
        // still read.
        try {
          take(JsonReader(line).Whole(), n);
        } catch (const Error& e) {
          fail(n, e.what());
        }
      }
    } else {
      CsvReader rows(in);
      std::vector<std::string> columns, row;
      std::size_t line = 1;
      if (!rows.Row(columns, line)) {
        fail(1, "sem cabeçalho");
        return false;
      }
      // Blank cells at the end of the header are dropped, though one column stays: "@id", "x", "",
      // " " leaves two.
      while (columns.size() > 1 && columns.back().find_first_not_of(" \t") == std::string::npos)
        columns.pop_back();
      // Names are replaced in place because RecordOfRow later pairs these columns with each row.
      // Every bad column is reported before the return below; going on would repeat the same
      // complaint for the rows.
      for (std::string& column : columns) {
        column = CanonicalColumn(event, column);
        if (const std::string why = ColumnProblem(event, column); !why.empty())
          fail(1, "coluna '" + column + "': " + why);
      }
      if (!ok) return false;
      while (rows.Row(row, line)) {
        // A row whose cells are all blank is passed over instead of failing for want of an id.
        if (std::all_of(row.begin(), row.end(), [](const std::string& c) {
              return c.find_first_not_of(" \t\r\n") == std::string::npos;
            }))
          continue;
        take(RecordOfRow(columns, row), line);
      }
    }
  } catch (const Error& e) {
    // An error that gets this far ends the reading. No line number is in scope here, so it is
    // given as 0.
    fail(0, e.what());
  }
  return ok;
}

// "a.xml" -> "a-v1_5_0.xml"; a name without ".xml" gets the whole ending.
std::string OutputName(const std::string& input, const std::string& version) {
  // The ending counts only when a name stands before it: "d/a.xml" becomes "d/a-v1_5_0.xml", while
  // "d/.xml" is taken whole and becomes "d/.xml-v1_5_0.xml". The comparison is exact, so "a.XML"
  // becomes "a.XML-v1_5_0.xml".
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
int ConvertOne(const std::string& file, const std::string& version, const std::string& folder,
               GivenValues& given) {
  const std::string shown = core::Printable(file);
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    doc = core::TXMLDocument::LoadFromFile(file);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: erro: %s\n", shown.c_str(), core::Printable(e.what()).c_str());
    return 2;
  }
  xmlNodePtr root = doc->RootElement();
  // The root's namespace decides which edition the file is in; the checks below then require the
  // root and its first child element to bear the names that edition expects.
  const std::string ns = root != nullptr && root->ns != nullptr && root->ns->href != nullptr
                             ? reinterpret_cast<const char*>(root->ns->href)
                             : "";
  const layouts::Edition* from = layouts::EditionOf(ns);
  xmlNodePtr event = root != nullptr ? xmlFirstElementChild(root) : nullptr;
  if (from == nullptr || !core::NameIs(root->name, layouts::kRootElement) || event == nullptr ||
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
  // Compared by address, which rests on both lookups giving the same object for the same edition.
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
  // What the source layout itself does not describe joins what could not be carried, so it is
  // printed too and keeps the status from being 0.
  for (std::string& u : unknown) carried.left.push_back(u + " (fora do leiaute " +
                                                        std::string(from->version) + ")");
  // The whole text must equal the path in the table, so entries that just got a note about the
  // source layout do not match.
  for (std::string& left : carried.left)
    for (const MeaningMoved& m : kMeaningMoved)
      if (left == m.path && to->version == std::string_view("v1_5_0"))
        left += " (" + std::string(m.to) + ")";
  // What the filer gives for this event, in the target edition's terms, over what was carried.
  std::string id;
  // xmlGetProp returns a copy the caller owns, freed once the text is in `id`.
  if (xmlChar* attribute = xmlGetProp(event, reinterpret_cast<const xmlChar*>("id"))) {
    id = reinterpret_cast<const char*>(attribute);
    xmlFree(attribute);
  }
  std::vector<std::string> conversions, refused;
  if (const auto it = given.byId.find(id); !id.empty() && it != given.byId.end()) {
    given.used.insert(id);
    // All the values are tried before the file is refused, so the filer sees each bad one at once.
    // The text stored is the one ReadSpreadsheetValue returns, and any change it made is kept for
    // a warning.
    for (const layouts::PathValue& v : it->second) {
      const core::LayoutRule& rule = core::RuleAtPath(toRule, layouts::PlainPath(v.path));
      const SpreadsheetReading read = ReadSpreadsheetValue(rule, v.text, "");
      if (!read.error.empty()) {
        refused.push_back(v.path + ": " + read.error + " (" + given.where[id] + ")");
        continue;
      }
      if (!read.change.empty()) conversions.push_back(v.path + ": " + read.change);
      bool placed = false;
      // Paths are compared with their item numbers, so a value given for item 2 replaces only item
      // 2. A path that was not carried is added at the end.
      for (layouts::PathValue& c : carried.values)
        if (c.path == v.path) {
          c.text = read.text;
          placed = true;
        }
      if (!placed) carried.values.push_back({v.path, read.text});
    }
  }
  // One bad value stops the file here, before anything is written.
  if (!refused.empty()) {
    for (const std::string& r : refused)
      std::fprintf(stderr, "%s: erro: %s\n", shown.c_str(), core::Printable(r).c_str());
    return 1;
  }
  // The output starts empty and receives only the one event, so whatever else stood under the
  // input's root, such as a signature, is not brought over.
  core::TXMLDocument made(layouts::kRootElement, to->Namespace());
  made.SetEncoding("UTF-8");
  xmlNodePtr madeEvent = xmlAddChild(made.RootElement(), core::NewElement(made.RootElement(), to->event));
  layouts::WriteValues(madeEvent, toRule, carried.values);
  core::AddRequiredGroups(madeEvent, toRule);
  // Computed last, on the tree as it will be saved: a given value or an added group may have
  // supplied what the carried values lacked.
  std::vector<std::string> missing = layouts::MissingRequired(madeEvent, toRule);

  std::string output = OutputName(file, version);
  // Only the file name is kept, so "in/a.xml" goes to "out/a-v1_5_0.xml". Inputs with the same
  // name in different folders therefore aim at one output, and the later one is refused below.
  if (!folder.empty())
    output = folder + "/" + output.substr(output.rfind('/') == std::string::npos ? 0 : output.rfind('/') + 1);
  // A conversion made before may have been completed by hand since, and a name others can
  // plant a link at is never followed: the file is made new, or not at all.
  struct stat there {};
  // lstat looks at the name itself, so even a link that leads nowhere counts as already there.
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
  // From here the file is in place and stays there, even when the dropped or missing values below
  // turn the status into 1.
  std::printf("%s: %s (leiaute %s -> %s)\n", shown.c_str(), core::Printable(output).c_str(),
              std::string(from->version).c_str(), version.c_str());
  if (!conversions.empty())
    std::printf("%s: aviso: valores dados convertidos: %s\n", shown.c_str(),
                core::Printable(Joined(conversions)).c_str());
  if (!carried.left.empty())
    std::printf("%s: não levados: %s\n", shown.c_str(),
                core::Printable(Joined(carried.left)).c_str());
  if (!missing.empty())
    std::printf("%s: faltam, exigidos pelo leiaute %s: %s\n", shown.c_str(), version.c_str(),
                core::Printable(Joined(missing)).c_str());
  // A value with no place in the target, or one it requires and lacks, is not a finished
  // conversion.
  return missing.empty() && carried.left.empty() ? 0 : 1;
}

}  // namespace

const CommandSpec kConvertCommand{
    "converter",
    "ARQUIVO...",
    "escreve cada arquivo em outra versão do leiaute do seu evento, num arquivo novo ao lado\n"
    "(\"-VERSAO\" antes de \".xml\"; nunca sobre a entrada nem sobre um que já exista): leva\n"
    "cada valor que a versão mantém (no mesmo lugar ou onde ela o pôs) e diz, por arquivo, o\n"
    "que não pôde ser levado e o que a versão exige e o arquivo não tem (saída 1 nesses\n"
    "casos). Com --valores, os valores que a nova versão pede vêm de um arquivo do declarante,\n"
    "por id de evento: JSON Lines como efin json, ou CSV com a coluna @id e as colunas de\n"
    "efin modelo --csv da nova versão (datas dd/mm/aaaa e valores como as planilhas escrevem).\n",
    {{"leiaute", 0, "VERSAO", "a versão do leiaute de destino", true},
     {"saida", 0, "PASTA", "grava os arquivos convertidos em PASTA (criada se não existir)"},
     {"valores", 0, "DADOS", "valores a acrescentar, por id de evento (JSON Lines ou CSV)"}}};

int RunConvert(int argc, char** argv) {
  const auto parsed = Parse(kConvertCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  // Parse does not enforce an option marked as required; that only changes the usage line, so the
  // check is made here.
  if (parsed->operands.empty() || !parsed->Has("leiaute")) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kConvertCommand).c_str());
    return 2;
  }
  int status = 0;
  const std::string folder = parsed->Value("saida");
  if (!folder.empty()) {
    std::error_code made;
    // The error code is not consulted: the stat below decides, accepting a folder that was already
    // there and refusing a plain file of that name.
    std::filesystem::create_directories(folder, made);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "efin converter: a pasta '%s' não pode ser criada\n",
                   core::Printable(folder).c_str());
      return 2;
    }
  }
  GivenValues given;
  if (parsed->Has("valores")) {
    // The values are in the target edition's terms: the event of the files, in that version.
    const layouts::Edition* target = nullptr;
    // The first file whose event has the requested edition sets the terms for the whole values
    // file. Files that cannot be read are passed over silently here, since ConvertOne reports them
    // in its turn.
    for (const std::string& file : parsed->operands) {
      try {
        auto doc = core::TXMLDocument::LoadFromFile(file);
        xmlNodePtr root = doc->RootElement();
        if (root != nullptr && root->ns != nullptr && root->ns->href != nullptr)
          if (const layouts::Edition* e = layouts::EditionOf(reinterpret_cast<const char*>(root->ns->href)))
            target = layouts::FindEdition(e->event, parsed->Value("leiaute"));
      } catch (const Error&) {
      }
      if (target != nullptr) break;
    }
    if (target == nullptr) {
      std::fprintf(stderr, "efin converter: nenhum arquivo de um evento que tenha o leiaute %s "
                   "para receber os valores\n", core::Printable(parsed->Value("leiaute")).c_str());
      return 2;
    }
    // A single bad record ends the run before any file is converted.
    if (!ReadGivenValues(parsed->Value("valores"), *layouts::Description(*target).Child(target->event),
                         given))
      return 2;
  }
  for (const std::string& file : parsed->operands) {
    // One file's failure is its own line; the files after it are still converted.
    try {
      // `max` keeps the worst status, so a later success never hides an earlier failure; the catch
      // below can assign 2 outright because it is the highest.
      status = std::max(status, ConvertOne(file, parsed->Value("leiaute"), folder, given));
    } catch (const std::exception& e) {
      std::fflush(stdout);
      SayFileError(file, e.what());
      status = 2;
    }
  }
  // This can be judged only after the last file. An id no file had is most likely a slip in the
  // values, so the status becomes at least 1, without lowering a 2.
  for (const auto& [id, values] : given.byId)
    if (given.used.count(id) == 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: erro: nenhum arquivo convertido tem o id %s\n",
                   core::Printable(given.where[id]).c_str(), core::Printable(id).c_str());
      status = std::max(status, 1);
    }
  std::fflush(stdout);
  return status;
}

}  // namespace efin::tools
