#include "returns.h"

#include "xml_chars.h"

#include "editions.h"
#include "efinanceira.h"
#include "signing.h"
#include "validator.h"
#include "xml_node.h"
#include "ordered_run.h"

#include <sys/stat.h>

#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

namespace efin::filing {
namespace {

using core::xmlchars::C;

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

// "" when the document of root `root` keeps the layout of the envelope `name` at `version` (its
// description in layouts/lotes/); else its first errors, said where: a return is read only as
// its layout has it.
std::string BreaksItsLayout(xmlNodePtr root, std::string_view name, std::string_view version) {
  const layouts::Envelope* envelope = layouts::FindEnvelope(name, version);
  if (envelope == nullptr) return "não é um retorno que o programa conhece";
  std::string errors;
  int count = 0;
  for (const validation::Finding& f : validation::CheckAgainstDescription(
           root, layouts::Description(*envelope), envelope->Namespace())) {
    if (f.severity != validation::Severity::kError) continue;
    if (++count <= 3) errors += (errors.empty() ? "" : "; ") + f.path + ": " + f.message;
  }
  if (count == 0) return "";
  return "não segue o leiaute " + std::string(name) + " " + std::string(version) + " (" + errors +
         (count > 3 ? "; e mais " + std::to_string(count - 3) : "") + ")";
}

// Whether anything within `e` is of the XML-signature namespace (a signature, wherever it sits).
bool HoldsSignatureElements(xmlNodePtr e) {
  for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (c->ns != nullptr && c->ns->href != nullptr &&
        core::kSignatureNamespace == C(c->ns->href))
      return true;
    if (HoldsSignatureElements(c)) return true;
  }
  return false;
}

// One retornoEvento document (its root `root`), checked and read; `inBatch` when a batch's
// return holds it (where one that is signed is read apart, as a document of its own).
std::string ReadEventReturn(xmlNodePtr root, Answer& a, bool inBatch, signing::Certificate* signer) {
  xmlNodePtr ret = core::FindAtPath(root, "retornoEvento");
  if (ret == nullptr) return "não contém retornoEvento";
  if (std::string why = BreaksItsLayout(root, "retornoEvento", "v1_2_0"); !why.empty()) return why;
  // An unsigned answer in a batch's return is covered by the batch's signature.
  if (!inBatch || HoldsSignatureElements(root))
    if (std::string why = UntrustedSignature(root->doc, inBatch, signer); !why.empty()) return why;
  a.processed = core::FindTextAtPath(ret, "dadosRecepcaoEvento/dhProcessamento");
  a.declarant = core::FindTextAtPath(ret, "identificacaoEmpresaDeclarante/cnpjEmpresaDeclarante");
  a.id = core::FindTextAtPath(ret, "dadosRecepcaoEvento/idEvento");
  a.receipt = core::FindTextAtPath(ret, "dadosReciboEntrega/numeroRecibo");
  if (a.receipt.empty()) a.receipt = core::FindTextAtPath(ret, "dadosRecepcaoEvento/nrRecibo");
  a.code = core::FindTextAtPath(ret, "status/cdRetorno");
  a.description = core::FindTextAtPath(ret, "status/descRetorno");
  a.occurrences = OccurrencesOf(core::FindAtPath(ret, "status/dadosRegistroOcorrenciaEvento"));
  if (!layouts::IsEventId(a.id)) return "o retorno não diz o id de um evento (idEvento)";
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
    if (std::string why = ReadEventReturn(root, a, false, &r.signer); !why.empty()) {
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
  if (std::string why = BreaksItsLayout(root, named->event, named->version); !why.empty()) {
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
    Answer a;
    std::string why;
    if (!HoldsSignatureElements(inner)) {
      why = ReadEventReturn(inner, a, true, nullptr);
    } else {
      // An event's return with a signature of its own is read apart, as it would stand alone:
      // that is the document its signature covers.
      xmlBufferPtr buffer = xmlBufferCreate();
      xmlNodeDump(buffer, doc->Doc(), inner, 0, 0);
      const std::string text(C(xmlBufferContent(buffer)));
      xmlBufferFree(buffer);
      try {
        auto one = core::TXMLDocument::LoadFromMemory(text, core::TXMLDocument::BlankText::kKeep);
        why = ReadEventReturn(one->RootElement(), a, true, nullptr);
      } catch (const Error& err) {
        why = err.what();
      }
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

// A return as read, as bytes (for a worker in a process of its own) and back.
void PackOccurrences(core::BytesOut& out, const std::vector<Occurrence>& list) {
  out.Num(list.size());
  for (const Occurrence& o : list) out.Str(o.code).Str(o.description).Str(o.where);
}

bool UnpackOccurrences(core::BytesIn& in, std::vector<Occurrence>& list) {
  std::uint64_t count = 0;
  if (!in.Num(count) || count > (std::uint64_t{1} << 24)) return false;
  list.resize(count);
  for (Occurrence& o : list)
    if (!(in.Str(o.code) && in.Str(o.description) && in.Str(o.where))) return false;
  return true;
}

void PackItem(const std::string& file, const std::string& sameAs, const ReturnFile& r,
              std::string& bytes) {
  core::BytesOut out(bytes);
  out.Str(file).Str(sameAs).Str(r.file);
  const signing::Certificate& c = r.signer;
  out.Str(c.subject).Str(c.cnpj).Str(c.notBefore).Str(c.notAfter).Str(c.serial).Str(c.fingerprint)
      .Num(c.validNow);
  out.Str(r.batchCode).Str(r.batchDescription).Str(r.processed);
  PackOccurrences(out, r.batchOccurrences);
  out.Num(r.batch).Num(r.unreadable).Num(r.answers.size());
  for (const Answer& a : r.answers) {
    out.Str(a.id).Str(a.declarant).Str(a.receipt).Str(a.code).Str(a.description).Str(a.processed);
    PackOccurrences(out, a.occurrences);
  }
  out.Num(r.problems.size());
  for (const std::string& p : r.problems) out.Str(p);
}

bool UnpackItem(std::string_view bytes, std::string& file, std::string& sameAs, ReturnFile& r) {
  core::BytesIn in(bytes);
  signing::Certificate& c = r.signer;
  std::uint64_t answers = 0, problems = 0;
  if (!(in.Str(file) && in.Str(sameAs) && in.Str(r.file) && in.Str(c.subject) && in.Str(c.cnpj) &&
        in.Str(c.notBefore) && in.Str(c.notAfter) && in.Str(c.serial) && in.Str(c.fingerprint) &&
        in.Int(c.validNow) && in.Str(r.batchCode) && in.Str(r.batchDescription) &&
        in.Str(r.processed) && UnpackOccurrences(in, r.batchOccurrences) && in.Int(r.batch) &&
        in.Int(r.unreadable) && in.Num(answers) && answers <= (std::uint64_t{1} << 24)))
    return false;
  r.answers.resize(answers);
  for (Answer& a : r.answers)
    if (!(in.Str(a.id) && in.Str(a.declarant) && in.Str(a.receipt) && in.Str(a.code) &&
          in.Str(a.description) && in.Str(a.processed) && UnpackOccurrences(in, a.occurrences)))
      return false;
  if (!in.Num(problems) || problems > (std::uint64_t{1} << 24)) return false;
  r.problems.resize(problems);
  for (std::string& p : r.problems)
    if (!in.Str(p)) return false;
  return in.AtEnd();
}

std::string SignerLine(const signing::Certificate& c) {
  return "assinado por " + c.subject + " (série " + c.serial + ", SHA-256 " + c.fingerprint +
         "); a cadeia do certificado até a raiz ICP-Brasil não foi verificada";
}

}  // namespace

ReturnsReport RecordReturns(Ledger& ledger, const std::vector<std::string>& files,
                            ReturnsOptions options) {
  ReturnsReport r_;
  const auto line = options.line;
  auto say = [&](const std::string& text) {
    if (line)
      line(false, text);
    else
      r_.lines.emplace_back(false, text);
  };
  auto err = [&](const std::string& text) {
    if (line)
      line(true, text);
    else
      r_.lines.emplace_back(true, text);
  };
  std::set<std::string>& trusted = options.trusted;
  if (trusted.empty()) trusted = ledger.Signers();
  const bool anySigner = options.acceptNewSigner;
  const std::string& answeredBatch = options.answeredBatch;
  auto sameBatch = [](const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() &&
           (a == b || std::filesystem::path(a).filename() == std::filesystem::path(b).filename());
  };
  // A receipt names one event: who holds each one, in the ledger and as this run records.
  std::unordered_map<std::string, std::string> holder;
  for (const LedgerRow& row : ledger.Rows())
    if (!row.receipt.empty()) holder.emplace(row.receipt, row.id);

  // Each return read on every core (a signature to verify, a layout to check), each recorded
  // here in the order given: a return is recorded whole or not at all, the ones before it first.
  auto record = [&](const std::string& shown, ReturnFile& r) {
    if (r.unreadable) {
      ++r_.unreadable;
      err(shown + ": erro: " + r.problems.front());
      return;
    }
    auto refuse = [&](const std::vector<std::string>& problems) {
      ++r_.untrusted;
      for (const std::string& p : problems)
        err(shown + ": não registrado: " + p);
      err(shown + ": nada deste retorno foi registrado");
    };
    if (!r.signer.fingerprint.empty()) say(shown + ": " + SignerLine(r.signer));
    if (!r.problems.empty()) {
      refuse(r.problems);
      return;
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
        return;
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
        return;
      }
      std::vector<Occurrence> occurrences = r.batchOccurrences;
      occurrences.insert(occurrences.begin(), {r.batchCode, r.batchDescription, ""});
      int inBatch = 0;
      for (const LedgerRow& known : ledger.Rows()) {
        if (!sameBatch(known.batch, answeredBatch) || known.state != kPacked) continue;
        LedgerRow* row = ledger.Find(known.id);
        ++inBatch;
        ++r_.refused;
        r_.changed = true;
        row->state = kRefused;
        row->occurrences = "lote recusado: " + Plain(occurrences);
        row->signer = r.signer.fingerprint;
        say(row->id + " (" + row->file + "): recusado com o lote: " + row->occurrences);
      }
      if (inBatch == 0) {
        refuse({"o livro não tem eventos em lote, sem resposta, no lote " + answeredBatch});
        return;
      }
      return;
    }
    // Every answer checked before any is recorded: one that cannot be trusted keeps the whole
    // return out.
    std::vector<std::string> problems;
    std::unordered_map<std::string, std::string> given;  // receipt -> the id this return gives it
    for (const Answer& a : r.answers) {
      const LedgerRow* row = ledger.Find(a.id);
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
      return;
    }
    for (const Answer& a : r.answers) {
      LedgerRow* row = ledger.Find(a.id);
      const std::string named = a.id + " (" + row->file + ")";
      // The answer to an r_.older sending (the event went again in a later batch): a refusal of
      // it is history, and is ignored; an acceptance is the authority's word on the event.
      const auto processed = ParseDateTime(a.processed);
      const auto packed = ParseDateTime(row->packedAt);
      const bool stale =
          !answeredBatch.empty()
              ? !row->batch.empty() && !sameBatch(row->batch, answeredBatch)
              : processed && packed && *processed < *packed;
      if (stale && !a.Success()) {
        ++r_.older;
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
        ++r_.accepted;
        r_.changed = true;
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
      ++r_.refused;
      r_.changed = true;
      row->state = kRefused;
      row->occurrences = Plain(occurrences);
      row->signer = r.signer.fingerprint;
      say(named + ": recusado: " + row->occurrences);
      if (!a.receipt.empty())
        err(shown + ": evento " + a.id + ": o retorno diz erro (cdRetorno " + a.code +
            ") e traz o recibo " + a.receipt + "; registrado como recusado, sem o recibo");
    }
  };
  struct Item {
    std::string file, sameAs;  // sameAs: the name it came under before (read once)
    ReturnFile read;
  };
  std::map<std::pair<dev_t, ino_t>, std::string> seenAs;
  std::size_t next = 0;
  core::OrderedRun<Item> run;
  run.next = [&](Item& item) {
    if (next == files.size()) return false;
    item.file = files[next++];
    struct stat st {};
    if (stat(item.file.c_str(), &st) == 0) {
      const auto [at, fresh] = seenAs.emplace(std::make_pair(st.st_dev, st.st_ino), item.file);
      if (!fresh) item.sameAs = at->second;
    }
    return true;
  };
  run.work = [](Item& item, std::size_t) {
    if (item.sameAs.empty()) item.read = ReadReturn(item.file);
  };
  run.report = [&](Item& item) {
    if (!item.sameAs.empty()) {
      say(item.file + ": o mesmo arquivo que " + item.sameAs + "; lido uma vez");
      return;
    }
    record(item.file, item.read);
  };
  // In processes of their own where this process may start them (see core::WorkerProcesses).
  run.pack = [](const Item& item, std::string& bytes) { PackItem(item.file, item.sameAs, item.read, bytes); };
  run.unpack = [](std::string_view bytes, Item& item) {
    return UnpackItem(bytes, item.file, item.sameAs, item.read);
  };
  run.lost = [](Item& item, const std::string& why) {
    item.read = ReturnFile{};
    item.read.file = item.file;
    item.read.unreadable = true;
    item.read.problems.push_back(why);
  };
  core::RunOrdered(std::min(std::max<std::size_t>(1, options.workers), std::max<std::size_t>(1, files.size())), run);
  return r_;
}

}  // namespace efin::filing
