/*
 * Judges signed event files, groups them into batch documents, and takes such documents apart
 * again. Examine reduces a file to a Packed, PlanBatches sorts the packed events into numbered
 * batches by the ledger and the semester's rules, KeepOwnBatches looks for planned names already
 * in the folder, and BatchText builds one batch's bytes, reading each event file again and
 * comparing its digest. An event is known by its index in the PackedStore, which also indexes the
 * plan's `relative`. ExtractBatch and VerifyBatch work the other way, from a batch to its events.
 */
#include "batches.h"

#include "xml_chars.h"

#include "efinanceira.h"
#include "file_target.h"
#include "printable.h"
#include "signing.h"
#include "validator.h"
#include "xml_node.h"
#include "validator.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace efin::filing {
namespace {

using core::xmlchars::C;

// The layout of the envelope `name` at `version`, as its description gives it.
BatchLayout Described(std::string_view name, std::string_view version) {
  // The limits come from the layout description, not from constants here. A name or version the
  // descriptions lack is a programming error, hence logic_error and not a message to the user.
  const layouts::Envelope* envelope = layouts::FindEnvelope(name, version);
  if (envelope == nullptr) throw std::logic_error("no envelope " + std::string(name));
  const core::LayoutRule& group = layouts::Description(*envelope).children.front();
  const core::LayoutRule* events = group.Child("eventos");
  // One kind of envelope wraps its events in `eventos`, the other puts each `evento` directly
  // under the group; both are looked up the same way from here on.
  const core::LayoutRule* evento = (events != nullptr ? events : &group)->Child("evento");
  if (evento == nullptr || evento->max < 1)
    throw std::logic_error("the envelope " + std::string(name) + " holds no evento");
  return {std::string(name), std::string(version), group.name,
          static_cast<std::size_t>(evento->max), group.Child("cnpjDeclarante") != nullptr,
          envelope->Namespace()};
}
// Failure shows only in `why`: an empty file also returns "" but leaves `why` untouched. Callers
// test `why` after the call, so it must be empty before it.
std::string ReadPlain(const std::string& path, std::string& why) {
  Result<std::string> read = ReadPlainFile(AT_FDCWD, path, core::TXMLDocument::kMaxFileBytes);
  if (!read) {
    why = read.Why();
    return "";
  }
  return std::move(*read);
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers to it stay
// valid. The language makes this first call safe to race from several threads.
const BatchLayout& Asynchronous() {
  static const BatchLayout layout = Described("envioLoteEventosAssincrono", "v1_0_0");
  return layout;
}
const BatchLayout& Synchronous() {
  static const BatchLayout layout = Described("envioLoteEventos", "v1_2_0");
  return layout;
}

// An event name with no usual edition takes no place at all, so the answer is false for every
// `place`.
bool TakesPlace(std::string_view event, layouts::SemesterPlace place) {
  const layouts::Edition* edition = layouts::UsualEdition(event);
  return edition != nullptr && edition->place == place;
}

// The text of the document's root element, as it stands in the file: after the XML declaration
// (and a BOM), up to the end of the root. "" when something else stands outside the root.
std::string_view RootText(std::string_view text) {
  // The result is a view into the caller's text, which must outlive it. For a declaration, a
  // newline, "<a/>" and a final newline, the view is just "<a/>".
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.substr(0, 5) == "<?xml") {
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 2);
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '<' || text[last] != '>') return {};
  text = text.substr(first, last + 1 - first);
  // What follows the declaration must be the root's own tag: a comment, a DOCTYPE or a processing
  // instruction starts with one of these pairs. Only the two ends of the text are looked at here;
  // ExamineWithWhy walks the parsed nodes as well.
  if (text.substr(0, 2) == "<!" || text.substr(0, 2) == "<?") return {};
  return text;
}




