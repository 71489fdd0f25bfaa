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

// One editor of the registry, with what its tests expect of it.
struct EditorCase {
  const efin::events::EditorEntry* entry;
  std::string proposedName;  // what "2.Salvar" proposes with the default tables
  Values cleanedByNovo;      // rows "1.Novo" cleans in the default tables: table, key, cleaned
  // The realistic document's values, by element path, beside its golden.
  std::vector<std::pair<std::string, std::string>> Realistic() const {
    std::string name(entry->realisticDocument);
    return ValuesFile(name.substr(0, name.size() - 4) + ".values");
  }
  // Our schema of the editor's first version ("" when there is none).
  std::string Schema() const {
    const std::string first = entry->editions().front().version;
    const std::string file = DataFile("layout/" + std::string(entry->event) +
                                      (first == "v1_0_1" ? "" : "-" + first) + ".xsd");
    return std::filesystem::exists(file) ? file : "";
  }
};

// What the tests expect of each editor, by its registry name.
struct Expected {
  std::string proposedName;
  Values cleanedByNovo;
};

std::map<std::string, Expected, std::less<>> ExpectedOfEditors() {
  return {
      {"declarant", {"3-EvCadDeclarante.xml", {{"ValueListEditor6", "Nome", "QUORVEL SOFTWARE"}}}},
      {"opening", {"3-EvAberturaeFinanceira.xml", {}}},
      {"exclusion", {"3-EvExclusao.xml", {}}},
      {"fullexclusion", {"3-EvExclusaoeFinanceira.xml", {}}},
      {"sponsor", {"3-EvCadPatrocinado.xml", {{"ValueListEditor4", "EnderecoLivre", "Endereco"}}}},
      {"broker", {"3-EvCadIntrmediario.xml", {}}},
      {"closing", {"3-EvFechamentoeFinanceira.xml", {{"ValueListEditor7", "Reportavel", "12354"}}}},
      {"movement", {"3-EvMovOpFin.xml", {}}},
  };
}

// Every editor of the registry; one without expectations here fails the test that needs them.
std::vector<EditorCase> Editors() {
  const auto expected = ExpectedOfEditors();
  std::vector<EditorCase> out;
  for (const efin::events::EditorEntry& entry : efin::events::Editors()) {
    const auto it = expected.find(entry.name);
    EditorCase c{&entry, {}, {}};
    if (it != expected.end()) {
      c.proposedName = it->second.proposedName;
      c.cleanedByNovo = it->second.cleanedByNovo;
    }
    out.push_back(std::move(c));
  }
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

class Layout : public ::testing::TestWithParam<EditorCase> {
 protected:
  Layout() : editor(GetParam().entry->spec(), GetParam().entry->form()) {}
  Editor editor;
  TempDir dir;
};

// The default tables build the golden default document exactly, cleaning their rows on the way;
// "2.Salvar" proposes the id and the event's suffix and logs the file.
TEST_P(Layout, DefaultTablesBuildTheDocumentExactly) {
  const efin::events::EditorEntry& entry = *GetParam().entry;
  ASSERT_FALSE(GetParam().proposedName.empty()) << "no expectations for " << entry.name;
  EXPECT_EQ(editor.form->EventElement(), entry.event);
  const std::string path = dir.Path(GetParam().proposedName);
  EXPECT_EQ(editor.NovoAndSave(path), ReadFile(DataFile(std::string(entry.defaultDocument))));
  EXPECT_EQ(editor.view.proposedNames.front(), GetParam().proposedName);
  EXPECT_EQ(editor.view.log.front(), Line(efin::loglines::NovoOk(editor.spec.nomeEvento)));
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::SalvarOk(editor.spec.nomeEvento, path)));
  for (const auto& [table, key, cleaned] : GetParam().cleanedByNovo)
    EXPECT_EQ(editor.Value(table, key), cleaned) << key;
}

