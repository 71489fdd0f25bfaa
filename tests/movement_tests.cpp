#include "registry.h"
#include "row_help.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace efin::testing;

// Part of the root element that Doc expects, so the full-document comparison also pins the
// namespace.
const std::string kNs = "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_0_1";
// Compared with the second to last log line after a failed build, since one more line follows the
// failure.
const std::string kNovoFailed = Line(efin::loglines::NovoFailed("Evento MovOpFin"));

// Builds the whole expected text, including the line break after the XML declaration and the one
// at the end, so the comparison is exact to the character.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eFinanceira xmlns=\"" + kNs + "\">" + body +
         "</eFinanceira>\n";
}

// GoogleTest makes a new fixture object for each test, so rows, lists and log lines changed in one
// test don't reach the next.
class Movement : public ::testing::Test {
 protected:
  Movement() : editor(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form()) {}
  // Returns the document text whether or not the build succeeded. A test of a failing row thus
  // gets the partial document and must look at the log to learn the outcome.
  std::string Novo() {
    editor.commands.Novo();
    return editor.DocumentText();
  }
  Editor editor;
  TempDir dir;
};

TEST_F(Movement, EveryFieldEmptyLeavesTheAlwaysCreatedItemsOnly) {
  // The editor starts with example values, so the rows have to be blanked first. This clears
  // values, not list items: the account and the court measures still exist, which is why their
  // empty elements appear in the expected text.
  for (auto& [name, table] : editor.tables.All())
    for (int row = 0; row < table.RowCount(); ++row) table.SetValueAt(row, "");
  EXPECT_EQ(Novo(), Doc("<evtMovOpFin><ideDeclarado><NIF/><PaisResid/><PaisNacionalidade/>"
                        "<Proprietarios><NIF/><PaisResid/><PaisNacionalidade/><Reportavel/>"
                        "</Proprietarios></ideDeclarado><mesCaixa><movOpFin><Conta><MedJudic/>"
                        "<infoConta><Reportavel/><PgtosAcum/></infoConta></Conta>"
                        "<Cambio><MedJudic/></Cambio></movOpFin></mesCaixa></evtMovOpFin>"));
}

struct TpNICase {
  const char* typed;
  const char* written;
};

// A byte row parses its text as a wider integer and keeps the low eight bits, so an oversized
// value is written wrapped instead of failing the build.
TEST_F(Movement, ByteRowsTakeTheLowBitsOfTheirParse) {
  // 300 is 256 + 44 and gives 44; -1 has all low bits set and gives 255; 4294967552 is 2^32 + 256,
  // whose low eight bits are 0; x1F is read as hexadecimal, 31.
  const TpNICase cases[] = {{"300", "44"}, {"-1", "255"}, {"4294967552", "0"}, {"x1F", "31"}};
  for (const auto& c : cases) {
    editor.SetAt("ideDeclarado/tpNI", c.typed);
    editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/Intermediario/tpNI", c.typed);
    const std::string doc = Novo();
    EXPECT_NE(doc.find("<ideDeclarado><tpNI>" + std::string(c.written) + "</tpNI>"),
              std::string::npos)
        << c.typed;
    // The GIIN element before it tells the intermediary's tpNI from the one in ideDeclarado, which
    // is given the same value.
    EXPECT_NE(doc.find("<GIIN>1</GIIN><tpNI>" + std::string(c.written) + "</tpNI>"),
              std::string::npos)
        << c.typed;
  }
  // The owner's row parses 32 bits only.
  editor.SetAt("ideDeclarado/Proprietarios/tpNI", "4294967552");
  // 4294967552 is above 4294967295, the largest unsigned 32-bit value, so here the parse itself
  // fails and the build stops, while the two byte rows accepted the same text.
  Novo();
  EXPECT_EQ(editor.view.log.end()[-2], kNovoFailed);
}

// A build writes rows in document order and stops at the first one that doesn't convert. What was
// written before it stays, and the groups already open are closed, so the partial text is still
// well formed.
TEST_F(Movement, FailingRowStopsWithNothingOfTheLaterRows) {
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/tpRelacaoDeclarado", "4a");
  // The padded value is a probe: it sits in a row after the failing one, so finding its spaces
  // intact later shows that the build never reached that row.
  editor.SetAt("mesCaixa/movOpFin/Cambio/totCompras", " 9 ");
  const std::string doc = Novo();
  EXPECT_EQ(editor.view.log.end()[-2], kNovoFailed);
  EXPECT_NE(doc.find("<numConta>3</numConta></infoConta></Conta></movOpFin></mesCaixa>"
                     "</evtMovOpFin>"),
            std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("Intermediario"), std::string::npos);
  EXPECT_EQ(doc.find("Cambio"), std::string::npos);
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/infoConta/tpRelacaoDeclarado"), "4a");
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Cambio/totCompras"), " 9 ") << "later rows untouched";
}

