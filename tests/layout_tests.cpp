// What the editors write against the published layouts: the event id, the text lists, and
// one realistic document per editor that a schema of our own, made from the layout, accepts.
#include "editions.h"
#include "registry.h"
#include "layout_rules.h"
#include "row_help.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace efin::testing;
using Values = std::vector<std::tuple<std::string, std::string, std::string>>;

// One edition of an editor; its fixtures are in its folder, tests/data/editions/<name>-<version>/.
struct EditionCase {
  const efin::events::EditorEntry* entry;
  std::string version;

  bool First() const { return version == entry->described.version; }
  std::string File(std::string_view name) const { return EditionFile(entry->name, version, name); }
  bool Has(std::string_view name) const { return std::filesystem::exists(File(name)); }
  std::string Namespace() const {
    return "http://www.eFinanceira.gov.br/schemas/" + std::string(entry->event) + "/" + version;
  }
};

void PrintTo(const EditionCase& c, std::ostream* os) { *os << c.entry->name << " " << c.version; }

// Every edition of every editor of the registry.
std::vector<EditionCase> Editions() {
  std::vector<EditionCase> out;
  for (const efin::events::EditorEntry& entry : efin::events::Editors())
    for (const efin::LayoutEdition& edition : entry.editions())
      out.push_back({&entry, edition.version});
  return out;
}

// The schema's complaints about `xml`, one per line; empty when it is valid.
std::string SchemaErrors(const std::string& schemaFile, const std::string& xml) {
  std::string errors;
  auto collect = [](void* ctx, xmlErrorPtr e) {
    *static_cast<std::string*>(ctx) += std::to_string(e->line) + ": " + e->message;
  };
  xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(schemaFile.c_str());
  xmlSchemaPtr schema = xmlSchemaParse(pctxt);
  xmlSchemaFreeParserCtxt(pctxt);
  if (schema == nullptr) return "cannot read the schema " + schemaFile;
  xmlDocPtr doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(vctxt, collect, &errors);
  if (doc == nullptr || xmlSchemaValidateDoc(vctxt, doc) != 0)
    errors += errors.empty() ? "not valid" : "";
  xmlSchemaFreeValidCtxt(vctxt);
  xmlFreeDoc(doc);
  xmlSchemaFree(schema);
  return errors;
}

// Every edition of every editor, from the fixtures of its folder: the editor starts in its first
// edition and is switched to the one under test, as the window's "Leiaute" choice does.
class Edition : public ::testing::TestWithParam<EditionCase> {
 protected:
  Edition() : editor(GetParam().entry->editions(), GetParam().entry->described.version) {
    if (!GetParam().First() && !editor.Switch(GetParam().version))
      throw std::logic_error("no edition " + GetParam().version);
  }
  // "Abrir", or "Carregar" where "Abrir" only shows the file.
  void Read(const std::string& path) {
    editor.view.openAnswers.push_back(path);
    if (editor.form->Carrega())
      editor.commands.Carregar();
    else
      editor.commands.Abrir();
  }
  std::string Nome() const { return editor.spec.nomeEvento; }
  int Errors() const {
    return static_cast<int>(std::count_if(editor.view.findings.begin(), editor.view.findings.end(),
                                          [](const auto& f) { return f.severity == "Erro"; }));
  }
  Editor editor;
  TempDir dir;
};

// Its folder has what the tests compare with; one missing is named here, so a new edition's
// author learns which files to write before any test fails.
TEST(Goldens, EveryEditionHasItsFolder) {
  for (const EditionCase& c : Editions()) {
    std::vector<std::string> files = {"default.xml", "realistic.xml"};
    // (and zero.xml where "Limpar Campos" leaves a document "1.Novo" can write)
    if (c.First()) files.push_back("realistic.values");
    for (const std::string& file : files)
      EXPECT_TRUE(c.Has(file)) << c.entry->program << ": falta tests/data/editions/" << c.entry->name
                               << "-" << c.version << "/" << file;
  }
}

// The default tables build the default golden exactly, a document of the edition's namespace,
// cleaning their rows on the way (cleaned.values: the rows and what they then hold); "2.Salvar"
// proposes the id and the event's suffix and logs the file.
TEST_P(Edition, DefaultTablesBuildTheDefaultGolden) {
  const EditionCase& c = GetParam();
  EXPECT_EQ(editor.form->EventElement(), c.entry->event);
  EXPECT_EQ(editor.form->Version(), c.version);
  const std::size_t logBefore = editor.view.log.size();
  const std::string path = dir.Path("3" + editor.spec.fileSuffix);
  EXPECT_EQ(editor.NovoAndSave(path), ReadFile(c.File("default.xml")));
  EXPECT_NE(editor.DocumentText().find("<eFinanceira xmlns=\"" + c.Namespace() + "\">"),
            std::string::npos);
  ASSERT_GT(editor.view.log.size(), logBefore);
  EXPECT_EQ(editor.view.log[logBefore], Line(efin::loglines::NovoOk(Nome())));
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::SalvarOk(Nome(), path)));
  EXPECT_EQ(editor.view.proposedNames.front(), "3" + editor.spec.fileSuffix);
  if (c.Has("cleaned.values")) {
    for (const auto& [at, cleaned] : ValuesFile(c.File("cleaned.values")))
      EXPECT_EQ(editor.ValueAt(at), cleaned) << at;
  }
  if (!c.First()) {
    // The example values (who declares, who answers, which receipt) never pass as a
    // declaration: "Validar" names each, at its row.
    editor.commands.Validar();
    const auto example = std::find_if(
        editor.view.findings.begin(), editor.view.findings.end(), [](const efin::ShownFinding& f) {
          return f.severity == "Erro" &&
                 f.message.find("é o valor de exemplo do editor") != std::string::npos;
        });
    ASSERT_NE(example, editor.view.findings.end());
    EXPECT_FALSE(example->key.empty()) << example->where << ": " << example->message;
  }
}