// Realistic values everywhere give the golden document, which the layout's schema accepts
// (unsigned: the schema leaves the signature out).
TEST_P(Layout, RealisticValuesGiveAValidDocument) {
  const std::string schema = GetParam().Schema();
  // The default tables are demo values, which the schema refuses: the check is not vacuous.
  const std::string demo = editor.NovoAndSave(dir.Path("default.xml"));
  if (!schema.empty()) {
    EXPECT_NE(SchemaErrors(schema, demo), "");
  }
  for (const auto& [path, value] : GetParam().Realistic()) editor.SetAt(path, value);
  const std::string saved = editor.NovoAndSave(dir.Path("out.xml"));
  EXPECT_EQ(saved, ReadFile(DataFile(std::string(GetParam().entry->realisticDocument))));
  if (!schema.empty()) {
    EXPECT_EQ(SchemaErrors(schema, saved), "");
  }
  // Our own rules find nothing but the missing signature; the cleaning's warnings (accents
  // taken out of realistic names) stay listed and counted.
  const std::size_t cleaned = editor.view.findings.size();
  editor.commands.Validar();
  EXPECT_EQ(editor.view.log.back(),
            Line(efin::loglines::ValidarSummary(
                editor.spec.nomeEvento, std::string(editor.form->Version()), 0,
                (editor.form->Version() == "v1_0_1" ? 2 : 1) + static_cast<int>(cleaned))));
}

// The id keeps its letters and up to 20 characters: an `xs:ID` of the layout fits.
TEST_P(Layout, IdIsTextOfUpToTwentyCharacters) {
  const struct {
    const char* typed;
    const char* kept;
  } cases[] = {{"ID000000000000000001", "ID000000000000000001"},
               {"ID12345", "ID12345"},
               {" ID0000000000000000012345 ", "ID000000000000000001"},
               {"3", "3"}};
  for (const auto& c : cases) {
    editor.Set("ValueListEditor76", "Id", c.typed);
    editor.commands.Novo();
    EXPECT_EQ(editor.Value("ValueListEditor76", "Id"), c.kept) << c.typed;
    EXPECT_NE(editor.DocumentText().find("<" + std::string(GetParam().entry->event) + " id=\"" +
                                         c.kept + "\""),
              std::string::npos)
        << c.typed;
  }
  editor.view.saveAnswers.push_back(std::nullopt);
  editor.commands.Salvar();
  EXPECT_EQ(editor.view.proposedNames.back(), GetParam().proposedName);
}

// "Limpar Campos" writes "0" in every row, which "1.Novo" then writes into every element.
TEST_P(Layout, AfterLimparCamposEveryElementIsZero) {
  editor.commands.LimparCampos();
  editor.commands.Novo();
  EXPECT_EQ(editor.DocumentText(),
            ReadFile(DataFile(std::string(GetParam().entry->name) + "-zero.xml")));
}

// A saved complete file read back (by "Abrir", or "Carregar" where "Abrir" only shows it) puts
// every row back as "1.Novo" left it, and saving it again gives the same bytes.
TEST_P(Layout, ReadingTheSavedRealisticFilePutsBackEveryRow) {
  for (const auto& [path, value] : GetParam().Realistic()) editor.SetAt(path, value);
  const std::string saved = editor.NovoAndSave(dir.Path("a.xml"));
  const auto cleaned = editor.Snapshot();
  editor.commands.LimparCampos();
  editor.view.openAnswers.push_back(dir.Path("a.xml"));
  if (editor.form->Carrega())
    editor.commands.Carregar();
  else
    editor.commands.Abrir();
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(editor.spec.nomeEvento)));
  EXPECT_EQ(editor.view.filesShown.back(), dir.Path("a.xml"));
  // Every value comes back; an item with nothing in it is not in the file to come back from.
  auto valued = [](std::vector<std::string> rows) {
    std::erase_if(rows, [](const std::string& r) { return r.back() == '='; });
    return rows;
  };
  EXPECT_EQ(valued(editor.Snapshot()), valued(cleaned));
  EXPECT_EQ(editor.NovoAndSave(dir.Path("b.xml")), saved);
}

INSTANTIATE_TEST_SUITE_P(Editors, Layout, ::testing::ValuesIn(Editors()),
                         [](const auto& info) { return std::string(info.param.entry->name); });