// Reads, verifies and validates one file: what the batch needs of it, or why it cannot go.
namespace {

// The examination itself; `why` says what keeps the file out.
Packed ExamineWithWhy(const std::string& file, std::string& why) {
  // Three outcomes: `why` set means refused, `p.skip` set with `why` empty means left out without
  // an error, and neither means the event can be packed. The checks run in order and the first
  // that fails ends the examination.
  Packed p;
  p.file = file;
  const std::string text = ReadPlain(file, why);
  if (!why.empty()) return p;
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    // With its blank text: an event to pack is signed, and a signed document keeps every byte
    // that was signed (dropping it would only have it read a second time).
    doc = core::TXMLDocument::LoadFromMemory(text, core::TXMLDocument::BlankText::kKeep);
  } catch (const Error& e) {
    why = std::string("não é um documento XML bem formado: ") + e.what();
    return p;
  }
  xmlDocPtr d = doc->Doc();
  // The document's own child list holds the root and whatever stands beside it, a DOCTYPE
  // included, so anything but an element here is outside the root.
  for (xmlNodePtr n = d->children; n != nullptr; n = n->next)
    if (n->type != XML_ELEMENT_NODE) {
      why = "tem comentários ou instruções fora de eFinanceira; o lote leva o documento inteiro";
      return p;
    }
  // A null encoding means the declaration named none. The event's bytes are copied unconverted
  // into a batch declared as UTF-8, so a document in another encoding would be misread there.
  if (d->encoding != nullptr && strcasecmp(C(d->encoding), "UTF-8") != 0) {
    why = std::string("está em ") + C(d->encoding) +
          "; o lote é UTF-8 (salve o evento em UTF-8 e assine de novo)";
    return p;
  }
  // Checked on the bytes too, since those are what BatchText copies: an empty result would put an
  // empty `evento` into the batch.
  if (RootText(text).empty()) {
    why = "tem algo fora de eFinanceira; o lote leva o documento inteiro";
    return p;
  }
  // A batch or a return kept in the semester's folder is no event to pack.
  if (const auto named = layouts::ParseNamespace(
          xmlDocGetRootElement(d)->ns != nullptr ? C(xmlDocGetRootElement(d)->ns->href) : "");
      named && layouts::FindEnvelope(named->event, named->version) != nullptr) {
    p.skip = "é um " + named->event + ", não um evento; não empacotado";
    return p;
  }
  // An unsigned file and a broken signature get different messages, because the first needs only
  // signing while the second carries the verifier's own reason.
  const signing::Verification v = signing::VerifyDocument(d);
  if (v.status != signing::Status::kValid) {
    why = v.status == signing::Status::kUnsigned ? "não está assinado (assine com efin sign)"
                                                 : "assinatura inválida: " + v.why;
    return p;
  }
  // `errors++` runs only for findings of error severity, so warnings are neither counted nor
  // quoted; the text kept is that of the first error.
  int errors = 0;
  std::string first;
  for (const validation::Finding& f : validation::ValidateDocument(d))
    if (f.severity == validation::Severity::kError && errors++ == 0)
      first = f.path + (f.missing.empty() ? "" : "/" + f.missing) + ": " + f.message;
  if (errors > 0) {
    why = "inválido (" + std::to_string(errors) + " erro(s); o primeiro: " + first +
          "; veja efin validate)";
    return p;
  }
  xmlNodePtr event = xmlFirstElementChild(xmlDocGetRootElement(d));
  p.event = C(event->name);
  // xmlGetNoNsProp returns a copy that the caller must free, so it is taken into p.id first.
  xmlChar* id = xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id"));
  p.id = id != nullptr ? C(id) : "";
  xmlFree(id);
  p.declarant = core::FindTextAtPath(event, "ideDeclarante/cnpjDeclarante");
  if (p.declarant.empty()) {
    why = "não diz o CNPJ do declarante (ideDeclarante/cnpjDeclarante)";
    return p;
  }
  // It names the batch files: letters and digits only, whatever the validation let through.
  if (p.declarant.size() > 14 ||
      p.declarant.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    why = "o CNPJ do declarante ('" + p.declarant + "') não é um CNPJ";
    return p;
  }
  // Its place and period in the semester, as its edition's line says them.
  const layouts::Edition* edition =
      layouts::EditionOf(xmlDocGetRootElement(d)->ns != nullptr
                             ? C(xmlDocGetRootElement(d)->ns->href)
                             : "");
  // The rank is the place's number, and PlanBatches compares it with `<` and `>=`, so the order of
  // the SemesterPlace values matters. A namespace with no edition ranks as k_avulso.
  p.rank = edition != nullptr ? static_cast<int>(edition->place)
                              : static_cast<int>(layouts::SemesterPlace::k_avulso);
  p.signer = v.certificate.subject;
  p.signerCnpj = v.certificate.cnpj;
  // The length of the root's text, not of the file: the BOM and the declaration are dropped when
  // the event goes into a batch, and the planning adds up what is really inserted.
  p.size = RootText(text).size();
  // The receipt being corrected is read from a different element depending on indRetificacao:
  // nrRecibo inside ideEvento for 2 and 3, otherwise nrReciboEvento directly under the event.
  const std::string ind = core::FindTextAtPath(event, "ideEvento/indRetificacao");
  p.corrects = ind == "2" || ind == "3" ? core::FindTextAtPath(event, "ideEvento/nrRecibo")
                                        : core::FindTextAtPath(event, "nrReciboEvento");
  // Without an edition the period stays empty, and so does the month. Length alone cannot tell a
  // month, since "202603" and "2026/1" both have six characters; the digits test below keeps the
  // second out.
  if (edition != nullptr) p.period = layouts::PeriodOf(*edition, event);
  // A month's movement (AAAAMM) is ordered by its month; a year's ("2026/1") by its semester.
  if (p.period.size() == 6 && p.period.find_first_not_of("0123456789") == std::string::npos)
    p.month = p.period;
  p.semester = layouts::SemesterOfPeriod(p.period);
  // Only events ranked k_avulso or later get this mark; an earlier one keeps an empty semester.
  // When batches are grouped, both values mean that the event forces no change of semester.
  if (p.semester.empty() && p.rank >= static_cast<int>(layouts::SemesterPlace::k_avulso))
    p.semester = "~";  // after every semester
  // The digest covers the whole file, BOM and declaration included. BatchText hashes the whole
  // file again, so both sides must keep using the same bytes.
  const std::string digest = signing::Sha256Hex(text);
  std::copy_n(digest.begin(), std::min(digest.size(), p.digest.size()), p.digest.begin());
  return p;
}

}  // namespace

