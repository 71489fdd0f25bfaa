// "Validar" and `efin validate`: each rule kind catches its fault and passes the valid value;
// the demo documents fail where expected; broken files are explained; the schema package.
#include "checks.h"
#include "schema_package.h"
#include "efinanceira.h"
#include "printable.h"
#include "conformance.h"
#include "editions.h"
#include "layout_rules.h"
#include "plain_words.h"
#include "test_core.h"
#include "validator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <functional>
#include <optional>

namespace {

using namespace efin::testing;
using efin::validation::Finding;
using efin::validation::Severity;

// Writes the text to a file in a fresh temporary folder, because the validator takes a path and
// not a string. The findings are returned by value after the folder object is gone, so tests
// should look at messages and paths in the document, not at the file. With package left null, the
// built-in rules speak alone; given one, its findings come in the same list and must be told apart
// by fromPackage.
std::vector<Finding> ValidateText(const std::string& xml,
                                  efin::validation::SchemaPackage* package = nullptr) {
  TempDir dir;
  WriteFile(dir.Path("e.xml"), xml);
  return efin::validation::ValidateFile(dir.Path("e.xml"), package);
}

// Joins the findings into one text, a line for each with severity, path and message. Most tests
// stream it as the explanation of a failure, but the test of the default documents also searches
// it, so that an expected message may stand at any position in the list.
std::string Describe(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings)
    out += std::string(efin::validation::SeverityText(f.severity)) + " " + f.path + ": " +
           f.message + "\n";
  return out;
}

// Drops the warnings and keeps the order. The golden documents carry no signature and so bring a
// warning with them; counting on this list lets a test ask for exactly one error, or none, without
// allowing for that warning.
std::vector<Finding> Errors(const std::vector<Finding>& findings) {
  std::vector<Finding> out;
  for (const Finding& f : findings)
    if (f.severity == Severity::kError) out.push_back(f);
  return out;
}

