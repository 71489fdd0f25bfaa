// efin lote as a filer runs it at the end of a semester: signed events of several kinds, months
// and declarants packed into the authority's batches in processing order, refusals that stop the
// packing, every event's signature verifying inside its batch and again once taken out, and
// batches that stay within what their readers read.
#include "batch_fixture.h"

namespace {

using namespace efin::testing::batches;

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
      {"a year's movement goes with the semester it names, after its opening",
       {{"editions/annual-v1_2_2/realistic.xml", 1}, {"editions/opening-v1_2_1/realistic.xml", 2}},
       "",
       0,
       {{"lote-11222333000181-001.xml", {IdOf(2), IdOf(1)}}},
       ""},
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
  // A list that names a file that is not there is no semester to pack without it.
  std::filesystem::remove_all(dir.Path("lotes"));
  const std::vector<std::string> listed = Make({{kMovement, 1, "202601"}});
  WriteFile(dir.Path("lista.txt"), listed.front() + "\n" + dir.Path("eventos/sumiu.xml") + "\n");
  const CommandRun missing = RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) +
                                        " --files-from " + Quote(dir.Path("lista.txt")) + " 2>&1");
  EXPECT_EQ(missing.code, 1) << missing.out;
  EXPECT_NE(missing.out.find("sumiu.xml: recusado: "), std::string::npos) << missing.out;
  EXPECT_TRUE(BatchesIn(dir.Path("lotes")).empty()) << missing.out;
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


TEST_F(Ledgers, ExtractingChecksEachWrapperAgainstItsEvent) {
  Pack({{kMovement, 1}, {kMovement, 2}});
  const std::string batch = ReadFile(dir.Path("lotes/lote-11222333000181-001.xml"));
  const struct {
    const char* name;
    std::string text;
    int code;
    std::string says;
    int taken;
  } cases[] = {
      {"a wrapper id unlike its event's",
       std::regex_replace(batch, std::regex("<evento id=\"" + IdOf(2)), "<evento id=\"ID000000000000000099"),
       1, "evento 'ID000000000000000099': erro: o id do evento é '" + IdOf(2) + "'", 1},
      {"an event changed inside the batch",
       std::regex_replace(batch, std::regex("<anoMesCaixa>202601</anoMesCaixa>"), "<anoMesCaixa>202602</anoMesCaixa>"),
       1, "erro: extraído, mas a assinatura não confere", 2},
      {"ids that repeat",
       std::regex_replace(batch, std::regex("<evento id=\"" + IdOf(2)), "<evento id=\"" + IdOf(1)),
       2, "o id '" + IdOf(1) + "' aparece em 2 elementos evento", 0},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.Path("fora" + std::to_string(++k));
    WriteFile(dir.Path("lote.xml"), c.text);
    const CommandRun run =
        RunCommand(kEfin + " lote --extrair " + Quote(dir.Path("lote.xml")) + " " + Quote(out) + " 2>&1");
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    int taken = 0;
    if (std::filesystem::exists(out))
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(out)) ++taken;
    EXPECT_EQ(taken, c.taken);
  }
}



TEST_F(Ledgers, BatchesAndSignedFilesStayWithinWhatTheirReadersRead) {
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  const std::string movement = ReadFile(DataFile(kMovement));
  // A movement padded (by a comment inside the event, which no check reads) to `bytes` before it
  // is signed, as event `n`.
  auto padded = [&](int n, std::size_t bytes) {
    std::string text = movement;
    text.replace(text.find("ID000000000000000001"), 20, IdOf(n));
    const std::size_t at = text.find("</evtMovOpFin>");
    // In comments of a megabyte at most: a parser takes no longer node.
    std::size_t fill = bytes > text.size() ? bytes - text.size() : 0;
    std::string comments;
    while (fill >= 8) {
      const std::size_t piece = std::min<std::size_t>(fill, std::size_t{1} << 20);
      comments += "<!--" + std::string(piece - 7, 'x') + "-->";
      fill -= piece;
    }
    text.insert(at, comments + std::string(fill, ' '));
    const std::string path = dir.Path("grandes/" + IdOf(n) + ".xml");
    std::filesystem::create_directories(dir.Path("grandes"));
    WriteFile(path, text);
    return path;
  };
  auto sign = [&](const std::string& path) {
    return RunCommand("EFIN_SENHA=senha-de-teste " + kEfin + " sign --cert " +
                      Quote(keys_->Path("c.pfx")) + " --password-env EFIN_SENHA --in-place " +
                      Quote(path) + " 2>&1");
  };
  const std::string probe = padded(9, 0);
  const std::size_t unsignedSize = ReadFile(probe).size();
  ASSERT_EQ(sign(probe).code, 0);
  const std::size_t overhead = ReadFile(probe).size() - unsignedSize;
  std::filesystem::remove(probe);

  // Signing what would come out past the limit writes nothing.
  const std::string near = padded(8, kLimit - overhead / 2);
  const std::string before = ReadFile(near);
  const CommandRun over = sign(near);
  EXPECT_EQ(over.code, 1) << over.out;
  EXPECT_NE(over.out.find("o documento teria mais de 64 MiB"), std::string::npos) << over.out;
  EXPECT_EQ(ReadFile(near), before);
  std::filesystem::remove(near);

  // Two events that fit one batch each but not one together go in two; one that fits no batch
  // is named.
  const std::string a = padded(1, 40u << 20), b = padded(2, 40u << 20);
  const std::string c = padded(3, kLimit - 300 - overhead);
  for (const std::string& f : {a, b, c}) ASSERT_EQ(sign(f).code, 0) << f;
  ASSERT_LE(ReadFile(c).size(), kLimit);
  const CommandRun whole = RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) + " " +
                                      Quote(a) + " " + Quote(b) + " " + Quote(c) + " 2>&1");
  EXPECT_EQ(whole.code, 1) << whole.out;
  EXPECT_NE(whole.out.find(IdOf(3) + ".xml: recusado: não cabe em nenhum lote"), std::string::npos)
      << whole.out;
  std::filesystem::remove(c);
  const CommandRun two = RunCommand(kEfin + " lote --saida " + Quote(dir.Path("lotes")) + " " +
                                    Quote(dir.Path("grandes")) + " 2>&1");
  EXPECT_EQ(two.code, 0) << two.out;
  for (const char* name : {"lote-11222333000181-001.xml", "lote-11222333000181-002.xml"}) {
    const std::string path = dir.Path(std::string("lotes/") + name);
    EXPECT_LE(std::filesystem::file_size(path), kLimit) << name;
    EXPECT_EQ(RunCommand(kEfin + " verify " + Quote(path) + " >/dev/null").code, 0) << name;
  }
}


// A pension fund's semester: its opening says it has pension movement, three months of evtMovPP,
// the closing counting them in FechamentoPP; packed in the authority's order, answered, and the
// closing packed alone once the rest is accepted. What the closing or the opening says against
// the files is an error of conferir.

}  // namespace
