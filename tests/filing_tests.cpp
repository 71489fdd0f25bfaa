// What a filer does with records and a semester's files: efin json and gerar (records into
// documents, each value cleaned as the editors clean it), the values as spreadsheets write them,
// efin converter between editions, and efin conferir over a semester's files.
#include "editions.h"
#include "layout.h"
#include "record_files.h"
#include "records_input.h"
#include "printable.h"
#include "spreadsheet_values.h"
#include "test_core.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace efin::testing;

namespace {

// A file as a record and an edition's empty record, both read off the description: element
// names as keys, arrays where an element repeats, the id under "id".
// Lines as gerar reads JSON Lines: any length up to the limit, in pieces; past it the line is
// refused whole and the next one read; the last line needs no line break.
TEST(Records, LinesAreReadWholeUpToTheirLimit) {
  // The embedded NUL needs the explicit length 3: built from the bare literal, the string would
  // end after "a". The two long pieces straddle the 64 KiB mark, so a line longer than one such
  // piece has to come back joined, with nothing lost at the seam.
  const std::string piece(65535, 'p'), longer(70000, 'q'), nul("a\0b", 3);
  std::istringstream in("um\n\n" + piece + "\n" + longer + "\n" + std::string(200, 'x') + "\n" +
                        nul + "\nfim");
  // One entry per line of the stream above, in order. The second is the empty line between the two
  // breaks after "um", which counts as a line and not as the end; the last, "fim", has no line
  // break after it.
  const struct {
    std::string line;
    bool tooLong;
  } expected[] = {{"um", false}, {"", false}, {piece, false}, {longer, false},
                  {"", true},    {nul, false}, {"fim", false}};
  std::string line;
  bool tooLong = false;
  for (const auto& e : expected) {
    // The limit is 100000 for the lines expected whole and 100000 - 99900 = 100 for the one
    // expected refused, so the 200 x's exceed it while the 70000 q's pass. ASSERT stops the loop
    // at a failed read, since later entries would be compared with the wrong lines.
    ASSERT_TRUE(efin::filing::ReadLine(in, line, 100000 - (e.tooLong ? 99900 : 0), tooLong));
    EXPECT_EQ(tooLong, e.tooLong);
    // After a refusal only the flag counts; what the buffer then holds is not part of what is
    // checked.
    if (!e.tooLong) EXPECT_EQ(line, e.line);
  }
  // "fim" was returned with true although the stream ended with it; only the call after it gives
  // false. Reaching eof is therefore not by itself the sign that no line was read.
  EXPECT_FALSE(efin::filing::ReadLine(in, line, 100000, tooLong));
  EXPECT_TRUE(in.eof());
}

// The run's ids: the first record with an id keeps it, a later one is told which line has it,
// however many ids the run has given (the table grows as they come).
TEST(Records, AnIdIsKeptByTheFirstRecordOfTheRun) {
  // The name given here is the one the messages put before the line number, as in dados.csv:2.
  efin::filing::RunIds ids("dados.csv");
  // Sets just the two fields the claims are judged by, the id and the line; the rest of the record
  // keeps its defaults, so it carries no errors.
  auto job = [](const std::string& id, std::size_t line) {
    efin::filing::RecordFile j;
    j.record.id = id;
    j.record.line = line;
    return j;
  };
  // Pads the number with zeros to 18 digits: 77 becomes "ID", sixteen zeros and "77", 20
  // characters in all. A number of more than 18 digits would make the subtraction wrap round.
  auto idOf = [](int n) {
    std::string digits = std::to_string(n);
    return "ID" + std::string(18 - digits.size(), '0') + digits;
  };
  for (int n = 1; n <= 5000; ++n) ASSERT_EQ(ids.Claim(job(idOf(n), n + 1)), "") << n;
  EXPECT_EQ(ids.Claim(job(idOf(1), 9000)), "id: '" + idOf(1) + "' repete o do registro dados.csv:2");
  // An id from deep in the run shows that earlier entries, with their lines, survive the growth of
  // the table.
  EXPECT_EQ(ids.Claim(job(idOf(4321), 9001)),
            "id: '" + idOf(4321) + "' repete o do registro dados.csv:4322");
  efin::filing::RecordFile made = job(idOf(77), 9002);
  // With madeId set, the same clash gets the extra words that the content is the same; the two
  // claims above, with ids as given, are expected without them.
  made.madeId = true;
  EXPECT_EQ(ids.Claim(made),
            "id: '" + idOf(77) + "' repete o do registro dados.csv:78 (o mesmo conteúdo)");
  // A record that failed, or has no id yet, claims nothing.
  efin::filing::RecordFile failed = job(idOf(6000), 9003);
  // One error is enough to mark the record as failed. Its claim returns no complaint, and the next
  // record can take id 6000 without being told of a repetition, which shows the failed one left
  // nothing in the table.
  failed.outcome.errors.push_back("x");
  EXPECT_EQ(ids.Claim(failed), "");
  EXPECT_EQ(ids.Claim(job(idOf(6000), 9004)), "");
  // Two records without an id follow each other: were the empty id stored like the others, the
  // second would be reported as repeating the first.
  EXPECT_EQ(ids.Claim(job("", 9005)), "");
  EXPECT_EQ(ids.Claim(job("", 9006)), "");
}

// Runs the program itself and reads its output: first a real file turned into a record, then the
// empty record of an edition as JSON and as a CSV header, then the calls that must end with code
// 2.
TEST(Records, JsonOfAFileAndTheModelOfAnEdition) {
  const std::string efin = EFIN_BINARY;
  // The error output is dropped so that what is counted and searched below is the record alone.
  CommandRun run = RunCommand(efin + " json '" + DataFile("editions/movement-v1_2_1/realistic.xml") + "' 2>/dev/null");
  EXPECT_EQ(run.code, 0) << run.out;
  // Exactly one line break means one record on one line, which is what lets the output be stored
  // as JSON Lines and fed to gerar.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  for (const char* part : {"{\"id\":\"ID000000000000000001\",\"ideEvento\":{\"indRetificacao\":\"1\"",
                           "\"Conta\":[{", "\"NIDeclarado\":\"52998224725\""})
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
  // The signature of a signed document is not data of the record, so no key of that name may come
  // out.
  EXPECT_EQ(run.out.find("Signature"), std::string::npos);

  // The output is compared whole, so the order of the keys, the empty values and the final line
  // break are all fixed here. A change to the description of this edition shows up as a
  // difference.
  run = RunCommand(efin + " modelo evtExclusao --leiaute v1_2_0");
  EXPECT_EQ(run.out,
            "{\"id\":\"\",\"ideEvento\":{\"tpAmb\":\"\",\"aplicEmi\":\"\",\"verAplic\":\"\"},"
            "\"ideDeclarante\":{\"cnpjDeclarante\":\"\"},\"infoExclusao\":{\"nrReciboEvento\":\"\"}}\n");
  run = RunCommand(efin + " modelo evtMovOpFin --csv");
  // rfind with position 0 can match only at the start, so this is a prefix test: @id has to be the
  // first column.
  EXPECT_EQ(run.out.rfind("@id,ideEvento/indRetificacao,", 0), 0u) << run.out;
  // An element that repeats is named with its place in brackets, counted from 1, the form that
  // gerar and converter read back.
  EXPECT_NE(run.out.find(",mesCaixa/movOpFin/Conta[1]/infoConta/numConta,"), std::string::npos);
  // Code 2 covers requests that cannot start: an event that does not exist, an unknown edition, no
  // event named, a file that is not there. Code 1 is kept for runs in which some record or file
  // has errors.
  for (const std::string bad : {" modelo evtX", " modelo evtMovOpFin --leiaute v9_9_9", " modelo",
                                " json /nao/existe.xml"})
    EXPECT_EQ(RunCommand(efin + bad).code, 2) << bad;
}

}  // namespace

