/*
 * Keeps a ledger of event receipts up to date from return files, and writes new unsigned events
 * that refer to a receipt in it. RunReceipts loads the ledger, checks each return and the event
 * returns inside it, changes matching rows in memory and saves once at the end. RunRectify and
 * RunExclude read the same ledger and go on only when the event's row has a receipt, so the
 * acceptance must have been recorded first. Both then fill a document through the layout
 * description of its edition and leave the writing and the check of the result to SaveNew.
 */
#include "receipts_command.h"

#include "document_values.h"
#include "editions.h"
#include "efinanceira.h"
#include "file_target.h"
#include "json_text.h"
#include "ledger.h"
#include "printable.h"
#include "signing.h"
#include "validator.h"
#include "xml_node.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <libxml/tree.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace efin::tools {

using namespace semester;
namespace {

// The same bytes seen as char: nothing is copied and a null stays null, so a pointer that may be
// null is tested before it goes into a std::string.
const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

// A fresh event id: "ID", the time to the second and four random digits (20 characters).
std::string NewEventId() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The stamp takes 14 digits and the terminator, 15 of the 16 bytes; the id takes 20 characters
  // and the terminator, 21 of its 24.
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  unsigned short random = 0;
  // Without random bytes the low 16 bits of the clock stand in, so an id is still made.
  if (getrandom(&random, sizeof random, 0) != sizeof random)
    random = static_cast<unsigned short>(now);
  char id[24];
  // The remainder keeps the tail at four digits and %04u pads it: 65535 gives 5535, 7 gives 0007.
  // Ids made in the same second differ by this tail alone.
  std::snprintf(id, sizeof id, "ID%s%04u", stamp, random % 10000u);
  return id;
}

// One occurrence of a return, as the return gives it.
struct Occurrence {
  std::string code, description, where;
};

std::vector<Occurrence> OccurrencesOf(xmlNodePtr list) {
  std::vector<Occurrence> out;
  // A null list, as when the return has no such element, gives an empty result. Both spellings of
  // the element are taken because the kinds of return share this reader, and the place comes from
  // localizacao when localizacaoErroAviso is empty.
  for (xmlNodePtr c = list != nullptr ? xmlFirstElementChild(list) : nullptr; c != nullptr;
       c = xmlNextElementSibling(c)) {
    if (core::NameIs(c->name, "ocorrencias") || core::NameIs(c->name, "ocorrencia"))
      out.push_back({core::FindTextAtPath(c, "codigo"), core::FindTextAtPath(c, "descricao"),
                     core::FindTextAtPath(c, "localizacaoErroAviso").empty()
                         ? core::FindTextAtPath(c, "localizacao")
                         : core::FindTextAtPath(c, "localizacaoErroAviso")});
  }
  return out;
}

// Joins the occurrences into the one line that is both printed and kept in the ledger row: two of
// them give "A: texto (em campo) | B: outro", the place left out when empty.
std::string Plain(const std::vector<Occurrence>& occurrences) {
  std::string out;
  for (const Occurrence& o : occurrences)
    out += (out.empty() ? "" : " | ") + o.code + ": " + o.description +
           (o.where.empty() ? "" : " (em " + o.where + ")");
  return out;
}

// What a return file said, event by event, and what could not be trusted in it.
struct Answer {
  // An empty receipt is what record takes as a refusal; code and description are used there only
  // when the return lists no occurrences.
  std::string id, declarant, receipt, code, description;
  std::vector<Occurrence> occurrences;
};

// "" when the document has no signature or one that verifies; else why it cannot be trusted.
std::string UntrustedSignature(xmlDocPtr doc) {
  if (core::SignatureElement(xmlDocGetRootElement(doc)) == nullptr) return "";
  const signing::Verification v = signing::VerifyDocument(doc);
  if (v.status == signing::Status::kValid) return "";
  return "a assinatura do retorno não confere (" + v.why + ")";
}

