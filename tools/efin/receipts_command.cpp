#include "receipts_command.h"

#include "document_values.h"
#include "editions.h"
#include "efinanceira.h"
#include "file_target.h"
#include "json_text.h"
#include "event_id.h"
#include "ledger.h"
#include "plain_file.h"
#include "printable.h"
#include "signing.h"
#include "validator.h"
#include "xml_node.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace efin::tools {

using namespace filing;
namespace {

const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

// One occurrence of a return, as the return gives it.
struct Occurrence {
  std::string code, description, where;
};

std::vector<Occurrence> OccurrencesOf(xmlNodePtr list) {
  std::vector<Occurrence> out;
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

std::string Plain(const std::vector<Occurrence>& occurrences) {
  std::string out;
  for (const Occurrence& o : occurrences)
    out += (out.empty() ? "" : " | ") + o.code + ": " + o.description +
           (o.where.empty() ? "" : " (em " + o.where + ")");
  return out;
}

// What a return file said, event by event, and what could not be trusted in it.
struct Answer {
  std::string id, declarant, receipt, code, description, processed;
  std::vector<Occurrence> occurrences;
  bool Success() const { return code == "0"; }
};

// "" when the document's signature verifies (an unsigned one only when `mayBeUnsigned`: an
// event's answer inside a batch's return, which the batch's signature covers); else why it
// cannot be trusted. `signer` receives who signed it.
std::string UntrustedSignature(xmlDocPtr doc, bool mayBeUnsigned, signing::Certificate* signer) {
  // A return's id is any xs:ID: the event-id shape is the events' rule, not the returns'.
  const signing::Verification v = signing::VerifyDocument(doc, signing::IdShape::kXmlId);
  if (v.status == signing::Status::kUnsigned)
    return mayBeUnsigned ? "" : "não assinado (o leiaute exige a assinatura da Receita)";
  if (v.status != signing::Status::kValid) return "a assinatura do retorno não confere (" + v.why + ")";
  if (signer != nullptr) *signer = v.certificate;
  return "";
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
    if (f.severity != validation::Severity::kError) continue;
    if (++count <= 3) errors += (errors.empty() ? "" : "; ") + f.path + ": " + f.message;
  }
  if (count == 0) return "";
  return "não segue o leiaute " + std::string(name) + " " + std::string(version) + " (" + errors +
         (count > 3 ? "; e mais " + std::to_string(count - 3) : "") + ")";
}

// One retornoEvento document (its root), checked and read; `inBatch` when a batch's return
// holds it.
std::string ReadEventReturn(xmlDocPtr doc, Answer& a, bool inBatch, signing::Certificate* signer) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlNodePtr ret = core::FindAtPath(root, "retornoEvento");
  if (ret == nullptr) return "não contém retornoEvento";
  if (std::string why = BreaksItsLayout(doc, "retornoEvento", "v1_2_0"); !why.empty()) return why;
  if (std::string why = UntrustedSignature(doc, inBatch, signer); !why.empty()) return why;
  a.processed = core::FindTextAtPath(ret, "dadosRecepcaoEvento/dhProcessamento");
  a.declarant = core::FindTextAtPath(ret, "identificacaoEmpresaDeclarante/cnpjEmpresaDeclarante");
  a.id = core::FindTextAtPath(ret, "dadosRecepcaoEvento/idEvento");
  a.receipt = core::FindTextAtPath(ret, "dadosReciboEntrega/numeroRecibo");
  if (a.receipt.empty()) a.receipt = core::FindTextAtPath(ret, "dadosRecepcaoEvento/nrRecibo");
  a.code = core::FindTextAtPath(ret, "status/cdRetorno");
  a.description = core::FindTextAtPath(ret, "status/descRetorno");
  a.occurrences = OccurrencesOf(core::FindAtPath(ret, "status/dadosRegistroOcorrenciaEvento"));
  if (!core::IsEventId(a.id)) return "o retorno não diz o id de um evento (idEvento)";
  if (!a.receipt.empty() && !IsReceipt(a.receipt))
    return "o recibo '" + a.receipt + "' do evento " + a.id + " não tem a forma de um recibo";
  return "";
}