// One small edit to a golden document and what the validator must say of it. The fields are filled
// by position, so an entry that sets beyondSchema has to write out path as well, with "" where any
// path will do.
struct RuleCase {
  const char* name;
  const char* file;  // a realistic golden document, valid but for its signature
  // Only the first occurrence of from is replaced, so it must be long enough to hit the intended
  // place. ByteRange, for instance, quotes the following tag too, `<tpNI>1</tpNI><tpDeclarado>`,
  // to reach the declared person's tpNI and not whichever stands first. An empty to deletes the
  // text.
  std::string from, to;
  const char* wants;          // part of the one error expected; "" when the change is valid
  const char* path = "";      // part of that error's path
  bool beyondSchema = false;  // a check no schema expresses: our test schema accepts the change
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

const char* kMov = "editions/movement-v1_0_1/realistic.xml";
const char* kClosing = "editions/closing-v1_0_1/realistic.xml";
// The versions in production.
const char* kMov121 = "editions/movement-v1_2_1/realistic.xml";
const char* kClosing122 = "editions/closing-v1_2_2/realistic.xml";
const char* kSponsor120 = "editions/sponsor-v1_2_0/realistic.xml";
// The events of the editors beyond the original ones.
const char* kOpening = "editions/opening-v1_2_1/realistic.xml";
const char* kDeclarant = "editions/declarant-v1_2_0/realistic.xml";
const char* kExclusion = "editions/exclusion-v1_2_0/realistic.xml";
const char* kMov150 = "editions/movement-v1_5_0/realistic.xml";
const char* kDeclarant150 = "editions/declarant-v1_5_0/realistic.xml";

// Our test schema of an edition, in its folder ("" when it has none).
std::string SchemaOf(const std::string& event, const std::string& version) {
  // Built once, at the first call. An event that is not in the map makes names.at throw
  // std::out_of_range, so an event that gains rule cases needs its folder prefix here. With
  // version v1_2_1, evtMovOpFin leads to editions/movement-v1_2_1/schema.xsd.
  static const std::map<std::string, std::string> names = {
      {"evtCadDeclarante", "declarant"},     {"evtCadPatrocinado", "sponsor"},
      {"evtCadIntermediario", "broker"},     {"evtAberturaeFinanceira", "opening"},
      {"evtMovOpFin", "movement"},           {"evtFechamentoeFinanceira", "closing"},
      {"evtExclusao", "exclusion"},          {"evtExclusaoeFinanceira", "fullexclusion"}};
  const std::string file = DataFile("editions/" + names.at(event) + "-" + version + "/schema.xsd");
  return std::filesystem::exists(file) ? file : "";
}

// Each entry becomes a test of its own. Several come in pairs around a limit: FATCÃ1012 has nine
// characters and breaks the limit of eight, while FATCÃÉ1 has seven characters in nine UTF-8 bytes
// and passes, which shows that bytes are not what is counted. In the same way 1980-02-29 exists
// but 1900-02-29 does not, a century being a leap year only when 400 divides it, and a zone of
// -14:00 passes where +14:30 fails.
const RuleCase kRuleCases[] = {
    {"PatternOfDigits", kMov, "<tpAmb>2</tpAmb>", "<tpAmb>3</tpAmb>",
     "tpAmb deve ser 1 ou 2; encontrado '3'", "ideEvento/tpAmb"},
    {"UnsignedNumber", kMov, "<Vara>12</Vara>", "<Vara>-1</Vara>",
     "Vara deve ser um número inteiro, só dígitos"},
    {"TotalDigits", kMov, "<Vara>12</Vara>", "<Vara>123</Vara>", "no máximo 2 dígito(s)"},
    {"ByteRange", kMov, "<tpNI>1</tpNI><tpDeclarado>", "<tpNI>256</tpNI><tpDeclarado>",
     "tpNI deve ser no máximo 255"},
    {"ExactLength", kMov, "<anoMesCaixa>201601</anoMesCaixa>", "<anoMesCaixa>2016011</anoMesCaixa>",
     "anoMesCaixa deve estar no formato AAAAMM: o ano (20AA) e o mês com dois dígitos"},
    {"MaxLengthCountsCharacters", kMov, "FATCA101", "FATCÃ1012", "no máximo 8 caractere(s)"},
    {"MaxLengthAccentsAreOneCharacter", kMov, "FATCA101", "FATCÃÉ1", ""},
    // A value too short for its format is told the format, not the count of characters.
    {"ShortAmountIsToldItsFormat", kMov, "<totCreditos>1500,00</totCreditos>",
     "<totCreditos>1,0</totCreditos>", "totCreditos deve estar no formato 15000,00"},
    {"EmptyValue", kMov, "<verAplic>1.0.0</verAplic>", "<verAplic/>",
     "verAplic não pode ser vazio"},
    {"AmountPattern", kMov, "<totDebitos>250,75</totDebitos>", "<totDebitos>250.75</totDebitos>",
     "totDebitos deve estar no formato 15000,00: dígitos, vírgula e dois decimais, sem ponto de "
     "milhar"},
    {"NegativeAmountAllowedWhereTheLayoutSaysSo", kMov, "-120,40", "-0,01", ""},
    {"CalendarDate", kMov, "1980-01-31", "1980-02-30", "data do calendário no formato AAAA-MM-DD", "DataNasc"},
    {"LeapDay", kMov, "1980-01-31", "1980-02-29", ""},
    // Numbers and dates as libxml2's validator (the authority's) reads them.
    {"IntegerWithAPlusSign", kMov, "<tpAmb>2</tpAmb>", "<tpAmb>+2</tpAmb>",
     "deve ser um número inteiro"},
    {"IntegerWithBlanks", kMov, "<Vara>12</Vara>", "<Vara> 12 </Vara>",
     "deve ser um número inteiro"},
    {"IntegerWithBlanksUnderAPattern", kMov, "<tpAmb>2</tpAmb>", "<tpAmb> 2 </tpAmb>", ""},
    {"DateWithBlanks", kMov, "1980-01-31", " 1980-01-31 ", "data do calendário"},
    {"DateZoneBeyondFourteenHours", kMov, "1980-01-31", "1980-01-31+14:30", "data do calendário"},
    {"DateZoneAtFourteenHours", kMov, "1980-01-31", "1980-01-31-14:00", ""},
    // The grammar of the next package: codes of any length, and choices that must hold one.
    {"CodeOutsideItsList", kMov150, "CRS901", "CRS903",
     "inDeclaracaoPropriaCRS deve ser um destes códigos: CRS901, CRS902"},
    {"OneByteCodeOutsideItsList", kDeclarant150, "<tpEntidade>2</tpEntidade>",
     "<tpEntidade>5</tpEntidade>", "tpEntidade deve ser um destes códigos: 1, 2, 3, 4, 6"},
    {"ARequiredChoiceLeftEmpty", kMov150, "<EnderecoLivre>Rua das Flores, 12</EnderecoLivre>", "",
     "Endereco deve conter uma das alternativas EnderecoLivre ou EnderecoEstrutura"},
    {"TheOtherAlternative", kMov150, "<EnderecoLivre>Rua das Flores, 12</EnderecoLivre>",
     "<EnderecoEstrutura><Logradouro>Rua das Flores</Logradouro><Numero>12</Numero>"
     "<CEP>01310100</CEP><Municipio>Sao Paulo</Municipio><UF>SP</UF></EnderecoEstrutura>",
     ""},
    {"CnpjWithLettersPassesTheNewRule", kMov150, "<cnpjDeclarante>11222333000181",
     "<cnpjDeclarante>12ABC34501DE35", ""},
    {"CnpjWithLettersWrongCheckDigits", kMov150, "<cnpjDeclarante>11222333000181",
     "<cnpjDeclarante>12ABC34501DE36", "cnpjDeclarante deve ser um CNPJ", "", true},
    {"NotALeapDay", kMov, "1980-01-31", "1900-02-29", "data do calendário no formato AAAA-MM-DD"},
    {"IdTooShort", kMov, "ID000000000000000001", "ID12345", "id deve ter de 13 a 20", "@id"},
    {"IdStartsWithADigit", kMov, "ID000000000000000001", "1D000000000000000001",
     "id deve ter de 13 a 20"},
    {"IdMissing", kMov, " id=\"ID000000000000000001\"", "", "o atributo id é obrigatório"},
    {"MissingElement", kMov, "<NomeDeclarado>Maria da Conceicao</NomeDeclarado>", "",
     "NomeDeclarado é obrigatório em ideDeclarado"},
    {"UnknownElement", kMov, "<NIDeclarado>", "<extra>1</extra><NIDeclarado>",
     "extra não está previsto no leiaute dentro de ideDeclarado"},
    {"OutOfOrder", kMov,
     "<DataNasc>1980-01-31</DataNasc><EnderecoLivre>Rua das Flores, 12</EnderecoLivre>",
     "<EnderecoLivre>Rua das Flores, 12</EnderecoLivre><DataNasc>1980-01-31</DataNasc>",
     "fora da ordem do leiaute"},
    {"RepeatedSingleElement", kMov, "<NomeDeclarado>",
     "<NomeDeclarado>X</NomeDeclarado><NomeDeclarado>", "NomeDeclarado aparece mais de uma vez"},
    // Many too many are one finding, with how many.
    {"RepeatedManyTimes", kMov, "<NomeDeclarado>",
     "<NomeDeclarado>X</NomeDeclarado><NomeDeclarado>Y</NomeDeclarado><NomeDeclarado>",
     "NomeDeclarado aparece mais de uma vez em ideDeclarado (3 vezes, 2 a mais)"},
    {"OtherNamespace", kMov, "<NomeDeclarado>",
     "<x:NomeDeclarado xmlns:x='urn:x'>Maria</x:NomeDeclarado><NomeDeclarado>",
     "deve estar no namespace"},
    {"TextInAGroup", kMov, "<PaisEndereco>", "<PaisEndereco>solto", "não pode conter texto"},
    {"ElementInAValue", kMov, "<numConta>0001-123456-7</numConta>", "<numConta><a>1</a></numConta>",
     "numConta deve conter só texto"},
    {"CnpjCheckDigits", kMov, "11222333000181", "11222333000182",
     "cnpjDeclarante deve ser um CNPJ de 14 caracteres (12 dígitos ou letras maiúsculas e 2 "
     "dígitos verificadores) com dígitos verificadores corretos",
     "", true},
    {"CnpjOfAFund", kMov, "<CNPJ>12345678000195</CNPJ>", "<CNPJ>1234567800019</CNPJ>",
     "CNPJ deve ser um CNPJ", "", true},
    {"CountryCode", kMov, "<PaisEmissaoNIF>US</PaisEmissaoNIF>",
     "<PaisEmissaoNIF>XX</PaisEmissaoNIF>", "código de país ISO 3166-1", "", true},
    {"CountryCodeInLowerCase", kMov, "<PaisResid><Pais>US</Pais>", "<PaisResid><Pais>us</Pais>",
     "código de país ISO 3166-1", "", true},
    {"CassacaoBeforeConcessao", kMov, "<dtCassacao>2016-03-15</dtCassacao></MedJudic><infoConta>",
     "<dtCassacao>2016-01-09</dtCassacao></MedJudic><infoConta>",
     "dtCassacao não pode ser anterior a dtConcessao", "Conta[1]/MedJudic[1]/dtCassacao", true},
    {"CassacaoOnTheSameDay", kMov, "<dtCassacao>2016-03-15</dtCassacao></MedJudic><infoConta>",
     "<dtCassacao>2016-01-10</dtCassacao></MedJudic><infoConta>", ""},
    {"GiinShape", kMov, "<Intermediario><GIIN>98Q96B.00000.LE.076</GIIN>",
     "<Intermediario><GIIN>98Q96B.00000.L1.076</GIIN>", "GIIN deve ter a forma", "", true},
    {"DtFimBeforeDtInicio", kClosing, "<dtFim>2016-06-30</dtFim>", "<dtFim>2015-12-31</dtFim>",
     "dtFim não pode ser anterior a dtInicio", "", true},
    {"ClosingPattern", kClosing, "<indRetificacao>1</indRetificacao>",
     "<indRetificacao>3</indRetificacao>", "indRetificacao deve ser 1 ou 2"},
    {"UnknownAttributeOnTheEvent", kMov, " id=\"ID000000000000000001\"",
     " id=\"ID000000000000000001\" versao=\"2\"",
     "o atributo versao não está previsto no leiaute em evtMovOpFin", "evtMovOpFin/@versao"},
    {"UnknownAttributeOnAValue", kMov, "<tpAmb>", "<tpAmb xml:lang=\"pt\">",
     "o atributo xml:lang não está previsto no leiaute em tpAmb"},
    {"SchemaInstanceAttributesAreAnyProcessorsOwn", kMov, "<eFinanceira ",
     "<eFinanceira xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
     "xsi:schemaLocation=\"urn:x x.xsd\" ",
     ""},
    {"RequiredList", kClosing,
     "<FechamentoMes><anoMesCaixa>201601</anoMesCaixa><quantArqTrans>8</quantArqTrans></"
     "FechamentoMes>",
     "", "FechamentoMes é obrigatório em FechamentoPP"},
    // Each document is checked against the description of its own version.
    {"ChoiceTakesOneAlternative", kMov121, "<EnderecoLivre>1 Main St, Boston MA</EnderecoLivre>",
     "<EnderecoLivre>1 Main St, Boston MA</EnderecoLivre><EnderecoEstrutura><CEP>02108</CEP>"
     "<Municipio>Boston</Municipio><UF>MA</UF></EnderecoEstrutura>",
     "EnderecoEstrutura e EnderecoLivre são alternativas em EnderecoOutros", "EnderecoOutros[1]"},
    {"ChoiceOtherAlternative", kMov121, "<EnderecoLivre>1 Main St, Boston MA</EnderecoLivre>",
     "<EnderecoEstrutura><CEP>02108</CEP><Municipio>Boston</Municipio><UF>MA</UF>"
     "</EnderecoEstrutura>",
     ""},
    {"ChoiceOfPaisNasc", kMov121, "<PaisNasc><Pais>BR</Pais>",
     "<PaisNasc><Pais>BR</Pais><AntigoNomePais>Brasil</AntigoNomePais>", "são alternativas"},
    {"RenamedInTheCurrentVersion", kMov121, "<paisResid><Pais>BR</Pais></paisResid>",
     "<PaisResid><Pais>BR</Pais></PaisResid>",
     "PaisResid não está previsto no leiaute dentro de ideDeclarado"},
    {"NewValueOfTheCurrentVersion", kMov121, "<moeda>BRL</moeda>", "<moeda>REAL</moeda>",
     "moeda deve ter no máximo 3"},
    {"DroppedInTheCurrentVersion", kClosing122, "<FechamentoMovOpFin>",
     "<FechamentoMovOpFin><ReportavelExterior><pais>US</pais><reportavel>1</reportavel>"
     "</ReportavelExterior>",
     "ReportavelExterior não está previsto no leiaute dentro de FechamentoMovOpFin"},
    {"PatternOfTheCurrentVersion", kClosing122, "<ContasAReportar>0</ContasAReportar></Ent",
     "<ContasAReportar>1</ContasAReportar></Ent", "ContasAReportar deve ser 0"},
    {"RequiredInTheCurrentVersion", kSponsor120, "<CEP>01310100</CEP>", "",
     "CEP é obrigatório em endereco"},
    {"CpfCheckDigits", kOpening, "<CPF>98765432100</CPF>", "<CPF>98765432101</CPF>",
     "CPF deve ser um CPF de 11 dígitos com dígitos verificadores corretos", "RespeFin[1]/CPF",
     true},
    {"CpfOfElevenEqualDigits", kOpening, "<CPF>11144477735</CPF>", "<CPF>11111111111</CPF>",
     "CPF deve ser um CPF", "RepresLegal/CPF", true},
    {"StateOfBrazil", kOpening, "<UF>SP</UF></Endereco><Email>", "<UF>XX</UF></Endereco><Email>",
     "UF deve ser a sigla de um estado brasileiro", "RespeFin[1]/Endereco/UF", true},
    {"StateOfTheDeclarant", kDeclarant, "<UF>SP</UF>", "<UF>sp</UF>", "UF deve ser a sigla", "",
     true},
    {"OpeningDtFimBeforeDtInicio", kOpening, "<dtFim>2026-06-30</dtFim>",
     "<dtFim>2025-12-31</dtFim>", "dtFim não pode ser anterior a dtInicio", "infoAbertura", true},
    {"ReceiptShape", kExclusion, "1234567-01-003-2026-7654321", "1234567-1-003-2026-7654321",
     "nrReciboEvento deve ser um número de recibo: cinco grupos de dígitos",
     "infoExclusao/nrReciboEvento"},
    {"CountryOfAListInTheCurrentVersion", kSponsor120, "<paisResid><Pais>BR</Pais>",
     "<paisResid><Pais>ZZ</Pais>", "código de país ISO 3166-1", "paisResid[1]/Pais", true},
    // A declared person's and an owner's number is a CPF or a CNPJ as tpNI says.
    {"DeclaredPersonsCpfByItsType", kMov121, "<NIDeclarado>52998224725</NIDeclarado>",
     "<NIDeclarado>12345678900</NIDeclarado>", "NIDeclarado deve ser um CPF",
     "ideDeclarado/NIDeclarado", true},
    {"ACnpjUnderTypeOneIsNoCpf", kMov121, "<NIDeclarado>52998224725</NIDeclarado>",
     "<NIDeclarado>11222333000181</NIDeclarado>", "NIDeclarado deve ser um CPF", "", true},
    {"ACnpjUnderTypeTwo", kMov121, "<tpNI>1</tpNI><tpDeclarado>FATCA101</tpDeclarado><NIDeclarado>52998224725",
     "<tpNI>2</tpNI><tpDeclarado>FATCA101</tpDeclarado><NIDeclarado>12ABC34501DE35", ""},
    {"OwnersCpfByItsType", kMov121, "<NIProprietario>98765432100<",
     "<NIProprietario>98765432101<", "NIProprietario deve ser um CPF", "NIProprietario", true},
    {"RectificationWithoutReceipt", kMov121, "<indRetificacao>1</indRetificacao>",
     "<indRetificacao>2</indRetificacao>", "nrRecibo é obrigatório numa retificação",
     "ideEvento/nrRecibo", true},
    {"CepOfABrazilianAddress", kSponsor120, "<CEP>01310100</CEP>", "<CEP>1190000</CEP>",
     "CEP deve ter 8 dígitos num endereço no Brasil", "endereco/CEP", true},
    {"CepOfAForeignAddressIsItsCountrys", kSponsor120, "<CEP>10118</CEP>", "<CEP>SW1A 1AA</CEP>",
     ""},
    {"CountryOfIssueIsACountry", kDeclarant150, "<PaisEmissao>US</PaisEmissao>",
     "<PaisEmissao>XX</PaisEmissao>", "PaisEmissao deve ser um código de país", "PaisEmissao",
     true},
};

// Carries the parameter and nothing else; the cases share no state, so they can run alone or in
// any order.
class Rules : public ::testing::TestWithParam<RuleCase> {};

// Makes the edit, then judges the result twice: by the built-in rules, whose message and path are
// compared with the case, and by the edition's test schema where there is one. A new rule
// therefore needs the right entry in the table and a schema that agrees with it.
TEST_P(Rules, CatchTheirFaultAndPassTheValidValue) {
  const RuleCase& c = GetParam();
  const std::string valid = ReadFile(DataFile(c.file));
  const auto at = valid.find(c.from);
  // A fatal check, since replacing at npos would throw std::out_of_range. It also catches a golden
  // document that was regenerated and no longer holds the text a case relies on.
  ASSERT_NE(at, std::string::npos) << c.from;
  std::string changed = valid;
  changed.replace(at, c.from.size(), c.to);
  // No package is passed here, so these errors come from the built-in rules alone and the schema's
  // opinion cannot raise the count checked below.
  const auto errors = Errors(ValidateText(changed));
  // Our test schema, written from the same layout facts, is the independent oracle beside the
  // rules: it refuses exactly the changes the rules refuse, but for the checks beyond a schema.
  TempDir dir;
  // The 9 is the length of "/schemas/", so at0 points at the first letter of the event's name in
  // the document's namespace. The first occurrence is taken; text that a case adds ahead of the
  // namespace must not contain "/schemas/", and the schema-instance attributes do not.
  const auto at0 = changed.find("/schemas/") + 9;
  // Reads up to the closing double quote of the attribute, so the golden documents must write
  // their namespace in double quotes.
  const std::string name = changed.substr(at0, changed.find('"', at0) - at0);  // evtX/v1_2_1
  // The slash parts the two halves: evtMovOpFin/v1_2_1 gives the event evtMovOpFin here and the
  // version v1_2_1 on the next line.
  const std::string event = name.substr(0, name.find('/'));
  const std::string version = name.substr(name.find('/') + 1);
  const std::string schema = SchemaOf(event, version);
  // SchemaOf answers "" for an edition without a test schema, and no file exists under an empty
  // path, so the comparison is skipped and the built-in rules are judged alone.
  if (std::filesystem::exists(schema)) {
    std::filesystem::create_directory(dir.Path("pacote"));
    // The folder gets this one schema, under the event-version.xsd name that PackageFolder uses
    // too. It is written before the package object is made from the folder.
    WriteFile(dir.Path("pacote/" + event + "-" + version + ".xsd"), ReadFile(schema));
    efin::validation::SchemaPackage oracle(dir.Path("pacote"));
    int refusedBySchema = 0;
    // The list also holds the built-in findings, which must not count: for most faults they report
    // an error too, and the check would then pass whatever the schema said.
    for (const Finding& f : ValidateText(changed, &oracle))
      refusedBySchema += f.fromPackage && f.severity == Severity::kError ? 1 : 0;
    // Two booleans are compared, so a schema that refuses too much fails as surely as one that
    // refuses too little. For tpAmb 3 the schema must refuse; for a CNPJ with a wrong check digit,
    // marked beyondSchema, it must accept; for a valid change it must accept. The number of schema
    // errors is left open, as one fault may bring several.
    EXPECT_EQ(refusedBySchema > 0, !std::string(c.wants).empty() && !c.beyondSchema)
        << "the test schema disagrees";
  }
  // An empty wants means that the change is valid. The test ends here because there is no error to
  // look at further down; warnings are tolerated, as Errors has removed them.
  if (std::string(c.wants).empty()) {
    EXPECT_TRUE(errors.empty()) << Describe(errors);
    return;
  }
  // Exactly one, so a fault that is reported twice, or that drags a second error along, fails the
  // case. The check is fatal because errors[0] is read next.
  ASSERT_EQ(errors.size(), 1u) << Describe(errors);
  EXPECT_NE(errors[0].message.find(c.wants), std::string::npos) << errors[0].message;
  // Searching for an empty string succeeds at position 0, so a case that leaves path at its
  // default accepts an error at any path.
  EXPECT_NE(errors[0].path.find(c.path), std::string::npos) << errors[0].path;
}

// The case's name becomes the end of the test's name, which allows a single case to be run by
// filter. GoogleTest wants these names unique and made of letters, digits and underscores, so a
// new entry must keep to that.
INSTANTIATE_TEST_SUITE_P(Kinds, Rules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Realistic documents pass; unsigned, each has the one warning and no error.
TEST(Documents, RealisticOnesHaveOnlyTheUnsignedWarning) {
  // Counts the folders visited, so that a missing or thinned-out data folder cannot let the test
  // pass by looping over little or nothing.
  int seen = 0;
  for (const auto& folder : std::filesystem::directory_iterator(DataFile("editions"))) {
    // Each entry of the folder is taken to be an edition with a realistic.xml. If the file is
    // missing, the single finding is the read error, and the comparison of the message below
    // fails.
    const std::string file = folder.path() / "realistic.xml";
    ++seen;
    const auto findings = efin::validation::ValidateFile(file);
    // Exactly one finding of any severity is allowed, and the check is fatal because findings[0]
    // is read right after it.
    ASSERT_EQ(findings.size(), 1u) << file << "\n" << Describe(findings);
    EXPECT_EQ(findings[0].severity, Severity::kWarning);
    EXPECT_EQ(findings[0].message, "Documento ainda não assinado");
    EXPECT_EQ(findings[0].path, "eFinanceira/Signature");
  }
  EXPECT_GE(seen, 20) << "every edition of every editor";
}

// The default tables are demo values: they fail in known places.
TEST(Documents, DefaultOnesFailWhereTheirDemoValuesBreakTheLayout) {
  // The numbers are exact counts for these documents, so a rule added, removed or merged with
  // another changes them and they must be revised with it. The nine errors of the closing document
  // appear again in the totals that the command-line tests expect.
  const struct {
    const char* file;
    int errors;
    const char* oneOfThem;
  } cases[] = {
      {"editions/sponsor-v1_0_1/default.xml", 6, "paisResidencia deve ter no máximo 2 caractere(s)"},
      {"editions/broker-v1_0_1/default.xml", 5, "id deve ter de 13 a 20"},
      {"editions/closing-v1_0_1/default.xml", 9, "reportavel deve ter no máximo 1 dígito(s); encontrado '66'"},
      {"editions/movement-v1_0_1/default.xml", 34, "tpConta deve ter no máximo 1 caractere(s)"},
  };
  for (const auto& c : cases) {
    const auto findings = efin::validation::ValidateFile(DataFile(c.file));
    EXPECT_EQ(efin::validation::CountErrors(findings), c.errors) << c.file << Describe(findings);
    // Not signed, and a receipt in an original event (which only a rectification reads).
    EXPECT_EQ(efin::validation::CountWarnings(findings), 2) << c.file;
    // One message is sampled to show that the count is made of the expected kind of error. It is
    // looked for in the joined text, so the order of the findings is free.
    EXPECT_NE(Describe(findings).find(c.oneOfThem), std::string::npos) << c.file;
  }
}

TEST(Documents, BrokenOrForeignFilesAreExplained) {
  // Validates a text that must give a single finding and returns it. When there is none it returns
  // an empty Finding, so the checks that follow fail with a message instead of reading past the
  // end of the list.
  auto one = [](const std::string& xml) {
    const auto findings = ValidateText(xml);
    EXPECT_EQ(findings.size(), 1u) << Describe(findings);
    return findings.empty() ? Finding{} : findings[0];
  };
  const Finding broken =
      one("<eFinanceira xmlns='http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_0_1'>\n"
          "<evtMovOpFin>\n</eFinanceira>\n");
  EXPECT_EQ(broken.line, 3);
  EXPECT_NE(broken.message.find("XML mal formado na linha 3"), std::string::npos) << broken.message;
  // An empty file can be read, so it counts as malformed XML and not as unreadable.
  EXPECT_NE(one("").message.find("XML mal formado"), std::string::npos);
  // The local name of this root is right and only its namespace is foreign, which shows that the
  // root is judged by both together.
  EXPECT_NE(one("<eFinanceira xmlns='urn:outro'/>").message.find("a raiz deve ser eFinanceira"),
            std::string::npos);
  // A version we do not know is named, not checked against another version's description.
  const Finding unknown =
      one("<eFinanceira xmlns='http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_9_9'>"
          "<evtMovOpFin/></eFinanceira>");
  EXPECT_NE(unknown.message.find("encontrado 'eFinanceira' em "
                                 "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_9_9"),
            std::string::npos)
      << unknown.message;
  // Starts as false so that the check after the call proves the validator set it. The flag is what
  // tells a file that could not be read from one that was read and found wrong, as both give a
  // finding.
  bool unreadable = false;
  const auto missing = efin::validation::ValidateFile("/nao/existe.xml", nullptr, &unreadable);
  EXPECT_TRUE(unreadable);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].message.find("não foi possível ler"), std::string::npos);
}

