// What the four editors write against the published layout: the event id, the text lists, and
// one realistic document per editor that a schema of our own, made from the layout, accepts.
#include "broker_form.h"
#include "closing_form.h"
#include "movement_form.h"
#include "sponsor_form.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <libxml/xmlschemas.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace efin::testing;
using Values = std::vector<std::tuple<std::string, std::string, std::string>>;

struct EditorCase {
  const char* name;
  std::function<efin::FormSpec()> spec;
  std::function<std::unique_ptr<efin::IEventForm>()> form;
  const char* schema;   // tests/data/layout/<event>.xsd
  const char* golden;   // the realistic document
  const char* element;  // the event element
  Values realistic;     // table, key, value
};

const Values kHeader = {
    {"ValueListEditor76", "Id", "ID000000000000000001"},
    {"ValueListEditor3", "IndRetificacao", "1"},
    {"ValueListEditor3", "NrRecibo", ""},
    {"ValueListEditor3", "TpAmb", "2"},
    {"ValueListEditor3", "AplicEmi", "1"},
    {"ValueListEditor3", "VerAplic", "1.0.0"},
    {"ValueListEditor5", "CnpjDeclarante", "11222333000181"},
};

const Values kAddress = {
    {"ValueListEditor4", "EnderecoLivre", "Av. Paulista, 1000 - Bela Vista"},
    {"ValueListEditor4", "Municipio", "São Paulo"},
    {"ValueListEditor4", "Pais", "BR"},
};

