/*
 * Drives the "sponsor" editor through its commands with a scripted view, then checks the log
 * lines, findings, table rows and XML that result. A test sets rows by path, runs "1.Novo" to
 * build the document from the tables, and reads it back as text; "Validar" and "2.Salvar" act on
 * that built document, not on the tables. "Abrir" goes the other way, from a file into the rows.
 * File names are queued in the view before the command that asks for them, and log positions
 * matter because one command can add several lines.
 */
#include "efinanceira.h"
#include "registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace efin::testing;

const std::string kNs = "http://www.eFinanceira.gov.br/schemas/evtCadPatrocinado/v1_0_1";
// Whole expected log lines, built from the loglines functions instead of spelled out, so that
// rewording a message there needs no edit here.
const std::string kNovoFailed = Line(efin::loglines::NovoFailed("Evento CadPatrocinado"));
const std::string kAbrirOk = Line(efin::loglines::AbrirOk("Evento CadPatrocinado"));
const std::string kAbrirFailed = Line(efin::loglines::AbrirFailed("Evento CadPatrocinado"));

// Wraps a body in the root element with the event's namespace as default. An empty body gives a
// well-formed file that holds no event.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eFinanceira xmlns=\"" + kNs + "\">" + body +
         "</eFinanceira>\n";
}

// GoogleTest constructs a new fixture for each test, so logs, findings, queued answers and files
// never carry over from one to the next.
class Sponsor : public ::testing::Test {
 protected:
  Sponsor() : editor(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form()) {}
  // The answer is queued first because the command takes its path from the view. Returns the
  // file's full text, so callers can compare it exactly with what was opened.
  std::string Save(const std::string& name = "out.xml") {
    editor.view.saveAnswers.push_back(dir.Path(name));
    editor.commands.Salvar();
    return ReadFile(dir.Path(name));
  }
  void Open(const std::string& path) {
    editor.view.openAnswers.push_back(path);
    editor.commands.Abrir();
  }
  // Returns only the last log line, so comparing it with kAbrirOk also proves that nothing was
  // logged after the success line.
  std::string OpenText(const std::string& xml) {
    WriteFile(dir.Path("in.xml"), xml);
    Open(dir.Path("in.xml"));
    return editor.view.log.back();
  }
  Editor editor;
  TempDir dir;
};

// Each value the cleaning changed is a warning leading to its row, said in the log after the
// usual line and kept among "Validar"'s findings; trimming alone is not worth a word.
TEST_F(Sponsor, RowsAreCleanedByTheirKindAndLengthAndWhatChangedIsSaid) {
  // The same text goes into two rows to show that cleaning depends on the row's kind: CNPJ loses
  // the slash and hyphen but keeps the dot, while cnpjDeclarante stays as typed.
  editor.SetAt("infoPatrocinado/CNPJ", "12.34/5-6");
  editor.SetAt("ideDeclarante/cnpjDeclarante", "12.34/5-6");
  // Once trimmed this is 11 characters ("Associação ") plus 60, or 71. The limit of 54 leaves 43
  // of the x's; accented letters count as one character each, not as their UTF-8 bytes.
  editor.SetAt("infoPatrocinado/nomePatrocinado", "  Associação " + std::string(60, 'x'));
  editor.SetAt("infoPatrocinado/endereco/enderecoLivre", "  Rua A  ");
  editor.commands.Novo();
  const std::string doc = editor.DocumentText();
  EXPECT_NE(doc.find("<CNPJ>12.3456</CNPJ>"), std::string::npos);
  EXPECT_NE(doc.find("<cnpjDeclarante>12.34/5-6</cnpjDeclarante>"), std::string::npos);
  EXPECT_NE(doc.find("<nomePatrocinado>Associacao " + std::string(43, 'x') + "<"),
            std::string::npos)
      << doc;
  // The usual line, the cleaning's, and how many errors the document (a bad CNPJ here) has.
  ASSERT_EQ(editor.view.log.size(), 3u);
  EXPECT_EQ(editor.view.log[0], Line(efin::loglines::NovoOk("Evento CadPatrocinado")));
  // Three changes: characters removed from CNPJ, the name cut, and its accents removed. The
  // trimmed enderecoLivre is not counted.
  EXPECT_EQ(editor.view.log[1], Line(efin::loglines::NovoCleaned(3)));
  EXPECT_NE(editor.view.log[2].find(" - O documento tem "), std::string::npos) << editor.view.log[2];
  std::vector<std::string> said;
  for (const efin::ShownFinding& f : editor.view.findings) {
    EXPECT_EQ(f.severity, "Aviso");
    EXPECT_EQ(f.table, "ValueListEditor6");
    said.push_back(f.message);
  }
  // Order is part of the check: CNPJ comes before the name, and the name's cut is reported before
  // its accents.
  EXPECT_EQ(said, (std::vector<std::string>{"caracteres não admitidos removidos de CNPJ",
                                            "NomePatrocinado cortado para 54 caracteres",
                                            "acentos removidos em NomePatrocinado"}));
  editor.commands.Validar();
  // At least three, since "Validar" may add findings of its own; the cleaning's warnings keep
  // their places at the front.
  ASSERT_GE(editor.view.findings.size(), 3u);
  EXPECT_EQ(editor.view.findings[1].message, "NomePatrocinado cortado para 54 caracteres");
  EXPECT_NE(editor.view.findings[1].where.find(": NomePatrocinado"), std::string::npos);
  // The next "1.Novo" over clean values has nothing to say of them.
  const std::size_t before = editor.view.log.size();
  editor.commands.Novo();
  EXPECT_EQ(editor.view.log[before], Line(efin::loglines::NovoOk("Evento CadPatrocinado")));
  // An error count may still follow the success line, so only lines about the cleaning are ruled
  // out.
  for (std::size_t k = before + 1; k < editor.view.log.size(); ++k)
    EXPECT_EQ(editor.view.log[k].find("A limpeza"), std::string::npos) << editor.view.log[k];
  EXPECT_TRUE(editor.view.findings.empty());
}