namespace {

// A record made by efin json gives back the same document through efin gerar; a record with
// an unknown key, a bad id or a malformed line is not written and says where; a run resumed
// with --pular-existentes leaves the files already made.
TEST(Records, GerarWritesWhatJsonRead) {
  const std::string efin = EFIN_BINARY;
  TempDir dir;
  const std::string data = dir.Path("dados.jsonl");
  CommandRun run = RunCommand(efin + " json '" + DataFile("editions/movement-v1_2_1/realistic.xml") + "' > '" + data + "'");
  ASSERT_EQ(run.code, 0) << run.out;
  std::string lines = ReadFile(data);
  // Five bad records, each wrong in its own way: an unknown key, a malformed id, text that is not
  // JSON, a key given twice, and half of a surrogate pair. The doubled backslash puts the escape
  // itself into the file, for the JSON reader to judge.
  lines += "{\"id\":\"ID000000000000000002\",\"ideEvento\":{\"tpAmb\":\"2\"},\"apelido\":\"x\"}\n";
  lines += "{\"id\":\"ID1\"}\n";
  lines += "isto não é JSON\n";
  lines += "{\"ideEvento\":{},\"ideEvento\":{}}\n";
  lines += "{\"ideEvento\":{\"verAplic\":\"\\ud83d\"}}\n";
  WriteFile(data, lines);
  std::filesystem::create_directory(dir.Path("saida"));
  const std::string gerar =
      efin + " gerar --evento evtMovOpFin --saida '" + dir.Path("saida") + "' '" + data + "'";
  run = RunCommand(gerar);
  // One record is written and five fail, so the code is 1: errors in some records do not stop the
  // good ones.
  EXPECT_EQ(run.code, 1) << run.out;
  const std::string made = dir.Path("saida/ID000000000000000001-EvMovOpFin.xml");
  // The comparison is byte for byte, so spacing, element order and encoding must survive the trip
  // from document to record and back.
  EXPECT_EQ(ReadFile(made), ReadFile(DataFile("editions/movement-v1_2_1/realistic.xml"))) << "the same bytes";
  for (const char* said : {"dados.jsonl:2: erro: evtMovOpFin/apelido: apelido não está previsto",
                           "dados.jsonl:3: erro: id: 'ID1' não é um id de evento válido",
                           "dados.jsonl:4: erro: JSON mal formado",
                           "dados.jsonl:5: erro: evtMovOpFin/ideEvento: ideEvento aparece mais de uma vez",
                           "surrogate sem par",
                           "1 arquivo(s) gerado(s), 5 registro(s) com erro, 0 pulado(s)"})
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path("saida"))) ++files;
  EXPECT_EQ(files, 1) << "a record with errors is not written";
  // Keeps the first line with its line break and drops the five bad records; with them the resumed
  // run could not end with 0. Both reads happen before WriteFile is entered, so the file is not
  // emptied under them.
  WriteFile(data, ReadFile(data).substr(0, ReadFile(data).find('\n') + 1));
  run = RunCommand(gerar + " --pular-existentes");
  EXPECT_EQ(run.code, 0) << run.out;
  // The message says more than that the file exists: it is this very record. The output of the
  // first run is still in the folder, which is what makes the skip happen.
  EXPECT_NE(run.out.find("já existe e é este registro; pulado"), std::string::npos) << run.out;
  // An event that does not exist, a data file that is not there and zero jobs all end with code 2.
  EXPECT_EQ(RunCommand(efin + " gerar --evento evtX '" + data + "'").code, 2);
  EXPECT_EQ(RunCommand(efin + " gerar --evento evtMovOpFin /nao/existe.jsonl").code, 2);
  EXPECT_EQ(RunCommand(gerar + " --jobs 0").code, 2);

  // On several cores the outcomes still come in the records' order, and the files are the
  // ones one core writes.
  const std::string record = ReadFile(data);
  std::string many;
  for (int k = 1; k <= 40; ++k) {
    std::string line = record;
    // The id takes 20 characters and the closing zero, which fit in 24.
    char id[24];
    std::snprintf(id, sizeof id, "ID%018d", 100 + k);
    // Old and new id are both 20 characters long, so nothing else in the line changes.
    line.replace(line.find("ID000000000000000001"), 20, id);
    many += line;
    if (k == 17) many += "{\"id\":\"ID1\"}\n";
  }
  WriteFile(data, many);
  // The same data goes through one job and through four, each into a folder of its own, j1 and j4,
  // so that the files can be compared afterwards.
  for (const char* jobs : {"1", "4"}) {
    const std::string out = dir.Path(std::string("j") + jobs);
    std::filesystem::create_directory(out);
    run = RunCommand(efin + " gerar --evento evtMovOpFin --jobs " + jobs + " --saida '" + out + "' '" +
                     data + "' 2>&1");
    EXPECT_EQ(run.code, 1) << run.out;
    // Each search starts where the last one hit, so a line reported too early is not found again
    // and the order is proved along with the presence. The colon after the number keeps record 1
    // from matching the text of record 10.
    std::size_t at = 0;
    for (int n = 1; n <= 41; ++n) {
      const std::string said = "dados.jsonl:" + std::to_string(n) + ":";
      const std::size_t next = run.out.find(said, at);
      // ASSERT rather than EXPECT, because the position found is the start of the next search.
      ASSERT_NE(next, std::string::npos) << jobs << " jobs: record " << n << " out of order\n" << run.out;
      at = next;
    }
  }
  // Files are matched by name, which holds because the name comes from the record's id and not
  // from the job that wrote it.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path("j1")))
    EXPECT_EQ(ReadFile(e.path()), ReadFile(dir.Path("j4/" + e.path().filename().string())));
  // A blank line is not a record. A file with nothing else counts as a request that could not be
  // carried out, code 2, rather than as a run that succeeded with zero files.
  WriteFile(dir.Path("vazio.jsonl"), "\n");
  EXPECT_EQ(RunCommand(efin + " gerar --evento evtMovOpFin '" + dir.Path("vazio.jsonl") + "'").code, 2)
      << "no record, no success";
}

}  // namespace