// The cut is made in the table as well as in the document: 70 digits become 60 in nrRecibo, and 60
// become 54 in NumeroNIF.
TEST_F(Movement, LongValuesAreCutToTheRowsMaximum) {
  const std::string seventy(70, '7'), sixty(60, '6');
  editor.SetAt("ideEvento/nrRecibo", seventy);
  editor.SetAt("ideDeclarado/NIF/NumeroNIF", sixty);
  const std::string doc = Novo();
  EXPECT_EQ(editor.ValueAt("ideEvento/nrRecibo"), std::string(60, '7'));
  EXPECT_EQ(editor.ValueAt("ideDeclarado/NIF/NumeroNIF"), std::string(54, '6'));
  EXPECT_NE(doc.find("<nrRecibo>" + std::string(60, '7') + "</nrRecibo>"), std::string::npos);
  EXPECT_NE(doc.find("<NumeroNIF>" + std::string(54, '6') + "</NumeroNIF>"), std::string::npos);
}

// Three outcomes for an empty row: PaisEndereco disappears with its group, PaisResid stays as an
// empty element, and the intermediary loses just its tpNI while the siblings remain.
TEST_F(Movement, EmptyGroupFieldLeavesTheGroupOutButAnEmptyItemStays) {
  editor.SetAt("ideDeclarado/PaisEndereco/Pais", "");
  editor.SetAt("ideDeclarado/PaisResid/Pais", "");
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/Intermediario/tpNI", "");
  const std::string doc = Novo();
  EXPECT_NE(doc.find("<EnderecoLivre>endereco</EnderecoLivre><PaisResid/><PaisNacionalidade>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<Intermediario><GIIN>1</GIIN><NIIntermediario>3</NIIntermediario>"),
            std::string::npos);
  EXPECT_NE(editor.view.log.back(), kNovoFailed);
}

// Novo starts from a new document instead of adding to the last one. The first run reduces 1a to
// 1, and the second run must give the same text from the rows as the first left them.
TEST_F(Movement, NovoTwiceBuildsTheSameFreshDocument) {
  editor.SetAt("ideEvento/indRetificacao", "1a");
  const std::string first = Novo();
  EXPECT_NE(first.find("<indRetificacao>1</indRetificacao>"), std::string::npos);
  EXPECT_EQ(Novo(), first);
}

// The opened file belongs to a different event, yet Abrir logs success, because it shows the text
// without loading it into the rows or replacing the built document.
TEST_F(Movement, AbrirOnlyShowsTheFile) {
  editor.commands.Novo();
  const std::string doc = editor.DocumentText();
  const auto before = editor.Snapshot();
  WriteFile(dir.Path("x.xml"), ReadFile(DataFile("editions/closing-v1_0_1/default.xml")));
  // Queues the path that the next file prompt will return, so it has to be pushed before the
  // command runs.
  editor.view.openAnswers.push_back(dir.Path("x.xml"));
  editor.commands.Abrir();
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk("Evento MovOpFin")));
  EXPECT_EQ(editor.view.filesShown.back(), dir.Path("x.xml"));
  EXPECT_EQ(editor.DocumentText(), doc);
  EXPECT_EQ(editor.Snapshot(), before);
}