// "Limpar Campos" writes "0" in every row, which "1.Novo" then writes into every element; where
// the edition has a choice, both alternatives then hold a value, and "1.Novo" says so instead of
// writing both.
TEST_P(Edition, AfterLimparCamposEveryElementIsZero) {
  editor.commands.LimparCampos();
  const std::size_t before = editor.view.log.size();
  editor.commands.Novo();
  ASSERT_GT(editor.view.log.size(), before);
  if (GetParam().Has("zero.xml")) {
    EXPECT_EQ(editor.view.log[before], Line(efin::loglines::NovoOk(Nome()))) << editor.view.log.back();
    EXPECT_EQ(editor.DocumentText(), ReadFile(GetParam().File("zero.xml")));
  } else {
    EXPECT_EQ(editor.view.log[before], Line(efin::loglines::NovoFailed(Nome())));
    EXPECT_NE(editor.view.log.back().find("são alternativas"), std::string::npos);
  }
}

// The realistic values typed in give the realistic golden, which our schema of the edition
// accepts (unsigned: the schema leaves the signature out) where the default document is refused.
TEST_P(Edition, RealisticValuesGiveTheRealisticGolden) {
  const EditionCase& c = GetParam();
  if (!c.Has("realistic.values")) GTEST_SKIP() << "its golden is read back below";
  const std::string schema = c.Has("schema.xsd") ? c.File("schema.xsd") : "";
  const std::string demo = editor.NovoAndSave(dir.Path("default.xml"));
  if (!schema.empty()) {
    EXPECT_NE(SchemaErrors(schema, demo), "");
  }
  for (const auto& [path, value] : ValuesFile(c.File("realistic.values"))) editor.SetAt(path, value);
  const std::string saved = editor.NovoAndSave(dir.Path("out.xml"));
  EXPECT_EQ(saved, ReadFile(c.File("realistic.xml")));
  if (!schema.empty()) {
    EXPECT_EQ(SchemaErrors(schema, saved), "");
  }
  // Our own rules find nothing but the missing signature; the cleaning's warnings (accents
  // taken out of realistic names) stay listed and counted.
  const std::size_t cleaned = editor.view.findings.size();
  editor.commands.Validar();
  EXPECT_EQ(editor.view.log.back(),
            Line(efin::loglines::ValidarSummary(
                Nome(), c.version, 0, (c.version == "v1_0_1" ? 2 : 1) + static_cast<int>(cleaned))));
}

// The realistic golden read back (by "Abrir", or "Carregar" where "Abrir" only shows it) switches
// an editor in another edition to its own, fills every row, and "1.Novo" builds the same bytes
// again, which the edition's rules and schema find complete. Reading the first edition's
// golden then switches back.
TEST_P(Edition, TheRealisticGoldenComesBackExactly) {
  const EditionCase& c = GetParam();
  const std::string first = c.entry->described.version;
  const std::string golden = ReadFile(c.File("realistic.xml"));
  if (!c.First()) {
    ASSERT_TRUE(editor.Switch(first));
  }
  editor.view.log.clear();
  Read(c.File("realistic.xml"));
  std::vector<std::string> said;
  if (!c.First()) said.push_back(Line(efin::loglines::LayoutChosen(Nome(), c.version)));
  said.push_back(Line(efin::loglines::AbrirOk(Nome())));
  EXPECT_EQ(editor.view.log, said);
  EXPECT_EQ(editor.form->Version(), c.version);
  const auto rows = editor.Snapshot();
  EXPECT_EQ(editor.NovoAndSave(dir.Path("again.xml")), golden);
  EXPECT_EQ(editor.Snapshot(), rows) << "every row came back as 1.Novo leaves it";
  if (c.Has("schema.xsd")) {
    EXPECT_EQ(SchemaErrors(c.File("schema.xsd"), golden), "");
  }
  editor.commands.Validar();
  EXPECT_EQ(Errors(), 0) << editor.view.log.back();
  if (!c.First()) {
    Read(EditionFile(c.entry->name, first, "realistic.xml"));
    EXPECT_EQ(editor.form->Version(), first);
    EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(Nome())));
  }
}