// A file to be skipped is still a success here: callers must look at `skip` before treating the
// Packed as an event.
Result<Packed> Examine(const std::string& file) {
  std::string why;
  Packed p = ExamineWithWhy(file, why);
  if (!why.empty()) return Result<Packed>::Failed(why);
  return p;
}

// The batch file of `events` (in order), each file read again and checked to be the one
// verified; `why` says what changed.
std::string BatchText(const BatchLayout& layout, const std::string& declarant,
                      const PackedStore& store, const std::vector<std::uint32_t>& events,
                      std::string& why) {
  // The result depends only on the layout, the declarant and the events, with no time in it.
  // KeepOwnBatches relies on that to recognise a batch written earlier by comparing bytes.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eFinanceira xmlns=\"" +
                    layout.Namespace() + "\"><" + layout.group + ">";
  // Nothing but the batch's default namespace is declared above the events: each event's root
  // declares its own, so what was signed canonicalizes the same inside the batch.
  if (layout.declarant) out += "<cnpjDeclarante>" + declarant + "</cnpjDeclarante><eventos>";
  for (const std::uint32_t index : events) {
    Packed held;
    // Reading the store can throw. The error becomes `why` here, and every failure returns "", so
    // a partly built batch never leaves this function.
    try {
      held = store.Get(index);
    } catch (const Error& e) {
      why = e.what();
      return "";
    }
    const Packed* p = &held;
    const std::string text = ReadPlain(p->file, why);
    if (!why.empty()) {
      why = core::Printable(p->file) + " " + why;
      return "";
    }
    // The file may have been edited since Examine read it. Without this comparison, text that was
    // never verified or validated would go into the batch.
    if (signing::Sha256Hex(text) != p->Digest()) {
      why = core::Printable(p->file) + " mudou depois de verificado; rode efin lote de novo";
      return "";
    }
    out += "<evento id=\"" + p->id + "\">";
    // Copied as raw text and never parsed and written out again, so the signed bytes stay as they
    // were; an XML declaration could not stand inside another document.
    out += RootText(text);
    out += "</evento>";
  }
  if (layout.declarant) out += "</eventos>";
  out += "</" + std::string(layout.group) + "></eFinanceira>\n";
  return out;
}