// Calls the single checks directly, without a document around them, so a failure here points at
// the check itself and a failure only in the rule cases points at how a rule applies it.
TEST(Checks, IdCnpjCountryGiinAndDates) {
  EXPECT_TRUE(efin::layouts::IsEventId("ID000000000000000001"));
  // An underscore may begin an identifier, and dots and hyphens may follow; the seventeen
  // characters lie within the 13 to 20 that the error message for a bad id names.
  EXPECT_TRUE(efin::layouts::IsEventId("_a.b-c_0123456789"));
  EXPECT_FALSE(efin::layouts::IsEventId("ID12345"));
  EXPECT_FALSE(efin::layouts::IsEventId("1D000000000000000001"));
  // An xs:ID is a name without a colon, so a colon is refused even where length and first letter
  // are right.
  EXPECT_FALSE(efin::layouts::IsEventId("ID0000000000000000:1"));
  EXPECT_TRUE(efin::validation::IsValidCnpj("11222333000181"));
  EXPECT_TRUE(efin::validation::IsValidCnpj("33000167000101"));
  EXPECT_FALSE(efin::validation::IsValidCnpj("58907725000299"));
  // Only the bare fourteen characters are accepted; the customary punctuation is not stripped
  // first.
  EXPECT_FALSE(efin::validation::IsValidCnpj("11.222.333/0001-81"));
  EXPECT_TRUE(efin::validation::IsCountryCode("BR"));
  EXPECT_TRUE(efin::validation::IsCountryCode("ZW"));
  // The ISO 3166-1 code of the United Kingdom is GB, so this common mistake has the right shape
  // and still must fail.
  EXPECT_FALSE(efin::validation::IsCountryCode("UK"));
  EXPECT_FALSE(efin::validation::IsCountryCode("BRA"));
  EXPECT_TRUE(efin::validation::IsGiinShaped("98Q96B.00000.LE.076"));
  EXPECT_FALSE(efin::validation::IsGiinShaped("98Q96B.00000.LE.07"));
  // 2000 is divisible by 400 and therefore a leap year, the counterpart of 1900 in the rule cases.
  EXPECT_TRUE(efin::validation::IsCalendarDate("2000-02-29"));
  // An xs:date may end in a time zone, and Z is the shortest form of one.
  EXPECT_TRUE(efin::validation::IsCalendarDate("2016-01-01Z"));
  EXPECT_FALSE(efin::validation::IsCalendarDate("2016-13-01"));
  EXPECT_FALSE(efin::validation::IsCalendarDate("2016-1-01"));
}