// "" when `doc` keeps the layout of the envelope `name` at `version` (its description in
// layouts/lotes/); else its first errors, said where: a return is read only as its layout has it.
std::string BreaksItsLayout(xmlDocPtr doc, std::string_view name, std::string_view version) {
  const layouts::Envelope* envelope = layouts::FindEnvelope(name, version);
  if (envelope == nullptr) return "não é um retorno que o programa conhece";
  std::string errors;
  int count = 0;
  for (const validation::Finding& f :
       validation::CheckAgainstDescription(doc, layouts::Description(*envelope), envelope->Namespace())) {
    // Findings below an error do not count, so a return with mere warnings is still read.
    if (f.severity != validation::Severity::kError) continue;
    // Counting goes on after the third error so that the tail can tell the rest: with 5 errors,
    // three are spelled out and "e mais 2" follows.
    if (++count <= 3) errors += (errors.empty() ? "" : "; ") + f.path + ": " + f.message;
  }
  if (count == 0) return "";
  return "não segue o leiaute " + std::string(name) + " " + std::string(version) + " (" + errors +
         (count > 3 ? "; e mais " + std::to_string(count - 3) : "") + ")";
}

// One retornoEvento document (its root), checked and read.
std::string ReadEventReturn(xmlDocPtr doc, Answer& a) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlNodePtr ret = core::FindAtPath(root, "retornoEvento");
  if (ret == nullptr) return "não contém retornoEvento";
  // The layout comes first, then the signature, and the fields are read only after both hold. A
  // non-empty result means the caller must not record the answer, even if some of its fields are
  // already filled.
  if (std::string why = BreaksItsLayout(doc, "retornoEvento", "v1_2_0"); !why.empty()) return why;
  if (std::string why = UntrustedSignature(doc); !why.empty()) return why;
  a.declarant = core::FindTextAtPath(ret, "identificacaoEmpresaDeclarante/cnpjEmpresaDeclarante");
  a.id = core::FindTextAtPath(ret, "dadosRecepcaoEvento/idEvento");
  a.receipt = core::FindTextAtPath(ret, "dadosReciboEntrega/numeroRecibo");
  // The receipt has two possible places; nrRecibo is looked at only when numeroRecibo gives
  // nothing.
  if (a.receipt.empty()) a.receipt = core::FindTextAtPath(ret, "dadosRecepcaoEvento/nrRecibo");
  a.code = core::FindTextAtPath(ret, "status/cdRetorno");
  a.description = core::FindTextAtPath(ret, "status/descRetorno");
  a.occurrences = OccurrencesOf(core::FindAtPath(ret, "status/dadosRegistroOcorrenciaEvento"));
  // The id is the key for finding the ledger row, so a return without a well-formed one cannot be
  // tied to an event. An empty receipt is no error here, since a refused event has none; one that
  // is present must have the right form before it may enter the ledger.
  if (!core::IsEventId(a.id)) return "o retorno não diz o id de um evento (idEvento)";
  if (!a.receipt.empty() && !IsReceipt(a.receipt))
    return "o recibo '" + a.receipt + "' do evento " + a.id + " não tem a forma de um recibo";
  return "";
}

}  // namespace

// The option names are the strings that RunReceipts passes to Has and Value, so a name changed
// here must change there too.
const CommandSpec kReceiptsCommand{
    "recibos",
    "RETORNO...",
    "lê os arquivos de retorno da Receita (retornoLoteEventosAssincrono v1_0_0,\n"
    "retornoLoteEventos v1_2_0, retornoEvento v1_2_0) e registra no livro de recibos do\n"
    "semestre (recibos.csv, ao lado dos eventos; efin lote o começa) o recibo de cada evento\n"
    "aceito e as ocorrências de cada um recusado. Um retorno com assinatura que não confere,\n"
    "de outro declarante ou de um evento que o livro não tem é dito e não é registrado. Diz\n"
    "o que foi aceito, o que foi recusado e por quê, e o que ainda não tem resposta.",
    {{"livro", 0, "ARQUIVO", "o livro de recibos (padrão: recibos.csv na pasta atual)"},
     {"json", 0, nullptr, "um objeto JSON por evento, em vez das linhas"}}};