// "Carregar" after "Abrir" starts at the file shown, not in the home folder.
TEST_F(Movement, CarregarAfterAbrirStartsAtTheFileShown) {
  WriteFile(dir.Path("x.xml"), ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml")));
  editor.view.openAnswers.push_back(dir.Path("x.xml"));
  editor.commands.Abrir();
  editor.commands.Carregar();
  ASSERT_EQ(editor.view.openedNear.size(), 2u);
  EXPECT_EQ(editor.view.openedNear.front(), "");
  EXPECT_EQ(editor.view.openedNear.back(), dir.Path("x.xml"));
}

// "Carregar" fills every table and list from the file, shows it and logs; a file it cannot read
// (another event, not XML, a value that does not convert) changes neither the tables nor the
// document.
TEST_F(Movement, CarregarLoadsEverythingOrNothing) {
  // List ids are looked up by page control and caption. The same id is used on the second editor
  // below, which works because both are built from the same spec and form.
  const int conta = editor.tables.ListId("PageControl7", "Conta[x]");
  editor.tables.Add(conta);
  // Add brings the new item to the front, so this value goes to the second account and the example
  // account keeps its own.
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/numConta", "77");
  editor.NovoAndSave(dir.Path("two.xml"));

  // A second editor with its own example data, so that whatever matches the saved file later must
  // have come from loading it.
  Editor fresh(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
  fresh.commands.Novo();
  const std::string doc = fresh.DocumentText();
  const auto before = fresh.Snapshot();
  const struct {
    const char* name;
    std::string xml;
  } refused[] = {
      {"another event", ReadFile(DataFile("editions/closing-v1_0_1/default.xml"))},
      {"not XML", "<eFinanceira"},
      {"a number that is not one",
       ReadFile(dir.Path("two.xml"))
           .replace(ReadFile(dir.Path("two.xml")).rfind("<Vara>1<"), 8, "<Vara>x<")},
  };
  for (const auto& c : refused) {
    WriteFile(dir.Path("bad.xml"), c.xml);
    fresh.view.openAnswers.push_back(dir.Path("bad.xml"));
    fresh.commands.Carregar();
    // "Carregar" says why on the line after its own.
    EXPECT_EQ(fresh.view.log.end()[-2], Line(efin::loglines::AbrirFailed("Evento MovOpFin")))
        << c.name;
    EXPECT_EQ(fresh.Snapshot(), before) << c.name;
    EXPECT_EQ(fresh.DocumentText(), doc) << c.name;
  }

  fresh.view.openAnswers.push_back(dir.Path("two.xml"));
  fresh.commands.Carregar();
  EXPECT_EQ(fresh.view.log.back(), Line(efin::loglines::AbrirOk("Evento MovOpFin")));
  EXPECT_EQ(fresh.view.filesShown.back(), dir.Path("two.xml"));
  EXPECT_EQ(fresh.view.pagesShown.back(), 0);
  EXPECT_EQ(fresh.tables.Count(conta), 2);
  // The other editor still shows its second account, so this one is moved there too before values
  // and snapshots are compared.
  fresh.tables.Show(conta, 1);
  EXPECT_EQ(fresh.ValueAt("mesCaixa/movOpFin/Conta/infoConta/numConta"), "77");
  EXPECT_EQ(fresh.Snapshot(), editor.Snapshot());
  EXPECT_EQ(fresh.DocumentText(), ReadFile(dir.Path("two.xml"))) << "DocEvento is the file";
}

// Values the file leaves out come back as empty rows, and the document stays as the file holds
// it; "1.Novo" then leaves them out again.
TEST_F(Movement, CarregarReadsMissingValuesAsEmptyRows) {
  std::string xml = ReadFile(DataFile("editions/movement-v1_0_1/default.xml"));
  for (const char* element : {"<Intermediario>", "<dtCassacao>"}) {
    // Finds the first occurrence, so dtCassacao goes from the account's measure while the one
    // under Cambio keeps its 6, as checked below.
    const std::size_t at = xml.find(element);
    // Skipping the leading bracket of the opening tag and putting the closing prefix before it
    // gives the end tag: <dtCassacao> becomes </dtCassacao>.
    const std::string close = std::string("</") + (element + 1);
    xml.erase(at, xml.find(close, at) + close.size() - at);
  }
  WriteFile(dir.Path("in.xml"), xml);
  editor.view.openAnswers.push_back(dir.Path("in.xml"));
  editor.commands.Carregar();
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk("Evento MovOpFin")));
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/infoConta/Intermediario/tpNI"), "");
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/infoConta/Intermediario/GIIN"), "");
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/MedJudic/dtCassacao"), "");
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Cambio/MedJudic/dtCassacao"), "6");
  EXPECT_EQ(editor.DocumentText(), xml);
  EXPECT_EQ(Novo(), xml);
}

// Each item is written with the same rows and failure rule as the one item: a failing row in
// the second account stops "1.Novo" there, after everything of the first account.
TEST_F(Movement, FailingRowInASecondItemStopsThere) {
  const int conta = editor.tables.ListId("PageControl7", "Conta[x]");
  editor.tables.Add(conta);
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/numConta", "88");
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/tpRelacaoDeclarado", "4a");
  const std::string doc = Novo();
  EXPECT_EQ(editor.view.log.end()[-2], kNovoFailed);
  // The second account has no MedJudic element before infoConta because a newly added account
  // starts with an empty list of measures.
  EXPECT_NE(doc.find("<totPgtosAcum>2</totPgtosAcum></PgtosAcum></infoConta></Conta>"
                     "<Conta><infoConta><numConta>88</numConta></infoConta></Conta></movOpFin>"),
            std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("Cambio"), std::string::npos);
  editor.tables.Show(conta, 0);
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/infoConta/tpRelacaoDeclarado"), "4")
      << "cleaned and kept";
}