// Collects the openings, checks every event, holds back closings that must wait, and then groups
// the rest. Refusals do not stop the checks, so one run names them all. With any refusal,
// `alreadyRefused` included, the plan returns with its lines but no batches.
BatchPlan PlanBatches(const PackedStore& packed, const Ledger& ledger,
                      const std::filesystem::path& ledgerFolder, const BatchLayout& layout,
                      int alreadyRefused, std::time_t when) {
  namespace fs = std::filesystem;
  BatchPlan plan;
  auto say = [&](const std::string& line) { plan.lines.emplace_back(false, line); };
  auto refuse = [&](const std::string& file, const std::string& why) {
    ++plan.refused;
    plan.lines.emplace_back(true, file + ": recusado: " + why);
  };
  // Each event against the ledger and the semester's rules before anything is written.
  std::vector<char> out(packed.size(), 0);  // 1: left out (accepted), 2: held back (a closing)
  // One entry per store index, whatever becomes of the event, because BatchSendings looks the path
  // up by that same index.
  plan.relative.assign(packed.size(), "");
  std::vector<std::string>& relative = plan.relative;
  std::size_t& accepted = plan.accepted;
  std::size_t& held = plan.held;
  // The dates are kept as YYYY-MM-DD text, whose alphabetical order is also their order in time,
  // so they are compared as strings.
  struct Opening {
    std::string from, to, id;
    bool accepted;
  };
  std::map<std::string, std::vector<Opening>> openings;  // by declarant
  // A period of 21 characters is two dates of 10 with one separator: characters 0 to 9 are the
  // start, 11 to 20 the end. Rows of other lengths are not used.
  for (const LedgerRow& row : ledger.Rows())
    if (TakesPlace(row.event, layouts::SemesterPlace::k_abertura) && row.period.size() == 21)
      openings[row.declarant].push_back(
          {row.period.substr(0, 10), row.period.substr(11), row.id, row.state == kAccepted});
  // Openings of this run count for the month check though they have no receipt yet. Those the
  // ledger knows were added from their rows above, with their real state, and are not added twice.
  for (std::size_t k = 0; k < packed.size(); ++k) {
    const Packed p = packed.Get(k);
    if (TakesPlace(p.event, layouts::SemesterPlace::k_abertura) && p.period.size() == 21 &&
        ledger.Find(p.id) == nullptr)
      openings[p.declarant].push_back({p.period.substr(0, 10), p.period.substr(11), p.id, false});
  }
  std::set<std::string> ledgerOpenings;
  for (std::size_t k = 0; k < packed.size(); ++k) {
    const Packed p = packed.Get(k);
    // lexically_relative only compares path text, so both sides must be absolute and normalized
    // first. An event in "/a/ev/x.xml" with the ledger in "/a" becomes "ev/x.xml".
    const fs::path rel = fs::absolute(fs::path(p.file)).lexically_normal().lexically_relative(ledgerFolder);
    relative[k] = rel.generic_string();
    if (p.file.find_first_of("\r\n") != std::string::npos) {
      refuse(p.file, "o nome do arquivo tem uma quebra de linha, que o livro de recibos não guarda");
      continue;
    }
    if (rel.empty() || !IsLedgerPath(relative[k])) {
      refuse(p.file, "está fora da pasta do livro de recibos (" + ledgerFolder.string() +
                         "); use --livro numa pasta acima da dos eventos");
      continue;
    }
    // The allowance of 64 here is larger than the 32 used when groups are filled, so an event that
    // passes fits in an empty batch by the grouping's own count.
    if (p.size + 64 + 2 * p.id.size() > core::TXMLDocument::kMaxFileBytes - 512) {
      refuse(p.file, "não cabe em nenhum lote (" + std::to_string(p.size) +
                         " bytes; um lote tem no máximo " +
                         std::to_string(core::TXMLDocument::kMaxFileBytes >> 20) + " MiB)");
      continue;
    }
    // An id the ledger knows in any state but accepted passes on to the checks below and may be
    // packed again; RecordResend later moves its row to the new batch.
    if (const LedgerRow* row = ledger.Find(p.id)) {
      // A row with no declarant recorded is matched on the event's name alone.
      if (row->event != p.event || (!row->declarant.empty() && row->declarant != p.declarant)) {
        refuse(p.file, "o id " + p.id + " já é, no livro, o de outro evento (" + row->event + " " +
                           row->file + ")");
        continue;
      }
      // Accepted with the same digest, or with none recorded, the event is quietly left out. A
      // different digest under an accepted id is refused, since that change needs a correction
      // event of its own.
      if (row->state == kAccepted) {
        if (!row->digest.empty() && row->digest != p.Digest()) {
          refuse(p.file, "o id " + p.id + " já foi aceito pela Receita (recibo " + row->receipt +
                             ") com outro conteúdo; uma mudança vai como retificação (efin "
                             "retificar)");
          continue;
        }
        out[k] = 1;
        ++accepted;
        say(p.file + ": já aceito com o recibo " + row->receipt +
            "; fica fora dos lotes (para mudá-lo, efin retificar)");
        continue;
      }
    }
    // The semester's rules a batch cannot wait for: the signer is the declarant, and a month of
    // movement falls in a semester the declarant opened.
    if (!p.signerCnpj.empty() && p.signerCnpj.substr(0, 8) != p.declarant.substr(0, 8)) {
      // The first eight characters of a CNPJ name the company and the rest the branch, so a
      // certificate of another branch of the same company passes.
      refuse(p.file, "assinado com o certificado de " + p.signer + " (CNPJ " + p.signerCnpj +
                         "), que não é do declarante (CNPJ " + p.declarant + ")");
      continue;
    }
    // The month is tested by its first day: "202603" becomes "2026-03-01", which lies within an
    // opening from 2026-01-01 to 2026-06-30, while "202607" becomes "2026-07-01" and does not.
    if (TakesPlace(p.event, layouts::SemesterPlace::k_movimento) && p.month.size() == 6) {
      const auto it = openings.find(p.declarant);
      const std::string day = p.month.substr(0, 4) + "-" + p.month.substr(4, 2) + "-01";
      // A declarant with no known opening at all is not refused here; only a month that misses
      // every known opening is.
      if (it != openings.end() &&
          std::none_of(it->second.begin(), it->second.end(), [&](const Opening& o) {
            return o.from <= day && day <= o.to;
          })) {
        // An entry in `openings` is made only by push_back, so front() exists; the message quotes
        // that first opening even when there are several.
        refuse(p.file, "o mês " + p.month + " está fora do semestre de toda abertura do declarante (" +
                           it->second.front().from + " a " + it->second.front().to + ")");
        continue;
      }
    }
  }
  // A closing goes alone, once the opening and every movement of its semester have receipts
  // (the authority processes it after them): until the ledger says so it waits.
  // What each declarant's semester still waits for: its events in this run before the closing,
  // and its movement the ledger holds without a receipt (counted once, not per closing).
  std::map<std::pair<std::string, std::string>, std::size_t> unanswered;  // (declarant, semester)
  // Counts this run's events from the opening's rank up to, but not including, the closing's.
  // After any refusal no batch will be planned, so this loop and the one over closings do nothing.
  for (std::size_t j = 0; j < packed.size() && alreadyRefused + plan.refused == 0; ++j) {
    if (out[j] != 0) continue;
    const Packed m = packed.Get(j);
    if (m.rank >= static_cast<int>(layouts::SemesterPlace::k_abertura) &&
        m.rank < static_cast<int>(layouts::SemesterPlace::k_fechamento))
      ++unanswered[{m.declarant, m.semester}];
  }
  // Movement from an earlier run counts even when this run does not list it, as long as its row is
  // not accepted.
  for (const LedgerRow& row : ledger.Rows())
    if (row.state != kAccepted && TakesPlace(row.event, layouts::SemesterPlace::k_movimento))
      ++unanswered[{row.declarant, layouts::SemesterOfPeriod(row.period)}];
  for (std::size_t k = 0; k < packed.size() && alreadyRefused + plan.refused == 0; ++k) {
    const Packed p = packed.Get(k);
    if (!TakesPlace(p.event, layouts::SemesterPlace::k_fechamento) || out[k] != 0) continue;
    std::string waitingFor;
    const auto it = openings.find(p.declarant);
    // Only an accepted ledger row will do: an opening packed in this same run was added with
    // `accepted` false, so its closing waits for a later run.
    const bool opened =
        it != openings.end() && std::any_of(it->second.begin(), it->second.end(), [&](const Opening& o) {
          return o.accepted && layouts::SemesterOfPeriod(o.from) == p.semester;
        });
    if (!opened) waitingFor = "a abertura do semestre não tem recibo no livro";
    const auto waiting = unanswered.find({p.declarant, p.semester});
    const std::size_t movements = waiting != unanswered.end() ? waiting->second : 0;
    if (movements > 0)
      waitingFor += (waitingFor.empty() ? "" : "; ") + std::to_string(movements) +
                    " evento(s) do semestre ainda sem recibo (vão antes)";
    if (waitingFor.empty()) continue;
    // Held is not refused: the closing alone is left out and the other events still go. With the
    // opening accepted and two movements unanswered, the line gives 2 as the number still waited
    // for.
    out[k] = 2;
    ++held;
    say(p.file + ": o fechamento fica para depois: " + waitingFor +
        "; empacote-o quando a Receita tiver aceitado o resto do semestre (efin recibos)");
  }
  if (alreadyRefused + plan.refused > 0) return plan;

  // One declarant and one semester per batch; each declarant's events in the order the
  // authority processes them; a closing alone; never past the size its readers read.
  std::map<std::string, std::vector<std::uint32_t>> byDeclarant;
  {
    // Gathered by the store's declarant number first, then moved into a map keyed by the
    // declarant's text, so batches come out in that text's order and not in the order files were
    // listed.
    std::vector<std::vector<std::uint32_t>> of(packed.Declarants());
    for (std::size_t k = 0; k < packed.size(); ++k)
      if (out[k] == 0) of[packed.DeclarantIndex(k)].push_back(static_cast<std::uint32_t>(k));
    for (auto& events : of)
      if (!events.empty()) byDeclarant[packed.Declarant(events.front())] = std::move(events);
  }
  const std::string now = LedgerTime(when);
  const std::uint64_t room = core::TXMLDocument::kMaxFileBytes - 512;  // beside the batch's head
  for (auto& [declarant, events] : byDeclarant) {
    std::sort(events.begin(), events.end(),
              [&](std::uint32_t a, std::uint32_t b) { return packed.Before(a, b); });
    std::vector<std::vector<std::uint32_t>> groups;
    // The semester of the group being filled, empty until an event brings a real one.
    std::string semester;
    std::uint64_t bytes = 0;
    bool alone = false;
    for (const std::uint32_t index : events) {
      const Packed p = packed.Get(index);
      const bool closing = TakesPlace(p.event, layouts::SemesterPlace::k_fechamento);
      // The wrapper tags take 23 bytes plus the id, so this is a generous estimate: an id of 40
      // characters needs 63 bytes and is counted as 112.
      const std::uint64_t size = p.size + 32 + 2 * p.id.size();
      // Both semesters must be real to differ. After "2026/1" and "~", an event of "2026/2" is
      // still compared with "2026/1", because "~" does not replace the semester kept.
      const bool otherSemester = !p.semester.empty() && p.semester != "~" && !semester.empty() &&
                                 semester != "~" && p.semester != semester;
      // With a limit of 50, 120 small events of one semester give groups of 50, 50 and 20. A
      // closing after them opens a fourth, and `alone` makes whatever follows it open a fifth.
      if (groups.empty() || groups.back().size() >= layout.limit || bytes + size > room ||
          otherSemester || closing || alone) {
        groups.emplace_back();
        bytes = 0;
        semester.clear();
      }
      groups.back().push_back(index);
      bytes += size;
      if (!p.semester.empty() && p.semester != "~") semester = p.semester;
      alone = closing;
    }
    // Numbered on from what the ledger knows, so a semester's batches never share a name.
    int number = ledger.LastBatchNumber(declarant);
    // The width is set by the highest number of this run, at least three digits, so that its names
    // sort in order. After number 998, three groups become 0999, 1000 and 1001.
    const int digits = std::max<int>(
        3, static_cast<int>(std::to_string(number + static_cast<int>(groups.size())).size()));
    for (auto& group : groups) {
      std::string n = std::to_string(++number);
      n.insert(0, static_cast<std::size_t>(std::max<int>(0, digits - static_cast<int>(n.size()))), '0');
      // Every batch of the plan carries the same time, taken once from `when`; KeepOwnBatches may
      // later replace it for a batch already on disk.
      plan.batches.push_back({"lote-" + declarant + "-" + n + ".xml", declarant, std::move(group), now});
    }
  }
  return plan;
}