namespace {

// A record of the first edition is cleaned as its editor cleans it (a name cut at 54 characters,
// said), where the edition in production keeps what its description allows.
TEST(Records, GerarCleansEachEditionAsItsEditorDoes) {
  const std::string efin = EFIN_BINARY;
  TempDir dir;
  // The name has 59 characters. Cut at 54 it ends in "Oliveira S", in the middle of the last
  // surname, so a cut cannot be mistaken for the whole name.
  const std::string longName = "Maria Aparecida da Silva Souza Pereira Lima Oliveira Santos";
  struct Case {
    const char* golden;
    const char* version;
    std::string name;  // as written
    bool cut;
  };
  for (const Case& c : {Case{"editions/movement-v1_0_1/realistic.xml", "v1_0_1", longName.substr(0, 54), true},
                        Case{"editions/movement-v1_2_1/realistic.xml", "v1_2_1", longName, false}}) {
    const std::string data = dir.Path(std::string(c.version) + ".jsonl");
    std::string record =
        RunCommand(efin + " json '" + DataFile(c.golden) + "' 2>/dev/null").out;
    // The searched text is 17 characters long, so adding 17 lands on the first character of the
    // value. The replacement then runs up to the next quote, which relies on the name in the file
    // having no escaped quote.
    const std::size_t at = record.find("\"NomeDeclarado\":\"") + 17;
    record.replace(at, record.find('"', at) - at, longName);
    WriteFile(data, record);
    const std::string out = dir.Path(c.version);
    std::filesystem::create_directory(out);
    const CommandRun run = RunCommand(efin + " gerar --detalhes --evento evtMovOpFin --leiaute " + c.version +
                                      " --saida '" + out + "' '" + data + "'");
    // A cut name is a warning, not an error: the code is 0 in both editions.
    EXPECT_EQ(run.code, 0) << run.out;
    // Compares two truths, so it fails both when a cut goes unsaid and when a cut is announced
    // that did not happen.
    EXPECT_EQ(run.out.find("NomeDeclarado: cortado para 54 caracteres") != std::string::npos, c.cut)
        << run.out;
    // The tags are part of the searched text, so the value must match from end to end; a search
    // for the 54 characters alone would also succeed in the uncut name.
    EXPECT_NE(ReadFile(out + "/ID000000000000000001-EvMovOpFin.xml")
                  .find("<NomeDeclarado>" + c.name + "</NomeDeclarado>"),
              std::string::npos)
        << c.version;
  }
}

// A spreadsheet's rows, the header naming each column by its path as efin modelo --csv does; a
// column the edition does not have stops the run before any file is written.
TEST(Records, GerarReadsCsvRows) {
  const std::string efin = EFIN_BINARY;
  TempDir dir;
  // The header comes from the program with its line break at the end, so a row can be added
  // directly. Using the printed header also proves that what modelo prints is what gerar accepts.
  const std::string header =
      RunCommand(efin + " modelo evtExclusao --leiaute v1_2_0 --csv 2>/dev/null").out;
  WriteFile(dir.Path("ok.csv"),
            header + "ID000000000000000009,2,1,1.0.0,\"34.567.891/0001-84\",1234567-01-003-2026-7654321\n");
  // Working inside the folder makes the messages name plain ok.csv, and with no --saida the
  // document is written there too. EFIN_BINARY therefore has to be a path that still resolves
  // after the cd.
  CommandRun run = RunCommand("cd '" + dir.Path("") + "' && " + efin +
                              " gerar --detalhes --csv --evento evtExclusao ok.csv");
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("ok.csv:2: aviso: evtExclusao/ideDeclarante/cnpjDeclarante: pontuação"),
            std::string::npos)
      << run.out;
  EXPECT_NE(ReadFile(dir.Path("ID000000000000000009-EvExclusao.xml"))
                .find("<cnpjDeclarante>34567891000184</cnpjDeclarante>"),
            std::string::npos);
  // An index in a column name has to be a number; [x] is refused as a fault of the header, before
  // any row is looked at, hence code 2.
  WriteFile(dir.Path("indice.csv"), "ideEvento/tpAmb,mesCaixa[x]/a\n2,1\n");
  run = RunCommand("cd '" + dir.Path("") + "' && " + efin + " gerar --csv --evento evtMovOpFin indice.csv");
  EXPECT_EQ(run.code, 2) << run.out;
  // This file is separated by semicolons where the first used commas, and gerar is given no option
  // for it: the separator is taken from the file. The unknown column is then named by its own
  // path.
  WriteFile(dir.Path("ruim.csv"), "ideEvento/tpAmb;ideEvento/apelido\n2;x\n");
  run = RunCommand("cd '" + dir.Path("") + "' && " + efin + " gerar --csv --evento evtExclusao ruim.csv");
  EXPECT_EQ(run.code, 2) << run.out;
  EXPECT_NE(run.out.find("coluna 'ideEvento/apelido': apelido não está previsto"), std::string::npos)
      << run.out;
}

// A clerk's sheet as offices keep it: its total row is said once and left out (the run still
// succeeds), a workbook given as CSV is named as one with how to save it, and a header in the
// office's own words is said once with the paths closest to it.
TEST(Records, GerarUnderstandsASpreadsheetAsAClerkKeepsIt) {
  const std::string efin = EFIN_BINARY;
  TempDir dir;
  const std::string header =
      RunCommand(efin + " modelo evtExclusao --leiaute v1_2_0 --csv 2>/dev/null").out;
  WriteFile(dir.Path("totais.csv"),
            header + "ID000000000000000009,2,1,1.0.0,34567891000184,1234567-01-003-2026-7654321\n"
                     "ID000000000000000010,2,1,1.0.0,34567891000184,1234567-01-003-2026-7654322\n"
                     "TOTAL GERAL,,,,,\n"
                     ",4,2,,,\n");
  // saysNot is the message a wrong reading would give: totals taken for records would lack
  // required values, a workbook taken for text would be blamed on its encoding, and an office
  // header taken column by column would be refused six times over.
  const struct {
    const char* name;
    std::string file, content;
    int code;
    std::string says;
    std::string saysNot;
  } cases[] = {
      {"a total row and a row of sums", "totais.csv", "", 0,
       "totais.csv:4: aviso: uma linha de totais, não um registro; pulada (e mais 1)", "obrigatório"},
      {"an xlsx given as CSV", "planilha.csv", std::string("PK\x03\x04", 4) + "[Content_Types].xml", 2,
       "são um arquivo .xlsx ou .ods (uma pasta de trabalho), não um CSV: abra-o no Excel ou no "
       "LibreOffice e salve a planilha como \"CSV UTF-8\"",
       "windows-1252"},
      {"a header in the office's words", "escritorio.csv",
       "Identificador;Ambiente;Aplicativo;Versão do aplicativo;CNPJ do declarante;Recibo do evento\n1;2;1;1;1;1\n",
       2, "6 das 6 colunas do cabeçalho não são caminhos do leiaute: o cabeçalho deve ter as colunas que "
          "efin modelo --csv evtExclusao imprime",
       "não está previsto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // totais.csv was written before the loop, so its content is left empty here to keep that file
    // from being overwritten.
    if (!c.content.empty()) WriteFile(dir.Path(c.file), c.content);
    const CommandRun run = RunCommand("cd '" + dir.Path("") + "' && " + efin +
                                      " gerar --csv --evento evtExclusao " + c.file + " 2>&1");
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(c.saysNot), std::string::npos) << run.out;
  }
  // Runs once more over escritorio.csv, which the last case of the loop left in the folder. The
  // table searches for one text only, and this second one checks that the office's words are
  // paired with the right path.
  const CommandRun near = RunCommand("cd '" + dir.Path("") + "' && " + efin +
                                     " gerar --csv --evento evtExclusao escritorio.csv 2>&1");
  EXPECT_NE(near.out.find("'CNPJ do declarante' → ideDeclarante/cnpjDeclarante"), std::string::npos)
      << near.out;
  // Every real row was written.
  EXPECT_TRUE(std::filesystem::exists(dir.Path("ID000000000000000010-EvExclusao.xml")));
}