// What "1.Novo" and "2.Salvar" write from the starting tables opens again in the same editor.
TEST_P(Edition, ItsOwnDefaultDocumentOpensAgain) {
  const std::string saved = editor.NovoAndSave(dir.Path("novo.xml"));
  ASSERT_FALSE(saved.empty());
  Read(dir.Path("novo.xml"));
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(Nome())))
      << saved << editor.view.log.end()[-2];
  EXPECT_EQ(editor.form->Version(), GetParam().version);
  EXPECT_EQ(editor.NovoAndSave(dir.Path("de-novo.xml")), saved);
}

// A version the editor does not edit is refused, and the line names the file's namespace; the
// form stays as it was.
TEST_P(Edition, AnUnknownVersionIsRefusedByItsNamespace) {
  std::string xml = ReadFile(GetParam().File("realistic.xml"));
  const std::string ns = GetParam().Namespace();
  const std::string unknown = ns.substr(0, ns.rfind('/')) + "/v1_9_9";
  xml.replace(xml.find(ns), ns.size(), unknown);
  WriteFile(dir.Path("v199.xml"), xml);
  Read(dir.Path("v199.xml"));
  EXPECT_EQ(editor.form->Version(), GetParam().version);
  ASSERT_GE(editor.view.log.size(), 2u);
  EXPECT_EQ(editor.view.log.end()[-2], Line(efin::loglines::AbrirFailed(Nome())));
  EXPECT_NE(editor.view.log.back().find(unknown), std::string::npos) << editor.view.log.back();
}

// The id keeps its letters and up to 20 characters: an `xs:ID` of the layout fits.
TEST_P(Edition, IdIsTextOfUpToTwentyCharacters) {
  if (!GetParam().First()) GTEST_SKIP() << "the id's row is the same in every edition";
  const struct {
    const char* typed;
    const char* kept;
  } cases[] = {{"ID000000000000000001", "ID000000000000000001"},
               {"ID12345", "ID12345"},
               {" ID0000000000000000012345 ", "ID000000000000000001"},
               {"3", "3"}};
  for (const auto& c : cases) {
    editor.SetAt("@id", c.typed);
    editor.commands.Novo();
    EXPECT_EQ(editor.ValueAt("@id"), c.kept) << c.typed;
    EXPECT_NE(editor.DocumentText().find("<" + std::string(GetParam().entry->event) + " id=\"" +
                                         c.kept + "\""),
              std::string::npos)
        << c.typed;
  }
  editor.view.saveAnswers.push_back(std::nullopt);
  editor.commands.Salvar();
  EXPECT_EQ(editor.view.proposedNames.back(), "3" + editor.spec.fileSuffix);
}

INSTANTIATE_TEST_SUITE_P(Editors, Edition, ::testing::ValuesIn(Editions()),
                         [](const auto& info) {
                           return std::string(info.param.entry->name) + "_" + info.param.version;
                         });

class MovementTextLists : public ::testing::Test {
 protected:
  MovementTextLists()
      : editor(efin::events::EditorNamed("movement").spec(),
               efin::events::EditorNamed("movement").form()) {}
  Editor editor;
};

// Each text item is one element carrying its text, in its place; an empty row writes none.
TEST_F(MovementTextLists, ItemsCarryTheirTextAndEmptyRowsWriteNone) {
  editor.commands.Novo();
  std::string doc = editor.DocumentText();
  EXPECT_NE(doc.find("<tpNI>123</tpNI><tpDeclarado>1234567896321</tpDeclarado><NIDeclarado>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<PgtosAcum><tpPgto>1</tpPgto><totPgtosAcum>2</totPgtosAcum></PgtosAcum>"),
            std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("TpDeclarado"), std::string::npos);
  EXPECT_EQ(doc.find("TpPgto"), std::string::npos);

  editor.SetAt("ideDeclarado/tpDeclarado", " ");
  editor.SetAt("mesCaixa/movOpFin/Conta/infoConta/PgtosAcum/tpPgto", "");
  editor.commands.Novo();
  doc = editor.DocumentText();
  EXPECT_NE(doc.find("<tpNI>123</tpNI><NIDeclarado>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<PgtosAcum><totPgtosAcum>2</totPgtosAcum></PgtosAcum>"), std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("pDeclarado"), std::string::npos);
}

// ---- many items in every list ----

// Appends an item to the list of the element `list` (as "Adicionar item" does) and fills its
// rows, by element path.
void AddFilled(Editor& editor, const std::string& list,
               const std::vector<std::pair<std::string, std::string>>& values) {
  editor.AddItemAt(list);
  for (const auto& [path, value] : values) editor.SetAt(path, value);
}

// The first edition of the editor `name`.
const EditionCase& FirstEdition(std::string_view name) {
  static const std::vector<EditionCase> editions = Editions();
  for (const EditionCase& e : editions)
    if (e.entry->name == name && e.First()) return e;
  throw std::logic_error("no editor " + std::string(name));
}

