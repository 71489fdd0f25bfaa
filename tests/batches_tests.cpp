// efin lote as a filer runs it at the end of a semester: signed events of several kinds, months
// and declarants packed into the authority's batches in processing order, refusals that stop the
// packing, and every event's signature verifying inside its batch and again once taken out.
#include "test_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace efin::testing;

const std::string kEfin = EFIN_BINARY;
const char* const kOtherDeclarant = "34567891000184";

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// One event file of a case: the golden it is made from, its id's last digits, and what is
// changed in it before signing.
struct EventFile {
  const char* golden;
  int id;
  const char* month = nullptr;      // the movement's anoMesCaixa
  const char* declarant = nullptr;  // another cnpjDeclarante
  bool sign = true;
};

std::string IdOf(int n) {
  std::string digits = std::to_string(n);
  return "ID" + std::string(18 - digits.size(), '0') + digits;
}

// The ids of each batch file of `folder`, in the order they stand there.
std::map<std::string, std::vector<std::string>> BatchesIn(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> out;
  if (!std::filesystem::exists(folder)) return out;
  const std::regex evento("<evento id=\"([^\"]+)\">");
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string text = ReadFile(e.path());
    auto& ids = out[e.path().filename()];
    for (auto m = std::sregex_iterator(text.begin(), text.end(), evento);
         m != std::sregex_iterator(); ++m)
      ids.push_back((*m)[1]);
  }
  return out;
}

class Batches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new TempDir;
    const CommandRun made = RunCommand(
        "cd " + Quote(keys_->Path("")) +
        " && (openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 30 "
        "-subj '/CN=Declarante Teste' && openssl pkcs12 -export -inkey k.pem -in c.pem "
        "-passout pass:senha -out c.pfx) >/dev/null 2>&1");
    ASSERT_EQ(made.code, 0) << made.out;
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  // The files of `events` in the folder "eventos", signed where they say so; their paths.
  std::vector<std::string> Make(const std::vector<EventFile>& events) {
    std::vector<std::string> files, toSign;
    std::filesystem::create_directories(dir.Path("eventos"));
    for (const EventFile& e : events) {
      std::string text = ReadFile(DataFile(e.golden));
      auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
          text.replace(at, from.size(), to);
      };
      replace("ID000000000000000001", IdOf(e.id));
      if (e.month != nullptr)
        replace("<anoMesCaixa>202601</anoMesCaixa>",
                std::string("<anoMesCaixa>") + e.month + "</anoMesCaixa>");
      if (e.declarant != nullptr)
        replace("<cnpjDeclarante>11222333000181</cnpjDeclarante>",
                std::string("<cnpjDeclarante>") + e.declarant + "</cnpjDeclarante>");
      const std::string path = dir.Path("eventos/" + IdOf(e.id) + ".xml");
      WriteFile(path, text);
      files.push_back(path);
      if (e.sign) toSign.push_back(Quote(path));
    }
    std::string list;
    for (const std::string& f : toSign) list += " " + f;
    if (!list.empty()) {
      const CommandRun signedRun =
          RunCommand("EFIN_SENHA=senha " + kEfin + " sign --cert " + Quote(keys_->Path("c.pfx")) +
                     " --password-env EFIN_SENHA --in-place" + list);
      EXPECT_EQ(signedRun.code, 0) << signedRun.out;
    }
    return files;
  }
  static TempDir* keys_;
  TempDir dir;
};
TempDir* Batches::keys_ = nullptr;

const char* const kMovement = "movement-v1_2_1.xml";