// Data as spreadsheets and scripts write it: every record is either written or named with its
// own line, where it starts, and nothing is bent on the way.
TEST(Records, GerarAccountsForEveryRecordOfTheData) {
  const std::string efin = EFIN_BINARY;
  // Six columns, the number that the case with too many cells is measured against.
  const std::string header =
      "@id;ideEvento/tpAmb;ideEvento/aplicEmi;ideEvento/verAplic;ideDeclarante/cnpjDeclarante;"
      "infoExclusao/nrReciboEvento\n";
  // The id cell is left empty, so the program has to give each document its id. verAplic goes in
  // raw, which lets a case place quotes or line breaks there, and n must be one digit to keep the
  // receipt number at its length.
  auto row = [](int n, const std::string& verAplic) {
    return ";2;1;" + verAplic + ";34567891000184;1234567-01-003-2026-765432" + std::to_string(n) + "\n";
  };
  // NUMBER stands outside quotes, so a case decides whether a string, a number or something
  // malformed takes its place.
  const std::string json =
      "{\"ideEvento\":{\"tpAmb\":\"2\",\"aplicEmi\":\"1\",\"verAplic\":\"1.0\"},"
      "\"ideDeclarante\":{\"cnpjDeclarante\":\"34567891000184\"},\"infoExclusao\":"
      "{\"nrReciboEvento\":NUMBER}}\n";
  // Works on a copy, so the template keeps its placeholder for the next call; 6 is the length of
  // the word NUMBER.
  auto withNumber = [&](const std::string& n) {
    std::string line = json;
    return line.replace(line.find("NUMBER"), 6, n);
  };
  const struct {
    const char* name;
    bool csv;
    std::string data;
    int code, written;
    std::vector<std::string> says;
  } cases[] = {
      {"a quote inside an unquoted field is a character", true,
       header + row(1, "sala 12\" 3o") + row(2, "1.0") + row(3, "1.0"), 0, 3, {"dados:4:"}},
      {"a quoted field over two lines is one record, the next numbered by its first line", true,
       header + row(1, "\"a\nb\"") + row(2, "1.0"), 0, 2, {"dados:2:", "dados:4:"}},
      {"a quoted field never closed names the line it opened on", true,
       header + row(1, "1.0") + row(2, "\"aberto") + row(3, "1.0"), 2, 1,
       {"dados:3: erro: as aspas abertas na linha 3 não se fecham"}},
      {"a row with more cells than the header (empty ones at the end aside)", true,
       header + row(1, "1.0").insert(row(1, "1.0").size() - 1, ";x") +
           row(2, "1.0").insert(row(2, "1.0").size() - 1, ";;"),
       1, 1, {"dados:2: erro: a linha tem 7 células e o cabeçalho 6 colunas (a 7ª tem 'x')"}},
      {"a column named twice", true, "ideEvento/tpAmb;ideEvento/tpAmb\n2;2\n", 2, 0,
       {"dados:1: erro: a coluna 'ideEvento/tpAmb' aparece mais de uma vez"}},
      {"a BOM before the header and trailing empty columns", true,
       "\xEF\xBB\xBF" + header.substr(0, header.size() - 1) + ";;\n" + row(1, "1.0"), 0, 1, {}},
      {"a BOM before JSON Lines", false, "\xEF\xBB\xBF" + withNumber("\"1234567-01-003-2026-7654321\""), 0, 1,
       {"dados:1: ./ID"}},
      {"numbers bent by a reader are refused", false,
       withNumber("1e309") + withNumber("1e0") + withNumber("1.23e11") + withNumber("\"\\u0000\""), 1, 0,
       {"dados:1: erro: JSON mal formado na coluna", "o número 1e309 não é só de algarismos",
        "o número 1e0", "o número 1.23e11", "dados:4: erro:", "\\u0000 num texto"}},
      {"lines that are not JSON each say why", false,
       withNumber("\"1234567-01-003-2026-7654321\"") + "{\"a\":\"1\"} x\n{\"a\":\"a\x01b\"}\n{\"a\":\"\\ud800\"}\n{\"a\":\"b\n" +
           "{\"a\" 1}\n",
       1, 1,
       {"dados:2: erro: JSON mal formado: objeto ou lista sem fechamento, ou texto depois",
        "dados:3: erro: JSON mal formado: caractere de controle num texto",
        "dados:4: erro: JSON mal formado na coluna 6: surrogate sem par",
        "dados:5: erro: JSON mal formado: texto sem aspas de fechamento",
        "dados:6: erro: JSON mal formado: vírgulas, chaves, colchetes ou nomes fora do lugar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, because the files are counted and those of an earlier case would
    // be added in.
    TempDir dir;
    WriteFile(dir.Path("dados"), c.data);
    // The data file has no extension, so --csv alone decides how it is read.
    const CommandRun run =
        RunCommand("cd '" + dir.Path("") + "' && " + efin + " gerar " + (c.csv ? "--csv " : "") +
                   "--evento evtExclusao --leiaute v1_2_0 dados 2>&1");
    EXPECT_EQ(run.code, c.code) << run.out;
    for (const std::string& said : c.says) EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
    int files = 0;
    // The data file lies in the same folder as the output, so only the .xml files are counted.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path("")))
      files += e.path().extension() == ".xml" ? 1 : 0;
    EXPECT_EQ(files, c.written) << run.out;
    // The summary must agree with the files found in the folder. It is not asked of runs that end
    // with 2, even where a file was written before the stop.
    if (c.code != 2) {
      EXPECT_NE(run.out.find(std::to_string(c.written) + " arquivo(s) gerado(s)"), std::string::npos) << run.out;
    }
  }
}

}  // namespace

namespace {

// The semester as a whole: each folder gives the finding it must, and a coherent one none.
TEST(Semester, ConferirFindsWhatNoFileShowsAlone) {
  const std::string efin = EFIN_BINARY;
  // Changes the first occurrence only. It throws when the text is not there: if a sample file
  // changed, a silent no-op would leave the case testing the unmodified document.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not found: " + from);
    return text.replace(at, from.size(), to);
  };
  // The sample files share one event id, and a repeated id is itself a finding, so the three
  // documents get ids ending in 10, 20 and 30.
  const std::string opening =
      replaced(ReadFile(DataFile("editions/opening-v1_2_1/realistic.xml")), "ID000000000000000001", "ID000000000000000010");
  // The month moves to 202602 because that is the month in which the closing counts its movement
  // files.
  const std::string movement = replaced(
      replaced(ReadFile(DataFile("editions/movement-v1_2_1/realistic.xml")), "ID000000000000000001", "ID000000000000000020"),
      "<anoMesCaixa>202601</anoMesCaixa>", "<anoMesCaixa>202602</anoMesCaixa>");
  // The closing's count drops from 12 to 1 to agree with the single movement file of the folder;
  // otherwise even the coherent case would report a difference.
  const std::string closing = replaced(
      replaced(MovementOnlyClosing(ReadFile(DataFile("editions/closing-v1_2_2/realistic.xml"))), "ID000000000000000001", "ID000000000000000030"),
      "<quantArqTrans>12</quantArqTrans>", "<quantArqTrans>1</quantArqTrans>");
  // Each case starts from the coherent trio and changes one thing, so the finding has one cause.
  // An empty opening stands for a folder without that file.
  const struct {
    const char* name;
    std::string movement;
    int code;
    const char* says;
    std::string opening;
    std::string closing;
  } cases[] = {
      {"a coherent semester", movement, 0, "3 arquivo(s) conferido(s): 0 erro(s)", opening, closing},
      {"no opening", movement, 1, "o semestre não tem a abertura", "", closing},
      {"a closing of another period", movement, 1,
       "o fechamento é de 2026-07-01 a 2026-12-31, mas a abertura é de 2026-01-01 a 2026-06-30",
       opening,
       replaced(replaced(closing, "<dtInicio>2026-01-01", "<dtInicio>2026-07-01"),
                "<dtFim>2026-06-30", "<dtFim>2026-12-31")},
      {"an id used twice", replaced(movement, "ID000000000000000020", "ID000000000000000010"), 1,
       "o id de evento ID000000000000000010 aparece em 2 arquivos", opening, closing},
      {"two declarants", replaced(movement, "<cnpjDeclarante>11222333000181", "<cnpjDeclarante>33000167000101"),
       1, "o semestre tem mais de um declarante", opening, closing},
      {"a month outside the semester",
       replaced(movement, "<anoMesCaixa>202602</anoMesCaixa>", "<anoMesCaixa>202607</anoMesCaixa>"), 1,
       "movimento.xml: erro: mês fora do semestre da abertura (2026-01-01 a 2026-06-30, ", opening, closing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.opening.empty()) WriteFile(dir.Path("abertura.xml"), c.opening);
    WriteFile(dir.Path("movimento.xml"), c.movement);
    WriteFile(dir.Path("fechamento.xml"), c.closing);
    const CommandRun run = RunCommand(efin + " conferir '" + dir.Path("") + "'");
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    // The name is a char pointer, and comparing pointers would not compare the text, hence the
    // string_view. Moving the only movement file to 202607 has a second effect: the closing still
    // counts one file in 202602, where none is left, and both findings must be said.
    if (std::string_view(c.name) == "a month outside the semester") {
      EXPECT_NE(run.out.find("o fechamento conta 1 arquivo(s) de movimentação em 202602, mas há 0"),
                std::string::npos)
          << run.out;
    }
  }
  // No folder named and a folder without files both give 2. Answering 0 for an empty folder would
  // pass off a mistyped path as a coherent semester.
  EXPECT_EQ(RunCommand(efin + " conferir").code, 2);
  TempDir empty;
  EXPECT_EQ(RunCommand(efin + " conferir '" + empty.Path("") + "'").code, 2) << "no file, no semester";
}

}  // namespace