// Every editor and every later edition has the goldens the tests compare with; one missing is
// named here, so a new edition's author learns which files to write before any test fails.
TEST(Goldens, EveryEditorAndEditionHasItsFiles) {
  for (const efin::events::EditorEntry& entry : efin::events::Editors()) {
    std::vector<std::string> files = {std::string(entry.defaultDocument),
                                      std::string(entry.realisticDocument),
                                      std::string(entry.name) + "-zero.xml"};
    const auto editions = entry.editions();
    for (const efin::LayoutEdition& edition : editions) {
      if (edition.version == editions.front().version) continue;
      const std::string stem = std::string(entry.name) + "-" + edition.version;
      // (-zero.xml too, where "Limpar Campos" leaves a document "1.Novo" can write.)
      for (const char* end : {".xml", "-default.xml"}) files.push_back(stem + end);
    }
    for (const std::string& file : files)
      EXPECT_TRUE(std::filesystem::exists(DataFile(file)))
          << entry.program << ": falta tests/data/" << file;
  }
}

// ---- the versions in production ----

// One layout version an editor edits besides its first.
struct EditionCase {
  const efin::events::EditorEntry* entry;
  std::string version;
  // Its complete golden document, tests/data/<name>-<version>.xml.
  std::string Golden() const { return std::string(entry->name) + "-" + version + ".xml"; }
  std::string Namespace() const {
    return "http://www.eFinanceira.gov.br/schemas/" + std::string(entry->event) + "/" + version;
  }
};

void PrintTo(const EditionCase& c, std::ostream* os) {
  *os << c.entry->name << " " << c.version;
}

std::vector<EditionCase> LaterEditions() {
  std::vector<EditionCase> out;
  for (const efin::events::EditorEntry& entry : efin::events::Editors()) {
    const auto editions = entry.editions();
    if (editions.size() < 2) continue;  // an editor of one version has no switch
    for (const efin::LayoutEdition& edition : editions)
      if (edition.version != editions.front().version) out.push_back({&entry, edition.version});
  }
  return out;
}

class Editions : public ::testing::TestWithParam<EditionCase> {
 protected:
  Editions()
      : first(GetParam().entry->editions().front().version),
        editor(GetParam().entry->editions(), first) {}
  // "Abrir", or "Carregar" where "Abrir" only shows the file.
  void Read(const std::string& path) {
    editor.view.openAnswers.push_back(path);
    if (editor.form->Carrega())
      editor.commands.Carregar();
    else
      editor.commands.Abrir();
  }
  std::string Nome() const { return editor.spec.nomeEvento; }
  std::string first;  // the edition the editor starts with
  Editor editor;
  TempDir dir;
};

// The editor starts in its first edition; a complete file of a later one read into it
// switches the form to that version (the log says so), fills every row, and "1.Novo" builds the
// same document again, which validation of its own version finds complete.
TEST_P(Editions, AFileOfTheVersionSwitchesTheFormAndComesBackExactly) {
  EXPECT_EQ(editor.form->Version(), first);
  const std::string golden = ReadFile(DataFile(GetParam().Golden()));
  Read(DataFile(GetParam().Golden()));
  ASSERT_EQ(editor.view.log.size(), 2u);
  EXPECT_EQ(editor.view.log[0], Line(efin::loglines::LayoutChosen(Nome(), GetParam().version)));
  EXPECT_EQ(editor.view.log[1], Line(efin::loglines::AbrirOk(Nome())));
  EXPECT_EQ(editor.form->Version(), GetParam().version);
  EXPECT_EQ(editor.NovoAndSave(dir.Path("again.xml")), golden);
  // Our schema of the version, where there is one, is the independent oracle.
  const std::string schema = DataFile("layout/" + std::string(GetParam().entry->event) + "-" +
                                      GetParam().version + ".xsd");
  if (std::filesystem::exists(schema)) {
    EXPECT_EQ(SchemaErrors(schema, golden), "");
  }
  editor.commands.Validar();
  EXPECT_EQ(editor.view.log.back(),
            Line(efin::loglines::ValidarSummary(Nome(), GetParam().version, 0, 1)));

  // Back to the first edition by its own file.
  Read(DataFile(std::string(GetParam().entry->realisticDocument)));
  EXPECT_EQ(editor.form->Version(), first);
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(Nome())));
}

// A version the editor does not edit is refused, and the line names the file's namespace; the
// form stays as it was.
TEST_P(Editions, AnUnknownVersionIsRefusedByItsNamespace) {
  std::string xml = ReadFile(DataFile(GetParam().Golden()));
  const std::string ns = GetParam().Namespace();
  const std::string unknown = ns.substr(0, ns.rfind('/')) + "/v1_9_9";
  xml.replace(xml.find(ns), ns.size(), unknown);
  WriteFile(dir.Path("v199.xml"), xml);
  Read(dir.Path("v199.xml"));
  EXPECT_EQ(editor.form->Version(), first);
  ASSERT_GE(editor.view.log.size(), 2u);
  EXPECT_EQ(editor.view.log.end()[-2], Line(efin::loglines::AbrirFailed(Nome())));
  EXPECT_NE(editor.view.log.back().find(unknown), std::string::npos) << editor.view.log.back();
}