// The registry's rule of CNPJs with letters: each character counts as its code minus 48, so a
// number of digits only is checked as it always was.
TEST(Checks, CnpjCheckDigitsWithAndWithoutLetters) {
  // Worked for 12ABC34501DE: A counts 17, B 18, C 19, D 20, E 21. Under the weights 5 4 3 2 9 8 7
  // 6 5 4 3 2 the sum is 459, which leaves 8 modulo 11, so the first check digit is 11 - 8 = 3;
  // taking that digit in, the second sum is 424, which leaves 6 and gives 5. The other rows try
  // lower case, a letter as a check digit, thirteen characters, and the slash, whose code lies
  // just below that of 0.
  const struct {
    const char* cnpj;
    bool valid;
  } cases[] = {
      {"11222333000181", true},  {"33000167000101", true},  {"11222333000182", false},
      {"12ABC34501DE35", true},  {"12ABC34501DE36", false}, {"12abc34501de35", false},
      {"12ABC34501DEA5", false}, {"1ABC34501DE35", false},  {"12ABC345/1DE35", false},
      {"00000000000000", true},  {"AAAAAAAAAAAA00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(efin::validation::IsValidCnpj(c.cnpj), c.valid) << c.cnpj;
}

// ---- the schema package ----

// A folder with our own schema for evtMovOpFin under the package's file name.
std::string PackageFolder(const TempDir& dir, const std::string& schema) {
  // Makes the folder inside the caller's TempDir and returns only its path, so the caller has to
  // keep that TempDir for as long as the package is used. The schema is written under the v1_0_1
  // name, so it serves documents of that version.
  std::filesystem::create_directory(dir.Path("pacote"));
  WriteFile(dir.Path("pacote/evtMovOpFin-v1_0_1.xsd"), schema);
  return dir.Path("pacote");
}

// Three situations share one package object: a valid document that the schema accepts, a demo
// document on which it has plenty to say, and an event for which the folder holds nothing.
TEST(SchemaPackage, AddsThePackagesFindingsMarkedAsSuch) {
  TempDir dir;
  efin::validation::SchemaPackage package(
      PackageFolder(dir, ReadFile(DataFile("editions/movement-v1_0_1/schema.xsd"))));
  const auto realistic =
      efin::validation::ValidateFile(DataFile("editions/movement-v1_0_1/realistic.xml"), &package);
  EXPECT_EQ(efin::validation::CountErrors(realistic), 0) << Describe(realistic);
  const auto demo = efin::validation::ValidateFile(DataFile("editions/movement-v1_0_1/default.xml"), &package);
  int fromPackage = 0;
  for (const Finding& f : demo) {
    if (!f.fromPackage) continue;
    ++fromPackage;
    // With 0 as its starting point rfind can match only at the very beginning, so this asks
    // whether the message starts with the prefix. It holds for each finding that comes from the
    // package.
    EXPECT_EQ(f.message.rfind("[pacote de esquemas] ", 0), 0u) << f.message;
  }
  // Without a lower limit the loop would also pass if the package had said nothing at all.
  EXPECT_GT(fromPackage, 5) << Describe(demo);
  // Another event has no schema in this folder: only the built-in rules speak.
  const auto sponsor = efin::validation::ValidateFile(DataFile("editions/sponsor-v1_0_1/default.xml"), &package);
  for (const Finding& f : sponsor) EXPECT_FALSE(f.fromPackage) << f.message;
}

TEST(SchemaPackage, ImportsOutsideTheFolderAreRefusedAndReported) {
  // One address on the network and one relative path that climbs out of the folder. The second
  // names a file that really exists beside the folder, so the refusal there cannot be put down to
  // a missing file.
  for (const std::string location : {"http://example.invalid/tipos.xsd", "../fora.xsd"}) {
    TempDir each;
    std::filesystem::create_directory(each.Path("pacote"));
    WriteFile(each.Path("fora.xsd"),
              "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'/>");
    WriteFile(each.Path("pacote/evtMovOpFin-v1_0_1.xsd"),
              "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
              "<xs:import namespace='urn:t' schemaLocation='" +
                  location +
                  "'/>"
                  "<xs:element name='eFinanceira'/></xs:schema>");
    efin::validation::SchemaPackage package(each.Path("pacote"));
    const auto findings =
        efin::validation::ValidateFile(DataFile("editions/movement-v1_0_1/realistic.xml"), &package);
    bool refused = false;
    // The finding has to come from the package, say that the location lies outside the folder, and
    // name the file. The part after the last slash is compared, tipos.xsd or fora.xsd, so the
    // message may show the location in a longer or shorter form.
    for (const Finding& f : findings)
      refused = refused ||
                (f.fromPackage &&
                 f.message.find("fora da pasta do pacote; recusado") != std::string::npos &&
                 f.message.find(location.substr(location.rfind('/') + 1)) != std::string::npos);
    EXPECT_TRUE(refused) << location << "\n" << Describe(findings);
  }
}

// A package that would keep libxml2's compiler busy for ever (groups each made of two of the one
// before, sixty times over) is refused before it reaches it, and so is a schema that is a link
// to a file outside the package; efin validate says so and ends.
TEST(SchemaPackage, MultiplyingGroupsAndLinksOutAreRefusedBeforeCompiling) {
  std::string bomb =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:group name='g0'><xs:sequence>"
      "<xs:element name='a' type='xs:string' minOccurs='0'/></xs:sequence></xs:group>";
  // Group g0 holds one element and each later group refers twice to the one before it, so g60
  // stands for 2 to the power 60 elements, over 10 to the power 18, in a file of only 61 short
  // groups.
  for (int k = 1; k <= 60; ++k)
    bomb += "<xs:group name='g" + std::to_string(k) + "'><xs:sequence><xs:group ref='g" +
            std::to_string(k - 1) + "'/><xs:group ref='g" + std::to_string(k - 1) +
            "'/></xs:sequence></xs:group>";
  // The root refers to g60, so the groups are actually used and are not mere unused definitions.
  bomb += "<xs:element name='eFinanceira'><xs:complexType><xs:sequence><xs:group ref='g60'/>"
          "</xs:sequence></xs:complexType></xs:element></xs:schema>";
  // A schema with nothing wrong in its content, so in the link case the place the link leads to is
  // the only ground for refusal.
  const std::string plain =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='eFinanceira'/>"
      "</xs:schema>";
  // The same groups in a schema of a folder below, which the package's schema includes.
  const std::string groups = bomb.substr(0, bomb.find("<xs:element name='eFinanceira'")) + "</xs:schema>";
  // The schema that includes the groups holds none itself, only a reference to g60. To notice the
  // growth, the groups must be counted across the include and not file by file.
  const std::string including =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:include schemaLocation='tipos/grupos.xsd'/>"
      "<xs:element name='eFinanceira'><xs:complexType><xs:sequence><xs:group ref='g60'/>"
      "</xs:sequence></xs:complexType></xs:element></xs:schema>";
  // A case sets below only when it needs a second schema in a subfolder; left empty, no subfolder
  // is made.
  const struct {
    const char* name;
    bool link;
    std::string schema;
    const char* says;
    std::string below = "";  // tipos/grupos.xsd
  } cases[] = {
      {"groups that multiply", false, bomb, "se multiplicam"},
      {"groups that multiply in a schema below", false, including, "se multiplicam", groups},
      {"a link out of the package", true, plain, "link para fora da pasta do pacote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir each;
    std::filesystem::create_directory(each.Path("pacote"));
    // The subfolder stands inside the package, so its file is a permitted include and the refusal
    // has to come from the groups, not from the location.
    if (!c.below.empty()) {
      std::filesystem::create_directory(each.Path("pacote/tipos"));
      WriteFile(each.Path("pacote/tipos/grupos.xsd"), c.below);
    }
    const std::string in = each.Path("pacote/evtMovOpFin-v1_0_1.xsd");
    // The linked file is written beside the package folder, and the link takes the name under
    // which the schema of this event is looked for. So the name in the folder is right and only
    // its target lies outside.
    if (c.link) {
      WriteFile(each.Path("fora.xsd"), c.schema);
      std::filesystem::create_symlink(each.Path("fora.xsd"), in);
    } else {
      WriteFile(in, c.schema);
    }
    // The timeout command ends a run that hangs after 60 seconds and then exits with 124, so a
    // compiler caught in the groups fails the check on the exit code instead of holding up the
    // whole test run.
    const CommandRun run = RunCommand("timeout 60 " + std::string(EFIN_BINARY) + " validate --schemas '" +
                                      each.Path("pacote") + "' '" + DataFile("editions/movement-v1_0_1/realistic.xml") + "'");
    // The document itself has no errors, as other tests show, so the 1 can only come from the
    // refused schema: a package that cannot be applied must not end as success.
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
}

// The authority's package imports the signature's schema from outside its folder
// ("../../Comum/xmldsig-core-schema.xsd"): that import is served from the signature's profile
// (or a file of that name inside the folder), never from where it points.
TEST(SchemaPackage, TheSignaturesSchemaIsServedFromInsideAsThePackageIsLaidOut) {
  // Starts from our own schema, which leaves any element in the signature's place, and rewrites it
  // into the shape that imports the signature's schema. Three documents are then checked against
  // it under two layouts of the folder.
  std::string schema = ReadFile(DataFile("editions/movement-v1_0_1/schema.xsd"));
  const std::string any =
      "<xs:any namespace=\"http://www.w3.org/2000/09/xmldsig#\" processContents=\"skip\" "
      "minOccurs=\"0\"/>";
  // Fatal, since the replacement below would throw if the schema no longer held this exact text.
  ASSERT_NE(schema.find(any), std::string::npos);
  schema.replace(schema.find(any), any.size(), "<xs:element ref=\"ds:Signature\" minOccurs=\"0\"/>");
  const std::string head = "elementFormDefault=\"qualified\">";
  // XML Schema wants imports ahead of the declarations, so the import goes directly behind the end
  // of the opening schema tag. The ds prefix must be declared in the same tag, because the
  // reference to ds:Signature put in above depends on it.
  schema.replace(schema.find(head), head.size(),
                 "elementFormDefault=\"qualified\" "
                 "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><xs:import "
                 "namespace=\"http://www.w3.org/2000/09/xmldsig#\" "
                 "schemaLocation=\"../../Comum/xmldsig-core-schema.xsd\"/>");
  const std::string valid = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  // Complete in its structure but not a real signature: the digest, the value and the certificate
  // are only short base64 text. That is enough here, as the test counts only what the schema
  // package says about the structure.
  const std::string signature =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
      "<Reference URI=\"#ID000000000000000001\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
      "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
      "<DigestValue>AAAA</DigestValue></Reference></SignedInfo><SignatureValue>AAAA"
      "</SignatureValue><KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data>"
      "</KeyInfo></Signature>";
  // The last closing tag of the root is sought, so the signature becomes the root's last child,
  // behind the event, where the schema expects it.
  std::string withSignature = valid;
  withSignature.insert(withSignature.rfind("</eFinanceira>"), signature);
  std::string badSignature = withSignature;
  // The 16 is the length of `<SignatureValue>`. The tag is written back behind a Valor element,
  // which the signature's own schema does not know at that point.
  badSignature.replace(badSignature.find("<SignatureValue>"), 16, "<Valor/><SignatureValue>");
  // The two rounds differ in where the signature's schema comes from, and the third document below
  // shows which one was really used.
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "a copy inside the folder" : "the profile the program knows");
    TempDir dir;
    std::filesystem::create_directories(dir.Path("pacote/esquemas"));
    std::filesystem::create_directories(dir.Path("Comum"));
    // What the import points at, outside the folder given: never read.
    WriteFile(dir.Path("Comum/xmldsig-core-schema.xsd"), "não é um esquema");
    WriteFile(dir.Path("pacote/esquemas/evtMovOpFin-v1_0_1.xsd"), schema);
    if (inside) {
      // This copy is deliberately loose: any children are allowed in Signature and they are not
      // checked. So the Valor element passes with it and fails with the strict profile, which
      // makes the source visible in the number of errors.
      WriteFile(dir.Path("pacote/esquemas/xmldsig-core-schema.xsd"),
                "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                "targetNamespace='http://www.w3.org/2000/09/xmldsig#' "
                "elementFormDefault='qualified'><xs:element name='Signature'><xs:complexType>"
                "<xs:sequence><xs:any processContents='skip' maxOccurs='unbounded'/>"
                "</xs:sequence></xs:complexType></xs:element></xs:schema>");
    }
    efin::validation::SchemaPackage package(dir.Path("pacote/esquemas"));
    // Each row gives the errors expected from the package. The altered signature is expected to
    // bring 0 with the loose copy in the folder and 1 without it; the unsigned and the well-formed
    // signed document bring 0 both times.
    for (const auto& [name, text, packageErrors] :
         {std::tuple{"unsigned", valid, 0}, std::tuple{"signed", withSignature, 0},
          std::tuple{"a foreign element in the signature", badSignature, inside ? 0 : 1}}) {
      int errors = 0;
      for (const Finding& f : ValidateText(text, &package))
        errors += f.fromPackage && f.severity == Severity::kError ? 1 : 0;
      // The second validation runs only on failure, because GoogleTest evaluates the streamed
      // message only then.
      EXPECT_EQ(errors, packageErrors) << name << Describe(ValidateText(text, &package));
    }
  }
}

// The package's messages for the common cases read like ours; an unsigned document keeps its
// one warning for the signature, not the package's error on top of it; a pipe in the folder is
// not read.
TEST(SchemaPackage, SpeaksPortugueseAndLeavesTheSignatureToItsWarning) {
  TempDir dir;
  std::string schema = ReadFile(DataFile("editions/movement-v1_0_1/schema.xsd"));
  const std::string optional = "processContents=\"skip\" minOccurs=\"0\"";
  // Taking away minOccurs makes the signature required in the schema, so an unsigned document does
  // break it. Without this step the package would have no signature error that could be held back,
  // and the first two checks would prove nothing.
  schema.replace(schema.find(optional), optional.size(), "processContents=\"skip\"");
  efin::validation::SchemaPackage package(PackageFolder(dir, schema));
  std::string xml = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  const auto unsignedDoc = ValidateText(xml, &package);
  EXPECT_EQ(efin::validation::CountErrors(unsignedDoc), 0) << Describe(unsignedDoc);
  EXPECT_EQ(efin::validation::CountWarnings(unsignedDoc), 1) << Describe(unsignedDoc);

  // The texts belong to the package and partly differ from those of the built-in rules. For 1,0
  // the package speaks of at least 4 characters where the built-in rule names the format. A
  // missing NomeDeclarado is reported at DataNasc, the element met in its place, because a schema
  // validator notices a gap only at the next element. The 21 ones exceed the limit of 20 by one.
  const struct {
    std::string from, to;
    const char* says;
  } cases[] = {
      {"<NomeDeclarado>Maria da Conceicao</NomeDeclarado>", "",
       "DataNasc não é esperado aqui; esperado: NIF, NomeDeclarado"},
      {"<verAplic>1.0.0</verAplic>", "<verAplic>" + std::string(21, '1') + "</verAplic>",
       "verAplic deve ter no máximo 20 caractere(s); o valor encontrado tem 21"},
      {"<totCreditos>1500,00</totCreditos>", "<totCreditos>1,0</totCreditos>",
       "totCreditos deve ter ao menos 4 caractere(s)"},
      {"<tpAmb>2</tpAmb>", "<tpAmb>3</tpAmb>", "tpAmb deve ser 1 ou 2; encontrado '3'"},
      {"<Vara>12</Vara>", "<Vara>-1</Vara>", "Vara: '-1' não é um valor válido"},
  };
  for (const auto& c : cases) {
    std::string changed = xml;
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    const auto findings = ValidateText(changed, &package);
    bool said = false;
    // The filter on fromPackage matters, as some texts are the same on both sides: "tpAmb deve ser
    // 1 ou 2" is also what the built-in rule says, and would otherwise satisfy the check alone.
    for (const Finding& f : findings)
      said = said || (f.fromPackage && f.message.find(c.says) != std::string::npos);
    EXPECT_TRUE(said) << c.says << "\n" << Describe(findings);
  }

  TempDir piped;
  std::filesystem::create_directory(piped.Path("pacote"));
  // The pipe takes the name of this event's schema, so a search by name finds it and only the kind
  // of file can rule it out.
  ASSERT_EQ(mkfifo(piped.Path("pacote/evtMovOpFin-v1_0_1.xsd").c_str(), 0600), 0);
  efin::validation::SchemaPackage pipe(piped.Path("pacote"));
  const auto findings = ValidateText(xml, &pipe);  // a pipe opened here would block forever
  // The entry is passed over in silence: it yields no finding marked as the package's, and the
  // built-in rules still run.
  for (const Finding& f : findings) EXPECT_FALSE(f.fromPackage) << f.message;
}

// ---- efin validate ----

CommandRun Efin(const std::string& args) {
  // The arguments go to a shell as they stand, so callers can add redirections and must quote
  // names that need it. Both output streams end up in the result unless the arguments redirect
  // one, which is why tests that look at the very first byte send standard error away.
  return RunCommand(std::string(EFIN_BINARY) + " " + args);
}

// Pins the contract that scripts depend on: 0 when there are warnings at most, 1 when a document
// has errors, 2 when a file cannot be read or the command is misused.
TEST(EfinValidate, ExitCodesAndOutput) {
  const std::string good = DataFile("editions/movement-v1_2_1/realistic.xml");
  const std::string demo = DataFile("editions/closing-v1_0_1/default.xml");
  CommandRun r = Efin("validate " + good);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find(good + ": aviso: eFinanceira/Signature: Documento ainda não assinado"),
            std::string::npos)
      << r.out;
  r = Efin("validate " + good + " " + demo);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find(demo + ": erro: eFinanceira/evtFechamentoeFinanceira/@id: "),
            std::string::npos);
  // The totals add up from the two documents: no errors in the first and nine in the second, and
  // one warning in the first and two in the second, which makes 9 and 3.
  EXPECT_NE(r.out.find("2 arquivo(s): 1 com erro, 0 ilegível(is); 9 erro(s), 3 aviso(s)"),
            std::string::npos)
      << r.out;
  // The second file has errors and would give 1 by itself; the unreadable one raises the code to 2
  // without stopping the run, as the next check shows.
  r = Efin("validate /nao/existe.xml " + demo);
  EXPECT_EQ(r.code, 2) << "an unreadable file";
  EXPECT_NE(r.out.find(demo + ": erro:"), std::string::npos) << "the others still validated";
  r = Efin("validate --json " + good);
  EXPECT_EQ(r.code, 0);
  // The beginning of the output is compared literally, so the order of the JSON keys and the
  // absence of blanks are part of what is pinned. The counts are those of the realistic document:
  // no error, one warning.
  EXPECT_EQ(r.out.rfind("{\"file\":\"" + good + "\",\"errors\":0,\"warnings\":1,", 0), 0u) << r.out;
  // In turn: no command, a command without files, an unknown option, an option without its value,
  // and an unknown command. Each has to end in 2, so a script can tell misuse from a document with
  // errors.
  for (const char* usage : {"", "validate", "validate --nada x.xml", "validate --schemas", "voar"})
    EXPECT_EQ(Efin(usage).code, 2) << usage;
  // The file is good, so the 2 comes from the schema folder that does not exist; the run must not
  // fall back to the built-in rules and report success.
  r = Efin("validate --schemas /nao/existe " + good);
  EXPECT_EQ(r.code, 2);
  // One parser for every subcommand: "--opcao=valor", options after the files, and "--".
  EXPECT_EQ(Efin("validate --schemas=/nao/existe " + good).code, 2);
  r = Efin("validate " + good + " --json 2>/dev/null");
  EXPECT_EQ(r.out.rfind("{\"file\":", 0), 0u) << r.out;
  // After the double dash nothing is an option any more, so --json is looked for as a file. Were
  // it still taken as an option, the message naming it as a file would be absent.
  r = Efin("validate -- --json");
  EXPECT_EQ(r.code, 2) << "a file named --json, which cannot be read";
  EXPECT_NE(r.out.find("--json: erro:"), std::string::npos) << r.out;
  EXPECT_EQ(Efin("verify --nada x.xml").code, 2);
  r = Efin("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("validate [--schemas PASTA] [-j|--jobs N] [--files-from LISTA] [--json] "
                       "[-q|--quiet] ARQUIVO..."),
            std::string::npos);
  r = Efin("--version");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("v1_0_1"), std::string::npos);
}

