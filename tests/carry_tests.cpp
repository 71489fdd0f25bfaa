// Values moving between editions of a layout: in the editors' switch (by element, where the
// editions say it moved) and in efin converter, which must name what stays behind and what the
// new edition still requires.
#include "carry.h"
#include "path_binding.h"
#include "described_form.h"
#include "editions.h"
#include "registry.h"
#include "test_core.h"
#include "xml_node.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace efin::testing;
using efin::layouts::PathValue;

const std::string kEfin = EFIN_BINARY;

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

std::map<std::string, std::string> ByPath(const std::vector<PathValue>& values) {
  std::map<std::string, std::string> out;
  for (const PathValue& v : values) out[v.path] = v.text;
  return out;
}

const efin::LayoutEdition& EditionNamed(const std::vector<efin::LayoutEdition>& editions,
                                        const std::string& version) {
  for (const efin::LayoutEdition& e : editions)
    if (e.version == version) return e;
  throw std::logic_error("no edition " + version);
}

// The movement editor's switch from the edition in production to v1_5_0 and back: the address
// follows the element into the repeated Endereco, what v1_5_0 has no place for is named once,
// and a second address item has no place in the older edition.
TEST(EditionSwitch, ValuesFollowTheirElementAndWhatCannotGoIsNamed) {
  const auto editions = efin::events::EditorNamed("movement-editor").editions();
  const efin::LayoutEdition& v121 = EditionNamed(editions, "v1_2_1");
  const efin::LayoutEdition& v150 = EditionNamed(editions, "v1_5_0");
  auto from = v121.form();
  auto to = v150.form();
  const auto* fromForm = dynamic_cast<efin::EventForm*>(from.get());
  const auto* toForm = dynamic_cast<efin::EventForm*>(to.get());
  ASSERT_TRUE(fromForm != nullptr && toForm != nullptr);
  ASSERT_TRUE(fromForm->ByPath() && toForm->ByPath());

  efin::FieldTables old(v121.spec());
  fromForm->PutPathValues(old, {{"@id", "ID7"},
                                {"ideDeclarado/NomeDeclarado", "Ana Souza"},
                                {"ideDeclarado/EnderecoLivre", "Rua A, 1"},
                                {"ideDeclarado/PaisEndereco/Pais", "PT"},
                                {"ideDeclarado/EnderecoOutros[1]/EnderecoLivre", "Rua B, 2"},
                                {"ideDeclarado/EnderecoOutros[2]/EnderecoLivre", "Rua C, 3"}});
  efin::FieldTables made(v150.spec());
  const auto left = efin::CarryBetween(*from, old, *to, made);
  EXPECT_EQ(left, std::vector<std::string>{"ideDeclarado/EnderecoOutros"});
  auto now = ByPath(toForm->PathValues(made));
  EXPECT_EQ(now["@id"], "ID7");
  EXPECT_EQ(now["ideDeclarado/NomeDeclarado"], "Ana Souza");
  EXPECT_EQ(now["ideDeclarado/Endereco[1]/EnderecoLivre"], "Rua A, 1");
  EXPECT_EQ(now["ideDeclarado/Endereco[1]/Pais"], "PT");
  EXPECT_EQ(now.count("ideDeclarado/Endereco[2]/Pais"), 0u);
  // What v1_5_0 adds and the filer has not said stays empty: no fact is declared for them.
  EXPECT_EQ(now["ideDeclarado/inDeclaracaoPropriaCRS"], "");

  // Back: the first address returns to its old place; a second one has none.
  toForm->PutPathValues(made, {{"ideDeclarado/Endereco[2]/EnderecoLivre", "Rua D, 4"}});
  efin::FieldTables back(v121.spec());
  const auto lost = efin::CarryBetween(*to, made, *from, back);
  EXPECT_EQ(lost, std::vector<std::string>{"ideDeclarado/Endereco"});
  now = ByPath(fromForm->PathValues(back));
  EXPECT_EQ(now["ideDeclarado/EnderecoLivre"], "Rua A, 1");
  EXPECT_EQ(now["ideDeclarado/PaisEndereco/Pais"], "PT");
}

