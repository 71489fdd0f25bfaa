/*
 * Drives the closing event's editor through its commands and checks the XML it builds, the log
 * lines it writes and the table rows it fills. Rows set with SetAt become a document through Novo,
 * and a file queued in view.openAnswers becomes rows again through Abrir; the results are read
 * from DocumentText, ValueAt and view.log. An open that fails part way is expected to keep what it
 * had read so far. Most input files are the stored default edition, cut or extended as text and
 * written to a temporary folder.
 */
#include "registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace efin::testing;

const std::string kNs = "http://www.eFinanceira.gov.br/schemas/evtFechamentoeFinanceira/v1_0_1";
const std::string kNovoFailed = Line(efin::loglines::NovoFailed("Evento FechandoeFinanceira"));
const std::string kAbrirOk = Line(efin::loglines::AbrirOk("Evento FechandoeFinanceira"));
const std::string kAbrirFailed = Line(efin::loglines::AbrirFailed("Evento FechandoeFinanceira"));

std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eFinanceira xmlns=\"" + kNs + "\">" + body +
         "</eFinanceira>\n";
}

class Closing : public ::testing::Test {
 protected:
  Closing() : editor(efin::events::EditorNamed("closing").spec(), efin::events::EditorNamed("closing").form()) {}
  // Queues the path before running Abrir, which takes its answer from that queue. The last log
  // line is returned because it tells whether the open succeeded.
  std::string OpenText(const std::string& xml) {
    WriteFile(dir.Path("in.xml"), xml);
    editor.view.openAnswers.push_back(dir.Path("in.xml"));
    editor.commands.Abrir();
    return editor.view.log.back();
  }
  // Cuts the first occurrence of the element, children included. The 3 covers the characters of
  // the end tag around the name: for verAplic, 8 + 3 = 11 is the length of its end tag. The start
  // tag must carry no attributes, and a missing element makes erase throw std::out_of_range.
  std::string DefaultWithout(const std::string& element) {
    std::string xml = ReadFile(DataFile("editions/closing-v1_0_1/default.xml"));
    const auto at = xml.find("<" + element + ">");
    const auto end = xml.find("</" + element + ">", at) + element.size() + 3;
    return xml.erase(at, end - at);
  }
  Editor editor;
  TempDir dir;
};

TEST_F(Closing, ListItemsAreAlwaysPresentWhenEveryFieldIsEmpty) {
  // Emptying the rows leaves the list items themselves in place, so each of the three is still
  // written as an empty element while the groups without lists disappear.
  for (auto& [name, table] : editor.tables.All())
    for (int row = 0; row < table.RowCount(); ++row) table.SetValueAt(row, "");
  editor.commands.Novo();
  EXPECT_EQ(editor.DocumentText(),
            Doc("<evtFechamentoeFinanceira><FechamentoPP><FechamentoMes/></FechamentoPP>"
                "<FechamentoMovOpFin><ReportavelExterior/><FechamentoMes/></FechamentoMovOpFin>"
                "</evtFechamentoeFinanceira>"));
}

TEST_F(Closing, IdIsTrimmedAndKeepsItsSigns) {
  editor.SetAt("@id", "  AB-CDEF ");
  editor.commands.Novo();
  EXPECT_EQ(editor.ValueAt("@id"), "AB-CDEF");
  EXPECT_NE(editor.DocumentText().find("id=\"AB-CDEF\""), std::string::npos);
}

TEST_F(Closing, QuantArqTransOutsideThe32BitParseFailsAfterTheItemExists) {
  // 2147483648 is one more than the largest signed 32-bit value, and 8.5 is not a whole number.
  for (const char* typed : {"2147483648", "8.5"}) {
    editor.SetAt("FechamentoPP/FechamentoMes/quantArqTrans", typed);
    editor.commands.Novo();
    // The failure is the entry before the last, as one more line is logged after it.
    EXPECT_EQ(editor.view.log.end()[-2], kNovoFailed) << typed;
    const std::string doc = editor.DocumentText();
    // The month keeps anoMesCaixa, written before the failing value, and the event closes right
    // after FechamentoPP because FechamentoMovOpFin comes later and was not reached.
    EXPECT_NE(doc.find("<FechamentoPP><FechamentoMes><anoMesCaixa>20160488</anoMesCaixa>"
                       "</FechamentoMes></FechamentoPP></evtFechamentoeFinanceira>"),
              std::string::npos)
        << doc;
  }
  editor.SetAt("FechamentoPP/FechamentoMes/quantArqTrans", "2147483647");
  editor.commands.Novo();
  EXPECT_NE(editor.DocumentText().find("<quantArqTrans>2147483647</quantArqTrans>"),
            std::string::npos);
}

