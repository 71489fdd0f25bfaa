#include "movement_form.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace efin::testing;

const std::string kNs = "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_0_1";
const std::string kNovoFailed = Line(efin::loglines::NovoFailed("Evento MovOpFin"));

std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eFinanceira xmlns=\"" + kNs + "\">" + body +
         "</eFinanceira>\n";
}

class Movement : public ::testing::Test {
 protected:
  Movement() : editor(efin::movement::MakeFormSpec(), efin::movement::MakeForm()) {}
  std::string Novo() {
    editor.commands.Novo();
    return editor.DocumentText();
  }
  Editor editor;
  TempDir dir;
};

TEST_F(Movement, DefaultTablesBuildTheDocumentExactly) {
  EXPECT_EQ(editor.NovoAndSave(dir.Path("3-EvMovOpFin.xml")),
            ReadFile(DataFile("movement-default.xml")));
  EXPECT_EQ(editor.view.proposedNames.front(), "3-EvMovOpFin.xml");
  EXPECT_EQ(editor.view.log.front(), Line(efin::loglines::NovoOk("Evento MovOpFin")));
}

TEST_F(Movement, EveryFieldEmptyLeavesTheAlwaysCreatedItemsOnly) {
  for (auto& [name, table] : editor.tables.All())
    for (int row = 0; row < table.RowCount(); ++row) table.SetValueAt(row, "");
  EXPECT_EQ(Novo(), Doc("<evtMovOpFin><ideDeclarado><NIF/><PaisResid/><PaisNacionalidade/>"
                        "<Proprietarios><NIF/><PaisResid/><PaisNacionalidade/><Reportavel/>"
                        "</Proprietarios></ideDeclarado><mesCaixa><movOpFin><Conta><MedJudic/>"
                        "<infoConta><Reportavel/><PgtosAcum/></infoConta></Conta>"
                        "<Cambio><MedJudic/></Cambio></movOpFin></mesCaixa></evtMovOpFin>"));
}

TEST_F(Movement, AfterLimparCamposEveryElementIsZero) {
  editor.commands.LimparCampos();
  EXPECT_EQ(Novo(), ReadFile(DataFile("movement-zero.xml")));
}

struct TpNICase {
  const char* typed;
  const char* written;
};

TEST_F(Movement, ByteRowsTakeTheLowBitsOfTheirParse) {
  const TpNICase cases[] = {{"300", "44"}, {"-1", "255"}, {"4294967552", "0"}, {"x1F", "31"}};
  for (const auto& c : cases) {
    editor.Set("ValueListEditor6", "TpNI", c.typed);
    editor.Set("ValueListEditor21", "TpNI", c.typed);
    const std::string doc = Novo();
    EXPECT_NE(doc.find("<ideDeclarado><tpNI>" + std::string(c.written) + "</tpNI>"),
              std::string::npos)
        << c.typed;
    EXPECT_NE(doc.find("<GIIN>1</GIIN><tpNI>" + std::string(c.written) + "</tpNI>"),
              std::string::npos)
        << c.typed;
  }
  // The owner's row parses 32 bits only.
  editor.Set("ValueListEditor10", "TpNI", "4294967552");
  Novo();
  EXPECT_EQ(editor.view.log.back(), kNovoFailed);
}

TEST_F(Movement, FailingRowStopsWithNothingOfTheLaterRows) {
  editor.Set("ValueListEditor19", "TpRelacaoDeclarado", "4a");
  editor.Set("ValueListEditor25", "TotCompras", " 9 ");
  const std::string doc = Novo();
  EXPECT_EQ(editor.view.log.back(), kNovoFailed);
  EXPECT_NE(doc.find("<numConta>3</numConta></infoConta></Conta></movOpFin></mesCaixa>"
                     "</evtMovOpFin>"),
            std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("Intermediario"), std::string::npos);
  EXPECT_EQ(doc.find("Cambio"), std::string::npos);
  EXPECT_EQ(editor.Value("ValueListEditor19", "TpRelacaoDeclarado"), "4a");
  EXPECT_EQ(editor.Value("ValueListEditor25", "TotCompras"), " 9 ") << "later rows untouched";
}

TEST_F(Movement, LongValuesAreCutToTheRowsMaximum) {
  const std::string seventy(70, '7'), sixty(60, '6');
  editor.Set("ValueListEditor3", "NrRecibo", seventy);
  editor.Set("ValueListEditor4", "NumeroNIF", sixty);
  const std::string doc = Novo();
  EXPECT_EQ(editor.Value("ValueListEditor3", "NrRecibo"), std::string(60, '7'));
  EXPECT_EQ(editor.Value("ValueListEditor4", "NumeroNIF"), std::string(54, '6'));
  EXPECT_NE(doc.find("<nrRecibo>" + std::string(60, '7') + "</nrRecibo>"), std::string::npos);
  EXPECT_NE(doc.find("<NumeroNIF>" + std::string(54, '6') + "</NumeroNIF>"), std::string::npos);
}

TEST_F(Movement, EmptyGroupFieldLeavesTheGroupOutButAnEmptyItemStays) {
  editor.Set("ValueListEditor7", "Pais", "");
  editor.Set("ValueListEditor8", "Pais", "");
  editor.Set("ValueListEditor21", "TpNI", "");
  const std::string doc = Novo();
  EXPECT_NE(doc.find("<EnderecoLivre>endereco</EnderecoLivre><PaisResid/><PaisNacionalidade>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<Intermediario><GIIN>1</GIIN><NIIntermediario>3</NIIntermediario>"),
            std::string::npos);
  EXPECT_NE(editor.view.log.back(), kNovoFailed);
}

TEST_F(Movement, NovoTwiceBuildsTheSameFreshDocument) {
  editor.Set("ValueListEditor3", "IndRetificacao", "1a");
  const std::string first = Novo();
  EXPECT_NE(first.find("<indRetificacao>1</indRetificacao>"), std::string::npos);
  EXPECT_EQ(Novo(), first);
}

TEST_F(Movement, AbrirOnlyShowsTheFile) {
  editor.commands.Novo();
  const std::string doc = editor.DocumentText();
  const auto before = editor.Snapshot();
  WriteFile(dir.Path("x.xml"), ReadFile(DataFile("closing-default.xml")));
  editor.view.openAnswers.push_back(dir.Path("x.xml"));
  editor.commands.Abrir();
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk("Evento MovOpFin")));
  EXPECT_EQ(editor.view.filesShown.back(), dir.Path("x.xml"));
  EXPECT_EQ(editor.DocumentText(), doc);
  EXPECT_EQ(editor.Snapshot(), before);
}

}  // namespace
