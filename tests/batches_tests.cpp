// efin lote as a filer runs it at the end of a semester: signed events of several kinds, months
// and declarants packed into the authority's batches in processing order, refusals that stop the
// packing, and every event's signature verifying inside its batch and again once taken out.
#include "test_certificates.h"
#include "test_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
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
  const char* pfx = nullptr;  // another certificate than the declarant's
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
    WritePkcs12(keys_->Path("c.pfx"), {});
    TestCertificate other;
    other.holder = std::string("OUTRA EMPRESA LTDA:") + kOtherDeclarant;
    WritePkcs12(keys_->Path("o.pfx"), other);
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  // The files of `events` in the folder "eventos", signed where they say so (each with its
  // declarant's certificate); their paths.
  std::vector<std::string> Make(const std::vector<EventFile>& events) {
    std::vector<std::string> files;
    std::map<std::string, std::vector<std::string>> toSign;  // by certificate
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
      if (e.sign)
        toSign[e.pfx != nullptr ? e.pfx : e.declarant != nullptr ? "o.pfx" : "c.pfx"].push_back(
            Quote(path));
    }
    for (const auto& [pfx, quoted] : toSign) {
      std::string list;
      for (const std::string& f : quoted) list += " " + f;
      const CommandRun signedRun =
          RunCommand("EFIN_SENHA=senha-de-teste " + kEfin + " sign --cert " +
                     Quote(keys_->Path(pfx)) + " --password-env EFIN_SENHA --in-place" + list);
      EXPECT_EQ(signedRun.code, 0) << signedRun.out;
    }
    return files;
  }
  static TempDir* keys_;
  TempDir dir;
};
TempDir* Batches::keys_ = nullptr;