// A list emptied with "Remover item" writes no item; the groups above it are made as before.
// "Limpar Campos" keeps the counts and zeroes every item.
TEST_F(Movement, EmptyListsWriteNoItemAndLimparKeepsCounts) {
  const int conta = editor.tables.ListId("PageControl7", "Conta[x]");
  const int cambioMed = editor.tables.ListId("PageControl10", "MedJudic[x]");
  editor.tables.Remove(conta);
  editor.tables.Remove(cambioMed);
  EXPECT_EQ(editor.tables.Count(conta), 0);
  // With no item left there is no table to show, so Shown returns null and callers have to check
  // for it.
  EXPECT_EQ(editor.tables.Shown("ValueListEditor19"), nullptr);
  // Novo logs its result first and more lines after it, so the size taken beforehand is the index
  // of the result line.
  const std::size_t logBefore = editor.view.log.size();
  const std::string doc = Novo();
  ASSERT_GT(editor.view.log.size(), logBefore);
  EXPECT_EQ(editor.view.log[logBefore], Line(efin::loglines::NovoOk("Evento MovOpFin")));
  EXPECT_NE(doc.find("<movOpFin><Cambio><totCompras>1</totCompras>"), std::string::npos) << doc;

  editor.tables.Add(cambioMed);
  editor.tables.Add(cambioMed);
  editor.commands.LimparCampos();
  EXPECT_EQ(editor.tables.Count(cambioMed), 2);
  EXPECT_EQ(editor.tables.Count(conta), 0);
  // Each snapshot entry ends with the row's value after an equals sign, so comparing the last two
  // characters checks that the value is exactly 0.
  for (const auto& row : editor.Snapshot()) EXPECT_EQ(row.substr(row.size() - 2), "=0") << row;
}

// A finding in the second account names that account's page and item, so the window can bring
// it to the front.
TEST_F(Movement, ValidarNamesTheItemOfAFinding) {
  const int conta = editor.tables.ListId("PageControl7", "Conta[x]");
  editor.tables.Add(conta);
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/tpConta", "99");
  editor.commands.Novo();
  editor.commands.Validar();
  bool found = false;
  for (const auto& f : editor.view.findings) {
    // The text shown to the user counts items from 1, while the items vector counts from 0:
    // Conta[x] 2 in the text is index 1 in the vector.
    if (f.where != "MesCaixa › MovOpFin › Conta[x] 2 › InfoConta: TpConta") continue;
    found = true;
    EXPECT_EQ(f.table, "ValueListEditor19");
    EXPECT_EQ(f.items, (std::vector<int>{1}));
  }
  EXPECT_TRUE(found);
}

// Nested pages follow the account shown: each account has its own court measures.
TEST_F(Movement, NestedListsBelongToTheirItem) {
  // Has to be a reference, so that the calls below change the lists that editor.ValueAt and
  // editor.SetAt work on.
  auto& t = editor.tables;
  const int conta = t.ListId("PageControl7", "Conta[x]");
  const int med = t.ListId("PageControl8", "MedJudic[x]");
  EXPECT_EQ(t.ParentList(med), conta);
  t.Add(conta);
  EXPECT_EQ(t.Count(med), 0) << "a new account starts without court measures";
  // An empty list has no current item, marked by -1.
  EXPECT_EQ(t.Current(med), -1);
  EXPECT_EQ(t.Shown("ValueListEditor18"), nullptr);
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/infoConta/numConta"), "") << "a new item is empty";
  t.Add(med);
  t.Add(med);
  editor.SetAt("mesCaixa/movOpFin/Conta/MedJudic/NumProcJud", "22");
  EXPECT_EQ(t.Current(med), 1);
  t.Show(conta, 0);
  EXPECT_EQ(t.Count(med), 1);
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/MedJudic/NumProcJud"), "20160488");
  // The second account comes back with its second measure still in front, so each account
  // remembers which nested item was shown.
  t.Show(conta, 1);
  EXPECT_EQ(t.Count(med), 2);
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/MedJudic/NumProcJud"), "22");
  // Removing shows the neighbour; the last one gone leaves the list empty.
  t.Show(med, 0);
  // Removing index 0 moves the measure holding 22 into its place, and it becomes the one shown.
  t.Remove(med);
  EXPECT_EQ(editor.ValueAt("mesCaixa/movOpFin/Conta/MedJudic/NumProcJud"), "22");
  t.Remove(med);
  EXPECT_EQ(t.Count(med), 0);
  // The account shown is the second one, so that one is removed and the example account with its
  // single measure comes back to the front.
  t.Remove(conta);
  EXPECT_EQ(t.Count(conta), 1);
  EXPECT_EQ(t.Count(med), 1) << "the first account and its measure remain";
  t.Remove(conta);
  EXPECT_EQ(t.Count(med), 0);
  t.Add(med);  // no account to hold it
  EXPECT_EQ(t.Count(med), 0);
}