// Row changes stay in memory until the Save near the end, and a return before that leaves the
// ledger file as it was. A bad return file does not stop the run: what the other files say is
// still recorded.
int RunReceipts(int argc, char** argv) {
  const auto parsed = Parse(kReceiptsCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kReceiptsCommand).c_str());
    return 2;
  }
  const bool json = parsed->Has("json");
  const std::string ledgerPath = parsed->Has("livro") ? parsed->Value("livro") : kLedgerName;
  std::string why;
  auto ledger = Ledger::Read(ledgerPath, why);
  if (!ledger) {
    std::fprintf(stderr, "efin recibos: %s\n", core::Printable(why).c_str());
    return 2;
  }
  // With no rows no return could match an event, so the run stops here rather than report each one
  // as unknown.
  if (ledger->Rows().empty()) {
    std::fprintf(stderr, "efin recibos: o livro '%s' não tem eventos (efin lote o começa)\n",
                 core::Printable(ledgerPath).c_str());
    return 2;
  }
  // The first two count events; untrusted goes up by one for a single event or for a whole file
  // turned away, so a rejected batch of 100 events adds 1.
  int accepted = 0, refused = 0, untrusted = 0, unreadable = 0;
  // Silent with --json, so that standard output carries nothing but the JSON objects.
  auto say = [&](const std::string& line) {
    if (!json) std::printf("%s\n", core::Printable(line).c_str());
  };
  // Applies one checked answer to its row. The event must be in the ledger and the declarants must
  // agree before the receipt decides between acceptance and refusal; a return on either of the
  // first two leaves the row untouched.
  auto record = [&](const std::string& file, const Answer& a) {
    LedgerRow* row = ledger->Find(a.id);
    const std::string where = core::Printable(file) + ": evento " + a.id;
    if (row == nullptr) {
      ++untrusted;
      std::fprintf(stderr, "%s: não é um evento deste livro; não registrado\n", where.c_str());
      return;
    }
    // A row that names no declarant has nothing to compare with, and the answer goes on.
    if (!row->declarant.empty() && a.declarant != row->declarant) {
      ++untrusted;
      std::fprintf(stderr, "%s: o retorno é do declarante '%s', o evento de %s; não registrado\n",
                   where.c_str(), core::Printable(a.declarant).c_str(),
                   core::Printable(row->declarant).c_str());
      return;
    }
    if (!a.receipt.empty()) {
      // A receipt already recorded is not replaced by another. The same receipt read again passes,
      // so repeating a run over the same files is harmless to the row, though the event counts as
      // accepted again.
      if (!row->receipt.empty() && row->receipt != a.receipt) {
        ++untrusted;
        std::fprintf(stderr, "%s: o livro já tem o recibo %s e o retorno diz %s; o do livro fica\n",
                     where.c_str(), core::Printable(row->receipt).c_str(),
                     core::Printable(a.receipt).c_str());
        return;
      }
      ++accepted;
      // This also overrides an earlier refusal: state, receipt and occurrences change together, so
      // the old reasons for refusal do not stay beside a receipt.
      row->state = kAccepted;
      row->receipt = a.receipt;
      row->occurrences = Plain(a.occurrences);
      say(a.id + " (" + row->file + "): aceito, recibo " + a.receipt);
      return;
    }
    std::vector<Occurrence> occurrences = a.occurrences;
    // A refusal that lists no occurrences still needs a reason in the ledger, so the status code
    // and its description take their place.
    if (occurrences.empty()) occurrences.push_back({a.code, a.description, ""});
    // Returns before refused is counted, so this case alone does not make the exit code 1.
    if (!row->receipt.empty()) {
      // A refusal after an acceptance (the same event sent again) takes no receipt away.
      say(a.id + " (" + row->file + "): recusado de novo, mas já aceito com o recibo " +
          row->receipt + " (que fica): " + Plain(occurrences));
      return;
    }
    ++refused;
    row->state = kRefused;
    row->occurrences = Plain(occurrences);
    say(a.id + " (" + row->file + "): recusado: " + row->occurrences);
  };
  for (const std::string& file : parsed->operands) {
    std::unique_ptr<core::TXMLDocument> doc;
    try {
      // Blank text must be kept: the canonical form that an XML signature covers includes
      // whitespace, and dropping it would make a valid signature fail in UntrustedSignature.
      doc = core::TXMLDocument::LoadFromFile(file, core::TXMLDocument::kMaxFileBytes * 4,
                                             core::TXMLDocument::BlankText::kKeep);
    } catch (const Error& e) {
      ++unreadable;
      std::fprintf(stderr, "%s: erro: %s\n", core::Printable(file).c_str(),
                   core::Printable(e.what()).c_str());
      continue;
    }
    xmlNodePtr root = doc->RootElement();
    // A root without a namespace is looked up as "", and when no event and version come out of the
    // name, kind stays empty and the file is turned away below.
    const auto named = layouts::ParseNamespace(root->ns != nullptr ? C(root->ns->href) : "");
    const std::string kind = named ? named->event + " " + named->version : "";
    auto refuse = [&](const std::string& why) {
      ++untrusted;
      std::fprintf(stderr, "%s: não registrado: %s\n", core::Printable(file).c_str(),
                   core::Printable(why).c_str());
    };
    if (kind == "retornoEvento v1_2_0") {
      Answer a;
      if (std::string why = ReadEventReturn(doc->Doc(), a); !why.empty()) {
        refuse(why);
        continue;
      }
      record(file, a);
      continue;
    }
    if (kind != "retornoLoteEventosAssincrono v1_0_0" && kind != "retornoLoteEventos v1_2_0") {
      refuse(
          "não é um retorno que o programa conhece (retornoLoteEventosAssincrono v1_0_0, "
          "retornoLoteEventos v1_2_0 ou retornoEvento v1_2_0)");
      continue;
    }
    // These two checks concern the batch as a whole: if either fails, none of its events is looked
    // at. Past them, each event stands or falls alone.
    if (std::string why = BreaksItsLayout(doc->Doc(), named->event, named->version); !why.empty()) {
      refuse(why + "; nada dele foi registrado");
      continue;
    }
    if (std::string why = UntrustedSignature(doc->Doc()); !why.empty()) {
      refuse(why + "; nada dele foi registrado");
      continue;
    }
    xmlNodePtr batch = core::FindAtPath(root, named->event);
    // The two batch layouts name the same things differently; this flag picks the paths for the
    // code, the description and the occurrences.
    const bool async = named->event == "retornoLoteEventosAssincrono";
    const std::string code =
        core::FindTextAtPath(batch, async ? "status/cdResposta" : "status/cdStatus");
    const std::string description =
        core::FindTextAtPath(batch, async ? "status/descResposta" : "status/descRetorno");
    const auto occurrences = OccurrencesOf(core::FindAtPath(
        batch, async ? "status/ocorrencias" : "status/dadosRegistroOcorrenciaLote"));
    say(core::Printable(file) + ": lote: " + code + " " + description +
        (occurrences.empty() ? "" : " (" + Plain(occurrences) + ")"));
    const std::string batchDeclarant = core::FindTextAtPath(batch, "cnpjDeclarante");
    for (xmlNodePtr e = xmlFirstElementChild(core::FindAtPath(batch, "retornoEventos"));
         e != nullptr; e = xmlNextElementSibling(e)) {
      // The element inside evento is the root of the event's own return, which becomes the root of
      // the separate document.
      xmlNodePtr inner = xmlFirstElementChild(e);
      if (!core::NameIs(e->name, "evento") || inner == nullptr) continue;
      // Each event's return is a document of its own, with its own signature: read apart, as
      // it would stand alone.
      xmlBufferPtr buffer = xmlBufferCreate();
      // Level 0 and format 0 add no indentation, which would change the text under the event's
      // signature.
      xmlNodeDump(buffer, doc->Doc(), inner, 0, 0);
      // The content belongs to the buffer, so it is copied before the buffer is freed.
      const std::string text(C(xmlBufferContent(buffer)));
      xmlBufferFree(buffer);
      Answer a;
      std::string why;
      // A parse error becomes this event's reason for refusal, and the loop goes on with the next
      // event of the batch.
      try {
        auto one = core::TXMLDocument::LoadFromMemory(text, core::TXMLDocument::BlankText::kKeep);
        why = ReadEventReturn(one->Doc(), a);
      } catch (const Error& err) {
        why = err.what();
      }
      // Only the asynchronous return is compared with its batch here; record still compares the
      // declarant with the ledger row in both cases.
      if (why.empty() && async && !batchDeclarant.empty() && a.declarant != batchDeclarant)
        why = "o evento " + a.id + " é de outro declarante que o lote";
      if (!why.empty()) {
        refuse(why);
        continue;
      }
      record(file, a);
    }
  }
  // Runs after all the files, so rows answered just now have left kPacked. It covers the whole
  // ledger: events packed in earlier runs and still unanswered count too, and --json prints a row
  // even if no return in this run mentioned it.
  int waiting = 0;
  for (const LedgerRow& row : ledger->Rows()) {
    if (row.state == kPacked) {
      ++waiting;
      say(row.id + " (" + row.file + "): sem resposta (lote " + row.batch + ")");
    }
    if (json)
      std::printf(
          "{\"id\":%s,\"evento\":%s,\"arquivo\":%s,\"lote\":%s,\"situacao\":%s,\"recibo\":%s,"
          "\"ocorrencias\":%s}\n",
          JsonString(row.id).c_str(), JsonString(row.event).c_str(), JsonString(row.file).c_str(),
          JsonString(row.batch).c_str(),
          JsonString(row.state == kPacked ? "sem resposta" : row.state).c_str(),
          JsonString(row.receipt).c_str(), JsonString(row.occurrences).c_str());
  }
  // The one place where the ledger is written. The lines above are already printed by then, so a
  // failure here ends in status 2 to tell that they were not recorded.
  if (!ledger->Save(ledgerPath, why)) {
    std::fprintf(stderr, "efin recibos: o livro '%s' não pôde ser gravado: %s\n",
                 core::Printable(ledgerPath).c_str(), core::Printable(why).c_str());
    return 2;
  }
  std::fprintf(json ? stderr : stdout,
               "%d aceito(s), %d recusado(s), %d sem resposta; %d retorno(s) não registrado(s)\n",
               accepted, refused, waiting, untrusted);
  // An unreadable file outweighs refusals: one unreadable and two refused give 2, not 1. Events
  // still waiting do not count against the run, so 3 accepted and 5 waiting give 0.
  if (unreadable > 0) return 2;
  return refused > 0 || untrusted > 0 ? 1 : 0;
}