// The form of the version: its default tables build a document of its namespace; a switch back
// and forth keeps the window's strip and "Limpar Campos" works in it.
TEST_P(Editions, DefaultTablesBuildADocumentOfTheVersion) {
  ASSERT_TRUE(editor.Switch(GetParam().version));
  const std::size_t logBefore = editor.view.log.size();
  editor.commands.Novo();
  ASSERT_GT(editor.view.log.size(), logBefore);
  EXPECT_EQ(editor.view.log[logBefore], Line(efin::loglines::NovoOk(Nome())));
  EXPECT_NE(editor.DocumentText().find("<eFinanceira xmlns=\"" + GetParam().Namespace() + "\">"),
            std::string::npos);
  // An edition made from its description alone has its default and zero documents as goldens,
  // so a change of the description or its form file that changes what is written shows here.
  const std::string stem = std::string(GetParam().entry->name) + "-" + GetParam().version;
  const efin::layouts::Edition* edition =
      efin::layouts::FindEdition(GetParam().entry->event, GetParam().version);
  const bool described = edition != nullptr && !edition->form.empty();
  if (described) {
    EXPECT_EQ(editor.DocumentText(), ReadFile(DataFile(stem + "-default.xml")));
  }
  // The example values (who declares, who answers, which receipt) never pass as a declaration:
  // "Validar" names each, at its row.
  editor.commands.Validar();
  const auto example = std::find_if(
      editor.view.findings.begin(), editor.view.findings.end(), [](const efin::ShownFinding& f) {
        return f.severity == "Erro" &&
               f.message.find("é o valor de exemplo do editor") != std::string::npos;
      });
  ASSERT_NE(example, editor.view.findings.end());
  EXPECT_FALSE(example->key.empty()) << example->where << ": " << example->message;
  // "Limpar Campos" writes "0" in every row: where the version has a choice, both alternatives
  // then hold a value, and "1.Novo" says so instead of writing both.
  editor.commands.LimparCampos();
  const std::size_t beforeZero = editor.view.log.size();
  editor.commands.Novo();
  if (editor.view.log[beforeZero] != Line(efin::loglines::NovoOk(Nome()))) {
    EXPECT_EQ(editor.view.log[beforeZero], Line(efin::loglines::NovoFailed(Nome())));
    EXPECT_NE(editor.view.log.back().find("são alternativas"), std::string::npos);
  } else if (described) {
    EXPECT_EQ(editor.DocumentText(), ReadFile(DataFile(stem + "-zero.xml")));
  }
}

// What "1.Novo" and "2.Salvar" write from the starting tables opens again in the same editor.
TEST_P(Editions, ItsOwnDefaultDocumentOpensAgain) {
  ASSERT_TRUE(editor.Switch(GetParam().version));
  const std::string saved = editor.NovoAndSave(dir.Path("novo.xml"));
  ASSERT_FALSE(saved.empty());
  Read(dir.Path("novo.xml"));
  EXPECT_EQ(editor.view.log.back(), Line(efin::loglines::AbrirOk(Nome())))
      << saved << editor.view.log.end()[-2];
  EXPECT_EQ(editor.form->Version(), GetParam().version);
  EXPECT_EQ(editor.NovoAndSave(dir.Path("de-novo.xml")), saved);
}

INSTANTIATE_TEST_SUITE_P(Editors, Editions, ::testing::ValuesIn(LaterEditions()),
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

  editor.Set("ValueListEditor27", "TpDeclarado", " ");
  editor.Set("ValueListEditor28", "TpPgto", "");
  editor.commands.Novo();
  doc = editor.DocumentText();
  EXPECT_NE(doc.find("<tpNI>123</tpNI><NIDeclarado>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<PgtosAcum><totPgtosAcum>2</totPgtosAcum></PgtosAcum>"), std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("pDeclarado"), std::string::npos);
}

// ---- many items in every list ----