// A return file read whole: what its signer and status say, and each event's answer. `problems`
// are why nothing of it may be recorded.
struct ReturnFile {
  std::string file;
  signing::Certificate signer;
  std::string batchCode, batchDescription, processed;
  std::vector<Occurrence> batchOccurrences;
  bool batch = false;  // a batch's return (else a single event's)
  bool unreadable = false;  // not even XML: nothing in it was looked at
  std::vector<Answer> answers;
  std::vector<std::string> problems;
};

// Reads the return `file`, checking its layout and its signature; a problem when it cannot be
// trusted as a whole.
ReturnFile ReadReturn(const std::string& file) {
  ReturnFile r;
  r.file = file;
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    doc = core::TXMLDocument::LoadFromFile(file, core::TXMLDocument::kMaxFileBytes * 4,
                                           core::TXMLDocument::BlankText::kKeep);
  } catch (const Error& e) {
    r.unreadable = true;
    r.problems.push_back(e.what());
    return r;
  }
  xmlNodePtr root = doc->RootElement();
  const auto named = layouts::ParseNamespace(root->ns != nullptr ? C(root->ns->href) : "");
  const std::string kind = named ? named->event + " " + named->version : "";
  if (kind == "retornoEvento v1_2_0") {
    Answer a;
    if (std::string why = ReadEventReturn(doc->Doc(), a, false, &r.signer); !why.empty()) {
      r.problems.push_back(why);
      return r;
    }
    r.answers.push_back(std::move(a));
    return r;
  }
  if (kind != "retornoLoteEventosAssincrono v1_0_0" && kind != "retornoLoteEventos v1_2_0") {
    r.problems.push_back(
        "não é um retorno que o programa conhece (retornoLoteEventosAssincrono v1_0_0, "
        "retornoLoteEventos v1_2_0 ou retornoEvento v1_2_0)");
    return r;
  }
  r.batch = true;
  if (std::string why = BreaksItsLayout(doc->Doc(), named->event, named->version); !why.empty()) {
    r.problems.push_back(why);
    return r;
  }
  if (std::string why = UntrustedSignature(doc->Doc(), false, &r.signer); !why.empty()) {
    r.problems.push_back(why);
    return r;
  }
  xmlNodePtr batch = core::FindAtPath(root, named->event);
  const bool async = named->event == "retornoLoteEventosAssincrono";
  r.batchCode = core::FindTextAtPath(batch, async ? "status/cdResposta" : "status/cdStatus");
  r.batchDescription =
      core::FindTextAtPath(batch, async ? "status/descResposta" : "status/descRetorno");
  r.batchOccurrences = OccurrencesOf(
      core::FindAtPath(batch, async ? "status/ocorrencias" : "status/dadosRegistroOcorrenciaLote"));
  r.processed = core::FindTextAtPath(batch, "dadosProcessamentoLote/dhProcessamento");
  const std::string batchDeclarant = core::FindTextAtPath(batch, "cnpjDeclarante");
  for (xmlNodePtr e = xmlFirstElementChild(core::FindAtPath(batch, "retornoEventos"));
       e != nullptr; e = xmlNextElementSibling(e)) {
    xmlNodePtr inner = xmlFirstElementChild(e);
    if (!core::NameIs(e->name, "evento") || inner == nullptr) continue;
    // Each event's return is a document of its own, with its own signature when it has one:
    // read apart, as it would stand alone.
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc->Doc(), inner, 0, 0);
    const std::string text(C(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    Answer a;
    std::string why;
    try {
      auto one = core::TXMLDocument::LoadFromMemory(text, core::TXMLDocument::BlankText::kKeep);
      why = ReadEventReturn(one->Doc(), a, true, nullptr);
    } catch (const Error& err) {
      why = err.what();
    }
    if (why.empty() && async && !batchDeclarant.empty() && a.declarant != batchDeclarant)
      why = "o evento " + a.id + " é de outro declarante que o lote";
    if (!why.empty()) {
      r.problems.push_back(why);
      continue;
    }
    if (a.processed.empty()) a.processed = r.processed;
    r.answers.push_back(std::move(a));
  }
  return r;
}