// "Abrir" only shows a file; "Validar" then checks that file, not the document "1.Novo" built
// before it, until "1.Novo" builds another.
TEST_F(Movement, ValidarChecksTheFileAbrirShowed) {
  // Returns the last log line, which after Validar is the summary, so results of different sources
  // can be compared as text.
  auto validar = [&] {
    editor.commands.Validar();
    return editor.view.log.back();
  };
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/tpConta", "99");
  editor.commands.Novo();
  const std::string novoSummary = validar();
  ASSERT_NE(novoSummary.find("Validação de Evento MovOpFin"), std::string::npos) << novoSummary;

  editor.view.openAnswers.push_back(DataFile("editions/movement-v1_0_1/realistic.xml"));
  editor.commands.Abrir();
  // Unsigned, and in a layout the authority no longer accepts.
  EXPECT_EQ(validar(), Line(efin::loglines::ValidarSummary("Evento MovOpFin", "v1_0_1", 0, 2)));
  ASSERT_EQ(editor.view.findings.size(), 2u);
  EXPECT_EQ(editor.view.findings[0].message, "Documento ainda não assinado");
  EXPECT_EQ(editor.view.findings[1].message, efin::kSupersededNote);

  editor.commands.Novo();
  // The same summary as before the file was opened shows that the new build replaced the file as
  // the thing being checked.
  EXPECT_EQ(validar(), novoSummary);

  // Here Abrir runs without an earlier Novo, so validation has to work from the shown file alone.
  Editor fresh(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
  fresh.view.openAnswers.push_back(DataFile("editions/movement-v1_0_1/realistic.xml"));
  fresh.commands.Abrir();
  fresh.commands.Validar();
  EXPECT_EQ(fresh.view.log.back(), Line(efin::loglines::ValidarSummary("Evento MovOpFin", "v1_0_1", 0, 2)));
}

// A finding about a missing element leads to the row where it is filled, in the item of the
// list it is missing from, and names its page.
TEST_F(Movement, AMissingElementLeadsToTheRowWhereItIsFilled) {
  editor.commands.SetRowHelps(efin::HelpOfRows(efin::events::EditorNamed("movement").editions().front()));
  const int conta = editor.tables.ListId("PageControl7", "Conta[x]");
  editor.tables.Add(conta);  // a second account, its values empty but one
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/tpConta", "1");
  Novo();
  editor.commands.Validar();
  // Points into the view's findings, so it must not be used after another command that refills
  // them.
  const efin::ShownFinding* subTpConta = nullptr;
  // The loop keeps the last match. If several accounts lack the element, this gives the finding
  // for the later account, which the index check below expects.
  for (const efin::ShownFinding& f : editor.view.findings)
    if (f.message.rfind("subTpConta é obrigatório", 0) == 0) subTpConta = &f;
  ASSERT_NE(subTpConta, nullptr);
  EXPECT_EQ(subTpConta->table, "ValueListEditor19");
  EXPECT_EQ(subTpConta->key, "SubTpConta");
  ASSERT_FALSE(subTpConta->items.empty());
  EXPECT_EQ(subTpConta->items.back(), 1) << "the second account";
  EXPECT_NE(subTpConta->where.find("Conta[x] 2 › InfoConta: SubTpConta"), std::string::npos)
      << subTpConta->where;
  // The path numbers accounts from 1, as XPath does, so Conta[2] and item index 1 are the same
  // account.
  EXPECT_NE(subTpConta->path.find("Conta[2]/infoConta/subTpConta"), std::string::npos)
      << subTpConta->path;
}

}  // namespace