// Many files on every core (each worker a process of its own) say what one worker says, in the
// list's order; the retired layout is said once, the unreadable and malformed files are named.
TEST(EfinValidate, EveryCoreSaysWhatOneWorkerSays) {
  TempDir dir;
  const std::string malformed = dir.Path("quebrado.xml");
  WriteFile(malformed, "<eFinanceira><evt>");
  // The position matters below: index 2 is the file that does not exist. The others are, in order,
  // a good document, one with nine errors, a malformed one and a good one of a retired version, so
  // each outcome is mixed with the rest throughout the list.
  const std::vector<std::string> kinds = {
      DataFile("editions/movement-v1_2_1/realistic.xml"),
      DataFile("editions/closing-v1_0_1/default.xml"), dir.Path("nao-existe.xml"), malformed,
      DataFile("editions/movement-v1_0_1/realistic.xml")};
  std::string list;
  // Forty rounds of five kinds give 200 names, with neighbours of different outcome, so results
  // that arrive out of turn from several workers would show in the order of the output.
  for (int copy = 0; copy < 40; ++copy)
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      // Each its own file, so none is "repetido".
      const std::string file = dir.Path("f" + std::to_string(copy) + "-" + std::to_string(k) + ".xml");
      // For index 2 the name enters the list but no file is made, which is how each round gets its
      // own unreadable file.
      if (k != 2) std::filesystem::copy_file(kinds[k], file);
      list += file + "\n";
    }
  WriteFile(dir.Path("lista.txt"), list);
  const CommandRun one = Efin("validate --jobs 1 --files-from " + dir.Path("lista.txt"));
  const CommandRun many = Efin("validate --jobs 4 --files-from " + dir.Path("lista.txt"));
  EXPECT_EQ(one.code, 2) << one.out;
  EXPECT_EQ(many.code, one.code);
  // The whole text is compared, so the order, the totals and the notes have to be the same byte
  // for byte, whichever worker finishes first.
  EXPECT_EQ(many.out, one.out);
  // The 120 are forty each of the documents with errors, the malformed files and the unreadable
  // ones. An unreadable file is thus counted among those with errors and once more in its own
  // total of 40.
  EXPECT_NE(one.out.find("200 arquivo(s): 120 com erro, 40 ilegível(is)"), std::string::npos)
      << one.out;
  std::size_t retired = 0;
  // Counts the occurrences; the step by one moves past the start of the last match, without which
  // the search would find the same one for ever.
  for (std::size_t at = 0; (at = many.out.find("foi substituído", at)) != std::string::npos; ++at)
    ++retired;
  // Two of the kinds use version v1_0_1, which makes 80 files, and the note must still come once
  // although four workers share them.
  EXPECT_EQ(retired, 1u) << many.out;
}

// What a nightly script sees: each command's help, which stream says what, and the exit code;
// findings of a file on one line name no line, those of a laid-out file do.
TEST(Efin, HelpStreamsAndExitCodes) {
  TempDir dir;
  // Seven characters on a single line, so the parser reports column 8, just behind the closing tag
  // that does not match.
  WriteFile(dir.Path("quebrado.xml"), "<a></b>");
  std::string laidOut = ReadFile(DataFile("editions/closing-v1_0_1/default.xml"));
  for (std::size_t at = 0; (at = laidOut.find("><", at)) != std::string::npos; at += 2)
    laidOut.insert(++at, "\n");
  WriteFile(dir.Path("linhas.xml"), laidOut);
  const std::string good = DataFile("editions/movement-v1_2_1/realistic.xml");
  // The same content under another name, so that the quiet run has one warning common to two files
  // and can sum it up as "aviso em 2 arquivo(s)".
  WriteFile(dir.Path("outro.xml"), ReadFile(good));
  struct Case {
    std::string args;
    int code;
    std::string out, err;  // parts of standard output and of standard error ("": nothing there)
  };
  const Case cases[] = {
      {"--help", 0, "Comandos:", ""},
      {"validate --help", 0, "Uso: efin validate [--schemas PASTA]", ""},
      {"sign -h", 0, "Uso: efin sign --cert CERT.pfx", ""},
      {"verify --help", 0, "Uso: efin verify", ""},
      {"validate --nada", 2, "", "opção desconhecida '--nada'"},
      {"voar", 2, "", "comando desconhecido"},
      {"validate /nao/existe.xml", 2, "1 ilegível(is)", "/nao/existe.xml: erro: não foi possível"},
      {"verify /nao/existe.xml", 2, "", "/nao/existe.xml: erro: não foi possível abrir"},
      {"validate " + dir.Path("quebrado.xml"), 1,
       "quebrado.xml:1: erro: XML mal formado na linha 1, coluna 8: a marca de fechamento não "
       "corresponde à de abertura 'a'",
       ""},
      {"verify " + dir.Path("quebrado.xml"), 1, "", "XML mal formado na linha 1, coluna 8"},
      {"validate " + good, 0, good + ": aviso: eFinanceira/Signature:", ""},
      {"validate " + dir.Path("linhas.xml"), 1,
       "linhas.xml:3: erro: eFinanceira/evtFechamentoeFinanceira/@id:",
       "efin: aviso: o leiaute v1_0_1 foi substituído: a Receita não aceita mais arquivos nele"},
      {"validate -q " + good + " " + dir.Path("outro.xml"), 0,
       "aviso em 2 arquivo(s): eFinanceira/Signature: Documento ainda não assinado", ""},
  };
  for (const Case& c : cases) {
    const std::string efin = std::string(EFIN_BINARY) + " " + c.args;
    // The program runs once for each stream. The parentheses keep its redirection inside, so what
    // is captured here is standard output alone, and the exit code is still the program's.
    const CommandRun out = RunCommand("(" + efin + " 2>/dev/null)");
    // The order of the redirections counts: standard error is first sent to where the output is
    // captured, and only then is standard output thrown away. The other way round both would be
    // lost.
    const CommandRun err = RunCommand("(" + efin + " 2>&1 >/dev/null)");
    EXPECT_EQ(out.code, c.code) << c.args << "\n" << out.out;
    // An empty expectation is a demand of its own: the stream must hold nothing. A finding that
    // moved from one stream to the other would therefore fail on both checks.
    if (c.out.empty())
      EXPECT_EQ(out.out, "") << c.args;
    else
      EXPECT_NE(out.out.find(c.out), std::string::npos) << c.args << "\n" << out.out;
    if (c.err.empty())
      EXPECT_EQ(err.out, "") << c.args;
    else
      EXPECT_NE(err.out.find(c.err), std::string::npos) << c.args << "\n" << err.out;
  }
  // With one file too, the quiet form must not print the warning as a line that begins with the
  // file's name.
  const CommandRun quiet = RunCommand(std::string(EFIN_BINARY) + " validate -q " + good);
  EXPECT_EQ(quiet.out.find(good + ": aviso"), std::string::npos) << quiet.out;
}

