// The semester's rules over facts about its files, one row per rule: a coherent semester of a
// bank and of a pension fund gives no finding; each row changes one fact and names the finding
// it must give.
#include "semester_rules.h"
#include "semester_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

namespace {

using efin::filing::EventFacts;

// The facts every file of the declarant's semester has.
EventFacts Facts(std::string_view event, const std::string& path, const std::string& id,
                 std::string_view version) {
  // The base that the builders below fill in. Each file gets the same cnpj, so a plain semester
  // has a single declarant, and a row must overwrite the field to make a second one.
  EventFacts f;
  f.event = event;
  f.path = path;
  f.id = id;
  f.cnpj = "11222333000181";
  f.version = version;
  return f;
}

// Sets the period that the months of the other files must fall in, January to June 2026.
// openingHasPP is true because Semester() holds a pension file, which needs an opening that allows
// for it.
EventFacts Opening() {
  EventFacts f = Facts("evtAberturaeFinanceira", "abertura.xml", "ID000000000000000001", "v1_2_1");
  f.dtInicio = "2026-01-01";
  f.dtFim = "2026-06-30";
  f.openingHasPP = true;
  return f;
}

// The number gives both the path and the id: 10 + id keeps the suffix at two digits for 1 to 89,
// so 1 gives mov1.xml and an id ending in 11. The default declarado is the same in every call, so
// two calls with one month make a duplicate person, while calls with different months do not.
EventFacts Movement(const std::string& month, int id, const std::string& declarado = "12345678909") {
  EventFacts f = Facts("evtMovOpFin", "mov" + std::to_string(id) + ".xml",
                       "ID0000000000000001" + std::to_string(10 + id), "v1_2_1");
  f.anoMesCaixa = month;
  f.declarado = declarado;
  return f;
}

// The id has another stem than Movement's, so pension 1 and movement 1 do not share an id.
EventFacts Pension(const std::string& month, int id) {
  EventFacts f = Facts("evtMovPP", "pp" + std::to_string(id) + ".xml",
                       "ID0000000000000002" + std::to_string(10 + id), "v1_2_5");
  f.ppMonth = month;
  return f;
}

// The counts must agree with what Semester() builds: one movement file in each of the six months
// and one pension file in 202601. Adding a file there without raising its count here breaks the
// coherent case.
EventFacts Closing() {
  EventFacts f = Facts("evtFechamentoeFinanceira", "fechamento.xml", "ID000000000000000099", "v1_2_2");
  f.dtInicio = "2026-01-01";
  f.dtFim = "2026-06-30";
  for (const char* m : {"202601", "202602", "202603", "202604", "202605", "202606"}) f.counts[m] = 1;
  f.ppCounts["202601"] = 1;
  return f;
}

// A coherent semester: an opening, a movement file each month, a pension month, the closing.
std::vector<EventFacts> Semester() {
  // The tests rely on this order: 0 is the opening, 1 to 6 the movements of January to June, 7 the
  // pension file, 8 the closing. Files added by a test start at 9.
  std::vector<EventFacts> out{Opening()};
  // Incremented before use, so the movements take 1 to 6 and 7 is free for a test's extra one.
  int id = 0;
  for (const char* m : {"202601", "202602", "202603", "202604", "202605", "202606"})
    out.push_back(Movement(m, ++id));
  out.push_back(Pension("202601", 1));
  out.push_back(Closing());
  return out;
}

// One line per finding, and an empty string when there are none, so a failed comparison prints the
// findings themselves.
std::string Said(const std::vector<efin::filing::SemesterFinding>& findings) {
  std::string out;
  for (const auto& f : findings)
    out += std::string(f.error ? "erro" : "aviso") + " " + f.file + ": " + f.what + " " + f.detail + "\n";
  return out;
}

TEST(SemesterRules, EachRuleCatchesItsFault) {
  // Checked first, so that a finding in a row below can be put down to that row's change.
  EXPECT_EQ(Said(efin::filing::CheckSemester(Semester())), "");
  // Gives the first file of that event by reference, so a row edits the semester in place.
  auto at = [](std::vector<EventFacts>& s, std::string_view event) -> EventFacts& {
    for (EventFacts& f : s)
      if (f.event == event) return f;
    throw std::logic_error("no such event");
  };
  // Each row edits its own new semester, and "says" is only a part of the expected text. One
  // change can upset more than one rule: moving January's movement to 202607 also leaves the
  // closing's count of 1 for 202601 without a file.
  const struct {
    const char* name;
    std::function<void(std::vector<EventFacts>&)> change;
    std::string says;
  } rules[] = {
      {"an id in two files", [](auto& s) { s[2].id = s[1].id; }, "aparece em 2 arquivos"},
      {"two declarants", [](auto& s) { s[3].cnpj = "34567891000184"; }, "mais de um declarante"},
      {"two openings", [](auto& s) { s.push_back(Opening()); s.back().path = "outra.xml"; s.back().id = "ID000000000000000077"; },
       "mais de uma abertura"},
      {"no opening", [](auto& s) { s.erase(s.begin()); }, "não tem a abertura"},
      {"an opening that is no semester", [&](auto& s) { at(s, "evtAberturaeFinanceira").dtFim = "2026-05-31"; },
       "a abertura não é de um semestre"},
      {"a month outside the opening", [](auto& s) { s[1].anoMesCaixa = "202607"; }, "mês fora do semestre"},
      {"a closing of another period", [&](auto& s) { at(s, "evtFechamentoeFinanceira").dtInicio = "2026-07-01"; },
       "o fechamento é de 2026-07-01"},
      {"a signer of another company", [](auto& s) { s[1].signerCnpj = "34567891000184"; s[1].signer = "OUTRA"; },
       "que não é do declarante"},
      {"one declared person twice in a month", [](auto& s) { s.push_back(Movement("202601", 7)); },
       "o mesmo declarado no mesmo mês"},
      {"a month the closing miscounts", [&](auto& s) { at(s, "evtFechamentoeFinanceira").counts["202602"] = 3; },
       "o fechamento conta 3 arquivo(s) de movimentação em 202602"},
      {"pension files the closing miscounts", [&](auto& s) { at(s, "evtFechamentoeFinanceira").ppCounts["202601"] = 2; },
       "o fechamento conta 2 arquivo(s) de previdência privada"},
      {"a pension month outside the opening", [&](auto& s) { at(s, "evtMovPP").ppMonth = "202608"; },
       "mês fora do semestre"},
      {"pension movement of an opening without AberturaPP",
       [&](auto& s) { at(s, "evtAberturaeFinanceira").openingHasPP = false; }, "não tem AberturaPP"},
      {"annual files the closing does not count",
       [](auto& s) {
         // Semester() has no annual file and its closing no annual count, so adding one is enough
         // to make the two disagree.
         EventFacts a = Facts("evtMovOpFinAnual", "anual.xml", "ID000000000000000055", "v1_2_2");
         a.annualYear = "2025";
         s.push_back(a);
       },
       "de movimento anual (evtMovOpFinAnual), mas o fechamento não os conta"},
  };
  for (const auto& r : rules) {
    SCOPED_TRACE(r.name);
    std::vector<EventFacts> semester = Semester();
    r.change(semester);
    const std::string said = Said(efin::filing::CheckSemester(semester));
    EXPECT_NE(said.find(r.says), std::string::npos) << said;
  }
}

// The semester at a glance: the overview counts each period's files by the ledger's word, the
// closing's plan counts the originals (a rectification replaces one already counted), says so,
// names the exclusions it saw, and gives indicators for v1_5_0; the search finds a person by a
// masked CPF or a part of the name.
TEST(SemesterView, OverviewAndClosingPlanOfASmallSemester) {
  using namespace efin::filing;
  std::vector<EventFacts> s = Semester();
  // Shares month and declarado with s[1] and quotes the receipt given to it below, so it stands
  // for a replacement of that file, not a second original.
  EventFacts fix = Movement("202601", 7);
  fix.rectifying = true;
  fix.quotedReceipt = "1-01";
  s.push_back(fix);
  EventFacts exclusion = Facts("evtExclusao", "excl.xml", "ID000000000000000077", "v1_2_0");
  exclusion.quotedReceipt = "1-02";
  s.push_back(exclusion);
  // Matched to the files by index, so it is sized after the last push_back. Entries left at their
  // default, such as the rectification's at 9, have no answer yet.
  std::vector<LedgerWord> words(s.size());
  words[1].state = FileState::kAccepted;  // the movement of 202601
  words[1].receipt = "1-01";
  words[2].state = FileState::kRefused;   // that of 202602
  words[2].receipt = "1-02";
  const std::vector<OverviewRow> rows = Overview(s, words);
  const auto jan = std::find_if(rows.begin(), rows.end(), [](const OverviewRow& r) {
    return r.period == "202601" && r.event == "evtMovOpFin";
  });
  // Stops the test here, since the lines below dereference the iterator.
  ASSERT_NE(jan, rows.end());
  // January has two files: the original, accepted, and the rectification, which has no word and so
  // counts as waiting.
  EXPECT_EQ(std::make_tuple(jan->files, jan->accepted, jan->refused, jan->waiting),
            std::make_tuple(2, 1, 0, 1));

  const ClosingPlan plan = PlanClosing(s, words);
  EXPECT_EQ(plan.version, "v1_2_2");
  EXPECT_EQ(plan.closingFile, "fechamento.xml");
  // Stays 0 if the plan has no January row, so a missing row fails as a wrong count does.
  long long january = 0;
  for (const ClosingCount& c : plan.counts)
    if (c.group == "FechamentoMovOpFin" && c.period == "202601") january = c.files;
  EXPECT_EQ(january, 1);  // the rectification is not counted
  std::string notes;
  for (const std::string& n : plan.notes) notes += n + "\n";
  EXPECT_NE(notes.find("as retificações (1) substituem um arquivo já contado"), std::string::npos) << notes;
  // The exclusion carries only a receipt; 1-02 is the one held in words[2], which leads to the id,
  // event and month of s[2].
  EXPECT_NE(notes.find("exclusão vista: excl.xml (recibo 1-02, do evento " + s[2].id +
                       " evtMovOpFin de 202602"),
            std::string::npos)
      << notes;

  // The same files under another version: no counts, but one indicator per kind. Joined they read
  // 110: movement yes, pension yes, annual no.
  const ClosingPlan next = PlanClosing(s, words, "v1_5_0");
  EXPECT_TRUE(next.counts.empty());
  EXPECT_EQ(next.movement + next.pension + next.annual, "110");
  EXPECT_FALSE(next.nothingToDeclare);

  SemesterEntry person;
  person.facts = Movement("202601", 1, "52998224725");
  person.facts.person = "52998224725";
  person.facts.personName = "José da Conceição";
  // In turn: a CPF with its punctuation, a lower-case part of the name without accents, an
  // upper-case part with its accent, and the whole id.
  for (const char* search : {"529.982.247-25", "conceicao", "JOSÉ", person.facts.id.c_str()})
    EXPECT_TRUE(Matches(person, search)) << search;
  // Without this, a search that matched everyone would pass the loop above.
  EXPECT_FALSE(Matches(person, "Maria"));
}

}  // namespace