// The batch as a whole is checked before the folder is opened, so a batch that breaks its layout
// writes nothing and ends with 2. After that each event stands alone: one that fails is named and
// counted, and the others are still extracted.
Extraction ExtractBatch(const std::string& batchFile, const std::string& folder) {
  Extraction x;
  auto say = [&](const std::string& line) { x.lines.emplace_back(false, line); };
  auto err = [&](const std::string& line) { x.lines.emplace_back(true, line); };
  // Moves the result out, so `x` must not be used again: every call is returned at once.
  auto fail = [&](const std::string& line) {
    err(line);
    x.exitCode = 2;
    return std::move(x);
  };
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    // Blank text is kept because the signatures cover it; dropping it would change both the
    // verification and the text written out.
    doc = core::TXMLDocument::LoadFromFile(batchFile, core::TXMLDocument::kMaxFileBytes * 16,
                                           core::TXMLDocument::BlankText::kKeep);
  } catch (const Error& e) {
    return fail(batchFile + ": erro: " + e.what());
  }
  xmlNodePtr root = doc->RootElement();
  const std::string ns = root->ns != nullptr ? C(root->ns->href) : "";
  const BatchLayout* layout = nullptr;
  for (const BatchLayout* l : {&Asynchronous(), &Synchronous()})
    if (ns == l->Namespace()) layout = l;
  xmlNodePtr group = xmlFirstElementChild(root);
  if (layout == nullptr || group == nullptr || !core::NameIs(group->name, layout->group)) {
    return fail(batchFile + ": erro: não é um lote envioLoteEventos nem envioLoteEventosAssincrono ('" +
                ns + "')");
  }
  // Read only as its layout has it: what breaks it is named, and nothing is taken out.
  int broken = 0;
  // At most five errors are spelled out, but all are counted, and the total goes into the closing
  // message.
  for (const validation::Finding& f : validation::CheckAgainstDescription(
           doc->Doc(), layouts::Description(*layouts::FindEnvelope(layout->name, layout->version)),
           layout->Namespace())) {
    if (f.severity != validation::Severity::kError) continue;
    if (++broken <= 5)
      err(batchFile + ": erro: " + f.path + ": " + f.message);
  }
  if (broken > 0) {
    return fail(batchFile + ": erro: o lote não segue o leiaute " + layout->name + " " +
                layout->version + " (" + std::to_string(broken) + " erro(s)); nada extraído");
  }
  xmlNodePtr events = group;
  // `events` ends as the element whose children are the `evento`s: the group itself, or the
  // `eventos` inside it when the layout names the declarant.
  if (layout->declarant) {
    events = xmlFirstElementChild(group);
    while (events != nullptr && !core::NameIs(events->name, "eventos"))
      events = xmlNextElementSibling(events);
    if (events == nullptr) {
      return fail(batchFile + ": erro: o lote não tem eventos");
    }
  }
  // The ids of a batch are xs:IDs, one each: a batch that repeats one breaks its layout, and
  // nothing of it is taken out.
  {
    std::map<std::string, int> seen;
    for (xmlNodePtr e = xmlFirstElementChild(events); e != nullptr; e = xmlNextElementSibling(e)) {
      if (!core::NameIs(e->name, "evento")) continue;
      // An `evento` without an id is counted under "", so two of them are reported as a repeated
      // id.
      xmlChar* idText = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
      ++seen[idText != nullptr ? C(idText) : ""];
      xmlFree(idText);
    }
    int repeated = 0;
    // `++repeated` runs for every repeated id, whereas only the first five are printed.
    for (const auto& [id, count] : seen)
      if (count > 1 && ++repeated <= 5)
        err(batchFile + ": erro: o id '" + id + "' aparece em " + std::to_string(count) +
            " elementos evento");
    if (repeated > 0) {
      return fail(batchFile + ": erro: o lote não segue o leiaute " + layout->name + " " +
                  layout->version + " (ids repetidos); nada extraído");
    }
  }
  // Opened only now because OpenFolder may create the folder, which a rejected batch should not
  // leave behind.
  const Result<int> opened = OpenFolder(folder);
  if (!opened) return fail("efin lote: " + opened.Why());
  const int folderFd = *opened;
  const FolderCloser closer{folderFd};
  int written = 0, failed = 0, unverified = 0;
  std::set<std::string> names;
  for (xmlNodePtr e = xmlFirstElementChild(events); e != nullptr; e = xmlNextElementSibling(e)) {
    if (!core::NameIs(e->name, "evento")) continue;
    xmlChar* idText = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
    const std::string id = idText != nullptr ? C(idText) : "";
    xmlFree(idText);
    xmlNodePtr inner = xmlFirstElementChild(e);
    const std::string where = batchFile + ": evento '" + id + "'";
    // The id becomes part of a file name below, so it has to pass IsEventId before any name is
    // built from it.
    if (inner == nullptr || !layouts::IsEventId(id) ||
        !core::NameIs(inner->name, layouts::kRootElement)) {
      err(where + ": erro: não contém um documento eFinanceira de evento com id válido");
      ++failed;
      continue;
    }
    xmlNodePtr event = xmlFirstElementChild(inner);
    // The wrapper's id is the event's own: another is a batch put together wrongly.
    xmlChar* ownId =
        event != nullptr ? xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id")) : nullptr;
    const std::string eventId = ownId != nullptr ? C(ownId) : "";
    xmlFree(ownId);
    if (eventId != id) {
      err(where + ": erro: o id do evento é '" + eventId + "', não o do elemento evento; não extraído");
      ++failed;
      continue;
    }
    // Only a known event's name goes into a file name; anything else the batch says is not.
    const std::string eventName = event != nullptr ? C(event->name) : "";
    // An event with no usual edition is written as its id followed by "-evento.xml".
    const std::string name =
        id + "-" +
        (layouts::UsualEdition(eventName) != nullptr ? eventName : std::string("evento")) + ".xml";
    if (!names.insert(name).second) {
      err(where + ": erro: o id se repete no lote");
      ++failed;
      continue;
    }
    // The event document alone: its root declares its own namespace, so its canonical form,
    // and so its signature, are what they were inside the batch.
    xmlBufferPtr buffer = xmlBufferCreate();
    // The last two arguments ask for no indentation: added blanks would alter the signed content.
    xmlNodeDump(buffer, doc->Doc(), inner, 0, 0);
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                             std::string(C(xmlBufferContent(buffer))) + "\n";
    xmlBufferFree(buffer);
    struct stat there {};
    // A symbolic link is not followed, so even one that points nowhere counts as a name already
    // taken.
    if (fstatat(folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      err(where + ": erro: " + name + " já existe na pasta; nada foi substituído");
      ++failed;
      continue;
    }
    try {
      core::FileTarget::New(folderFd, name, folder + "/" + name).Replace([&](int fd) {
        return WriteAll(fd, text);
      });
      say(folder + "/" + name);
      ++written;
      // Taken out as it stands, and said when its signature no longer holds where it stood.
      const signing::Verification v = signing::VerifyEventAt(doc->Doc(), inner);
      // The signature is checked on the node inside the batch, after the file is written. A bad
      // one leaves the extracted file in place, but the exit status becomes 1.
      if (v.status != signing::Status::kValid) {
        ++unverified;
        err(where + ": erro: extraído, mas " +
            (v.status == signing::Status::kUnsigned ? std::string("não está assinado")
                                                    : "a assinatura não confere: " + v.why));
      }
    } catch (const Error& e) {
      err(where + ": erro: " + e.what());
      ++failed;
    }
  }
  say(std::to_string(written) + " evento(s) extraído(s)" +
      (unverified > 0 ? " (" + std::to_string(unverified) + " com assinatura que não confere)" : "") +
      ", " + std::to_string(failed) + " com erro");
  // Zero requires at least one event written, none failed and every signature valid; a batch with
  // no `evento` therefore ends with 1.
  x.exitCode = failed > 0 || unverified > 0 ? 1 : written > 0 ? 0 : 1;
  return x;
}