// The realistic values, then more items in each list, nested ones included.
void FillManyItems(Editor& editor, std::string_view name) {
  for (const auto& [path, value] : ValuesFile(FirstEdition(name).File("realistic.values")))
    editor.SetAt(path, value);
  if (name == "closing") {
    for (const char* month : {"201602", "201603"})
      AddFilled(editor, "FechamentoPP/FechamentoMes",
                {{"FechamentoPP/FechamentoMes/anoMesCaixa", month},
                 {"FechamentoPP/FechamentoMes/quantArqTrans", "4"}});
    AddFilled(editor, "FechamentoMovOpFin/ReportavelExterior",
              {{"FechamentoMovOpFin/ReportavelExterior/pais", "DE"},
               {"FechamentoMovOpFin/ReportavelExterior/reportavel", "0"}});
    for (const char* month : {"201603", "201604"})
      AddFilled(editor, "FechamentoMovOpFin/FechamentoMes",
                {{"FechamentoMovOpFin/FechamentoMes/anoMesCaixa", month},
                 {"FechamentoMovOpFin/FechamentoMes/quantArqTrans", "7"}});
    return;
  }
  const std::vector<std::pair<std::string, std::string>> nif = {
      {"ideDeclarado/NIF/NumeroNIF", "DE-998877"}, {"ideDeclarado/NIF/PaisEmissaoNIF", "DE"}};
  AddFilled(editor, "ideDeclarado/tpDeclarado", {{"ideDeclarado/tpDeclarado", "CRS101"}});
  AddFilled(editor, "ideDeclarado/NIF", nif);
  AddFilled(editor, "ideDeclarado/PaisResid", {{"ideDeclarado/PaisResid/Pais", "DE"}});
  AddFilled(editor, "ideDeclarado/PaisNacionalidade",
            {{"ideDeclarado/PaisNacionalidade/Pais", "PT"}});
  // A second owner with its own nested items.
  AddFilled(editor, "ideDeclarado/Proprietarios",
            {{"ideDeclarado/Proprietarios/tpNI", "3"},
             {"ideDeclarado/Proprietarios/NIProprietario", "11122233344"},
             {"ideDeclarado/Proprietarios/Nome", "Ana Souza"},
             {"ideDeclarado/Proprietarios/EnderecoLivre", "Rua C, 56"},
             {"ideDeclarado/Proprietarios/DataNasc", "1990-07-15"},
             {"ideDeclarado/Proprietarios/PaisEndereco/Pais", "BR"}});
  AddFilled(editor, "ideDeclarado/Proprietarios/NIF",
            {{"ideDeclarado/Proprietarios/NIF/NumeroNIF", "556677"},
             {"ideDeclarado/Proprietarios/NIF/PaisEmissaoNIF", "PT"}});
  AddFilled(editor, "ideDeclarado/Proprietarios/PaisResid",
            {{"ideDeclarado/Proprietarios/PaisResid/Pais", "PT"}});
  AddFilled(editor, "ideDeclarado/Proprietarios/PaisNacionalidade",
            {{"ideDeclarado/Proprietarios/PaisNacionalidade/Pais", "BR"}});
  for (const char* pais : {"PT", "ES"})
    AddFilled(editor, "ideDeclarado/Proprietarios/Reportavel",
              {{"ideDeclarado/Proprietarios/Reportavel/Pais", pais}});
  // A second account: two court measures, two countries, two payments (the first of two types).
  AddFilled(
      editor, "mesCaixa/movOpFin/Conta",
      {{"mesCaixa/movOpFin/Conta/infoConta/tpConta", "2"},
       {"mesCaixa/movOpFin/Conta/infoConta/subTpConta", "201"},
       {"mesCaixa/movOpFin/Conta/infoConta/tpNumConta", "OECD605"},
       {"mesCaixa/movOpFin/Conta/infoConta/numConta", "0001-654321-0"},
       {"mesCaixa/movOpFin/Conta/infoConta/tpRelacaoDeclarado", "2"},
       {"mesCaixa/movOpFin/Conta/infoConta/BalancoConta/totCreditos", "80,00"},
       {"mesCaixa/movOpFin/Conta/infoConta/BalancoConta/totDebitos", "20,00"},
       {"mesCaixa/movOpFin/Conta/infoConta/BalancoConta/totCreditosMesmaTitularidade", "0,00"},
       {"mesCaixa/movOpFin/Conta/infoConta/BalancoConta/totDebitosMesmaTitularidade", "0,00"}});
  for (const char* proc : {"1111", "2222"})
    AddFilled(editor, "mesCaixa/movOpFin/Conta/MedJudic",
              {{"mesCaixa/movOpFin/Conta/MedJudic/NumProcJud", proc},
               {"mesCaixa/movOpFin/Conta/MedJudic/Vara", "1"},
               {"mesCaixa/movOpFin/Conta/MedJudic/SecJud", "2"},
               {"mesCaixa/movOpFin/Conta/MedJudic/SubSecJud", "Campinas"},
               {"mesCaixa/movOpFin/Conta/MedJudic/dtConcessao", "2016-02-01"}});
  for (const char* pais : {"US", "CA"})
    AddFilled(editor, "mesCaixa/movOpFin/Conta/infoConta/Reportavel",
              {{"mesCaixa/movOpFin/Conta/infoConta/Reportavel/Pais", pais}});
  AddFilled(editor, "mesCaixa/movOpFin/Conta/infoConta/PgtosAcum",
            {{"mesCaixa/movOpFin/Conta/infoConta/PgtosAcum/totPgtosAcum", "10,00"}});
  for (const char* tp : {"2", "3"})
    AddFilled(editor, "mesCaixa/movOpFin/Conta/infoConta/PgtosAcum/tpPgto",
              {{"mesCaixa/movOpFin/Conta/infoConta/PgtosAcum/tpPgto", tp}});
  AddFilled(editor, "mesCaixa/movOpFin/Conta/infoConta/PgtosAcum",
            {{"mesCaixa/movOpFin/Conta/infoConta/PgtosAcum/totPgtosAcum", "5,00"}});
  AddFilled(editor, "mesCaixa/movOpFin/Conta/infoConta/PgtosAcum/tpPgto",
            {{"mesCaixa/movOpFin/Conta/infoConta/PgtosAcum/tpPgto", "4"}});
  AddFilled(editor, "mesCaixa/movOpFin/Cambio/MedJudic",
            {{"mesCaixa/movOpFin/Cambio/MedJudic/NumProcJud", "3333"},
             {"mesCaixa/movOpFin/Cambio/MedJudic/Vara", "4"},
             {"mesCaixa/movOpFin/Cambio/MedJudic/SecJud", "5"},
             {"mesCaixa/movOpFin/Cambio/MedJudic/SubSecJud", "Santos"},
             {"mesCaixa/movOpFin/Cambio/MedJudic/dtConcessao", "2016-02-02"}});
}