// The one road between values and documents: every golden document of every edition, read as
// values by path and written into an empty event, is the same tree again; and paths count items
// from 1 and name only what the description has.
TEST(DocumentValues, EveryGoldenGoesThroughValuesAndBackUnchanged) {
  auto dump = [](xmlNodePtr e) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, e->doc, e, 0, 0);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return out;
  };
  int seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DataFile(""))) {
    if (entry.path().extension() != ".xml") continue;
    xmlDocPtr doc = xmlReadFile(entry.path().c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    ASSERT_NE(doc, nullptr) << entry.path();
    xmlNodePtr root = xmlDocGetRootElement(doc);
    const efin::layouts::Edition* edition =
        root->ns != nullptr ? efin::layouts::EditionOf(reinterpret_cast<const char*>(root->ns->href))
                            : nullptr;
    if (edition != nullptr) {
      ++seen;
      const efin::core::LayoutRule& rule = *efin::layouts::Description(*edition).Child(edition->event);
      xmlNodePtr event = xmlFirstElementChild(root);
      std::vector<std::string> unknown;
      const auto values = efin::layouts::ReadValues(event, rule, &unknown);
      EXPECT_TRUE(unknown.empty()) << entry.path();
      efin::core::TXMLDocument made(efin::layouts::kRootElement, edition->Namespace());
      xmlNodePtr madeEvent =
          xmlAddChild(made.RootElement(), efin::core::NewElement(made.RootElement(), edition->event));
      efin::layouts::WriteValues(madeEvent, rule, values);
      // A group holding no value is no value to carry: optional ones go, required ones that may
      // be empty come back as converter makes them.
      efin::core::AddRequiredGroups(madeEvent, rule);
      efin::core::LeaveOutEmptyGroups(event, rule);
      EXPECT_EQ(dump(madeEvent), dump(event)) << entry.path();
    }
    xmlFreeDoc(doc);
  }
  EXPECT_GT(seen, 40);

  const efin::core::LayoutRule& movement =
      *efin::layouts::Description(*efin::layouts::FindEdition("evtMovOpFin", "v1_5_0"))
           .Child("evtMovOpFin");
  efin::core::TXMLDocument made(efin::layouts::kRootElement, "urn:x");
  xmlNodePtr event = xmlAddChild(made.RootElement(), efin::core::NewElement(made.RootElement(), "evtMovOpFin"));
  efin::layouts::WriteValues(event, movement,
                             {{"ideDeclarado/Endereco[2]/Pais", "PT"},
                              {"ideDeclarado/NomeDeclarado", "Ana"},
                              {"ideDeclarado/Endereco[1]/Pais", "BR"}});
  EXPECT_EQ(ByPath(efin::layouts::ReadValues(event, movement)),
            (std::map<std::string, std::string>{{"ideDeclarado/Endereco[1]/Pais", "BR"},
                                                {"ideDeclarado/Endereco[2]/Pais", "PT"},
                                                {"ideDeclarado/NomeDeclarado", "Ana"}}));
  for (const char* bad : {"ideDeclarado/Endereco[0]/Pais", "ideDeclarado/NomeDeclarado[2]",
                          "ideDeclarado/Nome", "ideDeclarado/NomeDeclarado/x"})
    EXPECT_THROW(efin::layouts::WriteValues(event, movement, {{bad, "x"}}), std::logic_error) << bad;
}

// Every edition made from a description has a page for each group, a "[x]" page for what
// repeats, and says on the pages of a choice whether one alternative must be filled.
TEST(DescribedEditions, PagesFollowTheDescription) {
  const auto editions = efin::events::EditorNamed("movement-editor").editions();
  const efin::FormSpec spec = EditionNamed(editions, "v1_5_0").spec();
  std::vector<std::string> captions;
  const std::function<void(const efin::PageControlSpec&)> walk = [&](const auto& control) {
    for (const efin::PageSpec& page : control.pages) {
      captions.push_back(page.caption);
      for (const auto& inner : page.controls) walk(inner);
    }
  };
  walk(spec.pages);
  for (const char* caption : {"ideEvento", "ideDeclarado", "Endereco[x]", "tpDeclarado[x]",
                              "um de: EnderecoLivre", "um de: EnderecoEstrutura", "um de: Pais",
                              "Proprietarios[x]", "Conta[x]", "PgtosAcum[x]"})
    EXPECT_NE(std::find(captions.begin(), captions.end(), caption), captions.end()) << caption;
  EXPECT_EQ(spec.pages.name, "PageControl2");
}

