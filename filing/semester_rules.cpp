#include "semester_rules.h"

#include "efinanceira.h"
#include "ledger.h"
#include "printable.h"
#include "signing.h"
#include "validator.h"
#include "xml_node.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace efin::filing {
namespace {

// The text of the first element `name` below `e` (a depth-first search), "" when there is none.
std::string Find(xmlNodePtr e, const char* name) {
  for (xmlNodePtr c = e != nullptr ? e->children : nullptr; c != nullptr; c = c->next) {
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
std::optional<EventFacts> SemesterFacts(core::TXMLDocument& doc, const std::string& shown) {
  xmlNodePtr root = doc.RootElement();
  const std::string ns = root->ns != nullptr && root->ns->href != nullptr
                             ? reinterpret_cast<const char*>(root->ns->href)
                             : "";
  const layouts::Edition* edition = layouts::EditionOf(ns);
  xmlNodePtr event = xmlFirstElementChild(root);
  if (edition == nullptr || event == nullptr) return std::nullopt;
  EventFacts f;
  f.path = shown;
  f.event = edition->event;
  f.version = edition->version;
  f.state = edition->state;
  const std::string ind = Find(Child(event, "ideEvento"), "indRetificacao");
  f.rectifying = ind == "2" || ind == "3";
  f.quotedReceipt =
      f.rectifying ? Find(Child(event, "ideEvento"), "nrRecibo") : Find(event, "nrReciboEvento");
  xmlChar* id = xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id"));
  f.id = id != nullptr ? reinterpret_cast<const char*>(id) : "";
  xmlFree(id);
  f.cnpj = Find(Child(event, "ideDeclarante"), "cnpjDeclarante");
  if (f.event == "evtAberturaeFinanceira") {
    f.dtInicio = Find(Child(event, "infoAbertura"), "dtInicio");
    f.dtFim = Find(Child(event, "infoAbertura"), "dtFim");
    f.openingHasPP = Child(event, "AberturaPP") != nullptr;
  }
  f.person = Find(Child(event, "ideDeclarado"), "NIDeclarado");
  f.personName = Find(Child(event, "ideDeclarado"), "NomeDeclarado");
  if (f.event == "evtMovPP") f.ppMonth = Find(Child(event, "mesCaixa"), "anoMesCaixa");
  if (f.event == "evtMovOpFinAnual") f.annualYear = Find(Child(event, "Caixa"), "anoCaixa");
  if (f.event == "evtMovOpFin") {
    f.anoMesCaixa = Find(Child(event, "mesCaixa"), "anoMesCaixa");
    f.declarado = Find(Child(event, "ideDeclarado"), "NIDeclarado");
  }
  if (f.event == "evtFechamentoeFinanceira") {
    f.dtInicio = Find(Child(event, "infoFechamento"), "dtInicio");
    f.dtFim = Find(Child(event, "infoFechamento"), "dtFim");
    f.nothingToDeclare = Find(Child(event, "infoFechamento"), "nadaADeclarar") == "1";
    if (xmlNodePtr group = Child(event, "FechamentoMovOpFin"))
      if (xmlNodePtr indicator = Child(group, "FechamentoMovOpFin")) {
        xmlChar* t = xmlNodeGetContent(indicator);
        f.withMovement = t != nullptr ? reinterpret_cast<const char*>(t) : "";
        xmlFree(t);
      }
    // The files of a period a group counts: FechamentoMes (anoMesCaixa) or FechamentoAno
    // (anoCaixa), each with its quantArqTrans.
    auto countsOf = [&](const char* group, const char* item, const char* period,
                        std::map<std::string, long long>& into) {
      for (xmlNodePtr c = Child(Child(event, group), item); c != nullptr; c = xmlNextElementSibling(c)) {
        if (!core::NameIs(c->name, item)) continue;
        const std::string n = Find(c, "quantArqTrans");
        if (n.find_first_not_of("0123456789") == std::string::npos && !n.empty() && n.size() < 12)
          into[Find(c, period)] = std::stoll(n);
      }
    };
    countsOf("FechamentoMovOpFin", "FechamentoMes", "anoMesCaixa", f.counts);
    countsOf("FechamentoPP", "FechamentoMes", "anoMesCaixa", f.ppCounts);
    countsOf("FechamentoMovOpFinAnual", "FechamentoAno", "anoCaixa", f.annualCounts);
    auto indicator = [&](const char* group) {
      xmlNodePtr found = Child(Child(event, group), group);
      if (found == nullptr) return std::string();
      xmlChar* t = xmlNodeGetContent(found);
      std::string out = t != nullptr ? reinterpret_cast<const char*>(t) : "";
      xmlFree(t);
      return out;
    };
    f.ppIndicator = indicator("FechamentoPP");
    f.annualIndicator = indicator("FechamentoMovOpFinAnual");
  }
  return f;
}

// The first eight characters of a CNPJ: the company, whatever its branch.
std::string Root(const std::string& cnpj) {
  return cnpj.substr(0, 8);
}

// "2026-01-01" is the first day of a semester, "2026-06-30" or "2026-12-31" its last.
bool IsSemester(const std::string& from, const std::string& to) {
  return from.size() == 10 && to.size() == 10 && from.substr(0, 4) == to.substr(0, 4) &&
         ((from.substr(4) == "-01-01" && to.substr(4) == "-06-30") ||
          (from.substr(4) == "-07-01" && to.substr(4) == "-12-31"));
}


// The findings as the rules add them.
struct Collector {
  std::vector<SemesterFinding>& out;
  void Add(bool error, const std::string& what, const std::string& file,
           const std::string& detail = "") {
    out.push_back({error, what, file, detail});
  }
};

}  // namespace

FileFacts FactsOfFile(const std::string& path) {
  FileFacts o;
  const std::string shown = core::Printable(path);
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    doc = core::TXMLDocument::LoadFromFile(path);
  } catch (const Error& e) {
    o.unreadable = shown + ": erro: " + core::Printable(e.what());
    return o;
  }
  EventFacts f;
  if (auto facts = SemesterFacts(*doc, shown))
    f = std::move(*facts);
  else
    f.findings.emplace_back(true, "não é um evento de versão que o programa conhece");
  f.path = shown;
  // The signature as efin verify checks it: missing is a warning, not verifying an error.
  const signing::Verification v = signing::VerifyDocument(doc->Doc());
  if (v.status == signing::Status::kUnsigned)
    f.findings.emplace_back(false, "não assinado");
  else if (v.status == signing::Status::kInvalid)
    f.findings.emplace_back(true, "a assinatura não é válida: " + v.why);
  f.signature = v.status == signing::Status::kValid     ? EventFacts::Signature::kSigned
                : v.status == signing::Status::kInvalid ? EventFacts::Signature::kInvalid
                                                        : EventFacts::Signature::kUnsigned;
  if (v.status == signing::Status::kValid) {
    f.signer = v.certificate.subject;
    f.signerCnpj = v.certificate.cnpj;
  }
  for (const validation::Finding& finding : validation::ValidateDocument(doc->Doc()))
    if (finding.severity == validation::Severity::kError)
      f.findings.emplace_back(true, finding.path + ": " + finding.message);
  o.facts = std::move(f);
  return o;
}

std::vector<SemesterFinding> CheckSemester(const std::vector<EventFacts>& events) {
  std::vector<SemesterFinding> out;
  Collector said{out};
  auto finding = [&](const std::string& text) { said.Add(true, text, ""); };
  // Ids unique across the semester.
  std::map<std::string_view, std::vector<const EventFacts*>> byId;
  for (const EventFacts& f : events)
    if (!f.id.empty()) byId[f.id].push_back(&f);
  for (const auto& [id, files] : byId) {
    if (files.size() < 2) continue;
    std::string list;
    for (const EventFacts* f : files) list += (list.empty() ? "" : ", ") + f->path;
    finding("o id de evento " + std::string(id) + " aparece em " + std::to_string(files.size()) +
            " arquivos: " + list);
  }
  // One declarant.
  std::map<std::string, std::string> declarants;  // CNPJ -> first file
  for (const EventFacts& f : events)
    if (!f.cnpj.empty()) declarants.emplace(f.cnpj, f.path);
  if (declarants.size() > 1) {
    std::string list;
    for (const auto& [cnpj, path] : declarants)
      list += (list.empty() ? "" : "; ") + cnpj + " (" + path + ")";
    finding("o semestre tem mais de um declarante: " + list);
  }
  // One package of the layout: files of the edition in production beside those of the next
  // (or of a superseded one) are not one semester the authority takes as such.
  std::map<layouts::EditionState, std::pair<std::size_t, std::string>> states;
  for (const EventFacts& f : events) {
    auto& [count, example] = states[f.state];
    if (count++ == 0) example = f.path + ", " + std::string(f.version);
  }
  if (states.size() > 1) {
    std::string list;
    for (const auto& [state, seen] : states)
      list += (list.empty() ? "" : "; ") + std::to_string(seen.first) + " arquivo(s) " +
              std::string(layouts::StateText(state)) + " (como " + seen.second + ")";
    finding("o semestre mistura versões do leiaute: " + list);
  }
  const EventFacts* opening = nullptr;
  for (const EventFacts& f : events)
    if (f.event == "evtAberturaeFinanceira" && !f.rectifying) {
      if (opening != nullptr)
        finding("o semestre tem mais de uma abertura: " + opening->path + " e " + f.path);
      else
        opening = &f;
    }
  if (opening != nullptr && !opening->dtInicio.empty() &&
      !IsSemester(opening->dtInicio, opening->dtFim))
    said.Add(true,
             "a abertura não é de um semestre (01/01 a 30/06 ou 01/07 a 31/12): é de " +
                 opening->dtInicio + " a " + opening->dtFim,
             opening->path);
  // Movement months inside the opening's semester.
  if (opening != nullptr && !opening->dtInicio.empty() && !opening->dtFim.empty()) {
    const std::string from = Month(opening->dtInicio), to = Month(opening->dtFim);
    for (const EventFacts& f : events) {
      const std::string& month = !f.anoMesCaixa.empty() ? f.anoMesCaixa : f.ppMonth;
      // (Month 13 of a pension movement is its year's end: in the second semester.)
      const std::string compared = month.size() == 6 && month.substr(4) == "13" ? month.substr(0, 4) + "12" : month;
      if (!month.empty() && (compared < from || compared > to))
        said.Add(true,
                 "mês fora do semestre da abertura (" + opening->dtInicio + " a " + opening->dtFim +
                     ", " + opening->path + ")",
                 f.path, "o mês " + month);
    }
  }
  // A pension movement is filed by a declarant whose opening says it has one (AberturaPP).
  if (opening != nullptr && !opening->openingHasPP)
    for (const EventFacts& f : events)
      if (!f.ppMonth.empty() && f.cnpj == opening->cnpj)
        said.Add(true,
                 "movimento de previdência privada de um declarante cuja abertura não tem "
                 "AberturaPP (" + opening->path + ")",
                 f.path);
  // The semester is filed in order: its opening first, then its movement, then its closing,
  // which closes the period the opening opened.
  const EventFacts* firstMovement = nullptr;
  const EventFacts* firstClosing = nullptr;
  for (const EventFacts& f : events) {
    if (f.event == "evtMovOpFin" && firstMovement == nullptr) firstMovement = &f;
    if (f.event == "evtFechamentoeFinanceira" && firstClosing == nullptr) firstClosing = &f;
  }
  if (opening == nullptr && (firstMovement != nullptr || firstClosing != nullptr))
    finding("o semestre não tem a abertura, que é enviada antes da movimentação e do fechamento (" +
            (firstMovement != nullptr ? firstMovement->path : firstClosing->path) + ")");
  if (opening != nullptr)
    for (const EventFacts& f : events)
      if (f.event == "evtFechamentoeFinanceira" && !f.dtInicio.empty() &&
          (f.dtInicio != opening->dtInicio || f.dtFim != opening->dtFim))
        said.Add(true,
                 "o fechamento é de " + f.dtInicio + " a " + f.dtFim + ", mas a abertura é de " +
                     opening->dtInicio + " a " + opening->dtFim + " (" + opening->path + ")",
                 f.path);
  // Each signed by the declarant: an e-CNPJ certificate of another company is not its own.
  for (const EventFacts& f : events)
    if (!f.signerCnpj.empty() && !f.cnpj.empty() && Root(f.signerCnpj) != Root(f.cnpj))
      said.Add(true,
               "assinado com o certificado de " + f.signer + " (CNPJ " + f.signerCnpj +
                   "), que não é do declarante (CNPJ " + f.cnpj + ")",
               f.path);
  // The movement files per month: a rectifying file stands for one sent before, not for one
  // more; an account holder's month sent twice as an original is one too many.
  std::map<std::string, long long> movements;
  std::map<std::string, long long> ppFiles, annualFiles;  // originals per month, per year
  for (const EventFacts& f : events) {
    if (f.rectifying) continue;
    if (!f.ppMonth.empty()) ++ppFiles[f.ppMonth];
    if (!f.annualYear.empty()) ++annualFiles[f.annualYear];
  }
  std::map<std::pair<std::string, std::string>, const EventFacts*> originals;
  for (const EventFacts& f : events) {
    if (f.anoMesCaixa.empty()) continue;
    if (!f.rectifying) ++movements[f.anoMesCaixa];
    if (f.rectifying || f.declarado.empty()) continue;
    const auto [at, fresh] = originals.emplace(std::make_pair(f.anoMesCaixa, f.declarado), &f);
    if (!fresh)
      said.Add(
          true,
          "o mesmo declarado no mesmo mês em dois arquivos originais (o outro é uma "
          "retificação? então indRetificacao 2 e o nrRecibo do primeiro)",
          f.path,
          "NIDeclarado " + f.declarado + " em " + f.anoMesCaixa + ", como " + at->second->path);
  }
  // A month of the semester without movement, when the others have some: a closing that lists
  // its months says which are empty (its counts are checked below); without one it can only be
  // asked.
  const bool listedByClosing = std::any_of(events.begin(), events.end(),
                                           [](const EventFacts& f) { return !f.counts.empty(); });
  if (opening != nullptr && !movements.empty() && !listedByClosing &&
      IsSemester(opening->dtInicio, opening->dtFim)) {
    std::string missing;
    const std::string year = opening->dtInicio.substr(0, 4);
    const int first = opening->dtInicio.substr(5, 2) == "01" ? 1 : 7;
    for (int m = first; m < first + 6; ++m) {
      const std::string month = year + (m < 10 ? "0" : "") + std::to_string(m);
      if (movements.count(month) == 0) missing += (missing.empty() ? "" : ", ") + month;
    }
    if (!missing.empty())
      said.Add(false,
               "nenhum arquivo de movimentação de " + missing +
                   ", e os outros meses do "
                   "semestre têm (um mês ficou de fora?)",
               "");
  }
  // A closing's counts equal the movement files found for each month, both ways; a closing of
  // the next package says by its indicators whether there was movement.
  for (const EventFacts& f : events) {
    for (const auto& [month, count] : f.counts) {
      const long long found = movements.count(month) != 0 ? movements[month] : 0;
      if (found != count)
        said.Add(true,
                 "o fechamento conta " + std::to_string(count) + " arquivo(s) de movimentação em " +
                     month + ", mas há " + std::to_string(found) + " entre os arquivos conferidos",
                 f.path);
    }
    if (!f.counts.empty())
      for (const auto& [month, found] : movements)
        if (f.counts.count(month) == 0)
          said.Add(true,
                   "há " + std::to_string(found) + " arquivo(s) de movimentação de " + month +
                       ", mas o fechamento não lista esse mês",
                   f.path);
    if (f.event != "evtFechamentoeFinanceira") continue;
    // The pension files per month and the annual files per year, counted by the closing's
    // FechamentoPP and FechamentoMovOpFinAnual as its movement is (v1_2_2), or said there by an
    // indicator (v1_5_0).
    const struct {
      const std::map<std::string, long long>& counted;
      const std::map<std::string, long long>& found;
      const std::string& indicator;
      const char* what;
      const char* period;
    } groups[] = {{f.ppCounts, ppFiles, f.ppIndicator, "de previdência privada (evtMovPP)", "mês"},
                  {f.annualCounts, annualFiles, f.annualIndicator,
                   "de movimento anual (evtMovOpFinAnual)", "ano"}};
    for (const auto& g : groups) {
      for (const auto& [period, count] : g.counted) {
        const long long there = g.found.count(period) != 0 ? g.found.at(period) : 0;
        if (there != count)
          said.Add(true,
                   "o fechamento conta " + std::to_string(count) + " arquivo(s) " + g.what + " em " +
                       period + ", mas há " + std::to_string(there) + " entre os arquivos conferidos",
                   f.path);
      }
      if (!g.counted.empty())
        for (const auto& [period, there] : g.found)
          if (g.counted.count(period) == 0)
            said.Add(true,
                     "há " + std::to_string(there) + " arquivo(s) " + g.what + " de " + period +
                         ", mas o fechamento não lista esse " + g.period,
                     f.path);
      if (g.counted.empty() && !g.found.empty() && g.indicator.empty())
        said.Add(true,
                 std::string("há arquivo(s) ") + g.what + ", mas o fechamento não os conta", f.path);
      if (g.indicator == "0" && !g.found.empty())
        said.Add(true,
                 std::string("o fechamento diz sem movimento ") + g.what + ", mas há arquivo(s) dele",
                 f.path);
      if (g.indicator == "1" && g.found.empty())
        said.Add(true,
                 std::string("o fechamento diz com movimento ") + g.what +
                     ", mas não há nenhum arquivo dele",
                 f.path);
    }
    const std::size_t moved = movements.empty() ? 0 : [&] {
      std::size_t n = 0;
      for (const auto& [month, count] : movements) n += static_cast<std::size_t>(count);
      return n;
    }();
    if ((f.withMovement == "0" || f.nothingToDeclare) && moved > 0)
      said.Add(true,
               std::string(f.nothingToDeclare ? "o fechamento diz nada a declarar"
                                              : "o fechamento diz sem movimento de operações "
                                                "financeiras") +
                   ", mas há " + std::to_string(moved) + " arquivo(s) de movimentação",
               f.path);
    if (f.withMovement == "1" && moved == 0)
      said.Add(true,
               "o fechamento diz com movimento de operações financeiras, mas não há nenhum "
               "arquivo de movimentação",
               f.path);
  }
  // What the ledgers beside the files say: a receipt quoted that no accepted event has, and an
  // event the authority refused that was not sent again.
  std::map<std::string, std::optional<Ledger>> ledgers;  // by the ledger's path
  std::set<std::string> known;                           // every receipt of those ledgers
  for (const EventFacts& f : events) {
    // The semester's ledger: in the file's folder, or in one above (a folder per month).
    const std::vector<LedgerAbove> above = LedgersAbove(f.path);
    const std::string path = above.empty() ? "" : above.front().path;
    if (path.empty() || ledgers.count(path) != 0) continue;
    Result<Ledger> read = Ledger::Read(path);
    if (!read)
      said.Add(true, "o livro de recibos não pode ser lido: " + read.Why(), core::Printable(path));
    std::optional<Ledger> ledger;
    if (read) ledger = std::move(*read);
    const std::filesystem::path ledgerFolder = std::filesystem::path(path).parent_path();
    if (ledger)
      for (const LedgerRow& row : ledger->Rows()) {
        if (!row.receipt.empty()) known.insert(row.receipt);
        if (row.state == kRefused)
          said.Add(true, "recusado pela Receita e não enviado de novo (" + row.occurrences + ")",
                   core::Printable((ledgerFolder / row.file).string()), "id " + row.id);
      }
    ledgers.emplace(path, std::move(ledger));
  }
  const bool anyLedger = std::any_of(ledgers.begin(), ledgers.end(),
                                     [](const auto& l) { return l.second.has_value(); });
  for (const EventFacts& f : events)
    if (anyLedger && !f.quotedReceipt.empty() && known.count(f.quotedReceipt) == 0)
      said.Add(false,
               std::string(f.rectifying ? "a retificação" : "a exclusão") +
                   " cita um recibo que o livro de recibos não tem (o evento foi aceito?)",
               f.path, "recibo " + f.quotedReceipt);
  return out;
}

}  // namespace efin::filing