std::string SignerLine(const signing::Certificate& c) {
  return "assinado por " + c.subject + " (série " + c.serial + ", SHA-256 " + c.fingerprint +
         "); a cadeia do certificado até a raiz ICP-Brasil não foi verificada";
}

}  // namespace

const CommandSpec kReceiptsCommand{
    "recibos",
    "RETORNO...",
    "lê os arquivos de retorno da Receita (retornoLoteEventosAssincrono v1_0_0,\n"
    "retornoLoteEventos v1_2_0, retornoEvento v1_2_0) e registra no livro de recibos do\n"
    "semestre (recibos.csv; efin lote o começa) o recibo de cada evento aceito e as\n"
    "ocorrências de cada um recusado. Um retorno é registrado inteiro ou nada dele: um\n"
    "não assinado, com assinatura que não confere, assinado por outro certificado que o\n"
    "da Receita neste livro (o do primeiro retorno registrado, ou --certificado-receita),\n"
    "de outro declarante, de um evento que o livro não tem ou que dá um recibo a dois\n"
    "eventos é dito e não é registrado. A recusa de um envio mais antigo que o último lote\n"
    "do evento é ignorada, dita. Diz quem assinou cada retorno, o que foi aceito, o que foi\n"
    "recusado e por quê, e o que ainda não tem resposta.",
    {{"livro", 0, "ARQUIVO", "o livro de recibos (padrão: recibos.csv na pasta atual)"},
     {"lote", 0, "LOTE",
      "o lote a que os retornos respondem (um retorno que recusa o lote inteiro não cita "
      "eventos)"},
     {"certificado-receita", 0, "ARQ.crt",
      "o certificado da Receita (PEM ou DER): só retornos assinados por ele são registrados"},
     {"aceitar-certificado", 0, nullptr,
      "registra também retornos assinados por um certificado que o livro ainda não conhece"},
     {"json", 0, nullptr, "um objeto JSON por evento, em vez das linhas"}}};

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
  std::set<std::string> trusted;  // the fingerprints whose returns are recorded
  if (parsed->Has("certificado-receita")) {
    try {
      trusted.insert(signing::ReadCertificateFile(parsed->Value("certificado-receita")).fingerprint);
    } catch (const Error& e) {
      std::fprintf(stderr, "efin recibos: %s\n", core::Printable(e.what()).c_str());
      return 2;
    }
  }
  // The ledger is read, changed and saved by one run at a time.
  auto lock = LedgerLock::Take(ledgerPath, why, [&] {
    std::fprintf(stderr, "efin recibos: o livro '%s' está em uso por outro efin; esperando\n",
                 core::Printable(ledgerPath).c_str());
  });
  if (!lock) {
    std::fprintf(stderr, "efin recibos: %s\n", core::Printable(why).c_str());
    return 2;
  }
  auto ledger = Ledger::Read(ledgerPath, why);
  if (!ledger) {
    std::fprintf(stderr, "efin recibos: %s\n", core::Printable(why).c_str());
    return 2;
  }
  if (ledger->Rows().empty()) {
    std::fprintf(stderr, "efin recibos: o livro '%s' não tem eventos (efin lote o começa)\n",
                 core::Printable(ledgerPath).c_str());
    return 2;
  }
  if (trusted.empty()) trusted = ledger->Signers();
  const bool anySigner = parsed->Has("aceitar-certificado");
  const std::string answeredBatch = parsed->Value("lote");
  auto sameBatch = [](const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() &&
           (a == b || std::filesystem::path(a).filename() == std::filesystem::path(b).filename());
  };
  // A receipt names one event: who holds each one, in the ledger and as this run records.
  std::unordered_map<std::string, std::string> holder;
  for (const LedgerRow& row : ledger->Rows())
    if (!row.receipt.empty()) holder.emplace(row.receipt, row.id);

  int accepted = 0, refused = 0, untrusted = 0, unreadable = 0, older = 0;
  bool changed = false;
  auto say = [&](const std::string& line) {
    if (!json) std::printf("%s\n", core::Printable(line).c_str());
  };
  std::map<std::pair<dev_t, ino_t>, std::string> seenAs;
  for (const std::string& file : parsed->operands) {
    const std::string shown = core::Printable(file);
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) {
      const auto [at, fresh] = seenAs.emplace(std::make_pair(st.st_dev, st.st_ino), file);
      if (!fresh) {
        say(shown + ": o mesmo arquivo que " + core::Printable(at->second) + "; lido uma vez");
        continue;
      }
    }
    ReturnFile r = ReadReturn(file);
    if (r.unreadable) {
      ++unreadable;
      std::fprintf(stderr, "%s: erro: %s\n", shown.c_str(), core::Printable(r.problems.front()).c_str());
      continue;
    }
    auto refuse = [&](const std::vector<std::string>& problems) {
      ++untrusted;
      for (const std::string& p : problems)
        std::fprintf(stderr, "%s: não registrado: %s\n", shown.c_str(), core::Printable(p).c_str());
      std::fprintf(stderr, "%s: nada deste retorno foi registrado\n", shown.c_str());
    };
    if (!r.signer.fingerprint.empty()) say(shown + ": " + SignerLine(r.signer));
    if (!r.problems.empty()) {
      refuse(r.problems);
      continue;
    }
    // Whose signature is trusted: the Receita's certificate of this ledger (or the one given).
    if (trusted.empty()) {
      say(shown + ": o primeiro retorno deste livro; o certificado " + r.signer.fingerprint +
          " passa a ser o da Receita neste livro");
      trusted.insert(r.signer.fingerprint);
    } else if (trusted.count(r.signer.fingerprint) == 0) {
      if (!anySigner) {
        refuse({"assinado por outro certificado que o da Receita neste livro (" +
                *trusted.begin() +
                "); se a Receita trocou de certificado, confira o novo e use --certificado-receita "
                "ARQ.crt ou --aceitar-certificado"});
        continue;
      }
      say(shown + ": o certificado " + r.signer.fingerprint +
          " passa a ser também o da Receita neste livro (--aceitar-certificado)");
      trusted.insert(r.signer.fingerprint);
    }
    if (r.batch)
      say(shown + ": lote: " + r.batchCode + " " + r.batchDescription +
          (r.batchOccurrences.empty() ? "" : " (" + Plain(r.batchOccurrences) + ")"));
    // A return refusing a whole batch names no event: it answers the batch --lote names.
    if (r.answers.empty()) {
      if (answeredBatch.empty()) {
        refuse({"o retorno não cita nenhum evento; diga a que lote ele responde com --lote LOTE"});
        continue;
      }
      std::vector<Occurrence> occurrences = r.batchOccurrences;
      occurrences.insert(occurrences.begin(), {r.batchCode, r.batchDescription, ""});
      int inBatch = 0;
      for (const LedgerRow& known : ledger->Rows()) {
        if (!sameBatch(known.batch, answeredBatch) || known.state != kPacked) continue;
        LedgerRow* row = ledger->Find(known.id);
        ++inBatch;
        ++refused;
        changed = true;
        row->state = kRefused;
        row->occurrences = "lote recusado: " + Plain(occurrences);
        row->signer = r.signer.fingerprint;
        say(row->id + " (" + row->file + "): recusado com o lote: " + row->occurrences);
      }
      if (inBatch == 0) {
        refuse({"o livro não tem eventos em lote, sem resposta, no lote " + answeredBatch});
        continue;
      }
      continue;
    }
    // Every answer checked before any is recorded: one that cannot be trusted keeps the whole
    // return out.
    std::vector<std::string> problems;
    std::unordered_map<std::string, std::string> given;  // receipt -> the id this return gives it
    for (const Answer& a : r.answers) {
      const LedgerRow* row = ledger->Find(a.id);
      const std::string where = "evento " + a.id;
      if (row == nullptr) {
        problems.push_back(where + ": não é um evento deste livro; o retorno não é deste semestre");
        continue;
      }
      if (!row->declarant.empty() && a.declarant != row->declarant)
        problems.push_back(where + ": o retorno é do declarante '" + a.declarant + "', o evento de " +
                           row->declarant);
      if (!answeredBatch.empty() && !sameBatch(row->batch, answeredBatch) &&
          std::none_of(row->history.begin(), row->history.end(),
                       [&](const Sending& sent) { return sameBatch(sent.batch, answeredBatch); }))
        problems.push_back(where + ": não foi enviado no lote " + answeredBatch);
      if (a.Success() && a.receipt.empty())
        problems.push_back(where + ": o retorno diz sucesso (cdRetorno 0) e não traz recibo");
      if (!a.Success() || a.receipt.empty()) continue;
      if (const auto [at, fresh] = given.emplace(a.receipt, a.id); !fresh && at->second != a.id)
        problems.push_back("o recibo " + a.receipt + " é dado a dois eventos, " + at->second +
                           " e " + a.id + "; um recibo é de um evento só");
      if (const auto at = holder.find(a.receipt); at != holder.end() && at->second != a.id)
        problems.push_back("o recibo " + a.receipt + " do evento " + a.id +
                           " já é, no livro, o do evento " + at->second +
                           "; um recibo é de um evento só");
      if (!row->receipt.empty() && row->receipt != a.receipt)
        problems.push_back(where + ": o livro já tem o recibo " + row->receipt +
                           " e o retorno diz " + a.receipt);
    }
    if (!problems.empty()) {
      refuse(problems);
      continue;
    }
    for (const Answer& a : r.answers) {
      LedgerRow* row = ledger->Find(a.id);
      const std::string named = a.id + " (" + row->file + ")";
      // The answer to an older sending (the event went again in a later batch): a refusal of
      // it is history, and is ignored; an acceptance is the authority's word on the event.
      const auto processed = ParseDateTime(a.processed);
      const auto packed = ParseDateTime(row->packedAt);
      const bool stale =
          !answeredBatch.empty()
              ? !row->batch.empty() && !sameBatch(row->batch, answeredBatch)
              : processed && packed && *processed < *packed;
      if (stale && !a.Success()) {
        ++older;
        say(named + ": a recusa " +
            (answeredBatch.empty() ? "de " + a.processed : "do lote " + answeredBatch) +
            " é de um envio anterior ao lote " + row->batch +
            (row->packedAt.empty() ? "" : " (empacotado em " + row->packedAt + ")") + "; ignorada");
        continue;
      }
      if (a.Success()) {
        if (row->receipt == a.receipt && row->state == kAccepted) {
          say(named + ": aceito, recibo " + a.receipt + " (já registrado)");
          continue;
        }
        ++accepted;
        changed = true;
        row->state = kAccepted;
        row->receipt = a.receipt;
        row->occurrences = Plain(a.occurrences);
        row->signer = r.signer.fingerprint;
        holder.emplace(a.receipt, a.id);
        say(named + ": aceito, recibo " + a.receipt +
            (stale ? " (resposta a um envio anterior ao lote " + row->batch + ")" : ""));
        continue;
      }
      std::vector<Occurrence> occurrences = a.occurrences;
      if (occurrences.empty()) occurrences.push_back({a.code, a.description, ""});
      if (!row->receipt.empty()) {
        // A refusal after an acceptance (the same event sent again) takes no receipt away.
        say(named + ": recusado de novo, mas já aceito com o recibo " + row->receipt +
            " (que fica): " + Plain(occurrences));
        continue;
      }
      ++refused;
      changed = true;
      row->state = kRefused;
      row->occurrences = Plain(occurrences);
      row->signer = r.signer.fingerprint;
      say(named + ": recusado: " + row->occurrences);
      if (!a.receipt.empty())
        std::fprintf(stderr,
                     "%s: evento %s: o retorno diz erro (cdRetorno %s) e traz o recibo %s; "
                     "registrado como recusado, sem o recibo\n",
                     shown.c_str(), core::Printable(a.id).c_str(), core::Printable(a.code).c_str(),
                     core::Printable(a.receipt).c_str());
    }
  }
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
  if (changed && !ledger->Save(ledgerPath, why)) {
    std::fprintf(stderr, "efin recibos: o livro '%s' não pôde ser gravado: %s\n",
                 core::Printable(ledgerPath).c_str(), core::Printable(why).c_str());
    return 2;
  }
  std::fprintf(json ? stderr : stdout,
               "%d aceito(s), %d recusado(s), %d sem resposta; %d retorno(s) não registrado(s)%s\n",
               accepted, refused, waiting, untrusted,
               older > 0 ? (", " + std::to_string(older) + " resposta(s) de envios anteriores ignorada(s)").c_str()
                         : "");
  if (unreadable > 0) return 2;
  return refused > 0 || untrusted > 0 ? 1 : 0;
}