// A form file is read once at start: a line it cannot read stops the program there, not later
// in a filer's hands; every edition's own form file reads.
TEST(FormFiles, ALineThatCannotBeReadStopsAtStart) {
  const auto good = efin::layouts::ParseOverlay(
      "# comment\n"
      "ideEvento/tpAmb = 2\n"
      "table ideEvento ValueListEditor3 98 160\n"
      "position ideDeclarado/NIF 0\n"
      "open carregar\n"
      "rows original 54\n"
      "kind ideEvento/verAplic C 60\n"
      "number ideEvento/tpAmb u32\n"
      "skip ideDeclarante/GIIN\n"
      "ideDeclarado/EnderecoLivre -> ideDeclarado/Endereco/EnderecoLivre\n");
  EXPECT_EQ(good.defaults.size(), 1u);
  EXPECT_EQ(good.tables.at("ideEvento").height, 98);
  EXPECT_EQ(good.tables.at("ideEvento").keyWidth, 160);
  EXPECT_EQ(good.positions.at("ideDeclarado/NIF"), 0);
  EXPECT_TRUE(good.carregar);
  EXPECT_EQ(good.moves.size(), 1u);
  EXPECT_EQ(good.originalLength, 54);
  EXPECT_EQ(good.lengths.at("ideEvento/verAplic"), 60);
  EXPECT_EQ(good.numbers.at("ideEvento/tpAmb"), "u32");
  EXPECT_EQ(good.skipped.count("ideDeclarante/GIIN"), 1u);
  for (const char* bad : {"a line that says nothing", "table ideEvento", "kind ideEvento/tpAmb NC",
                          "kind ideEvento/tpAmb C sixty", "number ideEvento/tpAmb u16",
                          "rows copied 54", "rows original", "position ideDeclarado/NIF first",
                          "open mostra"})
    EXPECT_THROW(efin::layouts::ParseOverlay(bad), std::logic_error) << bad;
  for (const efin::layouts::Edition& e : efin::layouts::Editions())
    EXPECT_NO_THROW(efin::layouts::OverlayOf(e)) << e.event << " " << e.version;
}

class Converter : public ::testing::Test {
 protected:
  // The complete golden of an edition ("broker-v1_2_0"), copied as <edition>.xml.
  std::string Copy(const std::string& edition) {
    const std::string path = dir.Path(edition + ".xml");
    std::filesystem::copy_file(DataFile("editions/" + edition + "/realistic.xml"), path);
    return path;
  }
  TempDir dir;
};

// Each run as a filer meets it: a complete conversion, one that leaves values behind and lacks
// what the new edition requires, and the refusals. The input is never written over.
TEST_F(Converter, WritesBesideTheInputAndSaysWhatIsMissing) {
  const std::string broker = Copy("broker-v1_2_0");
  CommandRun run = RunCommand(kEfin + " converter --leiaute v1_5_0 " + Quote(broker));
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(ReadFile(broker), ReadFile(DataFile("editions/broker-v1_2_0/realistic.xml")));
  const std::string made = dir.Path("broker-v1_2_0-v1_5_0.xml");
  EXPECT_EQ(RunCommand(kEfin + " validate -q " + Quote(made)).code, 0);

  const std::string movement = Copy("movement-v1_2_1");
  run = RunCommand(kEfin + " converter --leiaute v1_5_0 " + Quote(movement));
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("não levados: ideDeclarado/EnderecoOutros"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ideDeclarado/inDeclaracaoPropriaCRS"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("infoConta/dtAberturaConta"), std::string::npos) << run.out;
  const std::string text = ReadFile(dir.Path("movement-v1_2_1-v1_5_0.xml"));
  EXPECT_NE(text.find("<Endereco><EnderecoLivre>"), std::string::npos) << text;

  // Back to the edition in production: the converted file returns to what it was, less what
  // the newer edition could not hold.
  run = RunCommand(kEfin + " converter --leiaute v1_2_0 " + Quote(made));
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(ReadFile(dir.Path("broker-v1_2_0-v1_5_0-v1_2_0.xml")), ReadFile(broker));

  // The filer completes the converted file by hand: converting again never writes over it.
  const std::string completed = ReadFile(made) + "<!-- completado -->\n";
  WriteFile(made, completed);
  for (const auto& [args, code] : std::vector<std::pair<std::string, int>>{
           {"--leiaute v1_5_0 " + Quote(made), 1},        // already of that edition
           {"--leiaute v9_9_9 " + Quote(broker), 1},      // an edition the event lacks
           {Quote(broker), 2},                            // no edition named
           {"--leiaute v1_5_0 " + Quote(dir.Path("none.xml")), 2},
           {"--leiaute v1_5_0 " + Quote(broker), 2}}) {  // its conversion is there already
    run = RunCommand(kEfin + " converter " + args);
    EXPECT_EQ(run.code, code) << args << "\n" << run.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("broker-v1_2_0-v1_5_0-v1_5_0.xml")));
  EXPECT_EQ(ReadFile(made), completed) << "a conversion made before is not written over";
}

}  // namespace