namespace {

// The ledger `path`, or the one beside `file`; says why and gives nothing when it cannot be read.
std::optional<Ledger> LedgerFor(const char* command, const std::string& path, std::string& used) {
  std::string why;
  // Set before the read, so the caller can name the ledger in its own messages; RunExclude also
  // takes the folder of the event files from it.
  used = path;
  auto ledger = Ledger::Read(path, why);
  if (!ledger) std::fprintf(stderr, "efin %s: %s\n", command, core::Printable(why).c_str());
  return ledger;
}

// Saves `doc` as a new file `name` in `folder`; false having said why.
bool SaveNew(const char* command, core::TXMLDocument& doc, const std::string& folder,
             const std::string& name) {
  const std::string path = (std::filesystem::path(folder.empty() ? "." : folder) / name).string();
  struct stat there {};
  // lstat does not follow links, so a symbolic link with that name counts as existing even when
  // its target is gone.
  if (lstat(path.c_str(), &there) == 0) {
    std::fprintf(stderr, "efin %s: %s já existe; nada foi substituído\n", command,
                 core::Printable(path).c_str());
    return false;
  }
  try {
    doc.SaveToFile(core::FileTarget::New(path));
  } catch (const Error& e) {
    std::fprintf(stderr, "efin %s: %s: %s\n", command, core::Printable(path).c_str(),
                 core::Printable(e.what()).c_str());
    return false;
  }
  int errors = 0;
  // The check runs on the document after it is written: with errors the file stays in place to be
  // corrected, and the false result turns into exit code 1.
  for (const validation::Finding& f : validation::ValidateDocument(doc.Doc()))
    if (f.severity == validation::Severity::kError) {
      ++errors;
      std::fprintf(stderr, "%s: erro: %s: %s\n", core::Printable(path).c_str(), f.path.c_str(),
                   core::Printable(f.message).c_str());
    }
  std::printf("%s%s\n", core::Printable(path).c_str(),
              errors > 0 ? " (com erros; corrija antes de assinar)" : "");
  return errors == 0;
}

}  // namespace