TEST_F(Sponsor, EmptiedGroupIsLeftOut) {
  // Blanks trim to nothing, and the group is then omitted altogether instead of being written as
  // an empty element.
  editor.SetAt("ideDeclarante/cnpjDeclarante", "  ");
  editor.commands.Novo();
  const std::string doc = editor.DocumentText();
  EXPECT_EQ(doc.find("ideDeclarante"), std::string::npos);
  EXPECT_NE(doc.find("</ideEvento><infoPatrocinado>"), std::string::npos);
}

// A failing row stops "1.Novo", which says which row and why and shows it; "2.Salvar" then
// refuses the partial document instead of writing it as if it were whole.
TEST_F(Sponsor, FailingRowStopsNovoAndSalvarRefusesThePartialDocument) {
  editor.SetAt("ideEvento/tpAmb", " x ");
  editor.SetAt("ideEvento/aplicEmi", " 2 ");
  editor.commands.Novo();
  // Failure takes two lines, the usual one and then the reason, hence the second from the end.
  EXPECT_EQ(editor.view.log.end()[-2], kNovoFailed);
  EXPECT_EQ(editor.view.log.back(), Line(" - TpAmb: 'x' não é um número inteiro válido"));
  ASSERT_EQ(editor.view.rowsShown.size(), 1u);
  EXPECT_EQ(editor.view.rowsShown[0].key, "TpAmb");
  // The failing row was already trimmed when its conversion failed, so the table shows "x" without
  // its blanks.
  EXPECT_EQ(editor.ValueAt("ideEvento/tpAmb"), "x");
  EXPECT_EQ(editor.ValueAt("ideEvento/aplicEmi"), " 2 ") << "later rows untouched";
  editor.view.saveAnswers.push_back(dir.Path("out.xml"));
  editor.commands.Salvar();
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out.xml")));
  // The queued answer is still there, which shows that the refusal comes before the view is asked
  // for a path.
  EXPECT_EQ(editor.view.saveAnswers.size(), 1u) << "no file is asked for";
  EXPECT_EQ(editor.view.log.end()[-2], Line(efin::loglines::SalvarFailed()));
  EXPECT_NE(editor.view.log.back().find("o último \"1.Novo\" falhou"), std::string::npos);
}

TEST_F(Sponsor, IntegerRowsTakeSignsAndHexadecimal) {
  editor.SetAt("ideEvento/indRetificacao", "-1");
  // A leading $ marks hexadecimal, so $10 is written as 16.
  editor.SetAt("ideEvento/tpAmb", "$10");
  editor.commands.Novo();
  const std::string doc = editor.DocumentText();
  EXPECT_NE(doc.find("<indRetificacao>-1</indRetificacao>"), std::string::npos);
  EXPECT_NE(doc.find("<tpAmb>16</tpAmb>"), std::string::npos);
}

TEST_F(Sponsor, AbrirReadsUnsignedValues) {
  const std::string xml = ReadFile(DataFile("editions/sponsor-v1_0_1/default.xml"));
  std::string edited = xml;
  // 18 is the length of the text being replaced, "<indRetificacao>1<".
  edited.replace(edited.find("<indRetificacao>1<"), 18, "<indRetificacao>-1<");
  EXPECT_EQ(OpenText(edited), kAbrirOk);
  // Read as an unsigned 32-bit number, -1 becomes 2^32 - 1 = 4294967295, whereas "1.Novo" writes a
  // typed -1 unchanged.
  EXPECT_EQ(editor.ValueAt("ideEvento/indRetificacao"), "4294967295");
}