namespace {

// The ledger `path`; says why and gives nothing when it cannot be read.
std::optional<Ledger> LedgerAt(const char* command, const std::string& path) {
  std::string why;
  auto ledger = Ledger::Read(path, why);
  if (!ledger) std::fprintf(stderr, "efin %s: %s\n", command, core::Printable(why).c_str());
  return ledger;
}

// The receipt of `row`, when the ledger holds it for that event alone; else says why not.
bool ReceiptToQuote(const char* command, const Ledger& ledger, const LedgerRow& row,
                    const std::string& used) {
  const auto holders = ledger.WithReceipt(row.receipt);
  if (holders.size() <= 1) return true;
  std::string ids;
  for (const LedgerRow* h : holders) ids += (ids.empty() ? "" : ", ") + h->id;
  std::fprintf(stderr,
               "efin %s: o livro %s dá o recibo %s a %zu eventos (%s); um recibo é de um evento "
               "só: confira o livro antes de citá-lo\n",
               command, core::Printable(used).c_str(), core::Printable(row.receipt).c_str(),
               holders.size(), core::Printable(ids).c_str());
  return false;
}

// Whether `text` (a file's bytes) is the event `row` names: its event, id and declarant, and
// the bytes packed where the ledger kept their digest; else says what differs.
bool IsTheRowsEvent(const char* command, const std::string& file, const std::string& text,
                    xmlNodePtr event, const LedgerRow& row) {
  xmlChar* idText = event != nullptr ? xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id")) : nullptr;
  const std::string id = idText != nullptr ? C(idText) : "";
  xmlFree(idText);
  std::string differs;
  const std::string name = event != nullptr ? C(event->name) : "";
  if (name != row.event) differs = "é um " + name + ", o livro registrou um " + row.event;
  else if (id != row.id) differs = "tem o id " + id + ", o livro registrou " + row.id;
  else if (!row.declarant.empty() &&
           core::FindTextAtPath(event, "ideDeclarante/cnpjDeclarante") != row.declarant)
    differs = "é de outro declarante que o " + row.declarant + " do livro";
  else if (!row.digest.empty() && signing::Sha256Hex(text) != row.digest)
    differs = "não é o que foi empacotado (mudou depois, ou é outro evento com o mesmo id)";
  if (differs.empty()) return true;
  std::fprintf(stderr,
               "efin %s: %s: o arquivo %s; o recibo %s do livro não é dele, nada foi escrito\n",
               command, core::Printable(file).c_str(), core::Printable(differs).c_str(),
               core::Printable(row.receipt).c_str());
  return false;
}

// Saves `doc` as a new file named by its id and `suffix` in `folder` when it validates; false
// having said why (a file that fails validation is not left behind).
bool SaveNew(const char* command, core::TXMLDocument& doc, const std::string& folder,
             const std::string& name) {
  const std::string path = (std::filesystem::path(folder.empty() ? "." : folder) / name).string();
  int errors = 0;
  for (const validation::Finding& f : validation::ValidateDocument(doc.Doc()))
    if (f.severity == validation::Severity::kError) {
      ++errors;
      std::fprintf(stderr, "%s: erro: %s: %s\n", core::Printable(path).c_str(), f.path.c_str(),
                   core::Printable(f.message).c_str());
    }
  if (errors > 0) {
    std::fprintf(stderr, "efin %s: %s não foi escrito: %d erro(s) (corrija o evento de origem)\n",
                 command, core::Printable(path).c_str(), errors);
    return false;
  }
  try {
    // New: whatever appears at the name meanwhile is neither followed nor replaced.
    doc.SaveToFile(core::FileTarget::New(path));
  } catch (const Error& e) {
    std::fprintf(stderr, "efin %s: %s: %s\n", command, core::Printable(path).c_str(),
                 core::Printable(e.what()).c_str());
    return false;
  }
  std::printf("%s\n", core::Printable(path).c_str());
  return true;
}

// A new id that neither the ledger nor a file of `folder` holds.
std::string FreshId(const Ledger& ledger, const std::string& folder, std::string_view suffix) {
  return NewEventId(std::time(nullptr), [&](const std::string& id) {
    struct stat there {};
    const std::string path =
        (std::filesystem::path(folder.empty() ? "." : folder) / (id + std::string(suffix))).string();
    return ledger.Find(id) != nullptr || lstat(path.c_str(), &there) == 0;
  });
}

}  // namespace