class ManyItems : public ::testing::TestWithParam<const char*> {
 protected:
  ManyItems() : editor(Case().entry->spec(), Case().entry->form()) {}
  static const EditionCase& Case() { return FirstEdition(GetParam()); }
  Editor editor;
  TempDir dir;
};

// Every item of every list is written in order with its own nested items; the layout's schema
// accepts the document.
TEST_P(ManyItems, EveryItemIsWrittenInOrder) {
  FillManyItems(editor, GetParam());
  const std::string saved = editor.NovoAndSave(dir.Path("out.xml"));
  EXPECT_EQ(saved, ReadFile(DataFile(std::string(GetParam()) + "-items.xml")));
  EXPECT_EQ(SchemaErrors(Case().File("schema.xsd"), saved), "");
}

// What "2.Salvar" wrote comes back with as many items on each page ("Abrir" in closing-editor,
// "Carregar" in movement-editor), and "1.Novo" + "2.Salvar" then give the same document.
TEST_P(ManyItems, RoundTripGivesTheSameDocument) {
  FillManyItems(editor, GetParam());
  const std::string saved = editor.NovoAndSave(dir.Path("first.xml"));
  Editor again(Case().entry->spec(), Case().entry->form());
  again.view.openAnswers.push_back(dir.Path("first.xml"));
  if (again.form->Carrega())
    again.commands.Carregar();
  else
    again.commands.Abrir();
  EXPECT_EQ(again.view.log.back(), Line(efin::loglines::AbrirOk(again.spec.nomeEvento)));
  for (int list = 0; list < editor.tables.ListCount(); ++list) {
    if (editor.tables.ParentList(list) < 0) {
      EXPECT_EQ(again.tables.Count(list), editor.tables.Count(list)) << list;
    }
  }
  EXPECT_EQ(again.NovoAndSave(dir.Path("second.xml")), saved);
  EXPECT_EQ(again.Snapshot(), editor.Snapshot()) << "every item of every list, nested ones too";
}

INSTANTIATE_TEST_SUITE_P(Editors, ManyItems, ::testing::Values("closing", "movement"),
                         [](const auto& info) { return std::string(info.param); });

// Every row of every edition says what it holds (its tooltip and hint line), found through the
// element the row writes; the codes of a coded element come with it.
TEST(RowHelp, EveryRowOfEveryEditionSaysWhatItHolds) {
  for (const efin::events::EditorEntry& entry : efin::events::Editors()) {
    for (const efin::LayoutEdition& edition : entry.editions()) {
      const efin::RowHelps helps = efin::HelpOfRows(edition);
      const efin::FormSpec spec = edition.spec();
      efin::FieldTables tables(spec);
      for (const auto& [name, table] : tables.All()) {
        for (int row = 0; row < table.RowCount(); ++row) {
          const std::string where =
              std::string(entry.name) + " " + edition.version + " " + name + "/" + table.Key(row);
          const auto it = helps.find(name);
          const bool helped = it != helps.end() && it->second.count(table.Key(row)) > 0;
          EXPECT_TRUE(helped) << where;
        }
      }
    }
  }
  const efin::RowHelps sponsor =
      efin::HelpOfRows(efin::events::EditorNamed("sponsor").editions().front());
  const efin::RowHelp& tpAmb = sponsor.at("ValueListEditor3").at("TpAmb");
  EXPECT_EQ(tpAmb.path, "evtCadPatrocinado/ideEvento/tpAmb");
  ASSERT_EQ(tpAmb.value.codes.size(), 2u);
  EXPECT_EQ(tpAmb.value.codes[0].meaning, "produção");
  EXPECT_TRUE(sponsor.at("ValueListEditor4").at("Pais").value.country);
  EXPECT_EQ(sponsor.at("ValueListEditor76").at("Id").path, "evtCadPatrocinado/@id");
}

}  // namespace