const CommandSpec kRectifyCommand{
    "retificar",
    "ARQUIVO",
    "escreve a retificação de um evento aceito: a mesma cópia com indRetificacao 2, o recibo\n"
    "do evento (do livro de recibos) em nrRecibo e um id novo, sem assinatura, para ser\n"
    "alterada e assinada. Recusa um evento que o livro não diz aceito.",
    {{"livro", 0, "ARQUIVO", "o livro de recibos (padrão: o recibos.csv ao lado do evento)"},
     {"saida", 'o', "PASTA", "a pasta da retificação (padrão: a do evento)"}}};

// Turns the loaded event into its rectification in memory and saves it under a name made from the
// new id, so the accepted event's own file is not the one written. Usage errors and unreadable
// input give 2; an event that cannot be rectified gives 1.
int RunRectify(int argc, char** argv) {
  const auto parsed = Parse(kRectifyCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.size() != 1) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kRectifyCommand).c_str());
    return 2;
  }
  const std::string file = parsed->operands.front();
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  std::string used;
  // Without --livro the ledger is sought beside the event: for "pasta/a.xml" in pasta, and for a
  // bare "a.xml", whose parent path is empty, in ".".
  auto ledger = LedgerFor(
      "retificar",
      parsed->Has("livro")
          ? parsed->Value("livro")
          : ((parent.empty() ? std::filesystem::path(".") : parent) / kLedgerName).string(),
      used);
  if (!ledger) return 2;
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    doc = core::TXMLDocument::LoadFromFile(file);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: erro: %s\n", core::Printable(file).c_str(),
                 core::Printable(e.what()).c_str());
    return 2;
  }
  xmlNodePtr root = doc->RootElement();
  const layouts::Edition* edition =
      layouts::EditionOf(root->ns != nullptr ? C(root->ns->href) : "");
  xmlNodePtr event = xmlFirstElementChild(root);
  // The first child must be the element that the namespace's edition names, because the layout
  // rule taken below describes that element and WriteValues works from it.
  if (edition == nullptr || event == nullptr || !core::NameIs(event->name, edition->event)) {
    std::fprintf(stderr, "%s: erro: não é um evento de uma versão que o programa conhece\n",
                 core::Printable(file).c_str());
    return 2;
  }
  const core::LayoutRule& rule = *layouts::Description(*edition).Child(edition->event);
  // libxml2 returns an allocated copy, or null without the attribute; the text goes into a string
  // before the copy is freed, and a missing id becomes "".
  xmlChar* idText = xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id"));
  const std::string id = idText != nullptr ? C(idText) : "";
  xmlFree(idText);
  const LedgerRow* row = ledger->Find(id);
  // The receipt decides, not the state, since its number has to go into the new event.
  if (row == nullptr || row->receipt.empty()) {
    std::fprintf(stderr,
                 "%s: erro: o evento %s não tem recibo no livro %s (%s); só um evento "
                 "aceito se retifica\n",
                 core::Printable(file).c_str(), core::Printable(id).c_str(),
                 core::Printable(used).c_str(),
                 row == nullptr ? "o livro não o conhece" : StateLine(*row).c_str());
    return 1;
  }
  // Some events have no field for a rectification in their layout. This is found out before the
  // document is changed, as both fields are written below.
  const core::LayoutRule* header = rule.Child("ideEvento");
  if (header == nullptr || header->Child("indRetificacao") == nullptr ||
      header->Child("nrRecibo") == nullptr) {
    std::fprintf(stderr, "%s: erro: %s não se retifica (exclua-o com efin excluir)\n",
                 core::Printable(file).c_str(), std::string(edition->event).c_str());
    return 1;
  }
  // The old signature covers the old id and content and could not verify after the changes.
  signing::RemoveSignature(doc->Doc());
  const std::string newId = NewEventId();
  layouts::WriteValues(
      event, rule,
      {{"@id", newId}, {"ideEvento/indRetificacao", "2"}, {"ideEvento/nrRecibo", row->receipt}});
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : parent.string();
  return SaveNew("retificar", *doc, folder, newId + std::string(edition->fileSuffix)) ? 0 : 1;
}