const CommandSpec kRectifyCommand{
    "retificar",
    "ARQUIVO",
    "escreve a retificação de um evento aceito: a mesma cópia com indRetificacao 2, o recibo\n"
    "do evento (do livro de recibos) em nrRecibo e um id novo, sem assinatura, para ser\n"
    "alterada e assinada. Recusa um evento que o livro não diz aceito, ou um arquivo que\n"
    "não é o evento que o livro registrou.",
    {{"livro", 0, "ARQUIVO",
      "o livro de recibos (padrão: o recibos.csv da pasta do evento ou de uma acima)"},
     {"saida", 'o', "PASTA", "a pasta da retificação (padrão: a do evento)"}}};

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
  std::optional<Ledger> ledger;
  if (parsed->Has("livro")) {
    used = parsed->Value("livro");
    ledger = LedgerAt("retificar", used);
    if (!ledger) return 2;
  } else {
    std::string why;
    ledger = Ledger::Beside(file, &why);
    if (!ledger && !why.empty()) {
      std::fprintf(stderr, "efin retificar: %s\n", core::Printable(why).c_str());
      return 2;
    }
    if (!ledger) ledger.emplace();
    used = "do semestre";
  }
  std::string text, why;
  text = filing::ReadPlainFile(AT_FDCWD, file, core::TXMLDocument::kMaxFileBytes, why);
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    if (!why.empty()) throw Error(why);
    doc = core::TXMLDocument::LoadFromMemory(text);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: erro: %s\n", core::Printable(file).c_str(),
                 core::Printable(e.what()).c_str());
    return 2;
  }
  xmlNodePtr root = doc->RootElement();
  const layouts::Edition* edition =
      layouts::EditionOf(root->ns != nullptr ? C(root->ns->href) : "");
  xmlNodePtr event = xmlFirstElementChild(root);
  if (edition == nullptr || event == nullptr || !core::NameIs(event->name, edition->event)) {
    std::fprintf(stderr, "%s: erro: não é um evento de uma versão que o programa conhece\n",
                 core::Printable(file).c_str());
    return 2;
  }
  const core::LayoutRule& rule = *layouts::Description(*edition).Child(edition->event);
  xmlChar* idText = xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id"));
  const std::string id = idText != nullptr ? C(idText) : "";
  xmlFree(idText);
  const LedgerRow* row = ledger->Find(id);
  if (row == nullptr || row->receipt.empty()) {
    std::fprintf(stderr,
                 "%s: erro: o evento %s não tem recibo no livro %s (%s); só um evento "
                 "aceito se retifica\n",
                 core::Printable(file).c_str(), core::Printable(id).c_str(),
                 core::Printable(used).c_str(),
                 row == nullptr ? "o livro não o conhece" : StateLine(*row).c_str());
    return 1;
  }
  if (!ReceiptToQuote("retificar", *ledger, *row, used) ||
      !IsTheRowsEvent("retificar", file, text, event, *row))
    return 1;
  const core::LayoutRule* header = rule.Child("ideEvento");
  if (header == nullptr || header->Child("indRetificacao") == nullptr ||
      header->Child("nrRecibo") == nullptr) {
    std::fprintf(stderr, "%s: erro: %s não se retifica (exclua-o com efin excluir)\n",
                 core::Printable(file).c_str(), std::string(edition->event).c_str());
    return 1;
  }
  signing::RemoveSignature(doc->Doc());
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : parent.string();
  const std::string newId = FreshId(*ledger, folder, edition->fileSuffix);
  layouts::WriteValues(
      event, rule,
      {{"@id", newId}, {"ideEvento/indRetificacao", "2"}, {"ideEvento/nrRecibo", row->receipt}});
  return SaveNew("retificar", *doc, folder, newId + std::string(edition->fileSuffix)) ? 0 : 1;
}