// Returns the name of the first batch that clashes with a different file, or "" when none does.
// `kept` receives pointers into plan.batches, so nothing may be added to or removed from that
// vector while they are in use.
std::string KeepOwnBatches(BatchPlan& plan, int folderFd, const PackedStore& packed,
                           const BatchLayout& layout, std::vector<const PlannedBatch*>& kept) {
  for (PlannedBatch& b : plan.batches) {
    struct stat there {};
    if (fstatat(folderFd, b.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string whyPlanned;
    // Batch numbers come from the ledger, so a run that wrote its batches but could not save the
    // ledger is followed by one that plans the same names. Equal bytes show that the file is that
    // same batch.
    const std::string planned = BatchText(layout, b.declarant, packed, b.events, whyPlanned);
    // Anything but a regular file is turned down before it is opened, and so counts as a clash.
    const Result<std::string> present =
        S_ISREG(there.st_mode)
            ? ReadPlainFile(folderFd, b.name, core::TXMLDocument::kMaxFileBytes, false)
            : Result<std::string>::Failed("não é um arquivo comum");
    if (whyPlanned.empty() && present && *present == planned) {
      // The ledger is to say when the batch was written, which is the file's own time and not that
      // of this run.
      b.packedAt = LedgerTime(there.st_mtime);
      kept.push_back(&b);
      continue;
    }
    return b.name;
  }
  return "";
}

// A batch kept below the ledger's folder is recorded by its relative path: with the ledger in "/a"
// and batches in "/a/lotes", "lotes/" and the name. Where IsLedgerPath turns the path down, the
// bare name is recorded.
std::string BatchInLedger(const std::filesystem::path& batchFolder,
                          const std::filesystem::path& ledgerFolder, const std::string& name) {
  const std::string rel = (batchFolder / name).lexically_relative(ledgerFolder).generic_string();
  return IsLedgerPath(rel) ? rel : name;
}

// The row starts as packed, with no receipt and no history; for an event sent before, RecordResend
// brings the history over.
LedgerRow SendingRow(const Packed& p, const std::string& relative, const std::string& batch,
                     const std::string& packedAt) {
  LedgerRow row;
  row.id = p.id;
  row.event = p.event;
  row.declarant = p.declarant;
  row.period = p.period;
  row.corrects = p.corrects;
  row.file = relative;
  row.digest = std::string(p.Digest());
  row.batch = batch;
  row.packedAt = packedAt;
  row.state = kPacked;
  return row;
}

// Does nothing for an id the ledger lacks, or when the row already names this batch, so recording
// the same batch twice adds no history.
std::string RecordResend(Ledger& ledger, LedgerRow next, const std::string& shown) {
  const LedgerRow* row = ledger.Find(next.id);
  if (row == nullptr || row->batch == next.batch) return "";
  // The old history is carried over and the sending being replaced is added at its end. An event
  // of batch 001 with no history, packed again into 004, ends with one entry for 001 and a row
  // naming 004.
  next.history = row->history;
  if (!row->batch.empty())
    next.history.push_back({row->batch, row->packedAt, row->state, "", row->occurrences});
  // Built before Replace, because `row` points at the ledger's own row, which is about to change.
  const std::string line = shown + ": já estava no lote " + row->batch + " (" +
                           (row->state == kPacked ? std::string("sem resposta") : row->state) +
                           "); vai de novo";
  ledger.Replace(std::move(next));
  return line;
}

Result<int> OpenFolder(const std::string& folder) {
  std::error_code made;
  // Missing parent folders are created too. A failure to create is not reported here; it shows as
  // the failure of the open below.
  if (!std::filesystem::exists(folder, made)) std::filesystem::create_directories(folder, made);
  // O_PATH gives a descriptor that serves as the base for calls such as fstatat and needs no read
  // permission on the folder. The caller owns it and must close it.
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return Result<int>::Failed("a pasta '" + folder + "' não pode ser aberta: " + core::SystemError(errno));
  return fd;
}

// The batch layout of `doc` and the element holding its `evento`s; null when it is no batch.
const BatchLayout* LayoutOf(xmlDocPtr doc, xmlNodePtr& events) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  const std::string ns = root != nullptr && root->ns != nullptr ? C(root->ns->href) : "";
  for (const BatchLayout* l : {&Asynchronous(), &Synchronous()}) {
    // The namespace picks the layout, and the group's name must then agree with it. `events` is to
    // be used only when the result is not null, since it may have been set on the way to a null
    // one.
    if (ns != l->Namespace()) continue;
    xmlNodePtr group = xmlFirstElementChild(root);
    if (group == nullptr || !core::NameIs(group->name, l->group)) return nullptr;
    events = group;
    if (l->declarant) {
      events = xmlFirstElementChild(group);
      while (events != nullptr && !core::NameIs(events->name, "eventos"))
        events = xmlNextElementSibling(events);
    }
    return events != nullptr ? l : nullptr;
  }
  return nullptr;
}
bool IsBatch(xmlDocPtr doc) {
  xmlNodePtr events = nullptr;
  return LayoutOf(doc, events) != nullptr;
}

// Call it only on a document for which IsBatch is true, since the layout found is used as it
// comes. `failed` is set on a problem and never cleared, so one flag can serve several files.
std::string VerifyBatch(xmlDocPtr doc, const std::string& file, bool& failed) {
  xmlNodePtr events = nullptr;
  const BatchLayout* layout = LayoutOf(doc, events);
  std::string out;
  int count = 0, valid = 0;
  for (xmlNodePtr e = xmlFirstElementChild(events); e != nullptr; e = xmlNextElementSibling(e)) {
    if (!core::NameIs(e->name, "evento")) continue;
    ++count;
    xmlChar* idText = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
    const std::string id = idText != nullptr ? C(idText) : "";
    xmlFree(idText);
    xmlNodePtr inner = xmlFirstElementChild(e);
    std::string line = file + ": evento '" + id + "': ";
    const signing::Verification v =
        inner != nullptr ? signing::VerifyEventAt(doc, inner) : signing::Verification{};
    xmlNodePtr event = inner != nullptr ? xmlFirstElementChild(inner) : nullptr;
    xmlChar* eventId =
        event != nullptr ? xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id")) : nullptr;
    // A valid signature is not enough: the wrapper's id lies outside the signed event, so it has
    // to be compared with the id the event itself carries.
    const bool sameId = eventId != nullptr && id == C(eventId);
    xmlFree(eventId);
    if (v.status == signing::Status::kValid && sameId) {
      ++valid;
      line += "válida, certificado de " + v.certificate.subject;
    } else {
      failed = true;
      // The last message is reached when the signature is valid and only the ids differ.
      line += v.status == signing::Status::kUnsigned ? "não assinado"
              : v.status == signing::Status::kInvalid
                  ? "inválida: " + v.why
                  : "válida, mas o id do evento não é o do elemento evento";
    }
    out += core::Printable(line) + "\n";
  }
  // A batch with no `evento` has nothing to confirm and counts as failed.
  if (count == 0) failed = true;
  out += core::Printable(file) + ": lote " + layout->name + " " + layout->version + " com " +
         std::to_string(count) + " evento(s), " + std::to_string(valid) +
         " com assinatura válida onde está no lote\n";
  return out;
}
}  // namespace efin::filing