const CommandSpec kExcludeCommand{
    "excluir",
    "ID",
    "escreve o evtExclusao de um evento aceito, com o recibo do evento (do livro de recibos)\n"
    "em nrReciboEvento e o ambiente, o aplicativo e o declarante do evento; sem assinatura.\n"
    "Recusa um evento que o livro não diz aceito.",
    {{"livro", 0, "ARQUIVO", "o livro de recibos (padrão: recibos.csv na pasta atual)"},
     {"saida", 'o', "PASTA", "a pasta da exclusão (padrão: a do livro)"}}};

// Starts from an id instead of a file: the ledger row gives both the receipt and the name of the
// event's file, which supplies the other values.
int RunExclude(int argc, char** argv) {
  const auto parsed = Parse(kExcludeCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.size() != 1) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kExcludeCommand).c_str());
    return 2;
  }
  const std::string id = parsed->operands.front();
  std::string used;
  auto ledger =
      LedgerFor("excluir", parsed->Has("livro") ? parsed->Value("livro") : kLedgerName, used);
  if (!ledger) return 2;
  const LedgerRow* row = ledger->Find(id);
  if (row == nullptr || row->receipt.empty()) {
    std::fprintf(stderr,
                 "efin excluir: o evento %s não tem recibo no livro %s (%s); só um evento "
                 "aceito se exclui\n",
                 core::Printable(id).c_str(), core::Printable(used).c_str(),
                 row == nullptr ? "o livro não o conhece" : StateLine(*row).c_str());
    return 1;
  }
  const std::filesystem::path ledgerFolder = std::filesystem::path(used).parent_path();
  // The row's file name is taken from the ledger's folder, not the current one: ledger
  // "a/recibos.csv" and file "b.xml" give "a/b.xml". An absolute path in the row would replace the
  // folder, as operator/ does.
  const std::string original =
      ((ledgerFolder.empty() ? std::filesystem::path(".") : ledgerFolder) / row->file).string();
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    doc = core::TXMLDocument::LoadFromFile(original);
  } catch (const Error& e) {
    std::fprintf(stderr, "efin excluir: o arquivo do evento, %s: %s\n",
                 core::Printable(original).c_str(), core::Printable(e.what()).c_str());
    return 2;
  }
  xmlNodePtr root = doc->RootElement();
  const auto named = layouts::ParseNamespace(root->ns != nullptr ? C(root->ns->href) : "");
  // The exclusion follows the version of the event it excludes when evtExclusao exists in that
  // version; otherwise the usual edition is used, so edition is set before it is dereferenced.
  const layouts::Edition* edition =
      named ? layouts::FindEdition("evtExclusao", named->version) : nullptr;
  if (edition == nullptr) edition = layouts::UsualEdition("evtExclusao");
  xmlNodePtr event = xmlFirstElementChild(root);
  core::TXMLDocument made(core::kRootElement, edition->Namespace());
  made.SetEncoding("UTF-8");
  // Once added, the element belongs to the tree of made and is freed with it.
  xmlNodePtr exclusion =
      xmlAddChild(made.RootElement(), core::NewElement(made.RootElement(), edition->event));
  const core::LayoutRule& rule = *layouts::Description(*edition).Child(edition->event);
  const std::string newId = NewEventId();
  // Environment, application and declarant are copied from the event's file so that the exclusion
  // agrees with it; the receipt comes from the ledger.
  layouts::WriteValues(exclusion, rule,
                       {{"@id", newId},
                        {"ideEvento/tpAmb", core::FindTextAtPath(event, "ideEvento/tpAmb")},
                        {"ideEvento/aplicEmi", core::FindTextAtPath(event, "ideEvento/aplicEmi")},
                        {"ideEvento/verAplic", core::FindTextAtPath(event, "ideEvento/verAplic")},
                        {"ideDeclarante/cnpjDeclarante",
                         core::FindTextAtPath(event, "ideDeclarante/cnpjDeclarante")},
                        {"infoExclusao/nrReciboEvento", row->receipt}});
  // The folder is empty when the ledger has a bare name; SaveNew then takes ".".
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : ledgerFolder.string();
  return SaveNew("excluir", made, folder, newId + std::string(edition->fileSuffix)) ? 0 : 1;
}

}  // namespace efin::tools