TEST_F(Sponsor, AbrirOfAFileWithoutTheEventEmptiesIdThenFails) {
  const auto before = editor.Snapshot();
  EXPECT_EQ(OpenText(Doc("")), kAbrirFailed);
  EXPECT_EQ(editor.ValueAt("@id"), "");
  // The id is emptied before the missing event is noticed; the other rows keep their earlier
  // values, such as this one.
  EXPECT_EQ(editor.ValueAt("ideEvento/nrRecibo"), "123456");
  EXPECT_EQ(editor.Snapshot().size(), before.size());
  EXPECT_TRUE(editor.view.filesShown.empty()) << "the preview is not moved";
  EXPECT_EQ(editor.view.pagesShown, (std::vector<int>{0}));
}

TEST_F(Sponsor, AbrirOfAFileWithoutAValueEmptiesItsRowAndKeepsTheFileAsItIs) {
  std::string xml = ReadFile(DataFile("editions/sponsor-v1_0_1/default.xml"));
  xml.erase(xml.find("<nrRecibo>"), std::string("<nrRecibo>123456</nrRecibo>").size());
  EXPECT_EQ(OpenText(xml), kAbrirOk);
  EXPECT_EQ(editor.ValueAt("ideEvento/nrRecibo"), "");
  // No "1.Novo" runs in between, so "2.Salvar" writes the opened document itself, which must match
  // the input byte for byte.
  EXPECT_EQ(Save(), xml) << "reading adds nothing: the file is written back as it was";
}

TEST_F(Sponsor, PrefixedFileOfThisEventLoads) {
  // Elements are matched by namespace, whatever the prefix. The file also lacks infoPatrocinado,
  // and loading still succeeds.
  EXPECT_EQ(OpenText("<e:eFinanceira xmlns:e='" + kNs +
                     "'><e:evtCadPatrocinado id='7'><e:ideEvento><e:indRetificacao>2"
                     "</e:indRetificacao><e:tpAmb>1</e:tpAmb><e:aplicEmi>0</e:aplicEmi>"
                     "</e:ideEvento></e:evtCadPatrocinado></e:eFinanceira>"),
            kAbrirOk);
  EXPECT_EQ(editor.ValueAt("@id"), "7");
  EXPECT_EQ(editor.ValueAt("ideEvento/indRetificacao"), "2");
}

// Tables edited after "1.Novo": "Validar" and "2.Salvar" still act on the document built before,
// and say so after their own line; the edits count as unsaved work until the next "1.Novo".
TEST_F(Sponsor, TableEditsAfterNovoAreSaidAndCountAsUnsaved) {
  const std::string notice = Line(efin::loglines::TablesChanged());
  editor.commands.Novo();
  editor.SetAt("infoPatrocinado/nomePatrocinado", "Outro Nome");
  editor.commands.Validar();
  EXPECT_EQ(editor.view.log.back(), notice);
  Save("a.xml");
  EXPECT_EQ(editor.view.log.end()[-2],
            Line(efin::loglines::SalvarOk("Evento CadPatrocinado", dir.Path("a.xml"))));
  EXPECT_EQ(editor.view.log.back(), notice);
  // Saving succeeded, yet the new name is only in the table and not in a.xml, so work remains
  // unsaved.
  EXPECT_TRUE(editor.commands.Unsaved());
  // Rebuilding takes the edited name into the document, which ends both the notice and, once
  // saved, the unsaved state.
  editor.commands.Novo();
  Save("b.xml");
  EXPECT_NE(editor.view.log.back(), notice);
  EXPECT_FALSE(editor.commands.Unsaved());
}

}  // namespace

namespace {

// "Gerar Id" fills the event id in the layout's shape, a new one each time, and "1.Novo" writes it.
TEST(GerarId, FillsTheIdInTheLayoutsShape) {
  efin::testing::Editor editor(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form());
  editor.commands.GerarId();
  const std::string first = editor.ValueAt("@id");
  EXPECT_TRUE(efin::layouts::IsEventId(first)) << first;
  EXPECT_EQ(first.size(), 20u);
  EXPECT_EQ(editor.view.log.back(), efin::testing::Line(" - Id gerado: " + first));
  editor.commands.GerarId();
  EXPECT_NE(editor.ValueAt("@id"), first);
  editor.commands.Novo();
  // Checked after the second id was generated, so the document must carry the row's current id and
  // not the first one.
  EXPECT_NE(editor.DocumentText().find("id=\"" + editor.ValueAt("@id") + "\""), std::string::npos);
}

}  // namespace