TEST_F(Batches, ASemesterIsPackedInProcessingOrderOrNotAtAll) {
  using Ids = std::vector<std::string>;
  std::vector<EventFile> many;
  for (int k = 1; k <= 120; ++k) many.push_back({kMovement, k, k % 2 == 0 ? "202602" : "202601"});
  Ids firstMonth, secondMonth;
  for (int k = 1; k <= 120; ++k) (k % 2 == 0 ? secondMonth : firstMonth).push_back(IdOf(k));
  const Ids ordered = [&] {
    Ids all = firstMonth;
    all.insert(all.end(), secondMonth.begin(), secondMonth.end());
    return all;
  }();
  const struct {
    const char* name;
    std::vector<EventFile> events;
    const char* options;
    int code;
    std::map<std::string, Ids> batches;
    const char* says;  // part of what is said on standard error ("" when nothing must be)
  } cases[] = {
      {"a semester given out of order goes in the authority's order",
       {{"exclusion-realistic.xml", 1},
        {"closing-v1_2_2.xml", 2},
        {kMovement, 3, "202603"},
        {kMovement, 4, "202601"},
        {"opening-realistic.xml", 5},
        {"declarant-realistic.xml", 6}},
       "",
       0,
       {{"lote-11222333000181-001.xml", {IdOf(6), IdOf(5), IdOf(4), IdOf(3), IdOf(2), IdOf(1)}}},
       ""},
      {"an unsigned file is named and no batch is written",
       {{"declarant-realistic.xml", 1}, {kMovement, 2, "202601", nullptr, false}},
       "",
       1,
       {},
       "000000000000000002.xml: recusado: não está assinado"},
      {"two declarants never share a batch",
       {{kMovement, 1, "202601"},
        {kMovement, 2, "202601", kOtherDeclarant},
        {kMovement, 3, "202602"}},
       "",
       0,
       {{"lote-11222333000181-001.xml", {IdOf(1), IdOf(3)}},
        {std::string("lote-") + kOtherDeclarant + "-001.xml", {IdOf(2)}}},
       ""},
      {"more than 50 events fill as few asynchronous batches as the limit allows",
       many,
       "",
       0,
       {{"lote-11222333000181-001.xml", Ids(ordered.begin(), ordered.begin() + 50)},
        {"lote-11222333000181-002.xml", Ids(ordered.begin() + 50, ordered.begin() + 100)},
        {"lote-11222333000181-003.xml", Ids(ordered.begin() + 100, ordered.end())}},
       ""},
      {"synchronous batches hold up to 100",
       many,
       "--sincrono",
       0,
       {{"lote-11222333000181-001.xml", Ids(ordered.begin(), ordered.begin() + 100)},
        {"lote-11222333000181-002.xml", Ids(ordered.begin() + 100, ordered.end())}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.Path("eventos"));
    std::filesystem::remove_all(dir.Path("lotes"));
    std::string list;
    for (const std::string& f : Make(c.events)) list += " " + Quote(f);
    const CommandRun run = RunCommand(kEfin + " lote " + c.options + " --saida " +
                                      Quote(dir.Path("lotes")) + list + " 2>&1");
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_EQ(BatchesIn(dir.Path("lotes")), c.batches) << run.out;
    if (*c.says != '\0') EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
  // The asynchronous batch says its declarant; the synchronous one has no place for it.
  const std::string sync = ReadFile(dir.Path("lotes/lote-11222333000181-001.xml"));
  EXPECT_NE(sync.find("<eFinanceira "
                      "xmlns=\"http://www.eFinanceira.gov.br/schemas/envioLoteEventos/"
                      "v1_2_0\"><loteEventos><evento id="),
            std::string::npos);
}

// Each event goes in whole, as signed: its signature verifies where it stands in the batch (as
// the authority checks it) and again once taken out, by efin and by xmlsec1; and a batch is
// never replaced.
TEST_F(Batches, SignaturesVerifyInsideTheBatchAndOnceTakenOut) {
  std::string list;
  for (const std::string& f : Make({{"declarant-realistic.xml", 1},
                                    {"opening-realistic.xml", 2},
                                    {kMovement, 3},
                                    {"closing-v1_2_2.xml", 4},
                                    {"exclusion-realistic.xml", 5}}))
    list += " " + Quote(f);
  const std::string folder = dir.Path("lotes");
  ASSERT_EQ(RunCommand(kEfin + " lote --saida " + Quote(folder) + list).code, 0);
  const std::string batch = folder + "/lote-11222333000181-001.xml";
  const std::string ids =
      " --id-attr:id evtCadDeclarante --id-attr:id evtAberturaeFinanceira --id-attr:id evtMovOpFin"
      " --id-attr:id evtFechamentoeFinanceira --id-attr:id evtExclusao ";
  for (int k = 1; k <= 5; ++k) {
    const CommandRun inside =
        RunCommand("xmlsec1 --verify --insecure --node-xpath " +
                   Quote("(//*[local-name()=\"Signature\"])[" + std::to_string(k) + "]") + ids +
                   Quote(batch) + " 2>&1");
    EXPECT_EQ(inside.code, 0) << k << inside.out;
  }
  const CommandRun out =
      RunCommand(kEfin + " lote --extrair " + Quote(batch) + " " + Quote(dir.Path("fora")));
  ASSERT_EQ(out.code, 0) << out.out;
  int taken = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path("fora"))) {
    ++taken;
    EXPECT_EQ(RunCommand("xmlsec1 --verify --insecure" + ids + Quote(e.path()) + " 2>&1").code, 0)
        << e.path();
    EXPECT_EQ(RunCommand(kEfin + " verify " + Quote(e.path())).code, 0) << e.path();
    EXPECT_EQ(RunCommand(kEfin + " validate " + Quote(e.path())).code, 0) << e.path();
  }
  EXPECT_EQ(taken, 5);
  // Taking them out again replaces nothing; packing again into the same folder writes nothing.
  EXPECT_EQ(
      RunCommand(kEfin + " lote --extrair " + Quote(batch) + " " + Quote(dir.Path("fora"))).code,
      1);
  const std::string before = ReadFile(batch);
  const CommandRun again = RunCommand(kEfin + " lote --saida " + Quote(folder) + list + " 2>&1");
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.out.find("já existe"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFile(batch), before);
}

}  // namespace