namespace {

// Replaces the first occurrence in a copy and throws when there is none, so a case whose sample
// text no longer matches fails instead of running on unchanged data.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("not found: " + from);
  return text.replace(at, from.size(), to);
}

// A clerk's spreadsheet as Excel and LibreOffice export it: the file written, with what the
// clerk meant, or the error that names the row, the column and what to do.
TEST(Spreadsheets, ExportsAsOfficesMakeThem) {
  const std::string efin = EFIN_BINARY;
  // 36 columns, in the same order as the cells of the row below; a column added here needs its
  // cell there. There is no @id column, so the documents get their ids from the program.
  const std::string columns =
      "ideEvento/indRetificacao;ideEvento/tpAmb;ideEvento/aplicEmi;ideEvento/verAplic;"
      "ideDeclarante/cnpjDeclarante;infoAbertura/dtInicio;infoAbertura/dtFim;"
      "AberturaPP/tpEmpresa[1]/tpPrevPriv;AberturaMovOpFin/ResponsavelRMF/CNPJ;"
      "AberturaMovOpFin/ResponsavelRMF/CPF;AberturaMovOpFin/ResponsavelRMF/Nome;"
      "AberturaMovOpFin/ResponsavelRMF/Setor;AberturaMovOpFin/ResponsavelRMF/Telefone/DDD;"
      "AberturaMovOpFin/ResponsavelRMF/Telefone/Numero;AberturaMovOpFin/ResponsavelRMF/Endereco/Logradouro;"
      "AberturaMovOpFin/ResponsavelRMF/Endereco/Numero;AberturaMovOpFin/ResponsavelRMF/Endereco/Bairro;"
      "AberturaMovOpFin/ResponsavelRMF/Endereco/CEP;AberturaMovOpFin/ResponsavelRMF/Endereco/Municipio;"
      "AberturaMovOpFin/ResponsavelRMF/Endereco/UF;AberturaMovOpFin/RespeFin[1]/CPF;"
      "AberturaMovOpFin/RespeFin[1]/Nome;AberturaMovOpFin/RespeFin[1]/Setor;"
      "AberturaMovOpFin/RespeFin[1]/Telefone/DDD;AberturaMovOpFin/RespeFin[1]/Telefone/Numero;"
      "AberturaMovOpFin/RespeFin[1]/Endereco/Logradouro;AberturaMovOpFin/RespeFin[1]/Endereco/Numero;"
      "AberturaMovOpFin/RespeFin[1]/Endereco/Bairro;AberturaMovOpFin/RespeFin[1]/Endereco/CEP;"
      "AberturaMovOpFin/RespeFin[1]/Endereco/Municipio;AberturaMovOpFin/RespeFin[1]/Endereco/UF;"
      "AberturaMovOpFin/RespeFin[1]/Email;AberturaMovOpFin/RepresLegal/CPF;"
      "AberturaMovOpFin/RepresLegal/Setor;AberturaMovOpFin/RepresLegal/Telefone/DDD;"
      "AberturaMovOpFin/RepresLegal/Telefone/Numero";
  // One row, in UTF-8; each case changes what an export changes.
  const std::string row =
      "1;2;1;1.0;11.222.333/0001-81;1/1/2026;30/06/2026;1;11222333000181;123.456.789-09;"
      "Jo\u00e3o Concei\u00e7\u00e3o;Contabilidade;11;30000000;Av. Paulista;1000;Bela Vista;01310-100;"
      "S\u00e3o Paulo;sp;98765432100;Bruno Lima;Financeiro;11;30000000;Av. Paulista;1000;Bela Vista;"
      "01310100;Sao Paulo;SP;bruno.lima@cooperativa.com.br;11144477735;Diretoria;11;30000001";
  // Only the first occurrence changes: "Bela Vista" is in the row twice, and the case that spoils
  // it alters the first address alone.
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    return Replaced(std::move(text), from, to);
  };
  // Each of these letters is two bytes in UTF-8 and one in Windows-1252, so two bytes are replaced
  // by one until none is left. Any other accented letter added to the row would need its pair
  // here, or the result would mix both encodings.
  auto cp1252 = [](const std::string& utf8) {  // the few letters the row has
    std::string out = utf8;
    for (const auto& [u, w] : {std::pair{"\u00e3", "\xe3"}, std::pair{"\u00e7", "\xe7"}})
      for (std::size_t at; (at = out.find(u)) != std::string::npos;) out.replace(at, 2, w);
    return out;
  };
  // The counts follow from the row: two dates, 1/1/2026 and 30/06/2026, and one state in lower
  // case, sp. 9,87654E+10 is 98765400000, whose last digits are already lost, so it is refused
  // rather than expanded. June has 30 days, and byte 0x81 is unassigned in Windows-1252. Code 1 is
  // for a fault in one row, 2 for a file that cannot be read as a whole.
  const struct {
    const char* name;
    std::string data;
    std::string options;
    int code;
    std::vector<std::string> says;  // in the output
    std::vector<std::string> holds;  // in the file written ({} when none is)
  } cases[] = {
      {"Excel's CSV: Windows-1252, CRLF, blank rows and trailing columns", 
       cp1252(columns + ";;;\r\n" + row + ";;;\r\n;;;;\r\n\r\n"), "", 0,
       {"lido como Windows-1252", "datas dd/mm/aaaa escritas como AAAA-MM-DD em 2 valor(es)",
        "UF passadas a maiúsculas em 1 valor(es)"},
       {"<Nome>Joao Conceicao</Nome>", "<dtInicio>2026-01-01</dtInicio>", "<UF>SP</UF>",
        "<Municipio>Sao Paulo</Municipio>"}},
      {"CSV UTF-8 with a BOM, commas and a header in other case",
       "\xEF\xBB\xBF" + with(columns, "ideEvento/indRetificacao", " IDEEVENTO/IndRetificacao ") + "\n" + row + "\n",
       "", 0, {"1 arquivo(s) gerado(s)"}, {"<Nome>Joao Conceicao</Nome>"}},
      {"a line break inside a name",
       columns + "\n" + with(row, "Jo\u00e3o Concei\u00e7\u00e3o", "\"Ana\r\nMaria\"") + "\n", "", 0, {},
       {"<Nome>Ana Maria</Nome>"}},
      {"a date that does not exist", columns + "\n" + with(row, "30/06/2026", "31/06/2026") + "\n", "", 1,
       {"dados.csv:2: erro: evtAberturaeFinanceira/infoAbertura/dtFim: a data '31/06/2026' não existe"}, {}},
      {"a CPF Excel wrote in scientific notation",
       columns + "\n" + with(row, "98765432100", "9,87654E+10") + "\n", "", 1,
       {"RespeFin[1]/CPF: '9,87654E+10' está em notação científica"}, {}},
      {"a CPF that lost its leading zero", columns + "\n" + with(row, "11144477735", "1144477735") + "\n", "", 1,
       {"RepresLegal/CPF: o CPF '1144477735' tem 10 algarismos: a planilha provavelmente tirou o zero"}, {}},
      {"a header in commas over data in semicolons", "ideEvento/indRetificacao,ideEvento/tpAmb\n1;2\n", "", 2,
       {"dados.csv:2: erro: o cabeçalho separa as colunas com ',' e esta linha com ';'"}, {}},
      {"bytes that are neither UTF-8 nor Windows-1252", columns + "\n" + with(row, "Bela Vista", "Bela\x81Vista") + "\n",
       "", 2, {"dados.csv:2: erro: o texto não é UTF-8 válido nem Windows-1252"}, {}},
      {"--codificacao utf-8 over Windows-1252", cp1252(columns + "\n" + row + "\n"), "--codificacao utf-8 ", 2,
       {"salve como \"CSV UTF-8\""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("dados.csv"), c.data);
    // The options are joined as they stand, so a case that gives one has to end it with a space.
    const CommandRun run = RunCommand("cd '" + dir.Path("") + "' && " + efin + " gerar --csv " + c.options +
                                      "--evento evtAberturaeFinanceira dados.csv 2>&1");
    EXPECT_EQ(run.code, c.code) << run.out;
    for (const std::string& said : c.says) EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
    // The document is found by its extension because its name depends on an id the test does not
    // know. It stays empty when no file was made.
    std::string written;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path("")))
      if (e.path().extension() == ".xml") written = ReadFile(e.path());
    // Ties the file to the code in both directions: a refused row must leave no document, and a
    // run that ends with 0 must leave one.
    EXPECT_EQ(written.empty(), c.code != 0) << run.out;
    for (const std::string& part : c.holds) EXPECT_NE(written.find(part), std::string::npos) << part;
  }
}