namespace {

// A block copied from a spreadsheet becomes one account per row, in the place of the editor's
// example account when that is the only one and untouched (after it otherwise); a key the page
// lacks is named.
TEST(PasteItems, ASpreadsheetBlockBecomesOneItemPerRow) {
  efin::testing::Editor editor(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
  const int conta = editor.tables.ListId("PageControl7", "Conta[x]");
  ASSERT_GE(conta, 0);
  ASSERT_EQ(editor.tables.Count(conta), 1) << "the example account";
  // The first line holds the keys, matched without regard to case: numconta fills NumConta. Tabs
  // separate the cells, and both CRLF and plain line feeds end a row.
  editor.commands.PasteItems(conta, "numconta\tTpConta\tApelido\r\n111\t1\tx\r\n222\t2\ty\r\n");
  // Two rows replace the single example and give 2; had they been added after it, the count would
  // be 3.
  EXPECT_EQ(editor.tables.Count(conta), 2);
  EXPECT_EQ(editor.view.log.back(),
            efin::testing::Line(" - Colados 2 item(ns) em Conta[x] (no lugar do item de exemplo); "
                                "chaves que a página não tem (ignoradas): Apelido"));
  // The block took the example's place, so its first row is at index 0.
  const int before = 0;
  editor.tables.Show(conta, before);
  EXPECT_EQ(editor.tables["ValueListEditor19"].Value("NumConta"), "111");
  editor.tables.Show(conta, before + 1);
  EXPECT_EQ(editor.tables["ValueListEditor19"].Value("TpConta"), "2");
  // A single line has no data row beneath a header, so the list stays as it was.
  editor.commands.PasteItems(conta, "uma linha só");
  EXPECT_EQ(editor.tables.Count(conta), before + 2) << "nothing pasted";
  editor.commands.PasteItems(conta, "Apelido\tCor\nx\ty\n");
  EXPECT_EQ(editor.tables.Count(conta), before + 2) << "no key of the page: nothing pasted";
  EXPECT_NE(editor.view.log.back().find("nada foi colado"), std::string::npos);
  // An example account someone typed into is theirs: the block goes after it.
  efin::testing::Editor typed(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
  typed.tables.Show(conta, 0);
  // One changed value is enough for the example to count as the user's own, so the pasted row is
  // added after it: 1 + 1 gives 2, and index 0 still holds 999.
  typed.tables["ValueListEditor19"].SetValue("NumConta", "999");
  typed.commands.PasteItems(conta, "NumConta\n111\n");
  EXPECT_EQ(typed.tables.Count(conta), 2);
  typed.tables.Show(conta, 0);
  EXPECT_EQ(typed.tables["ValueListEditor19"].Value("NumConta"), "999");
}


// A spreadsheet's cells are read as efin gerar reads them: a CPF that lost its leading zero gets
// it back (said), one that would still not be a CPF is pasted as it was, and said.
TEST(PasteItems, CellsAreRepairedAsGerarRepairsThem) {
  const auto& program = efin::events::EditorNamed("rerct");
  efin::testing::Editor editor(program.spec(), program.form());
  int list = -1;
  for (int k = 0; k < editor.tables.ListCount(); ++k)
    if (editor.tables.ListCaption(k) == "beneficiarioFinal[x]") list = k;
  ASSERT_GE(list, 0);
  editor.commands.PasteItems(
      list, "cpfBeneficiarioFinal\tnomeBeneficiarioFinal\n1234567890\tAna\n1234567891\tBia\n");
  ASSERT_EQ(editor.tables.Count(list), 2);
  const std::string line = editor.view.log.end()[-2];
  EXPECT_NE(line.find("Colados 2 item(ns) em beneficiarioFinal[x]"), std::string::npos) << line;
  EXPECT_NE(line.find("CPF sem o zero à esquerda (a planilha o tirou), devolvido"), std::string::npos)
      << line;
  EXPECT_NE(editor.view.log.back().find("linha 2, cpfBeneficiarioFinal: o CPF '1234567891' tem 10 "
                                        "algarismos"),
            std::string::npos)
      << editor.view.log.back();
  editor.tables.Show(list, 0);
  EXPECT_EQ(editor.ValueAt("RERCT/infoContaExterior/beneficiarioFinal/cpfBeneficiarioFinal"),
            "01234567890");
  editor.tables.Show(list, 1);
  EXPECT_EQ(editor.ValueAt("RERCT/infoContaExterior/beneficiarioFinal/cpfBeneficiarioFinal"),
            "1234567891");
}

}  // namespace