// A value or a file name cannot forge a finding or drive the terminal; JSON stays valid UTF-8.
TEST(EfinValidate, HostileValuesAndNamesAreEscaped) {
  TempDir dir;
  std::string xml = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  // The 26 is the length of the element replaced. The new value holds a line break followed by
  // what looks like a finding, and the two bytes of U+009B before 2J. The literal is split there
  // because a hexadecimal escape takes in every hex digit that follows, and the 2 would be read as
  // part of it. At 25 characters the value exceeds the limit of 20, so it is quoted in an error.
  xml.replace(xml.find("<verAplic>1.0.0</verAplic>"), 26,
              "<verAplic>1\nx.xml:1: aviso: nada\xC2\x9B"
              "2J</verAplic>");
  // The byte FF occurs nowhere in valid UTF-8, so this name exists on disk but cannot be written
  // into JSON as it is.
  const std::string name = dir.Path("ruim\xff.xml");
  WriteFile(name, xml);
  CommandRun r = Efin("validate '" + name + "'");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos) << "the 8-bit CSI";
  EXPECT_EQ(r.out.find("\nx.xml:1: aviso: nada"), std::string::npos) << r.out;
  // In the text form the line break and the control character appear as visible escapes, so the
  // value remains on the one line of its finding and the reader still sees what it contained.
  EXPECT_NE(r.out.find("1\\nx.xml:1: aviso: nada\\u009b2J"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(dir.Path("ruim\\xff.xml") + ":"), std::string::npos) << r.out;
  r = Efin("validate --json '" + name + "' 2>/dev/null");
  // The function's result equals its input only if there was nothing to repair, so the comparison
  // asks whether the whole output is already valid.
  EXPECT_EQ(efin::core::ValidUtf8(r.out), r.out) << "JSON parsers refuse bytes that are not UTF-8";
  // The three bytes are U+FFFD, the replacement character. JSON thus carries the odd byte of the
  // name as a replacement, where the text form shows it as \xff.
  EXPECT_NE(r.out.find("ruim\xEF\xBF\xBD.xml"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1\\nx.xml:1: aviso: nada"), std::string::npos) << r.out;
}

// The help a form shows beside a value, from the element's rule: meaning, format, codes.
// What a value is (a CPF, a country, a date after another) is said by its description, so a
// check follows the element under any name, and a name alone checks nothing.
TEST(Meanings, ChecksFollowTheKindTheDescriptionGivesNotTheName) {
  // A small invented layout in which names and kinds are deliberately at odds: an element called
  // CPF has no kind, while origem is a country and numero an identifier. Nesting is given by
  // indentation, and ../tipo or ../comeco refers to a sibling.
  const efin::core::LayoutRule root = efin::core::ParseLayout(R"(
eFinanceira [1..1]
  evtTeste [1..1]
    @id
    cpfRepresentante [0..1] xs:string kind=cpf
    CPF [0..1] xs:string
    origem [0..1] xs:string maxLength=2 kind=pais
    tipo [0..1] xs:unsignedByte
    numero [0..1] xs:string kind=ni typed=../tipo
    comeco [0..1] xs:date
    termino [0..1] xs:date after=../comeco
    endereco [0..1]
      codigo [0..1] xs:string kind=codpostal
      pais [0..1] xs:string kind=pais
)");
  const std::string ns = "urn:teste";
  // The rows for numero show that tipo decides: 1 asks for a CPF, 2 for a CNPJ, and 3 asks for
  // neither, so even ABC-1 passes. In the same way codigo needs eight digits only while pais is
  // BR. Equal dates are in order, since the later one need only not come before.
  const struct {
    std::string body, wants;  // wants: part of the one error; "" none
  } cases[] = {
      {"<cpfRepresentante>52998224725</cpfRepresentante>", ""},
      {"<cpfRepresentante>52998224726</cpfRepresentante>", "cpfRepresentante deve ser um CPF"},
      {"<CPF>123</CPF>", ""},  // the name says nothing: no kind, no check
      {"<origem>XY</origem>", "origem deve ser um código de país"},
      {"<origem>PT</origem>", ""},
      {"<tipo>1</tipo><numero>52998224726</numero>", "numero deve ser um CPF"},
      {"<tipo>2</tipo><numero>52998224725</numero>", "numero deve ser um CNPJ"},
      {"<tipo>3</tipo><numero>ABC-1</numero>", ""},
      {"<comeco>2026-03-01</comeco><termino>2026-02-28</termino>",
       "termino não pode ser anterior a comeco"},
      {"<comeco>2026-03-01</comeco><termino>2026-03-01</termino>", ""},
      {"<endereco><codigo>1234</codigo><pais>BR</pais></endereco>", "codigo deve ter 8 dígitos"},
      {"<endereco><codigo>SW1A 1AA</codigo><pais>GB</pais></endereco>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string xml = "<eFinanceira xmlns=\"" + ns + "\"><evtTeste id=\"ID000000000000000001\">" +
                            c.body + "</evtTeste></eFinanceira>";
    const auto doc = efin::core::TXMLDocument::LoadFromMemory(xml);
    // The parsed document is checked directly against the description, without a file or a schema
    // package, so the errors can only come from the rules written above.
    const auto errors =
        Errors(efin::validation::CheckAgainstDescription(doc->Doc(), root, ns));
    if (c.wants.empty()) {
      EXPECT_TRUE(errors.empty()) << Describe(errors);
    } else {
      ASSERT_EQ(errors.size(), 1u) << Describe(errors);
      EXPECT_NE(errors[0].message.find(c.wants), std::string::npos) << errors[0].message;
    }
  }
  // A reference to no sibling, or a kind no one knows, stops the description from loading.
  for (const char* bad : {"eFinanceira [1..1]\n  a [0..1] xs:date after=../b\n",
                          "eFinanceira [1..1]\n  a [0..1] xs:string kind=telefone\n",
                          "eFinanceira [1..1]\n  a [0..1] xs:string kind=ni typed=b\n",
                          "eFinanceira [1..1]\n  a [0..1] kind=cpf\n    b [0..1] xs:string\n"})
    EXPECT_THROW(efin::core::ParseLayout(bad), std::logic_error) << bad;
}

// Every edition says what its identifiers, countries, postal codes, amounts and periods are:
// an element whose name or facets show one of them has the kind (names are only the hint here).
TEST(Meanings, EveryEditionGivesItsIdentifiersAndCountriesTheirKind) {
  using efin::core::ValueKind;
  // Goes through all published descriptions and guesses each value's kind from its name and
  // facets. A new edition whose description leaves out a kind fails here, with event, version and
  // path in the trace.
  for (const auto& layout : efin::validation::PublishedLayouts()) {
    const efin::core::LayoutRule& root =
        efin::validation::PublishedDescription(layout.event, layout.version);
    int kinds = 0;
    // A std::function, because the lambda has to call itself for nested groups, and a plain lambda
    // has no name for itself.
    std::function<void(const efin::core::LayoutRule&, const std::string&)> walk =
        [&](const efin::core::LayoutRule& group, const std::string& path) {
          for (const efin::core::LayoutRule& r : group.children) {
            const std::string at = path + "/" + r.name;
            // A group has no value, so it is only descended into. This also keeps groups whose
            // names begin with Pais out of the country guess further down.
            if (r.type == efin::core::ValueType::kGroup) {
              walk(r, at);
              continue;
            }
            kinds += r.kind != ValueKind::kText ? 1 : 0;
            std::string lower = r.name;
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which a char beyond ASCII may have.
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The layouts state the size of a country code either as an exact length or as a
            // maximum. A name that begins with pais but allows longer text is no code and is left
            // alone.
            const bool twoLetters = r.maxLength == 2 || r.length == 2;
            // Left empty when neither name nor pattern gives a hint, and then nothing is demanded.
            // The tests below overwrite one another, so where several match, the last one decides.
            std::optional<ValueKind> wants;
            if (lower == "cpf") wants = ValueKind::kCpf;
            if (lower.find("cnpj") != std::string::npos || r.pattern == "[0-9A-Z]{14}")
              wants = ValueKind::kCnpj;
            if (lower.rfind("pais", 0) == 0 && twoLetters) wants = ValueKind::kCountry;
            // Meant for names such as NIDeclarado and NIProprietario. NIF begins with the same
            // letters but is excluded, as is a name of the two letters alone; numeroNIF does not
            // begin this way and has its own line.
            if (lower.rfind("ni", 0) == 0 && lower != "nif" && lower.size() > 2) wants = ValueKind::kNi;
            if (lower == "numeronif") wants = ValueKind::kNi;
            if (lower == "giin") wants = ValueKind::kGiin;
            // The pattern of an amount has a comma and two decimals, as in 15000,00, so amounts
            // are recognised by their form, whatever they are called.
            if (r.pattern.find("[,][0-9]{2}") != std::string::npos) wants = ValueKind::kAmount;
            SCOPED_TRACE(std::string(layout.event) + " " + std::string(layout.version) + " " + at);
            // Two kinds are acceptable for this name, so it is checked apart from the single
            // expected kind.
            if (lower == "cep") {
              EXPECT_TRUE(r.kind == ValueKind::kCep || r.kind == ValueKind::kPostalCode);
            }
            if (wants) {
              // The names of the kinds are compared and not the enumerators, so a failure shows
              // readable words.
              EXPECT_EQ(efin::core::KindName(r.kind), efin::core::KindName(*wants));
            }
            // Where a tpNI stands beside the number, the description must refer to it, for only
            // then can the check choose between CPF and CNPJ. The intermediary's number is exempt.
            if (r.kind == ValueKind::kNi && group.Child("tpNI") != nullptr &&
                lower != "niintermediario") {
              EXPECT_EQ(r.typed, "tpNI");
            }
            // Asked only where the group has a dtInicio, since without that sibling there is
            // nothing to compare with. For dtCassacao below the reference is demanded wherever the
            // element occurs.
            if (lower == "dtfim" && group.Child("dtInicio") != nullptr) {
              EXPECT_EQ(r.after, "dtInicio");
            }
            if (lower == "dtcassacao") {
              EXPECT_EQ(r.after, "dtConcessao");
            }
          }
        };
    walk(root, "");
    // An edition without a single kind would pass all the conditional checks above without any of
    // them being reached.
    EXPECT_GT(kinds, 0) << layout.event << " " << layout.version;
  }
}

TEST(PlainWords, HelpOfAValueFromItsRule) {
  const efin::core::LayoutRule& mov =
      efin::validation::PublishedDescription("evtMovOpFin", "v1_0_1");
  // Follows the names down from the root and builds the path with slashes on the way, as HelpOf is
  // given both the rule and its place. Each step must exist in the description, because the child
  // is used without a test for null.
  auto rule = [&mov](std::initializer_list<std::string_view> path) {
    const efin::core::LayoutRule* r = &mov;
    std::string where;
    for (std::string_view step : path) {
      r = r->Child(step);
      where += (where.empty() ? "" : "/") + std::string(step);
    }
    return efin::validation::HelpOf(*r, where).Line();
  };
  // Between them the rows show each part of a help line: the meaning, codes with their sense, a
  // format with an example, a limit of length, and whether the value is required. The texts are
  // compared whole, so a change of wording in the descriptions has to be carried over here.
  const struct {
    std::initializer_list<std::string_view> path;
    std::string line;
  } cases[] = {
      {{"evtMovOpFin", "ideEvento", "indRetificacao"},
       "Indicativo de retificação. Valores: 1 = arquivo original, 2 = retificação, 3 = "
       "retificação a pedido. Obrigatório"},
      {{"evtMovOpFin", "ideDeclarado", "DataNasc"},
       "Data de nascimento. Formato: AAAA-MM-DD, como 2016-01-31. Opcional"},
      {{"evtMovOpFin", "ideDeclarado", "NomeDeclarado"},
       "Nome do declarado. Formato: até 100 caracteres. Obrigatório"},
      {{"evtMovOpFin", "ideDeclarado", "PaisEndereco", "Pais"},
       "País. Formato: código ISO de duas letras maiúsculas, como BR. Obrigatório"},
      {{"evtMovOpFin", "mesCaixa", "anoMesCaixa"},
       "Ano e mês do caixa. Formato: AAAAMM, como 201601. Obrigatório"},
  };
  for (const auto& c : cases) EXPECT_EQ(rule(c.path), c.line);
  // One name, two meanings: the codes of an owner's self-declaration are not the declared
  // person's, and each is told by where it stands.
  const efin::core::LayoutRule& next =
      *efin::validation::PublishedDescription("evtMovOpFin", "v1_5_0").Child("evtMovOpFin");
  const efin::core::LayoutRule& declarado = *next.Child("ideDeclarado");
  const auto declared = efin::validation::HelpOf(*declarado.Child("inDeclaracaoPropriaCRS"),
                                                 "evtMovOpFin/ideDeclarado/inDeclaracaoPropriaCRS");
  const auto owner = efin::validation::HelpOf(
      *declarado.Child("Proprietarios")->Child("inDeclaracaoPropriaCRS"),
      "evtMovOpFin/ideDeclarado/Proprietarios/inDeclaracaoPropriaCRS");
  // Fatal, as codes[0] and codes[1] are read next.
  ASSERT_EQ(declared.codes.size(), 2u);
  ASSERT_EQ(owner.codes.size(), 2u);
  EXPECT_EQ(declared.codes[0].value, "CRS901");
  EXPECT_EQ(declared.codes[0].meaning, "o declarado fez a autodeclaração");
  EXPECT_EQ(owner.codes[1].value, "CRS1002");
  EXPECT_EQ(owner.codes[1].meaning, "o proprietário não fez a autodeclaração");
  const auto& countries = efin::validation::CountryNames();
  // The pairs are compared by code first, so this demands that the table be in the order of its
  // codes.
  EXPECT_TRUE(std::is_sorted(countries.begin(), countries.end()));
  EXPECT_NE(std::find(countries.begin(), countries.end(),
                      std::pair<std::string_view, std::string_view>{"BR", "Brasil"}),
            countries.end());
}

}  // namespace

namespace {

// The registry of editions is the one place a namespace is read: each edition is found by its
// own namespace, other forms name none; efin lists exactly what the registry holds.
TEST(Editions, EachIsFoundByItsNamespaceAndEfinListsThem) {
  const auto& editions = efin::layouts::Editions();
  ASSERT_FALSE(editions.empty());
  for (const auto& e : editions) {
    // Addresses are compared, so the lookup has to return the registry's own entry and not a copy.
    // It also proves the namespaces distinct: if two entries shared one, at least one of them
    // would not get itself back. The loop variable must stay a reference for this to work.
    EXPECT_EQ(efin::layouts::EditionOf(e.Namespace()), &e) << e.Namespace();
    EXPECT_NO_THROW(efin::layouts::Description(e)) << e.event << " " << e.version;
  }
  // Each form spoils one thing: an unknown version, no version, another beginning, a further
  // segment, and an empty event name.
  for (const char* other :
       {"http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v9_9_9",
        "http://www.eFinanceira.gov.br/schemas/evtMovOpFin", "urn:evtMovOpFin/v1_2_1",
        "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_2_1/extra",
        "http://www.eFinanceira.gov.br/schemas//v1_2_1"})
    EXPECT_EQ(efin::layouts::EditionOf(other), nullptr) << other;
  // Splitting a namespace does not ask the registry, so an event and a version that no edition has
  // still come back as its two parts.
  const auto named =
      efin::layouts::ParseNamespace("http://www.eFinanceira.gov.br/schemas/evtX/v9_9_9");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->event, "evtX");
  EXPECT_EQ(named->version, "v9_9_9");

  const CommandRun listed = RunCommand(std::string(EFIN_BINARY) + " leiautes");
  EXPECT_EQ(listed.code, 0);
  // Counts line breaks, so each edition and each envelope must take exactly one line. A heading or
  // a blank line in the listing would fail the test.
  EXPECT_EQ(static_cast<std::size_t>(std::count(listed.out.begin(), listed.out.end(), '\n')),
            editions.size() + efin::layouts::Envelopes().size())
      << listed.out;
  // The blanks are part of the expected text, so the width of the columns is pinned as well.
  EXPECT_NE(listed.out.find("evtMovOpFin                  v1_2_1  em produção movement-editor"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("retornoEvento                v1_2_0  retorno      efin recibos"),
            std::string::npos)
      << listed.out;
  for (const auto& e : efin::layouts::Envelopes()) {
    EXPECT_EQ(efin::layouts::FindEnvelope(e.name, e.version), &e);
    EXPECT_NO_THROW(efin::layouts::Description(e)) << e.name << " " << e.version;
  }
  // What the values mean, as the descriptions say it.
  const CommandRun meanings = RunCommand(std::string(EFIN_BINARY) + " leiautes --sentidos");
  EXPECT_EQ(meanings.code, 0);
  // The line break at the end of each entry makes sure the line stops there, with no further
  // property behind those named.
  for (const char* line :
       {"evtCadDeclarante v1_5_0 evtCadDeclarante/infoCadastro/NIF/PaisEmissao kind=pais\n",
        "evtMovOpFin v1_2_1 evtMovOpFin/ideDeclarado/NIDeclarado kind=ni typed=../tpNI\n",
        "evtFechamentoeFinanceira v1_2_2 evtFechamentoeFinanceira/infoFechamento/dtFim "
        "after=../dtInicio\n"})
    EXPECT_NE(meanings.out.find(line), std::string::npos) << line << meanings.out;
  const CommandRun version = RunCommand(std::string(EFIN_BINARY) + " --version");
  for (const auto& e : editions)
    EXPECT_NE(version.out.find(std::string(e.version)), std::string::npos) << version.out;
}

}  // namespace

namespace {

// The counterpart of Describe for the comparison with a schema: a line for each difference with
// its path, what differs, and what the schema and the description say. It is used only to explain
// failures.
std::string Listed(const std::vector<efin::validation::LayoutDifference>& differences) {
  std::string out;
  for (const auto& d : differences)
    out += d.path + ": " + d.what + ": " + d.schema + " / " + d.description + "\n";
  return out;
}

// A built-in description against the authority's schema: our own schemas of the same layouts
// agree with the descriptions (once the signature is required, as the authority's is), and each
// kind of difference is named with its path and what each side says.
TEST(Conformance, OurSchemasAgreeAndEachKindOfDifferenceIsNamed) {
  // Takes the text by value and returns the changed copy. It depends on the exact wording of the
  // signature's place in our schemas; if that text is not found, the replacement throws.
  const auto requireSignature = [](std::string schema) {
    const std::string optional = "processContents=\"skip\" minOccurs=\"0\"";
    schema.replace(schema.find(optional), optional.size(), "processContents=\"skip\"");
    return schema;
  };
  TempDir dir;
  const struct {
    const char* file;
    const char* event;
    const char* version;
  } schemas[] = {{"movement-v1_0_1", "evtMovOpFin", "v1_0_1"},
                 {"sponsor-v1_0_1", "evtCadPatrocinado", "v1_0_1"},
                 {"broker-v1_0_1", "evtCadIntermediario", "v1_0_1"},
                 {"closing-v1_0_1", "evtFechamentoeFinanceira", "v1_0_1"},
                 {"closing-v1_2_2", "evtFechamentoeFinanceira", "v1_2_2"},
                 {"declarant-v1_5_0", "evtCadDeclarante", "v1_5_0"}};
  std::filesystem::create_directories(dir.Path("pacote/esquemas"));
  for (const auto& s : schemas) {
    // The schemas lie in a subfolder, while the command further down is given only pacote, so the
    // run also shows that the folder is searched below its top level.
    const std::string path =
        dir.Path(std::string("pacote/esquemas/") + s.event + "-" + s.version + ".xsd");
    WriteFile(path, requireSignature(ReadFile(DataFile(std::string("editions/") + s.file + "/schema.xsd"))));
    const auto differences = efin::validation::CompareWithSchema(
        efin::validation::PublishedDescription(s.event, s.version), path);
    EXPECT_TRUE(differences.empty()) << s.file << "\n" << Listed(differences);
  }
  const CommandRun agreed =
      RunCommand(std::string(EFIN_BINARY) + " leiautes --conferir '" + dir.Path("pacote") + "'");
  EXPECT_EQ(agreed.code, 0) << agreed.out;
  EXPECT_NE(agreed.out.find("evtMovOpFin v1_0_1: de acordo"), std::string::npos) << agreed.out;
  // The package holds no schema for this version. It is named as not compared, and the exit code
  // is still 0, so missing schemas alone are no disagreement as long as some were found.
  EXPECT_NE(agreed.out.find("evtMovOpFin v1_2_1: não conferido"), std::string::npos);

  const std::string movement = requireSignature(ReadFile(DataFile("editions/movement-v1_0_1/schema.xsd")));
  // Cuts out the declaration of NomeDeclarado, from its own start to the start of DataNasc.
  // Working on the excerpt lets the cases change a facet of this element without touching the same
  // text elsewhere.
  const std::string nome = movement.substr(movement.find("<xs:element name=\"NomeDeclarado\""),
                                           movement.find("<xs:element name=\"DataNasc\"") -
                                               movement.find("<xs:element name=\"NomeDeclarado\""));
  // Has to match the schema's text character for character, because it is used as a search string,
  // both alone and directly behind the excerpt above.
  const std::string nasc = "<xs:element name=\"DataNasc\" minOccurs=\"0\" maxOccurs=\"1\" type=\"xs:date\"/>";
  const std::string declarado = "eFinanceira/evtMovOpFin/ideDeclarado/";
  // Returns a copy of the whole schema with one passage replaced, so each case starts from the
  // same unspoilt text. The inner helper, replaced, makes the change within the passage first.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string changed = movement;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each schema departs from the description in one respect and must yield one difference. Where
  // inSchema is empty, as in the case of the order, only path and kind are checked and not the
  // wording of the two sides.
  const struct {
    const char* name;
    std::string schema;
    std::string path, what, inSchema, inDescription;
  } cases[] = {
      {"an optional element", with(nome, replaced(nome, "minOccurs=\"1\"", "minOccurs=\"0\"")),
       declarado + "NomeDeclarado", "ocorrência", "[0..1]", "[1..1]"},
      {"a length ten times", with(nome, replaced(nome, "\"100\"", "\"1000\"")),
       declarado + "NomeDeclarado", "maxLength", "1000", "100"},
      {"a type", with(nasc, replaced(nasc, "xs:date", "xs:string")), declarado + "DataNasc",
       "tipo", "xs:string", "xs:date"},
      {"the order", with(nome + nasc, nasc + nome), "eFinanceira/evtMovOpFin/ideDeclarado",
       "ordem", "", ""},
      {"an element the description lacks", with(nasc, nasc + "<xs:element name=\"Apelido\" type=\"xs:string\"/>"),
       declarado + "Apelido", "elemento", "presente", "ausente"},
      {"an element the schema lacks", with(nasc, ""), declarado + "DataNasc", "elemento",
       "ausente", "presente"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten each time. The last case, the schema without DataNasc, is
    // therefore the one still in place when the command is run after the loop; a case added at the
    // end would change what that run has to report.
    WriteFile(dir.Path("pacote/esquemas/evtMovOpFin-v1_0_1.xsd"), c.schema);
    const auto differences = efin::validation::CompareWithSchema(
        efin::validation::PublishedDescription("evtMovOpFin", "v1_0_1"),
        dir.Path("pacote/esquemas/evtMovOpFin-v1_0_1.xsd"));
    ASSERT_EQ(differences.size(), 1u) << Listed(differences);
    EXPECT_EQ(differences[0].path, c.path);
    EXPECT_EQ(differences[0].what, c.what);
    if (!c.inSchema.empty()) {
      EXPECT_EQ(differences[0].schema, c.inSchema);
      EXPECT_EQ(differences[0].description, c.inDescription);
    }
  }
  const CommandRun differing =
      RunCommand(std::string(EFIN_BINARY) + " leiautes --conferir '" + dir.Path("pacote") + "'");
  // Some schemas in the folder still agree, and the one that differs is enough for exit code 1.
  // Agreement gives 0, and 2 is left for a folder that is missing or holds no schema.
  EXPECT_EQ(differing.code, 1) << differing.out;
  EXPECT_NE(differing.out.find("ideDeclarado/DataNasc: elemento: esquema ausente; descrição presente"),
            std::string::npos)
      << differing.out;
  EXPECT_EQ(RunCommand(std::string(EFIN_BINARY) + " leiautes --conferir /nao/existe").code, 2);
  std::filesystem::create_directory(dir.Path("vazia"));
  EXPECT_EQ(RunCommand(std::string(EFIN_BINARY) + " leiautes --conferir '" + dir.Path("vazia") + "'").code,
            2)
      << "no schema found is no agreement";
}

// The batches and returns are compared like the events: a sequence that repeats around one
// element is that element's occurrence, and an `xs:any` is the description's "(any element)".
TEST(Conformance, BatchesAndReturnsAreComparedLikeEvents) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("pacote"));
  for (const char* name : {"envioLoteEventosAssincrono-v1_0_0.xsd", "retornoEvento-v1_2_0.xsd"})
    WriteFile(dir.Path(std::string("pacote/") + name),
              ReadFile(DataFile(std::string("lotes/") + name)));
  CommandRun run =
      RunCommand(std::string(EFIN_BINARY) + " leiautes --conferir '" + dir.Path("pacote") + "'");
  EXPECT_EQ(run.code, 0) << run.out;
  // Two of the layouts have a schema in the folder and agree; the third has none and must be named
  // as not compared, not passed over in silence.
  for (const char* line : {"envioLoteEventosAssincrono v1_0_0: de acordo",
                           "retornoEvento v1_2_0: de acordo", "envioLoteEventos v1_2_0: não conferido"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  const std::string batch = dir.Path("pacote/envioLoteEventosAssincrono-v1_0_0.xsd");
  std::string text = ReadFile(batch);
  // The 14 is the length of maxOccurs="50", and the 50 in the next replacement that of the whole
  // xs:any element. Both must follow if the search texts are changed.
  text.replace(text.find("maxOccurs=\"50\""), 14, "maxOccurs=\"60\"");
  text.replace(text.find("<xs:any processContents=\"skip\" namespace=\"##any\"/>"), 50,
               "<xs:element name=\"x\" type=\"xs:string\"/>");
  WriteFile(batch, text);
  run = RunCommand(std::string(EFIN_BINARY) + " leiautes --conferir '" + dir.Path("pacote") + "'");
  EXPECT_EQ(run.code, 1) << run.out;
  // Two edits give three differences: the changed limit is one, while replacing the wildcard with
  // x gives two, an element that the schema lacks and another that the description lacks.
  for (const char* line :
       {"eFinanceira/loteEventosAssincrono/eventos/evento: ocorrência: esquema [1..60]; descrição "
        "[1..50]",
        "eventos/evento/(any element): elemento: esquema ausente; descrição presente",
        "eventos/evento/x: elemento: esquema presente; descrição ausente"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

// A subtree written once as a named group reads exactly as if it were written out at each
// place that uses it, its choices included; a group used before it is written, or an element
// that both uses a group and has children of its own, is refused.
TEST(LayoutGrammar, NamedGroupsReadAsIfWrittenOut) {
  // Written without a leading indent, so the same lines can be placed at any depth. It includes a
  // choice and a nested group, the parts most easily lost when a group is copied to where it is
  // used.
  const std::string address =
      "tpEndereco [0..1] xs:string maxLength=7\n"
      "(one of) [1..1]\n"
      "  EnderecoLivre [1..1] xs:string maxLength=200\n"
      "  EnderecoEstrutura [1..1]\n"
      "    CEP [1..1] xs:string maxLength=12\n"
      "Pais [1..1] xs:string maxLength=2 pattern=[A-Z]{2}\n";
  // Puts the given number of blanks before each line and so keeps the nesting within the block.
  // The depth is 2 under the group's heading, 6 under the first Endereco and 8 under the one in
  // Dono, always two more than the line above the block.
  auto indented = [&](int by) {
    std::string out, line;
    std::istringstream in(address);
    while (std::getline(in, line)) out += std::string(by, ' ') + line + "\n";
    return out;
  };
  const auto used = efin::core::ParseLayout(
      "group Endereco\n" + indented(2) +
      "eFinanceira [1..1]\n"
      "  evtX [1..1]\n"
      "    Endereco [1..*] use=Endereco\n"
      "    Dono [0..*]\n"
      "      Endereco [1..1] use=Endereco\n");
  const auto written = efin::core::ParseLayout(
      "eFinanceira [1..1]\n"
      "  evtX [1..1]\n"
      "    Endereco [1..*]\n" + indented(6) +
      "    Dono [0..*]\n"
      "      Endereco [1..1]\n" + indented(8));
  // Walks both trees side by side and compares them rule by rule. The trace of names grows with
  // each level, so a failure shows the path at which the two readings part.
  const std::function<void(const efin::core::LayoutRule&, const efin::core::LayoutRule&)> same =
      [&](const auto& a, const auto& b) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.maxLength, b.maxLength);
        EXPECT_EQ(a.pattern, b.pattern);
        // Only whether a rule belongs to a choice is compared, not the number itself, as the
        // numbers need not be the same in the two readings.
        EXPECT_EQ(a.choice != 0, b.choice != 0);
        EXPECT_EQ(a.requiredChoices.size(), b.requiredChoices.size());
        // Fatal, because the loop below reads both lists with one index and would run past the end
        // of the shorter one.
        ASSERT_EQ(a.children.size(), b.children.size());
        for (std::size_t i = 0; i < a.children.size(); ++i) same(a.children[i], b.children[i]);
      };
  same(used, written);
  // The second use of the group, one level deeper, is looked at separately: a choice that was
  // carried over only at the first use would be missing here.
  const auto* dono = used.Child("evtX")->Child("Dono")->Child("Endereco");
  ASSERT_NE(dono, nullptr);
  EXPECT_EQ(dono->requiredChoices.size(), 1u);

  // In order: a group used before it is written, an element with both a group and children of its
  // own, and a group without a name.
  for (const char* bad : {
           "eFinanceira [1..1]\n  a [1..1] use=G\ngroup G\n  b [1..1] xs:string\n",
           "group G\n  b [1..1] xs:string\neFinanceira [1..1]\n  a [1..1] use=G\n    c [1..1] "
           "xs:string\n",
           "group\n  b [1..1] xs:string\neFinanceira [1..1]\n",
       })
    EXPECT_THROW(efin::core::ParseLayout(bad), std::logic_error) << bad;
}

// Choices, named types, references and groups are read as the schema means them; a schema that
// multiplies its named types without end is refused instead of walked.
TEST(Conformance, NamedTypesChoicesAndHostileSchemas) {
  // The same content is described here in plain form and in the schemas below by means of named
  // types, references and a choice, so agreement shows that those are resolved before the
  // comparison.
  const auto description = efin::core::ParseLayout(
      "eFinanceira [1..1]\n"
      "  evtX [1..1]\n"
      "    (one of) [1..1]\n"
      "      a [1..1] xs:string maxLength=5\n"
      "      b [1..1] xs:unsignedInt totalDigits=2\n"
      "    c [0..*]\n"
      "      a [1..1] xs:string maxLength=5\n"
      "    @id required xs:ID\n"
      "  Signature [1..1] (xmldsig namespace)\n");
  // Holds the definitions shared by the two schemas: a type limited to five characters, a global
  // element that uses it, and a complex type that refers to that element. So the limit of 5 in the
  // description is reached only through several steps.
  const std::string head =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
      "xmlns:ds='http://www.w3.org/2000/09/xmldsig#' xmlns:t='urn:t' targetNamespace='urn:t'>"
      "<xs:simpleType name='Curto'><xs:restriction base='xs:string'><xs:maxLength value='5'/>"
      "</xs:restriction></xs:simpleType>"
      "<xs:element name='a' type='t:Curto'/>"
      "<xs:complexType name='C'><xs:sequence><xs:element ref='t:a'/></xs:sequence>"
      "</xs:complexType>";
  // Builds the whole schema around the part that varies. The given content comes first in evtX,
  // and c, the id attribute and the signature stay the same, so a difference can only stem from
  // that content.
  auto schema = [&](const std::string& content) {
    return head +
           "<xs:element name='eFinanceira'><xs:complexType><xs:sequence><xs:element name='evtX'>"
           "<xs:complexType><xs:sequence>" +
           content +
           "<xs:element name='c' type='t:C' minOccurs='0' maxOccurs='unbounded'/></xs:sequence>"
           "<xs:attribute name='id' type='xs:ID' use='required'/></xs:complexType></xs:element>"
           "<xs:element ref='ds:Signature'/></xs:sequence></xs:complexType></xs:element>"
           "</xs:schema>";
  };
  const std::string b =
      "<xs:element name='b'><xs:simpleType><xs:restriction base='xs:unsignedInt'>"
      "<xs:totalDigits value='2'/></xs:restriction></xs:simpleType></xs:element>";
  TempDir dir;
  WriteFile(dir.Path("x.xsd"), schema("<xs:choice><xs:element ref='t:a'/>" + b + "</xs:choice>"));
  EXPECT_TRUE(efin::validation::CompareWithSchema(description, dir.Path("x.xsd")).empty());
  // The same two elements without the choice around them, and so both required. Each of them is
  // then reported, which makes the two differences expected below.
  WriteFile(dir.Path("x.xsd"), schema("<xs:element ref='t:a'/>" + b));
  const auto differences = efin::validation::CompareWithSchema(description, dir.Path("x.xsd"));
  ASSERT_EQ(differences.size(), 2u) << Listed(differences);
  EXPECT_EQ(differences[0].what, "escolha");
  EXPECT_EQ(differences[0].schema, "fora de escolha");
  EXPECT_EQ(differences[0].description, "escolha obrigatória (a | b)");

  // Ten of the next type in each of twelve types: a trillion elements if walked.
  std::string bomb =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:t='urn:t' "
      "targetNamespace='urn:t'><xs:element name='eFinanceira' type='t:T0'/>";
  // Each type is written once and names the next one ten times, so twelve types take just 120
  // element lines; the last one, at k equal to 11, ends in plain strings and makes the schema
  // finite.
  for (int k = 0; k < 12; ++k) {
    bomb += "<xs:complexType name='T" + std::to_string(k) + "'><xs:sequence>";
    for (int n = 0; n < 10; ++n)
      bomb += "<xs:element name='e" + std::to_string(n) + "' type='" +
              (k == 11 ? std::string("xs:string") : "t:T" + std::to_string(k + 1)) + "'/>";
    bomb += "</xs:sequence></xs:complexType>";
  }
  WriteFile(dir.Path("bomba.xsd"), bomb + "</xs:schema>");
  EXPECT_THROW(efin::validation::CompareWithSchema(description, dir.Path("bomba.xsd")),
               efin::Error);
  // The type L contains an element of type L. A schema may say this, but writing it out has no
  // end, so the comparison must stop with an error instead of descending for ever.
  WriteFile(dir.Path("laco.xsd"),
            "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:t='urn:t' "
            "targetNamespace='urn:t'><xs:element name='eFinanceira' type='t:L'/>"
            "<xs:complexType name='L'><xs:sequence><xs:element name='e' type='t:L'/>"
            "</xs:sequence></xs:complexType></xs:schema>");
  EXPECT_THROW(efin::validation::CompareWithSchema(description, dir.Path("laco.xsd")),
               efin::Error);
}

}  // namespace