// Appends an item to a list page (as "Adicionar item" does) and fills it.
void AddFilled(Editor& editor, const char* control, const char* caption, const Values& values) {
  const int list = editor.tables.ListId(control, caption);
  ASSERT_GE(list, 0) << caption;
  editor.tables.Add(list);
  for (const auto& [table, key, value] : values) editor.Set(table, key, value);
}

const EditorCase& EditorNamed(std::string_view name) {
  static const std::vector<EditorCase> editors = Editors();
  for (const EditorCase& e : editors)
    if (e.entry->name == name) return e;
  throw std::logic_error("no editor " + std::string(name));
}

// The realistic values, then more items in each list, nested ones included.
void FillManyItems(Editor& editor, std::string_view name) {
  for (const auto& [path, value] : EditorNamed(name).Realistic()) editor.SetAt(path, value);
  if (name == "closing") {
    for (const char* month : {"201602", "201603"})
      AddFilled(
          editor, "PageControl3", "FechamentoMes[x]",
          {{"ValueListEditor4", "AnoMesCaixa", month}, {"ValueListEditor4", "QuantArqTrans", "4"}});
    AddFilled(editor, "PageControl4", "ReportavelExterior[x]",
              {{"ValueListEditor7", "Pais", "DE"}, {"ValueListEditor7", "Reportavel", "0"}});
    for (const char* month : {"201603", "201604"})
      AddFilled(
          editor, "PageControl4", "FechamentoMes[x]",
          {{"ValueListEditor8", "AnoMesCaixa", month}, {"ValueListEditor8", "QuantArqTrans", "7"}});
    return;
  }
  const Values nif = {{"ValueListEditor4", "NumeroNIF", "DE-998877"},
                      {"ValueListEditor4", "PaisEmissaoNIF", "DE"}};
  AddFilled(editor, "PageControl3", "TpDeclarado[x]",
            {{"ValueListEditor27", "TpDeclarado", "CRS101"}});
  AddFilled(editor, "PageControl3", "NIF(x)", nif);
  AddFilled(editor, "PageControl3", "PaisResid[x]", {{"ValueListEditor8", "Pais", "DE"}});
  AddFilled(editor, "PageControl3", "PaisNacionalidade[x]", {{"ValueListEditor9", "Pais", "PT"}});
  // A second owner with its own nested items.
  AddFilled(editor, "PageControl3", "Proprietarios",
            {{"ValueListEditor10", "TpNI", "3"},
             {"ValueListEditor10", "NIProprietario", "11122233344"},
             {"ValueListEditor10", "Nome", "Ana Souza"},
             {"ValueListEditor10", "EnderecoLivre", "Rua C, 56"},
             {"ValueListEditor10", "DataNasc", "1990-07-15"},
             {"ValueListEditor12", "Pais", "BR"}});
  AddFilled(editor, "PageControl4", "NIF[x]",
            {{"ValueListEditor11", "NumeroNIF", "556677"},
             {"ValueListEditor11", "PaisEmissaoNIF", "PT"}});
  AddFilled(editor, "PageControl4", "PaisResid[x]", {{"ValueListEditor13", "Pais", "PT"}});
  AddFilled(editor, "PageControl4", "PaisNacionalidade[x]", {{"ValueListEditor15", "Pais", "BR"}});
  for (const char* pais : {"PT", "ES"})
    AddFilled(editor, "PageControl4", "Reportavel[x]", {{"ValueListEditor16", "Pais", pais}});
  // A second account: two court measures, two countries, two payments (the first of two types).
  AddFilled(editor, "PageControl7", "Conta[x]",
            {{"ValueListEditor19", "TpConta", "2"},
             {"ValueListEditor19", "SubTpConta", "201"},
             {"ValueListEditor19", "TpNumConta", "OECD605"},
             {"ValueListEditor19", "NumConta", "0001-654321-0"},
             {"ValueListEditor19", "TpRelacaoDeclarado", "2"},
             {"ValueListEditor23", "TotCreditos", "80,00"},
             {"ValueListEditor23", "TotDebitos", "20,00"},
             {"ValueListEditor23", "TotCreditosMesmaTitularidade", "0,00"},
             {"ValueListEditor23", "TotDebitosMesmaTitularidade", "0,00"}});
  for (const char* proc : {"1111", "2222"})
    AddFilled(editor, "PageControl8", "MedJudic[x]",
              {{"ValueListEditor18", "NumProcJud", proc},
               {"ValueListEditor18", "Vara", "1"},
               {"ValueListEditor18", "SecJud", "2"},
               {"ValueListEditor18", "SubSecJud", "Campinas"},
               {"ValueListEditor18", "DtConcessao", "2016-02-01"}});
  for (const char* pais : {"US", "CA"})
    AddFilled(editor, "PageControl9", "Reportavel[x]", {{"ValueListEditor20", "Pais", pais}});
  AddFilled(editor, "PageControl9", "PgtosAcum[x]",
            {{"ValueListEditor24", "TotPgtosAcum", "10,00"}});
  for (const char* tp : {"2", "3"})
    AddFilled(editor, "PageControl11", "TpPgto[x]", {{"ValueListEditor28", "TpPgto", tp}});
  AddFilled(editor, "PageControl9", "PgtosAcum[x]",
            {{"ValueListEditor24", "TotPgtosAcum", "5,00"}});
  AddFilled(editor, "PageControl11", "TpPgto[x]", {{"ValueListEditor28", "TpPgto", "4"}});
  AddFilled(editor, "PageControl10", "MedJudic[x]",
            {{"ValueListEditor26", "NumProcJud", "3333"},
             {"ValueListEditor26", "Vara", "4"},
             {"ValueListEditor26", "SecJud", "5"},
             {"ValueListEditor26", "SubSecJud", "Santos"},
             {"ValueListEditor26", "DtConcessao", "2016-02-02"}});
}