namespace {

// What "1.Novo" writes of values typed as Brazilians type them, per row kind and edition: v1_0_1
// keeps its own cleaning (but a CNPJ keeps its letters); the editions beyond it take masks off,
// write a country's code for its name, drop thousands points and never cut an identifier.
TEST(TypedValues, ArriveAsTypedOrAreRefused) {
  const struct {
    const char* program;
    const char* version;
    const char* path;
    std::string typed;
    std::string written;  // the element as written
  } cases[] = {
      {"sponsor-editor", "v1_0_1", "infoPatrocinado/CNPJ", "12abc34501de35",
       "<CNPJ>12ABC34501DE35</CNPJ>"},
      {"sponsor-editor", "v1_2_0", "infoPatrocinado/CNPJ", "12.ABC.345/01DE-35",
       "<CNPJ>12ABC34501DE35</CNPJ>"},
      {"sponsor-editor", "v1_2_0", "ideDeclarante/cnpjDeclarante", "34.567.891/0001-84",
       "<cnpjDeclarante>34567891000184</cnpjDeclarante>"},
      {"sponsor-editor", "v1_2_0", "infoPatrocinado/endereco/CEP", "11900-000", "<CEP>11900000</CEP>"},
      {"sponsor-editor", "v1_2_0", "infoPatrocinado/endereco/CEP", "119000001", "<CEP>119000001</CEP>"},
      {"sponsor-editor", "v1_2_0", "infoPatrocinado/endereco/pais", "ALEMANHA", "<pais>DE</pais>"},
      {"sponsor-editor", "v1_2_0", "infoPatrocinado/endereco/pais", "Terra do Nunca",
       "<pais>Terra do Nunca</pais>"},
      {"opening-editor", "v1_2_1", "AberturaMovOpFin/RespeFin/CPF", "529.982.247-25",
       "<CPF>52998224725</CPF>"},
      {"movement-editor", "v1_2_1", "ideDeclarado/NIDeclarado", "529.982.247-25",
       "<NIDeclarado>52998224725</NIDeclarado>"},
      {"movement-editor", "v1_2_1", "mesCaixa/movOpFin/Cambio/totCompras", "12.345,67",
       "<totCompras>12345,67</totCompras>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.version + " " + c.path + " '" + c.typed + "'");
    const auto& entry = efin::events::EditorNamed(c.program);
    Editor editor(entry.editions(), c.version);
    editor.SetAt(c.path, c.typed);
    editor.commands.Novo();
    const std::string doc = editor.DocumentText();
    EXPECT_NE(doc.find(c.written), std::string::npos) << doc;
  }
}

}  // namespace

namespace {

// The element paths (no indices) of `e` and below whose rule lets them be left out.
void OptionalPaths(xmlNodePtr e, const efin::core::LayoutRule& rule, const std::string& path,
                   std::set<std::string>& out) {
  for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const efin::core::LayoutRule* child = rule.Child(reinterpret_cast<const char*>(c->name));
    if (child == nullptr) continue;
    const std::string at = path + "/" + child->name;
    if (child->min == 0) out.insert(at);
    OptionalPaths(c, *child, at, out);
  }
}

// Removes every element at `path` (no indices) below `e`, whose own path is `here`.
void Remove(xmlNodePtr e, const std::string& here, const std::string& path) {
  for (xmlNodePtr c = e->children; c != nullptr;) {
    xmlNodePtr next = c->next;
    if (c->type == XML_ELEMENT_NODE) {
      const std::string at = here + "/" + reinterpret_cast<const char*>(c->name);
      if (at == path) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      } else if (path.rfind(at + "/", 0) == 0) {
        Remove(c, at, path);
      }
    }
    c = next;
  }
}