Values Join(std::initializer_list<Values> parts) {
  Values out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Values MedJudic(const char* table) {
  return {{table, "NumProcJud", "00012345620164036100"},
          {table, "Vara", "12"},
          {table, "SecJud", "3"},
          {table, "SubSecJud", "São Paulo"},
          {table, "DtConcessao", "2016-01-10"},
          {table, "DtCassacao", "2016-03-15"}};
}

std::vector<EditorCase> Editors() {
  return {
      {"sponsor", efin::sponsor::MakeFormSpec, [] { return efin::sponsor::MakeForm(); },
       "evtCadPatrocinado.xsd", "sponsor-realistic.xml", "evtCadPatrocinado",
       Join({kHeader,
             kAddress,
             {{"ValueListEditor6", "GIIN", "98Q96B.00000.LE.076"},
              {"ValueListEditor6", "CNPJ", "12345678000195"},
              {"ValueListEditor6", "NomePatrocinado", "Fundo Patrocinado de Investimento"},
              {"ValueListEditor6", "PaisResidencia", "BR"}}})},
      {"broker", efin::broker::MakeFormSpec, [] { return efin::broker::MakeForm(); },
       "evtCadIntermediario.xsd", "broker-realistic.xml", "evtCadIntermediario",
       Join({kHeader,
             kAddress,
             {{"ValueListEditor6", "GIIN", "98Q96B.00000.LE.076"},
              {"ValueListEditor6", "TpNI", "1"},
              {"ValueListEditor6", "NIIntermediario", "12345678000195"},
              {"ValueListEditor6", "NomeIntermediario", "Corretora Exemplo S.A."},
              {"ValueListEditor6", "PaisResidencia", "BR"}}})},
      {"closing", efin::closing::MakeFormSpec, [] { return efin::closing::MakeForm(); },
       "evtFechamentoeFinanceira.xsd", "closing-realistic.xml", "evtFechamentoeFinanceira",
       Join({kHeader,
             {{"ValueListEditor6", "DtInicio", "2016-01-01"},
              {"ValueListEditor6", "DtFim", "2016-06-30"},
              {"ValueListEditor6", "SitEspecial", "0"},
              {"ValueListEditor4", "AnoMesCaixa", "201601"},
              {"ValueListEditor4", "QuantArqTrans", "8"},
              {"ValueListEditor7", "Pais", "US"},
              {"ValueListEditor7", "Reportavel", "1"},
              {"ValueListEditor8", "AnoMesCaixa", "201602"},
              {"ValueListEditor8", "QuantArqTrans", "12"}}})},
      {"movement", efin::movement::MakeFormSpec, [] { return efin::movement::MakeForm(); },
       "evtMovOpFin.xsd", "movement-realistic.xml", "evtMovOpFin",
       Join({kHeader,
             {{"ValueListEditor6", "TpNI", "1"},
              {"ValueListEditor27", "TpDeclarado", "FATCA101"},
              {"ValueListEditor6", "NIDeclarado", "12345678909"},
              {"ValueListEditor4", "NumeroNIF", "123-45-6789"},
              {"ValueListEditor4", "PaisEmissaoNIF", "US"},
              {"ValueListEditor6", "NomeDeclarado", "Maria da Conceição"},
              {"ValueListEditor6", "DataNasc", "1980-01-31"},
              {"ValueListEditor6", "EnderecoLivre", "Rua das Flores, 12"},
              {"ValueListEditor7", "Pais", "BR"},
              {"ValueListEditor8", "Pais", "BR"},
              {"ValueListEditor9", "Pais", "BR"},
              {"ValueListEditor10", "TpNI", "1"},
              {"ValueListEditor10", "NIProprietario", "98765432100"},
              {"ValueListEditor11", "NumeroNIF", "987654321"},
              {"ValueListEditor11", "PaisEmissaoNIF", "US"},
              {"ValueListEditor10", "Nome", "João Pereira"},
              {"ValueListEditor10", "EnderecoLivre", "Rua B, 34"},
              {"ValueListEditor12", "Pais", "BR"},
              {"ValueListEditor13", "Pais", "US"},
              {"ValueListEditor15", "Pais", "BR"},
              {"ValueListEditor10", "DataNasc", "1975-12-01"},
              {"ValueListEditor16", "Pais", "US"},
              {"ValueListEditor17", "anoMesCaixa", "201601"},
              {"ValueListEditor20", "Pais", "US"},
              {"ValueListEditor19", "TpConta", "1"},
              {"ValueListEditor19", "SubTpConta", "101"},
              {"ValueListEditor19", "TpNumConta", "OECD605"},
              {"ValueListEditor19", "NumConta", "0001-123456-7"},
              {"ValueListEditor19", "TpRelacaoDeclarado", "1"},
              {"ValueListEditor21", "GIIN", "98Q96B.00000.LE.076"},
              {"ValueListEditor21", "TpNI", "1"},
              {"ValueListEditor21", "NIIntermediario", "33000167000101"},
              {"ValueListEditor19", "NoTitulares", "2"},
              {"ValueListEditor19", "DtEncerramentoConta", "2016-01-29"},
              {"ValueListEditor22", "GIIN", "98Q96B.00000.LE.076"},
              {"ValueListEditor22", "CNPJ", "12345678000195"},
              {"ValueListEditor23", "TotCreditos", "1500,00"},
              {"ValueListEditor23", "TotDebitos", "250,75"},
              {"ValueListEditor23", "TotCreditosMesmaTitularidade", "0,00"},
              {"ValueListEditor23", "TotDebitosMesmaTitularidade", "0,00"},
              {"ValueListEditor23", "VlrUltDia", "-120,40"},
              {"ValueListEditor28", "TpPgto", "1"},
              {"ValueListEditor24", "TotPgtosAcum", "300,00"},
              {"ValueListEditor25", "TotCompras", "1000,00"},
              {"ValueListEditor25", "TotVendas", "0,00"},
              {"ValueListEditor25", "TotTransferencias", "50,00"}},
             MedJudic("ValueListEditor18"),
             MedJudic("ValueListEditor26")})},
  };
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
  Layout() : editor(GetParam().spec(), GetParam().form()) {}
  Editor editor;
  TempDir dir;
};

// Realistic values everywhere give the golden document, which the layout's schema accepts
// (unsigned: the schema leaves the signature out).
TEST_P(Layout, RealisticValuesGiveAValidDocument) {
  const std::string schema = DataFile(std::string("layout/") + GetParam().schema);
  // The default tables are demo values, which the schema refuses: the check is not vacuous.
  EXPECT_NE(SchemaErrors(schema, editor.NovoAndSave(dir.Path("default.xml"))), "");
  for (const auto& [table, key, value] : GetParam().realistic) editor.Set(table, key, value);
  const std::string saved = editor.NovoAndSave(dir.Path("out.xml"));
  EXPECT_EQ(saved, ReadFile(DataFile(GetParam().golden)));
  EXPECT_EQ(SchemaErrors(schema, saved), "");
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
    EXPECT_NE(editor.DocumentText().find("<" + std::string(GetParam().element) + " id=\"" + c.kept +
                                         "\""),
              std::string::npos)
        << c.typed;
  }
  editor.view.saveAnswers.push_back(std::nullopt);
  editor.commands.Salvar();
  EXPECT_EQ(editor.view.proposedNames.back(), "3" + GetParam().spec().fileSuffix);
}

INSTANTIATE_TEST_SUITE_P(Editors, Layout, ::testing::ValuesIn(Editors()),
                         [](const auto& info) { return std::string(info.param.name); });

class MovementTextLists : public ::testing::Test {
 protected:
  MovementTextLists() : editor(efin::movement::MakeFormSpec(), efin::movement::MakeForm()) {}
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

}  // namespace