class ManyItems : public ::testing::TestWithParam<const char*> {
 protected:
  ManyItems() : editor(Case().entry->spec(), Case().entry->form()) {}
  static const EditorCase& Case() { return EditorNamed(GetParam()); }
  Editor editor;
  TempDir dir;
};

// Every item of every list is written in order with its own nested items; the layout's schema
// accepts the document.
TEST_P(ManyItems, EveryItemIsWrittenInOrder) {
  FillManyItems(editor, GetParam());
  const std::string saved = editor.NovoAndSave(dir.Path("out.xml"));
  EXPECT_EQ(saved, ReadFile(DataFile(std::string(GetParam()) + "-items.xml")));
  EXPECT_EQ(SchemaErrors(Case().Schema(), saved), "");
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
    const char* table;
    const char* key;
    std::string typed;
    std::string written;  // the element as written
  } cases[] = {
      {"sponsor-editor", "v1_0_1", "ValueListEditor6", "CNPJ", "12abc34501de35",
       "<CNPJ>12ABC34501DE35</CNPJ>"},
      {"sponsor-editor", "v1_2_0", "ValueListEditor6", "CNPJ", "12.ABC.345/01DE-35",
       "<CNPJ>12ABC34501DE35</CNPJ>"},
      {"sponsor-editor", "v1_2_0", "ValueListEditor5", "CnpjDeclarante", "34.567.891/0001-84",
       "<cnpjDeclarante>34567891000184</cnpjDeclarante>"},
      {"sponsor-editor", "v1_2_0", "ValueListEditor4", "CEP", "11900-000", "<CEP>11900000</CEP>"},
      {"sponsor-editor", "v1_2_0", "ValueListEditor4", "CEP", "119000001", "<CEP>119000001</CEP>"},
      {"sponsor-editor", "v1_2_0", "ValueListEditor4", "Pais", "ALEMANHA", "<pais>DE</pais>"},
      {"sponsor-editor", "v1_2_0", "ValueListEditor4", "Pais", "Terra do Nunca",
       "<pais>Terra do Nunca</pais>"},
      {"opening-editor", "v1_2_1", "ValueListEditor10", "CPF", "529.982.247-25",
       "<CPF>52998224725</CPF>"},
      {"movement-editor", "v1_2_1", "ValueListEditor6", "NIDeclarado", "529.982.247-25",
       "<NIDeclarado>52998224725</NIDeclarado>"},
      {"movement-editor", "v1_2_1", "ValueListEditor25", "TotCompras", "12.345,67",
       "<totCompras>12345,67</totCompras>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.version + " " + c.key + " '" + c.typed + "'");
    const auto& entry = efin::events::EditorNamed(c.program);
    Editor editor(entry.editions(), c.version);
    editor.Set(c.table, c.key, c.typed);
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
    const char* file;
  } cases[] = {
      {"sponsor-editor", "v1_2_0", "sponsor-v1_2_0.xml"},
      {"broker-editor", "v1_2_0", "broker-v1_2_0.xml"},
      {"closing-editor", "v1_2_2", "closing-v1_2_2.xml"},
      {"movement-editor", "v1_2_1", "movement-v1_2_1.xml"},
      {"declarant-editor", "v1_2_0", "declarant-realistic.xml"},
      {"opening-editor", "v1_2_1", "opening-realistic.xml"},
      {"exclusion-editor", "v1_2_0", "exclusion-realistic.xml"},
      {"full-exclusion-editor", "v1_2_0", "fullexclusion-realistic.xml"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto& entry = efin::events::EditorNamed(c.program);
    const std::string text = ReadFile(DataFile(c.file));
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
  std::string xml = ReadFile(DataFile("movement-v1_5_0-default.xml"));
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
    const char* table;
    const char* key;
  };
  for (const Case& c :
       {Case{"declarant-editor", "v1_2_0", "ValueListEditor5", "CnpjDeclarante"},
        Case{"sponsor-editor", "v1_0_1", "ValueListEditor5", "CnpjDeclarante"},
        Case{"movement-editor", "v1_5_0", "T:evtMovOpFin/ideDeclarante", "cnpjDeclarante"}}) {
    SCOPED_TRACE(c.program + std::string(" ") + c.version);
    Editor editor(efin::events::EditorNamed(c.program).editions(), c.version);
    editor.commands.UseProfile(profile);
    EXPECT_EQ(editor.Value(c.table, c.key), "12ABC34501DE35");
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
  EXPECT_EQ(declarant.Value("ValueListEditor6", "Nome"), "Cooperativa Exemplo");
  EXPECT_EQ(declarant.Value("ValueListEditor6", "UF"), "RS");
  // Nothing remembered: the demo values stay and nothing is said.
  Editor fresh(efin::events::EditorNamed("opening-editor").editions(), "v1_2_1");
  fresh.commands.UseProfile({});
  EXPECT_TRUE(fresh.view.log.empty());
  EXPECT_EQ(fresh.Value("ValueListEditor5", "CnpjDeclarante"), "58907725000299");
}

}  // namespace

namespace {

// "Abrir" of a file of a semester that keeps a ledger says what the authority answered of it,
// and the rows that quote a receipt offer the accepted ones.
TEST(SemesterLedger, AbrirSaysTheStateAndRowsOfferTheReceipts) {
  TempDir dir;
  const auto& movement = efin::events::EditorNamed("movement-editor");
  const std::string file = dir.Path("ID000000000000000001-EvMovOpFin.xml");
  WriteFile(file, ReadFile(DataFile("movement-v1_2_1.xml")));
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
    if (c.says.empty())
      EXPECT_EQ(opened + 1, editor.view.log.end());
    else
      EXPECT_EQ(opened + 1 != editor.view.log.end() ? *(opened + 1) : "", Line(c.says));
  }

  std::string why;
  WriteFile(dir.Path("recibos.csv"),
            header + row + "aceito;1234567-01-001-2026-0000001;\n" +
                "ID000000000000000002;evtMovOpFin;11222333000181;b.xml;l.xml;recusado;;x\n");
  const auto ledger = efin::semester::Ledger::Read(dir.Path("recibos.csv"), why);
  ASSERT_TRUE(ledger.has_value()) << why;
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
  efin::semester::Ledger written = *ledger;
  written.Put({"ID000000000000000003", "evtMovOpFin", "11222333000181", "-c.xml", "l.xml",
               efin::semester::kRefused, "", "=HYPERLINK(\"http://x\";\"y\")"});
  ASSERT_TRUE(written.Save(dir.Path("recibos.csv"), why)) << why;
  const std::string text = ReadFile(dir.Path("recibos.csv"));
  EXPECT_NE(text.find(";'-c.xml;"), std::string::npos) << text;
  EXPECT_NE(text.find(";\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""), std::string::npos) << text;
  const auto back = efin::semester::Ledger::Read(dir.Path("recibos.csv"), why);
  ASSERT_TRUE(back.has_value()) << why;
  EXPECT_EQ(back->Find("ID000000000000000003")->file, "-c.xml");
  EXPECT_EQ(back->Find("ID000000000000000003")->occurrences, "=HYPERLINK(\"http://x\";\"y\")");
}

}  // namespace