// A valid file of an edition in production that leaves out any optional element or group opens:
// a number row whose element is absent reads as empty.
TEST(CurrentEditions, FilesWithoutEachOptionalGroupOpen) {
  const struct {
    const char* program;
    const char* version;
  } cases[] = {
      {"sponsor-editor", "v1_2_0"},
      {"broker-editor", "v1_2_0"},
      {"closing-editor", "v1_2_2"},
      {"movement-editor", "v1_2_1"},
      {"declarant-editor", "v1_2_0"},
      {"opening-editor", "v1_2_1"},
      {"exclusion-editor", "v1_2_0"},
      {"full-exclusion-editor", "v1_2_0"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto& entry = efin::events::EditorNamed(c.program);
    const std::string text = ReadFile(EditionFile(entry.name, c.version, "realistic.xml"));
    const auto& root = efin::validation::PublishedDescription(entry.event, c.version);
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    std::set<std::string> optional;
    OptionalPaths(xmlDocGetRootElement(doc), root, "eFinanceira", optional);
    xmlFreeDoc(doc);
    for (const std::string& path : optional) {
      SCOPED_TRACE(std::string(c.program) + " without " + path);
      xmlDocPtr without = xmlReadMemory(text.data(), static_cast<int>(text.size()), "", nullptr, 0);
      Remove(xmlDocGetRootElement(without), "eFinanceira", path);
      const std::string file = dir.Path("sem.xml");
      xmlSaveFile(file.c_str(), without);
      xmlFreeDoc(without);
      Editor editor(entry.editions(), c.version);
      editor.view.openAnswers.push_back(file);
      if (std::string_view(c.program) == "movement-editor")
        editor.commands.Carregar();
      else
        editor.commands.Abrir();
      EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(editor.spec.nomeEvento)));
    }
  }
}

}  // namespace

namespace {

// A value is reshaped only by the kind its description gives it: a MAC address (any text of 12
// to 50 characters to the layout) keeps its colons through "Carregar" and "1.Novo".
TEST(Meanings, AValueOfNoIdentifierKindKeepsItsForm) {
  std::string xml = ReadFile(DataFile("editions/movement-v1_5_0/default.xml"));
  const std::string mac = "<MACAddressAberturaConta>3C:52:82:1A:4F:9E</MACAddressAberturaConta>";
  const std::size_t at = xml.find("</numConta>");
  ASSERT_NE(at, std::string::npos);
  xml.insert(at + 11,
             "<dtAberturaConta>2026-01-05</dtAberturaConta><formaAberturaConta>1"
             "</formaAberturaConta>" +
                 mac);
  TempDir dir;
  WriteFile(dir.Path("mac.xml"), xml);
  Editor editor(efin::events::EditorNamed("movement-editor").editions(), "v1_5_0");
  editor.view.openAnswers.push_back(dir.Path("mac.xml"));
  editor.commands.Carregar();
  ASSERT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(editor.spec.nomeEvento)));
  editor.commands.Novo();
  EXPECT_NE(editor.DocumentText().find(mac), std::string::npos) << editor.DocumentText();
}

// The declarant's identification saved in one editor is offered in every other, each edition
// finding its own rows; what it fills counts as how the form starts, not as an edit.
TEST(DeclarantProfile, SavedIdentificationFillsEveryEditorsRows) {
  const std::map<std::string, std::string> profile = {
      {"cnpjDeclarante", "12ABC34501DE35"}, {"nome", "Cooperativa Exemplo"}, {"UF", "RS"}};
  struct Case {
    const char* program;
    const char* version;
  };
  for (const Case& c : {Case{"declarant-editor", "v1_2_0"}, Case{"sponsor-editor", "v1_0_1"},
                        Case{"movement-editor", "v1_5_0"}}) {
    SCOPED_TRACE(c.program + std::string(" ") + c.version);
    Editor editor(efin::events::EditorNamed(c.program).editions(), c.version);
    editor.commands.UseProfile(profile);
    EXPECT_EQ(editor.ValueAt("ideDeclarante/cnpjDeclarante"), "12ABC34501DE35");
    EXPECT_FALSE(editor.commands.Unsaved());
    ASSERT_FALSE(editor.view.log.empty());
    EXPECT_NE(editor.view.log.back().find("CNPJ 12ABC34501DE35"), std::string::npos);
    const auto now = editor.commands.Profile();
    EXPECT_EQ(now.at("cnpjDeclarante"), "12ABC34501DE35");
    // The name and address are the declarant's registration's only.
    EXPECT_EQ(now.count("nome"), std::string(c.program) == "declarant-editor" ? 1u : 0u);
  }
  Editor declarant(efin::events::EditorNamed("declarant-editor").editions(), "v1_2_0");
  declarant.commands.UseProfile(profile);
  EXPECT_EQ(declarant.ValueAt("infoCadastro/nome"), "Cooperativa Exemplo");
  EXPECT_EQ(declarant.ValueAt("infoCadastro/UF"), "RS");
  // Nothing remembered: the demo values stay and nothing is said.
  Editor fresh(efin::events::EditorNamed("opening-editor").editions(), "v1_2_1");
  fresh.commands.UseProfile({});
  EXPECT_TRUE(fresh.view.log.empty());
  EXPECT_EQ(fresh.ValueAt("ideDeclarante/cnpjDeclarante"), "58907725000299");
}

}  // namespace