TEST_F(Closing, AbrirOfTheSavedDefaultFillsEveryTable) {
  editor.NovoAndSave(dir.Path("a.xml"));
  // Clearing first makes sure that the values compared below come from the file and not from the
  // rows Novo used.
  editor.commands.LimparCampos();
  editor.view.openAnswers.push_back(dir.Path("a.xml"));
  editor.commands.Abrir();
  EXPECT_EQ(editor.view.log.back(), kAbrirOk);
  Editor fresh(efin::events::EditorNamed("closing").spec(), efin::events::EditorNamed("closing").form());
  fresh.SetAt("FechamentoMovOpFin/ReportavelExterior/reportavel", "66");
  fresh.SetAt("FechamentoPP/FechamentoMes/anoMesCaixa", "20160488");
  EXPECT_EQ(editor.Snapshot(), fresh.Snapshot());
}

TEST_F(Closing, AbrirReadsTheFirstItemOfEachList) {
  std::string xml = ReadFile(DataFile("editions/closing-v1_0_1/default.xml"));
  // The new month goes in before the group's end tag, so it follows the default one; the rows show
  // the default's 20160488 and 8, not 201605 and 9.
  xml.insert(xml.find("</FechamentoPP>"),
             "<FechamentoMes><anoMesCaixa>201605</anoMesCaixa><quantArqTrans>9</quantArqTrans>"
             "</FechamentoMes>");
  EXPECT_EQ(OpenText(xml), kAbrirOk);
  EXPECT_EQ(editor.ValueAt("FechamentoPP/FechamentoMes/anoMesCaixa"), "20160488");
  EXPECT_EQ(editor.ValueAt("FechamentoPP/FechamentoMes/quantArqTrans"), "8");
}

TEST_F(Closing, AbrirOfAFileWithoutATextValueEmptiesItsRowAndAddsNothing) {
  const std::string xml = DefaultWithout("verAplic");
  EXPECT_EQ(OpenText(xml), kAbrirOk);
  EXPECT_EQ(editor.ValueAt("ideEvento/verAplic"), "");
  // Equality with the input shows that reading the absent verAplic did not create an empty element
  // in the loaded document.
  EXPECT_EQ(editor.DocumentText(), xml);
}

TEST_F(Closing, AbrirFailuresKeepTheRowsBeforeTheFailingOne) {
  // After clearing, a row that Abrir did not reach reads 0, which tells it apart from rows filled
  // from the file; sitEspecial itself and the month after it stay at 0.
  editor.commands.LimparCampos();
  EXPECT_EQ(OpenText(DefaultWithout("sitEspecial")), kAbrirFailed);
  EXPECT_EQ(editor.ValueAt("@id"), "3");
  EXPECT_EQ(editor.ValueAt("ideEvento/verAplic"), "00000000000000000001");
  EXPECT_EQ(editor.ValueAt("ideDeclarante/cnpjDeclarante"), "58907725000299");
  EXPECT_EQ(editor.ValueAt("infoFechamento/dtFim"), "30042016");
  EXPECT_EQ(editor.ValueAt("infoFechamento/sitEspecial"), "0");
  EXPECT_EQ(editor.ValueAt("FechamentoPP/FechamentoMes/anoMesCaixa"), "0");
  EXPECT_TRUE(editor.view.filesShown.empty());
}

TEST_F(Closing, AbrirOfAFileWithoutAnItemEmptiesTheList) {
  EXPECT_EQ(OpenText(DefaultWithout("ReportavelExterior")), kAbrirOk);
  const int exterior = editor.tables.ListId("PageControl4", "ReportavelExterior[x]");
  EXPECT_EQ(editor.tables.Count(exterior), 0);
  EXPECT_EQ(editor.tables.Shown("ValueListEditor7"), nullptr);
  EXPECT_EQ(editor.ValueAt("FechamentoMovOpFin/FechamentoMes/quantArqTrans"), "8");
  editor.commands.Novo();
  EXPECT_EQ(editor.DocumentText().find("ReportavelExterior"), std::string::npos);

  // With no month either, the group that would hold the months is left out.
  editor.tables.Remove(editor.tables.ListId("PageControl3", "FechamentoMes[x]"));
  editor.commands.Novo();
  // FechamentoPP would stand between these two tags, so their being adjacent proves it was not
  // written.
  EXPECT_NE(editor.DocumentText().find("</infoFechamento><FechamentoMovOpFin>"), std::string::npos)
      << editor.DocumentText();
}