const CommandSpec kExcludeCommand{
    "excluir",
    "ID",
    "escreve o evtExclusao de um evento aceito, com o recibo do evento (do livro de recibos)\n"
    "em nrReciboEvento e o ambiente, o aplicativo e o declarante do evento; sem assinatura.\n"
    "Recusa um evento que o livro não diz aceito, ou cujo arquivo não é mais o que o livro\n"
    "registrou.",
    {{"livro", 0, "ARQUIVO", "o livro de recibos (padrão: recibos.csv na pasta atual)"},
     {"saida", 'o', "PASTA", "a pasta da exclusão (padrão: a do livro)"}}};

int RunExclude(int argc, char** argv) {
  const auto parsed = Parse(kExcludeCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.size() != 1) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kExcludeCommand).c_str());
    return 2;
  }
  const std::string id = parsed->operands.front();
  const std::string used = parsed->Has("livro") ? parsed->Value("livro") : kLedgerName;
  auto ledger = LedgerAt("excluir", used);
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
  if (!ReceiptToQuote("excluir", *ledger, *row, used)) return 1;
  // The ledger's paths stay in its folder (Ledger::Read refuses others); the file is read
  // without following a link at its name, and must be the event the row names.
  const std::filesystem::path ledgerFolder = std::filesystem::path(used).parent_path();
  const std::string original =
      ((ledgerFolder.empty() ? std::filesystem::path(".") : ledgerFolder) / row->file).string();
  std::string why;
  const std::string text = filing::ReadPlainFile(AT_FDCWD, original,
                                                   core::TXMLDocument::kMaxFileBytes, why, false);
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    if (!why.empty()) throw Error(why);
    doc = core::TXMLDocument::LoadFromMemory(text);
  } catch (const Error& e) {
    std::fprintf(stderr, "efin excluir: o arquivo do evento, %s: %s\n",
                 core::Printable(original).c_str(), core::Printable(e.what()).c_str());
    return 2;
  }
  xmlNodePtr root = doc->RootElement();
  xmlNodePtr event = xmlFirstElementChild(root);
  if (!IsTheRowsEvent("excluir", original, text, event, *row)) return 1;
  const auto named = layouts::ParseNamespace(root->ns != nullptr ? C(root->ns->href) : "");
  const layouts::Edition* edition =
      named ? layouts::FindEdition("evtExclusao", named->version) : nullptr;
  if (edition == nullptr) edition = layouts::UsualEdition("evtExclusao");
  core::TXMLDocument made(core::kRootElement, edition->Namespace());
  made.SetEncoding("UTF-8");
  xmlNodePtr exclusion =
      xmlAddChild(made.RootElement(), core::NewElement(made.RootElement(), edition->event));
  const core::LayoutRule& rule = *layouts::Description(*edition).Child(edition->event);
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : ledgerFolder.string();
  const std::string newId = FreshId(*ledger, folder, edition->fileSuffix);
  layouts::WriteValues(exclusion, rule,
                       {{"@id", newId},
                        {"ideEvento/tpAmb", core::FindTextAtPath(event, "ideEvento/tpAmb")},
                        {"ideEvento/aplicEmi", core::FindTextAtPath(event, "ideEvento/aplicEmi")},
                        {"ideEvento/verAplic", core::FindTextAtPath(event, "ideEvento/verAplic")},
                        {"ideDeclarante/cnpjDeclarante",
                         core::FindTextAtPath(event, "ideDeclarante/cnpjDeclarante")},
                        {"infoExclusao/nrReciboEvento", row->receipt}});
  return SaveNew("excluir", made, folder, newId + std::string(edition->fileSuffix)) ? 0 : 1;
}

}  // namespace efin::tools