namespace {

// "Abrir" of a file of a semester that keeps a ledger says what the authority answered of it,
// and the rows that quote a receipt offer the accepted ones.
TEST(SemesterLedger, AbrirSaysTheStateAndRowsOfferTheReceipts) {
  TempDir dir;
  const auto& movement = efin::events::EditorNamed("movement-editor");
  const std::string file = dir.Path("ID000000000000000001-EvMovOpFin.xml");
  WriteFile(file, ReadFile(DataFile("editions/movement-v1_2_1/realistic.xml")));
  const std::string header = "id;evento;declarante;arquivo;lote;situacao;recibo;ocorrencias\n";
  const std::string row =
      "ID000000000000000001;evtMovOpFin;11222333000181;ID000000000000000001-EvMovOpFin.xml;"
      "lotes/lote-11222333000181-001.xml;";
  const struct {
    const char* name;
    std::string ledger;  // "" : no ledger beside the file
    std::string says;    // the line after "carregado com sucesso" ("" : none)
  } cases[] = {
      {"accepted", header + row + "aceito;1234567-01-001-2026-0000001;\n",
       " - Livro de recibos: aceito pela Receita com o recibo 1234567-01-001-2026-0000001"},
      {"refused", header + row + "recusado;;MS0030: Declarado não cadastrado\n",
       " - Livro de recibos: recusado pela Receita: MS0030: Declarado não cadastrado"},
      {"in a batch, unanswered", header + row + "em lote;;\n",
       " - Livro de recibos: enviado no lote lotes/lote-11222333000181-001.xml, sem resposta da "
       "Receita ainda"},
      {"not in the ledger", header, " - Livro de recibos: não enviado (nenhum lote o levou)"},
      {"no ledger", "", ""},
      {"a ledger that does not read", "isto não é um livro\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.Path("recibos.csv"));
    if (!c.ledger.empty()) WriteFile(dir.Path("recibos.csv"), c.ledger);
    Editor editor(movement.editions(), "v1_2_1");
    editor.view.openAnswers = {file};
    editor.commands.Abrir();
    ASSERT_FALSE(editor.view.log.empty());
    const auto opened = std::find(editor.view.log.begin(), editor.view.log.end(),
                                  Line(efin::loglines::AbrirOk(editor.spec.nomeEvento)));
    ASSERT_NE(opened, editor.view.log.end());
    const auto read = efin::filing::Ledger::Read(dir.Path("recibos.csv"));
    const std::string unread = read.Why();
    if (!c.ledger.empty() && !read)
      EXPECT_EQ(opened + 1 != editor.view.log.end() ? *(opened + 1) : "",
                Line(efin::loglines::LedgerUnreadable(unread)));
    else if (c.says.empty())
      EXPECT_EQ(opened + 1, editor.view.log.end());
    else
      EXPECT_EQ(opened + 1 != editor.view.log.end() ? *(opened + 1) : "", Line(c.says));
  }

  std::string why;
  WriteFile(dir.Path("recibos.csv"),
            header + row + "aceito;1234567-01-001-2026-0000001;\n" +
                "ID000000000000000002;evtMovOpFin;11222333000181;b.xml;l.xml;recusado;;x\n");
  const auto ledger = efin::filing::Ledger::Read(dir.Path("recibos.csv"));
  ASSERT_TRUE(ledger) << ledger.Why();
  for (const char* editorName : {"movement-editor", "exclusion-editor"}) {
    efin::RowHelps helps =
        efin::HelpOfRows(efin::events::EditorNamed(editorName).editions().front());
    efin::OfferReceipts(helps, *ledger);
    int quoting = 0;
    for (const auto& [table, rows] : helps)
      for (const auto& [key, help] : rows) {
        const bool quotes = help.path.find("/nrRecibo") != std::string::npos;
        quoting += quotes ? 1 : 0;
        EXPECT_EQ(help.offered.size(), quotes ? 1u : 0u) << help.path;
        if (quotes) {
          EXPECT_EQ(help.offered.front().value, "1234567-01-001-2026-0000001");
        }
      }
    EXPECT_EQ(quoting, 1) << editorName;
  }

  // What a return says reaches a spreadsheet as text, never as a formula, and comes back as it
  // was said.
  efin::filing::Ledger written = *ledger;
  written.Put({"ID000000000000000003", "evtMovOpFin", "11222333000181", "-c.xml", "l.xml",
               efin::filing::kRefused, "", "=HYPERLINK(\"http://x\";\"y\")"});
  ASSERT_TRUE(written.Save(dir.Path("recibos.csv"), why)) << why;
  const std::string text = ReadFile(dir.Path("recibos.csv"));
  EXPECT_NE(text.find(";'-c.xml;"), std::string::npos) << text;
  EXPECT_NE(text.find(";\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""), std::string::npos) << text;
  const auto back = efin::filing::Ledger::Read(dir.Path("recibos.csv"));
  ASSERT_TRUE(back) << back.Why();
  EXPECT_EQ(back->Find("ID000000000000000003")->file, "-c.xml");
  EXPECT_EQ(back->Find("ID000000000000000003")->occurrences, "=HYPERLINK(\"http://x\";\"y\")");
}

}  // namespace