const char* const kMovement = "editions/movement-v1_2_1/realistic.xml";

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
    std::string says;  // part of what is said ("" when nothing must be)
  } cases[] = {
      {"a semester given out of order goes in the authority's order; its closing waits",
       {{"editions/exclusion-v1_2_0/realistic.xml", 1},
        {"editions/closing-v1_2_2/realistic.xml", 2},
        {kMovement, 3, "202603"},
        {kMovement, 4, "202601"},
        {"editions/opening-v1_2_1/realistic.xml", 5},
        {"editions/declarant-v1_2_0/realistic.xml", 6}},
       "",
       0,
       {{"lote-11222333000181-001.xml", {IdOf(6), IdOf(5), IdOf(4), IdOf(3), IdOf(1)}}},
       "000000000000000002.xml: o fechamento fica para depois: a abertura do semestre não tem "
       "recibo no livro; 3 evento(s) do semestre ainda sem recibo"},
      {"two semesters of a declarant never share a batch",
       {{kMovement, 1, "202607"}, {kMovement, 2, "202601"}, {kMovement, 3, "202606"}},
       "",
       0,
       {{"lote-11222333000181-001.xml", {IdOf(2), IdOf(3)}},
        {"lote-11222333000181-002.xml", {IdOf(1)}}},
       ""},
      {"an event signed by a company that is not its declarant is refused",
       {{kMovement, 1, "202601"}, {kMovement, 2, "202601", nullptr, true, "o.pfx"}},
       "",
       1,
       {},
       "000000000000000002.xml: recusado: assinado com o certificado de OUTRA EMPRESA LTDA:" +
           std::string(kOtherDeclarant) + " (CNPJ " + kOtherDeclarant +
           "), que não é do declarante (CNPJ 11222333000181)"},
      {"an unsigned file is named and no batch is written",
       {{"editions/declarant-v1_2_0/realistic.xml", 1}, {kMovement, 2, "202601", nullptr, false}},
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
    if (!c.says.empty()) {
      EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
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
  for (const std::string& f : Make({{"editions/declarant-v1_2_0/realistic.xml", 1},
                                    {"editions/opening-v1_2_1/realistic.xml", 2},
                                    {kMovement, 3},
                                    {kMovement, 4, "202602"},
                                    {"editions/exclusion-v1_2_0/realistic.xml", 5}}))
    list += " " + Quote(f);
  const std::string folder = dir.Path("lotes");
  ASSERT_EQ(RunCommand(kEfin + " lote --saida " + Quote(folder) + list).code, 0);
  const std::string batch = folder + "/lote-11222333000181-001.xml";
  // Our schema of the batch, written from the layout's facts, is the independent oracle.
  const CommandRun schema = RunCommand("xmllint --noout --schema " +
                                       Quote(DataFile("lotes/envioLoteEventosAssincrono-v1_0_0.xsd")) +
                                       " " + Quote(batch) + " 2>&1");
  EXPECT_EQ(schema.code, 0) << schema.out;
  const std::string ids =
      " --id-attr:id evtCadDeclarante --id-attr:id evtAberturaeFinanceira --id-attr:id evtMovOpFin"
      " --id-attr:id evtExclusao ";
  for (int k = 1; k <= 5; ++k) {
    const CommandRun inside =
        RunCommand("xmlsec1 --verify --insecure --node-xpath " +
                   Quote("(//*[local-name()=\"Signature\"])[" + std::to_string(k) + "]") + ids +
                   Quote(batch) + " 2>&1");
    EXPECT_EQ(inside.code, 0) << k << inside.out;
  }
  // efin verify checks each event where it stands: a namespace declared above the events (as a
  // careless packer might) changes their canonical form, and no signature holds there.
  const CommandRun whole = RunCommand(kEfin + " verify " + Quote(batch));
  EXPECT_EQ(whole.code, 0) << whole.out;
  EXPECT_NE(whole.out.find("com 5 evento(s), 5 com assinatura válida onde está no lote"),
            std::string::npos)
      << whole.out;
  std::string declared = ReadFile(batch);
  declared.insert(declared.find("<eFinanceira xmlns=") + 12, " xmlns:x=\"urn:x\"");
  WriteFile(dir.Path("declarado.xml"), declared);
  const CommandRun broken = RunCommand(kEfin + " verify " + Quote(dir.Path("declarado.xml")));
  EXPECT_EQ(broken.code, 1) << broken.out;
  EXPECT_NE(broken.out.find("com 5 evento(s), 0 com assinatura válida"), std::string::npos)
      << broken.out;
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
  // A batch that breaks its layout (here, no declarant) is named, and nothing is taken out.
  std::string anonymous = ReadFile(batch);
  const std::size_t cnpj = anonymous.find("<cnpjDeclarante>");
  anonymous.erase(cnpj, anonymous.find("<eventos>") - cnpj);
  WriteFile(dir.Path("anonimo.xml"), anonymous);
  const CommandRun refused = RunCommand(kEfin + " lote --extrair " + Quote(dir.Path("anonimo.xml")) +
                                        " " + Quote(dir.Path("nada")) + " 2>&1");
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.out.find("cnpjDeclarante é obrigatório em loteEventosAssincrono"),
            std::string::npos)
      << refused.out;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("nada")));
  // Taking them out again replaces nothing.
  EXPECT_EQ(
      RunCommand(kEfin + " lote --extrair " + Quote(batch) + " " + Quote(dir.Path("fora"))).code,
      1);
  // A run stopped after its batches and before its ledger is finished by running it again: the
  // batch it left, byte for byte what it would write, stays, and its events reach the ledger.
  const std::string before = ReadFile(batch);
  const std::string ledger = dir.Path("eventos/recibos.csv");
  auto withoutTimes = [](const std::string& text) {
    return std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"), "T");
  };
  const std::string rows = ReadFile(ledger);
  std::filesystem::remove(ledger);
  const CommandRun again = RunCommand(kEfin + " lote --saida " + Quote(folder) + list + " 2>&1");
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_NE(again.out.find("(já gravado, igual; mantido)"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("0 lote(s) envioLoteEventosAssincrono v1_0_0 gravado(s), 1 mantido(s) "
                           "com 5 evento(s)"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(ReadFile(batch), before);
  EXPECT_EQ(withoutTimes(ReadFile(ledger)), withoutTimes(rows));
  // Packed again (elsewhere, or some of them in the same folder), the events the ledger has are
  // updated in place, never repeated: the batches are numbered on from the ledger's, nothing is
  // replaced, and each event keeps its earlier sending.
  ASSERT_EQ(RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes2")) + list).code, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("lotes2/lote-11222333000181-002.xml")));
  const std::string fewer = list.substr(0, list.rfind(" '"));
  const CommandRun other = RunCommand(kEfin + " lote --saida " + Quote(folder) + fewer + " 2>&1");
  EXPECT_EQ(other.code, 0) << other.out;
  EXPECT_NE(other.out.find("já estava no lote lote-11222333000181-002.xml (sem resposta); vai de "
                           "novo"),
            std::string::npos)
      << other.out;
  EXPECT_EQ(ReadFile(batch), before);
  EXPECT_TRUE(std::filesystem::exists(folder + "/lote-11222333000181-003.xml"));
  const std::string moved = ReadFile(ledger);
  EXPECT_EQ(std::count(moved.begin(), moved.end(), '\n'), std::count(rows.begin(), rows.end(), '\n'));
  // Paths in the ledger are relative: the semester's folder can be moved whole.
  EXPECT_EQ(moved.find(dir.Path("")), std::string::npos) << moved;
  EXPECT_NE(moved.find(";" + IdOf(1) + ".xml;lote-11222333000181-003.xml;em lote;"), std::string::npos)
      << moved;
  EXPECT_NE(moved.find(";lote-11222333000181-001.xml @ "), std::string::npos) << moved;
  EXPECT_NE(moved.find(": em lote || lote-11222333000181-002.xml @ "), std::string::npos) << moved;
}

// ---- what comes back: returns into the ledger, and the receipts used ----

// When the authority processes what a test sends: an hour after now.
std::string Processed() {
  const std::time_t later = std::time(nullptr) + 3600;
  std::tm utc{};
  gmtime_r(&later, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A retornoEvento document for the event `id`: accepted with `receipt`, or refused with one
// occurrence when `receipt` is empty.
std::string EventReturn(const std::string& id, const std::string& receipt,
                        const std::string& declarant = "11222333000181",
                        const std::string& returnId = "IDRET0000000000001",
                        const std::string& processed = Processed()) {
  std::string status =
      receipt.empty()
          ? "<status><cdRetorno>1</cdRetorno><descRetorno>Erro</"
            "descRetorno><dadosRegistroOcorrenciaEvento>"
            "<ocorrencias><tipo>1</tipo><localizacaoErroAviso>/eFinanceira/evtMovOpFin/"
            "ideDeclarado</localizacaoErroAviso>"
            "<codigo>MS0030</codigo><descricao>Declarado não cadastrado</descricao></ocorrencias>"
            "</dadosRegistroOcorrenciaEvento></status>"
          : "<status><cdRetorno>0</cdRetorno><descRetorno>Sucesso</descRetorno></"
            "status><dadosReciboEntrega>"
            "<numeroRecibo>" +
                receipt + "</numeroRecibo></dadosReciboEntrega>";
  return "<eFinanceira "
         "xmlns=\"http://www.eFinanceira.gov.br/schemas/retornoEvento/v1_2_0\"><retornoEvento "
         "id=\"" +
         returnId + "\"><identificacaoEmpresaDeclarante><cnpjEmpresaDeclarante>" + declarant +
         "</cnpjEmpresaDeclarante></"
         "identificacaoEmpresaDeclarante><dadosRecepcaoEvento><dhProcessamento>" +
         processed + "</dhProcessamento><tipoEvento>001</tipoEvento><idEvento>" + id + "</idEvento><hash>x</hash></dadosRecepcaoEvento>" + status +
         "</retornoEvento></eFinanceira>";
}

// The asynchronous batch's return holding `events` (retornoEvento documents).
std::string BatchReturn(const std::vector<std::string>& events,
                        const std::string& declarant = "11222333000181") {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eFinanceira "
      "xmlns=\"http://www.eFinanceira.gov.br/schemas/"
      "retornoLoteEventosAssincrono/v1_0_0\"><retornoLoteEventosAssincrono "
      "id=\"IDLOTE000000000001\"><cnpjDeclarante>" +
      declarant +
      "</cnpjDeclarante><status><cdResposta>2</cdResposta><descResposta>Lote "
      "processado</descResposta>"
      "</status><retornoEventos>";
  for (std::size_t k = 0; k < events.size(); ++k)
    out += "<evento id=\"ID" + std::string(17, '0') + std::to_string(k + 1) + "\">" + events[k] +
           "</evento>";
  return out + "</retornoEventos></retornoLoteEventosAssincrono></eFinanceira>\n";
}

TEST_F(Batches, ReturnsFillTheLedgerAndItsReceiptsMakeRectificationsAndExclusions) {
  // A return signed by the authority's certificate (here, ours), as xmlsec1 signs a template.
  auto sign = [&](std::string text, const std::string& element, const std::string& id) {
    text.insert(text.rfind("</eFinanceira>"), SignatureTemplate(id));
    return XmlsecSign(text, keys_->Path("c.pfx"), element, dir.Path(""));
  };
  std::string list;
  for (const std::string& f :
       Make({{"editions/declarant-v1_2_0/realistic.xml", 1}, {kMovement, 2}, {"editions/opening-v1_2_1/realistic.xml", 3}}))
    list += " " + Quote(f);
  ASSERT_EQ(RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) + list).code, 0);
  const std::string ledger = dir.Path("eventos/recibos.csv");
  ASSERT_NE(ReadFile(ledger).find(IdOf(2) + ";evtMovOpFin;11222333000181;" + IdOf(2) + ".xml;"),
            std::string::npos);

  const std::string receipt1 = "1234567-01-001-2026-0000001",
                    receipt3 = "1234567-01-003-2026-0000003";
  const std::string accepted =
      sign(BatchReturn({EventReturn(IdOf(1), receipt1), EventReturn(IdOf(2), "")}),
           "retornoLoteEventosAssincrono", "IDLOTE000000000001");
  std::string tampered =
      sign(EventReturn(IdOf(3), receipt3), "retornoEvento", "IDRET0000000000001");
  tampered.replace(tampered.find(receipt3), receipt3.size(), "1234567-01-003-2026-0000099");
  const struct {
    const char* name;
    std::string text;
    int code;
    std::vector<std::string> says;  // lines or parts of them, in the output
    std::vector<std::string> ledgerHas;
  } cases[] = {
      {"a signed batch return: one accepted, one refused with its occurrence",
       accepted,
       1,
       {IdOf(1) + " (" + IdOf(1) + ".xml): aceito, recibo " + receipt1,
        IdOf(2) + " (" + IdOf(2) +
            ".xml): recusado: MS0030: Declarado não cadastrado (em "
            "/eFinanceira/evtMovOpFin/ideDeclarado)",
        IdOf(3) + " (" + IdOf(3) + ".xml): sem resposta",
        "1 aceito(s), 1 recusado(s), 1 sem resposta; 0 retorno(s) não registrado(s)"},
       {IdOf(1) + ";evtCadDeclarante;11222333000181;" + IdOf(1) + ".xml;",
        ";aceito;" + receipt1 + ";", ";recusado;;MS0030: Declarado não cadastrado"}},
      {"an event the semester does not have",
       sign(EventReturn(IdOf(99), receipt3), "retornoEvento", "IDRET0000000000001"),
       1,
       {"não registrado: evento " + IdOf(99) +
        ": não é um evento deste livro; o retorno não é deste semestre"},
       {}},
      {"an unsigned return",
       EventReturn(IdOf(3), receipt3),
       1,
       {"não registrado: não assinado (o leiaute exige a assinatura da Receita)",
        "0 aceito(s), 0 recusado(s), 1 sem resposta; 1 retorno(s) não registrado(s)"},
       {}},
      {"a tampered return",
       tampered,
       1,
       {"não registrado: a assinatura do retorno não confere"},
       {}},
      {"a return that breaks its layout",
       [&] {
         std::string text = EventReturn(IdOf(3), receipt3, "11222333000181", "IDRET0000000000001",
                                        "2027-01-02T10:00:00");
         text.replace(text.find("2027-01-02T10:00:00"), 19, "ontem");
         return text;
       }(),
       1,
       {"não registrado: não segue o leiaute retornoEvento v1_2_0 "
        "(eFinanceira/retornoEvento/dadosRecepcaoEvento/dhProcessamento: dhProcessamento deve ser "
        "uma data e hora"},
       {}},
      {"a return of another declarant",
       sign(EventReturn(IdOf(3), receipt3, kOtherDeclarant), "retornoEvento", "IDRET0000000000001"),
       1,
       {"o retorno é do declarante '" + std::string(kOtherDeclarant) + "'"},
       {}},
      {"a signed return of the semester's declarant, all accepted",
       sign(EventReturn(IdOf(3), receipt3), "retornoEvento", "IDRET0000000000001"),
       0,
       {IdOf(3) + " (" + IdOf(3) + ".xml): aceito, recibo " + receipt3,
        "1 aceito(s), 0 recusado(s), 0 sem resposta"},
       {";aceito;" + receipt3 + ";", ";aceito;" + receipt1 + ";"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadFile(ledger);
    WriteFile(dir.Path("retorno.xml"), c.text);
    const CommandRun run = RunCommand(kEfin + " recibos --livro " + Quote(ledger) + " " +
                                      Quote(dir.Path("retorno.xml")) + " 2>&1");
    EXPECT_EQ(run.code, c.code) << run.out;
    for (const std::string& line : c.says)
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    const std::string after = ReadFile(ledger);
    for (const std::string& part : c.ledgerHas)
      EXPECT_NE(after.find(part), std::string::npos) << part << "\n" << after;
    // What is not trusted changes nothing, and no receipt is ever lost.
    if (c.ledgerHas.empty()) {
      EXPECT_EQ(after, before);
    }
    if (before.find(receipt1) != std::string::npos) {
      EXPECT_NE(after.find(receipt1), std::string::npos);
    }
  }
  const CommandRun json = RunCommand(kEfin + " recibos --json --livro " + Quote(ledger) + " " +
                                     Quote(dir.Path("retorno.xml")));
  EXPECT_NE(json.out.find("{\"id\":\"" + IdOf(2) + "\",\"evento\":\"evtMovOpFin\",\"arquivo\":\"" +
                          IdOf(2) + ".xml\""),
            std::string::npos)
      << json.out;

  // The receipts at work: a rectification and an exclusion that validate; a refused event has
  // no receipt to quote.
  const CommandRun rectified =
      RunCommand(kEfin + " retificar " + Quote(dir.Path("eventos/" + IdOf(1) + ".xml")));
  ASSERT_EQ(rectified.code, 0) << rectified.out;
  const std::string copy = rectified.out.substr(0, rectified.out.find('\n'));
  EXPECT_NE(ReadFile(copy).find("<indRetificacao>2</indRetificacao><nrRecibo>" + receipt1 +
                                "</nrRecibo>"),
            std::string::npos);
  EXPECT_EQ(ReadFile(copy).find("Signature"), std::string::npos);
  EXPECT_EQ(RunCommand(kEfin + " validate " + Quote(copy)).code, 0);
  const CommandRun excluded =
      RunCommand(kEfin + " excluir --livro " + Quote(ledger) + " " + IdOf(3));
  ASSERT_EQ(excluded.code, 0) << excluded.out;
  const std::string exclusion = excluded.out.substr(0, excluded.out.find('\n'));
  EXPECT_NE(ReadFile(exclusion).find("<nrReciboEvento>" + receipt3 + "</nrReciboEvento>"),
            std::string::npos);
  EXPECT_EQ(RunCommand(kEfin + " validate " + Quote(exclusion)).code, 0);
  const CommandRun refused =
      RunCommand(kEfin + " retificar " + Quote(dir.Path("eventos/" + IdOf(2) + ".xml")) + " 2>&1");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("recusado pela Receita: MS0030"), std::string::npos) << refused.out;
  EXPECT_EQ(RunCommand(kEfin + " excluir --livro " + Quote(ledger) + " " + IdOf(2)).code, 1);

  // efin conferir reads the ledger beside the files: the refused event not sent again is an
  // error; the rectification quotes a receipt it knows; an exclusion quoting an unknown one is
  // a warning; the ledger itself is no stray file.
  std::string unknown = ReadFile(exclusion);
  unknown.replace(unknown.find(receipt3), receipt3.size(), "1234567-01-003-2026-0000777");
  WriteFile(dir.Path("eventos/outra-exclusao.xml"), unknown);
  const CommandRun checked =
      RunCommand(kEfin + " conferir " + Quote(dir.Path("eventos")) + " 2>&1");
  EXPECT_EQ(checked.code, 1);
  EXPECT_NE(
      checked.out.find(IdOf(2) + ".xml: erro: recusado pela Receita e não enviado de novo (MS0030"),
      std::string::npos)
      << checked.out;
  EXPECT_NE(
      checked.out.find(
          "outra-exclusao.xml: aviso: a exclusão cita um recibo que o livro de recibos não tem"),
      std::string::npos)
      << checked.out;
  EXPECT_EQ(checked.out.find(
                "cita um recibo que o livro de recibos não tem (o evento foi aceito?) (recibo " +
                receipt1),
            std::string::npos)
      << checked.out;
  EXPECT_EQ(checked.out.find("recibos.csv"), std::string::npos) << checked.out;
}

}  // namespace