// A semester's folder as a clerk keeps it: each gives the line it must, once however many files
// share it.
TEST(Semester, ConferirAFolderAsAClerkKeepsIt) {
  const std::string efin = EFIN_BINARY;
  const std::string opening =
      Replaced(ReadFile(DataFile("editions/opening-v1_2_1/realistic.xml")), "ID000000000000000001", "ID000000000000000010");
  const std::string movement =
      Replaced(Replaced(ReadFile(DataFile("editions/movement-v1_2_1/realistic.xml")), "ID000000000000000001", "ID000000000000000020"),
               "<anoMesCaixa>202601</anoMesCaixa>", "<anoMesCaixa>202602</anoMesCaixa>");
  const std::string closing =
      Replaced(Replaced(MovementOnlyClosing(ReadFile(DataFile("editions/closing-v1_2_2/realistic.xml"))), "ID000000000000000001", "ID000000000000000030"),
               "<quantArqTrans>12</quantArqTrans>", "<quantArqTrans>1</quantArqTrans>");
  // The number has to have two digits: joined to the fixed part it completes the 18 digits of an
  // event id, 50 giving an id that ends in 150. No call here passes declarado, so all these files
  // are of the same account holder and differ in id and month alone.
  auto movementOf = [&](int id, const std::string& month, const std::string& declarado = "52998224725") {
    return Replaced(Replaced(Replaced(movement, "ID000000000000000020", "ID0000000000000001" + std::to_string(id)),
                             "<anoMesCaixa>202602", "<anoMesCaixa>" + month),
                    "<NIDeclarado>52998224725", "<NIDeclarado>" + declarado);
  };
  // It covers 202602, the same month as the original, but is marked 2 and carries the receipt
  // number of what it corrects. The case that uses it has four files and a closing that counts 1,
  // and must still find no error.
  const std::string rectifying = Replaced(
      movementOf(50, "202602"), "<indRetificacao>1</indRetificacao>",
      "<indRetificacao>2</indRetificacao><nrRecibo>1234567-01-003-2026-7654321</nrRecibo>");
  using Files = std::vector<std::pair<std::string, std::string>>;
  // In the case of a missing month the files cover 01, 02 and 04, leaving 03, 05 and 06; with no
  // closing yet this is a warning and the code stays 0. In the last case four files share one
  // fault, so the single line gives the count 4 and ends with "e mais 1", the one file it does not
  // name.
  const struct {
    const char* name;
    Files files;
    bool withClosing;
    int code;
    std::vector<std::string> says;
    std::vector<std::string> never;
  } cases[] = {
      {"movement in monthly subfolders", {{"mes02/movimento.xml", movement}}, true, 0,
       {"3 arquivo(s) conferido(s): 0 erro(s)"}, {}},
      {"a rectification counts for the month it rectifies", {{"movimento.xml", movement}, {"retificacao.xml", rectifying}},
       true, 0, {"4 arquivo(s) conferido(s): 0 erro(s)"}, {"o fechamento conta", "dois arquivos originais"}},
      {"the same account holder's month twice as originals", {{"movimento.xml", movement}, {"de-novo.xml", movementOf(51, "202602")}},
       true, 1, {"erro: o mesmo declarado no mesmo mês em dois arquivos originais", "o fechamento conta 1"}, {}},
      {"a missing month without a closing",
       {{"m1.xml", movementOf(61, "202601")}, {"m2.xml", movement}, {"m4.xml", movementOf(64, "202604")}}, false, 0,
       {"semestre: aviso: nenhum arquivo de movimentação de 202603, 202605, 202606"}, {}},
      {"an opening of no semester",
       {{"movimento.xml", movement}, {"abertura.xml", Replaced(Replaced(opening, "<dtInicio>2026-01-01", "<dtInicio>2026-02-01"),
                                                                "ID000000000000000010", "ID000000000000000011")}},
       false, 1, {"a abertura não é de um semestre"}, {}},
      {"editions of two packages", {{"movimento.xml", movement}, {"novo.xml", Replaced(ReadFile(DataFile("editions/movement-v1_5_0/realistic.xml")), "ID000000000000000001", "ID000000000000000099")}},
       true, 1, {"o semestre mistura versões do leiaute", "em produção", "próxima"}, {}},
      {"a closing of the next package that says no movement",
       {{"movimento.xml", movement},
        {"fechamento.xml", Replaced(Replaced(ReadFile(DataFile("editions/closing-v1_5_0/realistic.xml")), "ID000000000000000001", "ID000000000000000030"),
                                    "<FechamentoMovOpFin><EntPatDecExterior>",
                                    "<FechamentoMovOpFin><FechamentoMovOpFin>0</FechamentoMovOpFin><EntPatDecExterior>")}},
       false, 1, {"o fechamento diz sem movimento de operações financeiras, mas há 1 arquivo(s) de movimentação"}, {}},
      {"many files with one problem are one line",
       {{"m7.xml", movementOf(71, "202607")}, {"m8.xml", movementOf(72, "202608")}, {"m9.xml", movementOf(73, "202609")},
        {"m10.xml", movementOf(74, "202610")}, {"movimento.xml", movement}}, true, 1,
       {"erro: mês fora do semestre da abertura (2026-01-01 a 2026-06-30, ", " — em 4 arquivo(s): ", " e mais 1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Written before the files of the case, so that a case can put its own abertura.xml over it,
    // as the one with an opening of no semester does.
    WriteFile(dir.Path("abertura.xml"), opening);
    // A case that brings its own fechamento.xml says false here and lists that file among the
    // others.
    if (c.withClosing) WriteFile(dir.Path("fechamento.xml"), closing);
    for (const auto& [name, text] : c.files) {
      // Creates the subfolder for names such as mes02/movimento.xml; for a plain name the parent
      // is the folder itself, which exists already, and the call changes nothing.
      std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
      WriteFile(dir.Path(name), text);
    }
    const CommandRun run = RunCommand(efin + " conferir '" + dir.Path("") + "' 2>&1");
    EXPECT_EQ(run.code, c.code) << run.out;
    for (const std::string& said : c.says) EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
    // Guards against findings that would be wrong beside the right ones, such as a rectification
    // taken for a second original.
    for (const std::string& not_said : c.never) EXPECT_EQ(run.out.find(not_said), std::string::npos) << not_said << "\n" << run.out;
  }
}

}  // namespace

namespace {

// Each spreadsheet writing of a value read back as the layout writes it, or refused: never a
// guess between two readings.
TEST(Spreadsheets, ValuesAsSpreadsheetsWriteThem) {
  // The rules are built by hand instead of being read from an edition, so the cases depend only on
  // the fields set here.
  efin::core::LayoutRule date, month, money, cpf, cnpj, uf, text;
  date.name = "dtInicio";
  date.type = efin::core::ValueType::kDate;
  month.name = "anoMesCaixa";
  month.type = efin::core::ValueType::kString;
  month.length = 6;
  // The pattern admits 13 as a month, while the case 13/2026 must be refused as not existing:
  // matching the pattern is not enough for a month written in the spreadsheet's way.
  month.pattern = "20([0-9][0-9])(0[1-9]|1[0-3])";
  money.name = "totCreditos";
  money.type = efin::core::ValueType::kString;
  // Up to 19 digits, a comma and exactly two decimals. This is the form the amounts are brought
  // to: 1234,5 gains a zero and 1234 gains ",00".
  money.pattern = "[0-9]{1,19}[,][0-9]{2}";
  cpf.name = "CPF";
  cpf.kind = efin::core::ValueKind::kCpf;
  cnpj.name = "cnpjDeclarante";
  cnpj.kind = efin::core::ValueKind::kCnpj;
  uf.name = "UF";
  uf.kind = efin::core::ValueKind::kState;
  text.name = "Nome";
  // The type these four share is set in one place; what tells them apart is the kind, which the
  // plain text rule leaves at its default.
  for (auto* r : {&cpf, &cnpj, &uf, &text}) r->type = efin::core::ValueType::kString;
  // An amount is read only when its marks allow one reading. In 1.234,56 the comma settles that
  // the point groups thousands, as two points do in 1.234.567; 1.234 could be 1234 or a decimal,
  // so it is refused. A CPF of 10 digits regains its zero only if the check digits then agree:
  // 01234567890 passes, 01234567891 does not. 12E3 is left alone in a text, where it may be part
  // of an address.
  const struct {
    const efin::core::LayoutRule* rule;
    std::string in, out;  // out: the value written, or "!" and part of the error
  } cases[] = {
      {&date, "1/1/2026", "2026-01-01"},       {&date, "31/12/2026", "2026-12-31"},
      {&date, "29/02/2026", "!não existe"},    {&date, "01/01/26", "!ano com 2 algarismos"},
      {&date, "2026-01-01", "2026-01-01"},     {&month, "01/2026", "202601"},
      {&month, "1/2026", "202601"},            {&month, "2026-01", "202601"},
      {&month, "13/2026", "!não existe"},      {&month, "202601", "202601"},
      {&money, "R$ 1.234,56", "1234,56"},      {&money, "1234,5", "1234,50"},
      {&money, "1234", "1234,00"},             {&money, "1.234.567", "1234567,00"},
      {&money, "1234.56", "!tem um ponto"},    {&money, "1.234", "!tem um ponto"},
      {&money, "-12,3", "-12,30"},             {&money, "1234,56", "1234,56"},
      {&money, "1,23457E+11", "!notação científica"},
      {&cpf, "1234567890", "01234567890"}, {&cpf, "1234567891", "!10 algarismos"},  {&cpf, "12345678909", "12345678909"},
      {&cnpj, "1222333000181", "!13 algarismos"},
      {&cnpj, "1.222.333/0001-81", "!13 algarismos"},
      {&uf, "sp", "SP"},                       {&uf, "Rj", "RJ"},
      {&text, "Ana\r\nMaria", "Ana Maria"},   {&text, "Ana\tMaria ", "Ana Maria"},
      {&text, "Apto 12E3", "Apto 12E3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule->name + " " + c.in);
    const auto read = efin::filing::ReadSpreadsheetValue(*c.rule, c.in, "");
    // The mark is removed before the search, so the rest has to be found in the error; for these
    // cases the text returned is not looked at.
    if (c.out[0] == '!') {
      EXPECT_NE(read.error.find(c.out.substr(1)), std::string::npos) << read.error;
    } else {
      EXPECT_EQ(read.error, "");
      EXPECT_EQ(read.text, c.out);
      // The change is described exactly when the value comes out different: an altered value with
      // no note, or a note on an untouched one, both fail.
      EXPECT_EQ(read.change.empty(), c.in == c.out) << read.change;
    }
  }
}

}  // namespace

namespace {

// A semester moves to v1_5_0 with the values the new edition asks for, given by the filer per
// event id (CSV or JSON Lines): the files written validate; what is still missing or has no place
// is said with items counted from 1, with where the authority moved a meaning, and exits 1.
TEST(Converter, TheFilersValuesCompleteTheNextEdition) {
  const std::string efin = EFIN_BINARY;
  TempDir dir;
  // This file keeps the id ending in 01, which is the key the values below are given under.
  WriteFile(dir.Path("movimento.xml"), ReadFile(DataFile("editions/movement-v1_2_1/realistic.xml")));
  // The closing gets an id of its own because values are matched to files by id; sharing 01, it
  // would be offered the values meant for the movement.
  WriteFile(dir.Path("fechamento.xml"),
            Replaced(ReadFile(DataFile("editions/closing-v1_2_2/realistic.xml")), "ID000000000000000001", "ID000000000000000002"));
  const std::string columns =
      "@id;ideDeclarado/inDeclaracaoPropriaCRS;ideDeclarado/Proprietarios[1]/inDeclaracaoPropriaCRS;"
      "mesCaixa/movOpFin/Conta[1]/infoConta/dtAberturaConta;mesCaixa/movOpFin/Conta[1]/infoConta/formaAberturaConta\n";
  // The date is written dd/mm/aaaa here and AAAA-MM-DD in the JSON Lines below, so both files
  // carry the same values and the CSV one also passes through the reading of spreadsheet dates.
  WriteFile(dir.Path("valores.csv"), columns + "ID000000000000000001;CRS901;CRS1001;15/03/2020;1\n");
  WriteFile(dir.Path("valores.jsonl"),
            "{\"id\":\"ID000000000000000001\",\"ideDeclarado\":{\"inDeclaracaoPropriaCRS\":\"CRS901\","
            "\"Proprietarios\":[{\"inDeclaracaoPropriaCRS\":\"CRS1001\"}]},\"mesCaixa\":{\"movOpFin\":"
            "{\"Conta\":[{\"infoConta\":{\"dtAberturaConta\":\"2020-03-15\",\"formaAberturaConta\":\"1\"}}]}}}\n");
  // The two formats must lead to the same result, each in its own output folder so that neither
  // run meets the files of the other.
  for (const char* values : {"valores.csv", "valores.jsonl"}) {
    SCOPED_TRACE(values);
    const std::string out = dir.Path(std::string("v150-") + values);
    const CommandRun run = RunCommand("cd '" + dir.Path("") + "' && " + efin + " converter --leiaute v1_5_0 --saida '" +
                                      out + "' --valores " + values + " movimento.xml fechamento.xml 2>&1");
    // The movement is now complete, but the run still ends with 1: the closing has FechamentoMes,
    // which has no place in v1_5_0, and that has to be said.
    EXPECT_EQ(run.code, 1) << run.out;
    // The values for ideDeclarado were given, so nothing under it may still be reported as
    // missing.
    EXPECT_EQ(run.out.find("faltam, exigidos pelo leiaute v1_5_0: ideDeclarado"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FechamentoMovOpFin/FechamentoMes (na v1_5_0, o indicador "
                           "FechamentoMovOpFin/FechamentoMovOpFin diz se houve movimento"),
              std::string::npos)
        << run.out;
    // The output is named after the source with the edition added. Validating it shows that the
    // values given were placed where the new edition wants them, not merely accepted.
    const CommandRun valid = RunCommand(efin + " validate '" + out + "/movimento-v1_5_0.xml'");
    EXPECT_EQ(valid.code, 0) << valid.out;
  }
  // Without the values: what is missing, counted from 1.
  const CommandRun bare = RunCommand("cd '" + dir.Path("") + "' && " + efin +
                                     " converter --leiaute v1_5_0 --saida sem movimento.xml 2>&1");
  // The same file without the values ends with 1, which shows that they, and not some default,
  // completed it above.
  EXPECT_EQ(bare.code, 1);
  EXPECT_NE(bare.out.find("mesCaixa/movOpFin/Conta[1]/infoConta/dtAberturaConta"), std::string::npos) << bare.out;
  // Looks for an index counted from 0 anywhere in the output, since a filer would copy these paths
  // into a header, where the first item is [1].
  EXPECT_EQ(bare.out.find("[0]"), std::string::npos) << bare.out;
  // Values for an id no file has, or for an element the edition lacks, are errors.
  WriteFile(dir.Path("outro.csv"), "@id;ideDeclarado/inDeclaracaoPropriaCRS\nID000000000000000099;CRS901\n");
  CommandRun run = RunCommand("cd '" + dir.Path("") + "' && " + efin +
                              " converter --leiaute v1_5_0 --saida o1 --valores outro.csv movimento.xml 2>&1");
  EXPECT_NE(run.out.find("outro.csv:2: erro: nenhum arquivo convertido tem o id ID000000000000000099"),
            std::string::npos) << run.out;
  WriteFile(dir.Path("ruim.csv"), "@id;ideDeclarado/apelido\nID000000000000000001;x\n");
  run = RunCommand("cd '" + dir.Path("") + "' && " + efin +
                   " converter --leiaute v1_5_0 --saida o2 --valores ruim.csv movimento.xml 2>&1");
  EXPECT_EQ(run.code, 2) << run.out;
  EXPECT_NE(run.out.find("ruim.csv:1: erro: coluna 'ideDeclarado/apelido'"), std::string::npos) << run.out;
}

}  // namespace