// "Abrir" reads every month into the page; a value that fails in the second month keeps what
// was read before it, the first month and the second month's first row included.
TEST_F(Closing, AbrirReadsEveryItemAndFailsWhereTheFileDoes) {
  // Month k has anoMesCaixa 20160k and quantArqTrans k, so the loop below can derive both expected
  // values from its index.
  const std::string months =
      "<FechamentoMes><anoMesCaixa>201601</anoMesCaixa><quantArqTrans>1"
      "</quantArqTrans></FechamentoMes><FechamentoMes><anoMesCaixa>201602"
      "</anoMesCaixa><quantArqTrans>2</quantArqTrans></FechamentoMes>"
      "<FechamentoMes><anoMesCaixa>201603</anoMesCaixa><quantArqTrans>3"
      "</quantArqTrans></FechamentoMes>";
  std::string xml = ReadFile(DataFile("editions/closing-v1_0_1/default.xml"));
  const std::size_t pp = xml.find("<FechamentoPP>") + std::string("<FechamentoPP>").size();
  xml.replace(pp, xml.find("</FechamentoPP>") - pp, months);
  EXPECT_EQ(OpenText(xml), kAbrirOk);
  const int list = editor.tables.ListId("PageControl3", "FechamentoMes[x]");
  ASSERT_EQ(editor.tables.Count(list), 3);
  for (int k = 0; k < 3; ++k) {
    editor.tables.Show(list, k);
    EXPECT_EQ(editor.ValueAt("FechamentoPP/FechamentoMes/anoMesCaixa"),
              "20160" + std::to_string(k + 1));
    EXPECT_EQ(editor.ValueAt("FechamentoPP/FechamentoMes/quantArqTrans"), std::to_string(k + 1));
  }
  editor.commands.Novo();
  EXPECT_NE(editor.DocumentText().find("<FechamentoPP>" + months + "</FechamentoPP>"),
            std::string::npos);

  editor.commands.LimparCampos();
  const std::size_t bad = xml.find("<quantArqTrans>2<");
  xml.replace(bad, std::string("<quantArqTrans>2<").size(), "<quantArqTrans>dois<");
  EXPECT_EQ(OpenText(xml), kAbrirFailed);
  editor.tables.Show(list, 0);
  EXPECT_EQ(editor.ValueAt("FechamentoPP/FechamentoMes/quantArqTrans"), "1");
  editor.tables.Show(list, 1);
  EXPECT_EQ(editor.ValueAt("FechamentoPP/FechamentoMes/anoMesCaixa"), "201602");
  // The second month is already in the list when dois fails to convert, so its anoMesCaixa is
  // filled and quantArqTrans stays 0.
  EXPECT_EQ(editor.ValueAt("FechamentoPP/FechamentoMes/quantArqTrans"), "0");
  EXPECT_EQ(editor.ValueAt("FechamentoMovOpFin/ReportavelExterior/pais"), "0") << "later lists untouched";
}

// The version in production: no page for ReportavelExterior, which it dropped; what a filer has
// none of stays out (a semester without private-pension months has no FechamentoPP), and a
// required group left empty is named by "Validar".
TEST(ClosingInProduction, DroppedRowsAreNotShownAndEmptyGroupsStayOut) {
  Editor editor(efin::events::EditorNamed("closing").editions(), "v1_2_2");
  EXPECT_EQ(editor.tables.ListId("PageControl4", "ReportavelExterior[x]"), -1);
  editor.tables.Remove(editor.tables.ListId("PageControl3", "FechamentoMes[x]"));
  editor.commands.Novo();
  const std::string doc = editor.DocumentText();
  EXPECT_EQ(doc.find("FechamentoPP"), std::string::npos) << doc;
  EXPECT_NE(doc.find("</infoFechamento><FechamentoMovOpFin><FechamentoMes>"), std::string::npos)
      << doc;

  editor.SetAt("infoFechamento/sitEspecial", "");
  // The document has to be rebuilt from the rows before Validar, or the emptied sitEspecial would
  // still be present in it.
  editor.commands.Novo();
  editor.commands.Validar();
  bool named = false;
  for (const auto& f : editor.view.findings)
    named =
        named || f.message == "sitEspecial é obrigatório em infoFechamento e não foi encontrado";
  EXPECT_TRUE(named);
}

}  // namespace
