/*
 * Builds the closing event of a semester as an unsigned-looking record tree first and an XML
 * document last. The period and the declared contents come from the semester's closing plan, while
 * the declarant and the environment come from its opening event. These become a tree of Json
 * values that RecordDocument turns into the document. A failure that stops the work returns early
 * with its reason in `why`.
 */
#include "closing_maker.h"

#include "editions.h"
#include "record_files.h"
#include "record_writer.h"
#include "xml_find.h"

namespace efin::filing {
namespace {

Json Text(const std::string& text) {
  Json j;
  j.kind = Json::Kind::kString;
  j.text = text;
  return j;
}

Json Object(std::vector<JsonMember> members) {
  Json j;
  j.kind = Json::Kind::kObject;
  j.members = std::move(members);
  return j;
}

}  // namespace

// The caller has to look at both `why` and `errors`: the first says that no document was made, the
// second carries what RecordDocument noted while making one.
MadeClosing MakeClosing(const Semester& semester) {
  MadeClosing out;
  const ClosingPlan& plan = semester.closing;
  const SemesterEntry* opening = nullptr;
  // A rectifying opening is passed over, and with several originals the last in the list wins.
  for (const SemesterEntry& e : semester.entries)
    if (e.facts.event == "evtAberturaeFinanceira" && !e.facts.rectifying) opening = &e;
  if (opening == nullptr) {
    out.why = "o semestre não tem abertura: o fechamento toma dela o período e o declarante";
    return out;
  }
  const layouts::Edition* edition = layouts::FindEdition("evtFechamentoeFinanceira", plan.version);
  if (edition == nullptr) {
    out.why = "o fechamento não tem a versão " + plan.version;
    return out;
  }
  // The environment and the application as the opening says them.
  std::string tpAmb = "1", aplicEmi = "1", verAplic = "1.0";
  // The opening is read again from its file for these three values. One that is absent or empty
  // there keeps its default above, but a file that cannot be loaded ends the making.
  try {
    auto doc = core::TXMLDocument::LoadFromFile(opening->facts.path);
    xmlNodePtr event = xmlFirstElementChild(doc->RootElement());
    for (auto [path, value] : {std::pair{"ideEvento/tpAmb", &tpAmb}, std::pair{"ideEvento/aplicEmi", &aplicEmi},
                               std::pair{"ideEvento/verAplic", &verAplic}})
      if (std::string v = core::FindTextAtPath(event, path); !v.empty()) *value = v;
  } catch (const Error& e) {
    out.why = "a abertura " + opening->facts.path + " não pôde ser lida: " + e.what();
    return out;
  }
  std::vector<JsonMember> info{{"dtInicio", Text(plan.dtInicio)}, {"dtFim", Text(plan.dtFim)},
                               {"sitEspecial", Text("0")}};
  if (plan.nothingToDeclare) info.push_back({"nadaADeclarar", Text("1")});
  std::vector<JsonMember> members{
      {"ideEvento", Object({{"indRetificacao", Text("1")}, {"tpAmb", Text(tpAmb)},
                            {"aplicEmi", Text(aplicEmi)}, {"verAplic", Text(verAplic)}})},
      {"ideDeclarante", Object({{"cnpjDeclarante", Text(opening->facts.cnpj)}})},
      {"infoFechamento", Object(std::move(info))}};
  // In v1_5_0 each group is a bare flag, written only when the plan has "1"; other editions list
  // file counts by period instead.
  if (plan.version == "v1_5_0") {
    if (plan.pension == "1") members.push_back({"FechamentoPP", Object({{"FechamentoPP", Text("1")}})});
    if (plan.movement == "1")
      members.push_back({"FechamentoMovOpFin", Object({{"FechamentoMovOpFin", Text("1")}})});
    if (plan.annual == "1")
      members.push_back({"FechamentoMovOpFinAnual", Object({{"FechamentoMovOpFinAnual", Text("1")}})});
  } else {
    for (const char* group : {"FechamentoPP", "FechamentoMovOpFin", "FechamentoMovOpFinAnual"}) {
      const bool annual = std::string(group) == "FechamentoMovOpFinAnual";
      Json items;
      items.kind = Json::Kind::kArray;
      // Counts keep the plan's order. For example, 202601 with 3 files and 202602 with 5 under
      // FechamentoMovOpFin give two FechamentoMes items, with quantArqTrans 3 and 5.
      for (const ClosingCount& c : plan.counts) {
        if (c.group != group) continue;
        items.items.push_back(Object({{annual ? "anoCaixa" : "anoMesCaixa", Text(c.period)},
                                      {"quantArqTrans", Text(std::to_string(c.files))}}));
      }
      // A group without counts is left out entirely rather than written empty.
      if (items.items.empty()) continue;
      // The annual group holds one year.
      if (annual)
        members.push_back({group, Object({{"FechamentoAno", items.items.front()}})});
      else
        members.push_back({group, Object({{"FechamentoMes", std::move(items)}})});
    }
  }
  std::string id;
  bool madeId = false;
  Outcome o;
  try {
    out.doc = RecordDocument(*edition, Object(std::move(members)), id, madeId, EditionCleaning(*edition), o);
  } catch (const Error& e) {
    out.why = e.what();
    return out;
  }
  out.errors = o.errors;
  // The name is built from `id`, so this has to come after RecordDocument, which receives it
  // empty.
  out.name = id + std::string(edition->fileSuffix);
  return out;
}

}  // namespace efin::filing
