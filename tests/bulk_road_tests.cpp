// efin gerar, conferir and the certificate they sign with, as a folder-mate, an attacker and an
// unlucky operator meet them: every record and every file ends written, skipped as the very same
// file, or named with why; nothing at a name is followed or replaced; a verdict of success is
// only given over what is really on the disk.
#include "test_certificates.h"
#include "test_core.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace efin::testing;

const std::string kEfin = EFIN_BINARY;

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The names of the files in `folder`, with what each is.
std::map<std::string, std::string> Listing(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    out[e.path().filename()] = S_ISLNK(st.st_mode) ? "link" : S_ISREG(st.st_mode) ? "file" : "other";
  }
  return out;
}

class BulkRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new TempDir;
    WritePkcs12(keys_->Path("declarante.pfx"), TestCertificate{});
    TestCertificate other;
    other.holder = "OUTRA EMPRESA SA:33000167000101";
    WritePkcs12(keys_->Path("outra.pfx"), other);
    WriteFile(keys_->Path("senha.txt"), "senha-de-teste\n");
    chmod(keys_->Path("senha.txt").c_str(), 0600);
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  static std::string Key(const std::string& name) { return keys_->Path(name); }
  static std::string Signing(const std::string& pfx = Key("declarante.pfx")) {
    return " --cert " + Quote(pfx) + " --password-file " + Quote(Key("senha.txt")) + " ";
  }
  // Exclusion records of the declarant as CSV rows, without ids: record n names receipt n.
  static std::string Records(int count, int first = 1) {
    std::string csv =
        "ideEvento/tpAmb;ideEvento/aplicEmi;ideEvento/verAplic;ideDeclarante/cnpjDeclarante;"
        "infoExclusao/nrReciboEvento\n";
    for (int n = first; n < first + count; ++n) {
      char receipt[40];
      std::snprintf(receipt, sizeof receipt, "1234567-01-003-2026-%07d", n);
      csv += std::string("2;1;1.0;11222333000181;") + receipt + "\n";
    }
    return csv;
  }
  std::string Gerar(const std::string& data, const std::string& out, const std::string& more = "") const {
    return kEfin + " gerar --csv --evento evtExclusao --leiaute v1_2_0 --saida " + Quote(out) + " " +
           more + " " + Quote(data) + " 2>&1";
  }
  static TempDir* keys_;
  TempDir dir;
};
TempDir* BulkRoad::keys_ = nullptr;

// Records without an id get the same id each time they are made, and other records other ids:
// a second run finds its own files, two runs at once never write over each other, and each
// file said made is on the disk.
TEST_F(BulkRoad, MadeIdsFollowTheRecordAndRunsNeverOverwriteEachOther) {
  WriteFile(dir.Path("d.csv"), Records(60));
  for (const char* f : {"a", "b", "c"}) std::filesystem::create_directory(dir.Path(f));
  ASSERT_EQ(RunCommand(Gerar(dir.Path("d.csv"), dir.Path("a"))).code, 0);
  ASSERT_EQ(RunCommand(Gerar(dir.Path("d.csv"), dir.Path("b"), "--jobs 3")).code, 0);
  EXPECT_EQ(Listing(dir.Path("a")), Listing(dir.Path("b"))) << "the same names from the same data";
  EXPECT_EQ(Listing(dir.Path("a")).size(), 60u);
  // One record changed: its name changes, the others stay.
  std::string changed = Records(60);
  changed.replace(changed.find("2026-0000007"), 12, "2026-0000999");
  WriteFile(dir.Path("e.csv"), changed);
  const CommandRun again = RunCommand(Gerar(dir.Path("e.csv"), dir.Path("a"), "--pular-existentes"));
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_NE(again.out.find("1 arquivo(s) gerado(s), 0 registro(s) com erro, 59 pulado(s)"),
            std::string::npos) << again.out;
  // The same record twice in one data set is one file and one error naming the first.
  WriteFile(dir.Path("twice.csv"), Records(2) + Records(1).substr(Records(1).find('\n') + 1));
  CommandRun twice = RunCommand(Gerar(dir.Path("twice.csv"), dir.Path("c")));
  EXPECT_EQ(twice.code, 1) << twice.out;
  EXPECT_NE(twice.out.find("twice.csv:4: erro: id: 'ID"), std::string::npos) << twice.out;
  EXPECT_NE(twice.out.find("repete o do registro " + dir.Path("twice.csv") + ":2 (o mesmo conteúdo)"),
            std::string::npos) << twice.out;
  // Two runs at once into one folder: every record made once, by one of them.
  std::filesystem::create_directory(dir.Path("together"));
  WriteFile(dir.Path("many.csv"), Records(300));
  CommandRun first, second;
  std::thread other([&] { first = RunCommand(Gerar(dir.Path("many.csv"), dir.Path("together"))); });
  second = RunCommand(Gerar(dir.Path("many.csv"), dir.Path("together")));
  other.join();
  EXPECT_EQ(Count(first.out, " gerado\n") + Count(second.out, " gerado\n"), 300)
      << first.out << second.out;
  EXPECT_EQ(Count(first.out, "erro:") + Count(second.out, "erro:"), 300);
  const auto files = Listing(dir.Path("together"));
  EXPECT_EQ(files.size(), 300u);
  for (const auto& [name, kind] : files) EXPECT_EQ(kind, "file") << name;
}

// A folder-mate plants links at the names a run is about to make, while it runs: no link is
// followed (the file it points to keeps its content), none is replaced, and every record is
// either made, into a plain file of its own, or an error naming why.
TEST_F(BulkRoad, LinksPlantedAtTheNamesWhileGerarRunsAreNeitherFollowedNorReplaced) {
  constexpr int kRecords = 400;
  WriteFile(dir.Path("d.csv"), Records(kRecords));
  std::filesystem::create_directory(dir.Path("names"));
  ASSERT_EQ(RunCommand(Gerar(dir.Path("d.csv"), dir.Path("names"))).code, 0);
  std::vector<std::string> names;
  for (const auto& [name, kind] : Listing(dir.Path("names"))) names.push_back(name);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kRecords));
  WriteFile(dir.Path("victim"), "precious");
  std::filesystem::create_directory(dir.Path("out"));
  std::atomic<bool> running{true};
  std::thread planter([&] {
    // From the last name backwards, so some links land before and some after the run's check.
    while (running)
      for (auto it = names.rbegin(); it != names.rend() && running; ++it)
        symlink(dir.Path("victim").c_str(), dir.Path("out/" + *it).c_str());
  });
  const CommandRun run = RunCommand(Gerar(dir.Path("d.csv"), dir.Path("out"), "--jobs 2"));
  running = false;
  planter.join();
  EXPECT_EQ(ReadFile(dir.Path("victim")), "precious");
  const int made = Count(run.out, " gerado\n"), refused = Count(run.out, "erro:");
  EXPECT_EQ(made + refused, kRecords) << run.out;
  EXPECT_EQ(run.code, refused > 0 ? 1 : 0);
  for (const auto& [name, kind] : Listing(dir.Path("out"))) {
    const bool said = run.out.find(name + " gerado") != std::string::npos;
    EXPECT_EQ(kind, said ? "file" : "link") << name;
  }
}

// --pular-existentes leaves a file only when it is the record itself; anything else at the name
// is an error naming what differs.
TEST_F(BulkRoad, PularExistentesSkipsOnlyTheRecordItself) {
  const std::string record = RunCommand(kEfin + " json " + Quote(DataFile("editions/movement-v1_2_1/realistic.xml")) + " 2>/dev/null").out;
  WriteFile(dir.Path("d.jsonl"), record);
  const std::string name = "ID000000000000000001-EvMovOpFin.xml";
  auto gerar = [&](const std::string& out, const std::string& more) {
    return kEfin + " gerar --evento evtMovOpFin --saida " + Quote(out) + " " + more + " " +
           Quote(dir.Path("d.jsonl")) + " 2>&1";
  };
  std::filesystem::create_directory(dir.Path("plain"));
  std::filesystem::create_directory(dir.Path("signed"));
  ASSERT_EQ(RunCommand(gerar(dir.Path("plain"), "")).code, 0);
  ASSERT_EQ(RunCommand(gerar(dir.Path("signed"), "--assinar" + Signing())).code, 0);
  const std::string plain = ReadFile(dir.Path("plain/" + name));
  const std::string signedText = ReadFile(dir.Path("signed/" + name));
  auto altered = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const struct {
    const char* name;
    std::string there;  // the content at the name; "link" and "fifo" for those
    bool sign;
    const char* says;  // "" when skipped
  } cases[] = {
      {"the record", plain, false, ""},
      {"the record signed, with --assinar", signedText, true, ""},
      {"the record unsigned, with --assinar", plain, true, "não está assinado"},
      {"signed, then changed", altered(signedText, "52998224725", "52998224700"), true,
       "assinatura que não confere"},
      {"other content with the same id", altered(plain, "52998224725", "52998224700"), false,
       "outro conteúdo com o mesmo id"},
      {"another edition", ReadFile(DataFile("editions/movement-v1_5_0/realistic.xml")), false, "outro leiaute (v1_5_0)"},
      {"another event", ReadFile(DataFile("editions/opening-v1_2_1/realistic.xml")), false, "outro evento"},
      {"a link to the record", "link", false, "link simbólico"},
      {"a pipe", "fifo", false, "não é um arquivo comum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string at = out.Path(name);
    if (c.there == "link")
      std::filesystem::create_symlink(dir.Path("plain/" + name), at);
    else if (c.there == "fifo")
      mkfifo(at.c_str(), 0600);
    else
      WriteFile(at, c.there);
    const CommandRun run = RunCommand("timeout 30 " + gerar(out.Path(""), std::string("--pular-existentes") +
                                                                         (c.sign ? " --assinar" + Signing() : "")));
    const bool skip = std::string_view(c.says).empty();
    EXPECT_EQ(run.code, skip ? 0 : 1) << run.out;
    EXPECT_EQ(run.out.find("pulado\n") != std::string::npos, skip) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    if (c.there != "link" && c.there != "fifo") {
      EXPECT_EQ(ReadFile(at), c.there) << "left as it was";
    }
  }
  EXPECT_EQ(ReadFile(dir.Path("plain/" + name)), plain);
}

// efin conferir checks every file under the folder or names it; a signature that does not
// verify, one by another company's certificate and a month the closing does not list are
// errors.
TEST_F(BulkRoad, ConferirChecksOrNamesEveryFileAndTrustsOnlySignaturesThatVerify) {
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not found: " + from);
    return text.replace(at, from.size(), to);
  };
  // A coherent semester, each file signed by the declarant's certificate.
  TempDir base;
  WriteFile(base.Path("abertura.xml"), replaced(ReadFile(DataFile("editions/opening-v1_2_1/realistic.xml")),
                                                "ID000000000000000001", "ID000000000000000010"));
  WriteFile(base.Path("movimento.xml"),
            replaced(replaced(ReadFile(DataFile("editions/movement-v1_2_1/realistic.xml")), "ID000000000000000001",
                              "ID000000000000000020"),
                     "<anoMesCaixa>202601</anoMesCaixa>", "<anoMesCaixa>202602</anoMesCaixa>"));
  WriteFile(base.Path("fechamento.xml"),
            replaced(replaced(MovementOnlyClosing(ReadFile(DataFile("editions/closing-v1_2_2/realistic.xml"))), "ID000000000000000001",
                              "ID000000000000000030"),
                     "<quantArqTrans>12</quantArqTrans>", "<quantArqTrans>1</quantArqTrans>"));
  const std::string unsignedMovement = ReadFile(base.Path("movimento.xml"));
  for (const char* f : {"abertura.xml", "movimento.xml", "fechamento.xml"})
    ASSERT_EQ(RunCommand(kEfin + " sign --in-place" + Signing() + Quote(base.Path(f))).code, 0);
  const std::string movement = ReadFile(base.Path("movimento.xml"));
  std::filesystem::create_directory(dir.Path("assinado-por-outra"));
  WriteFile(dir.Path("assinado-por-outra/m.xml"), unsignedMovement);
  ASSERT_EQ(RunCommand(kEfin + " sign --in-place" + Signing(Key("outra.pfx")) +
                       Quote(dir.Path("assinado-por-outra/m.xml")))
                .code,
            0);
  const std::string byOther = ReadFile(dir.Path("assinado-por-outra/m.xml"));
  const std::size_t value = movement.find("<SignatureValue>") + 16;
  std::string forged = movement;
  forged[value + 5] = forged[value + 5] == 'A' ? 'B' : 'A';

  const struct {
    const char* name;
    std::function<void(const std::string& folder)> make;
    int code;
    const char* says;
  } cases[] = {
      {"the coherent semester", [](const std::string&) {}, 0, "3 arquivo(s) conferido(s): 0 erro(s)"},
      {"unsigned files are a warning",
       [&](const std::string& f) { WriteFile(f + "/movimento.xml", unsignedMovement); }, 0,
       "movimento.xml: aviso: não assinado"},
      {"a name ending .XML is checked",
       [](const std::string& f) { std::filesystem::rename(f + "/movimento.xml", f + "/MOVIMENTO.XML"); },
       0, "3 arquivo(s) conferido(s): 0 erro(s)"},
      {"a file changed after signing",
       [&](const std::string& f) {
         WriteFile(f + "/movimento.xml", replaced(movement, "52998224725", "52998224700"));
       },
       1, "movimento.xml: erro: a assinatura não é válida"},
      {"a forged signature value", [&](const std::string& f) { WriteFile(f + "/movimento.xml", forged); },
       1, "movimento.xml: erro: a assinatura não é válida"},
      {"signed by another company",
       [&](const std::string& f) { WriteFile(f + "/movimento.xml", byOther); }, 1,
       "(CNPJ 33000167000101), que não é do declarante (CNPJ 11222333000181)"},
      {"a month the closing does not list",
       [&](const std::string& f) {
         WriteFile(f + "/marco.xml", replaced(replaced(unsignedMovement, "ID000000000000000020",
                                                       "ID000000000000000021"),
                                              "<anoMesCaixa>202602", "<anoMesCaixa>202603"));
       },
       1, "há 1 arquivo(s) de movimentação de 202603, mas o fechamento não lista esse mês"},
      {"a pipe", [](const std::string& f) { mkfifo((f + "/fila.xml").c_str(), 0600); }, 1,
       "fila.xml: erro: não conferido: não é um arquivo comum"},
      {"a link to a pipe",
       [](const std::string& f) {
         mkfifo((f + "/fila").c_str(), 0600);
         symlink((f + "/fila").c_str(), (f + "/l.xml").c_str());
       },
       1, "l.xml: erro: não conferido: link simbólico para algo que não é um arquivo comum"},
      {"a link to a device", [](const std::string& f) { symlink("/dev/zero", (f + "/z.xml").c_str()); },
       1, "z.xml: erro: não conferido: link simbólico para algo que não é um arquivo comum"},
      {"a link loop", [](const std::string& f) { symlink((f + "/laco.xml").c_str(), (f + "/laco.xml").c_str()); },
       1, "laco.xml: erro: não conferido: link simbólico em laço"},
      {"a dangling link", [](const std::string& f) { symlink((f + "/nada").c_str(), (f + "/q.xml").c_str()); },
       1, "q.xml: erro: não conferido: link simbólico quebrado"},
      {"a file that is not .xml", [](const std::string& f) { WriteFile(f + "/notas.txt", "x"); }, 1,
       "notas.txt: erro: não conferido: não é um arquivo .xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    for (const char* f : {"abertura.xml", "movimento.xml", "fechamento.xml"})
      WriteFile(folder.Path(f), ReadFile(base.Path(f)));
    c.make(folder.Path(""));
    const CommandRun run = RunCommand("timeout 60 " + kEfin + " conferir " + Quote(folder.Path("")) + " 2>&1");
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
}

// A certificate is a plain file of a few megabytes: a folder, a pipe, a device or a huge sparse
// file is refused with a message at once, by efin sign and by efin gerar --assinar.
TEST_F(BulkRoad, CertificatesThatAreNotPlainSmallFilesAreRefusedAtOnce) {
  mkfifo(dir.Path("fila.pfx").c_str(), 0600);
  {
    std::FILE* sparse = std::fopen(dir.Path("enorme.pfx").c_str(), "w");
    ASSERT_NE(sparse, nullptr);
    ASSERT_EQ(ftruncate(fileno(sparse), off_t{4} << 30), 0);
    std::fclose(sparse);
  }
  WriteFile(dir.Path("d.csv"), Records(1));
  const struct {
    std::string cert;
    const char* says;
  } cases[] = {
      {dir.Path(""), "é uma pasta"},
      {dir.Path("fila.pfx"), "não é um arquivo comum"},
      {"/dev/zero", "não é um arquivo comum"},
      {dir.Path("enorme.pfx"), "mais de 4 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert);
    const CommandRun sign = RunCommand("timeout 20 " + kEfin + " sign" + Signing(c.cert) + "-o " +
                                       Quote(dir.Path("x.xml")) + " " + Quote(DataFile("editions/movement-v1_2_1/realistic.xml")) + " 2>&1");
    EXPECT_EQ(sign.code, 1) << sign.out;
    EXPECT_NE(sign.out.find(c.says), std::string::npos) << sign.out;
    const CommandRun gerar = RunCommand("timeout 20 " + Gerar(dir.Path("d.csv"), dir.Path(""), "--assinar" + Signing(c.cert)));
    EXPECT_EQ(gerar.code, 1) << gerar.out;
    EXPECT_NE(gerar.out.find(c.says), std::string::npos) << gerar.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("x.xml")));
}

// Stopped by Ctrl-C or SIGTERM, gerar finishes the records it holds, says how far it got and
// ends with 130 or 143; what it said made is on the disk and its last line is whole.
TEST_F(BulkRoad, GerarStoppedBySignalSaysHowFarItGot) {
  WriteFile(dir.Path("d.csv"), Records(20000));
  std::filesystem::create_directory(dir.Path("out"));
  for (const auto& [signal, code] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove_all(dir.Path("out"));
    std::filesystem::create_directory(dir.Path("out"));
    // The last round's output would stop the wait before this round's gerar has begun.
    std::filesystem::remove(dir.Path("o"));
    std::filesystem::remove(dir.Path("e"));
    const std::string script =
        kEfin + " gerar --csv --evento evtExclusao --leiaute v1_2_0 --saida " + Quote(dir.Path("out")) +
        " " + Quote(dir.Path("d.csv")) + " > " + Quote(dir.Path("o")) + " 2> " + Quote(dir.Path("e")) +
        " & p=$!; for i in $(seq 1 500); do grep -q gerado " + Quote(dir.Path("o")) +
        " 2>/dev/null && break; sleep 0.01; done; kill -" + signal + " $p; wait $p; echo $?";
    const CommandRun run = RunCommand("bash -c " + Quote(script));
    EXPECT_EQ(run.out, std::to_string(code) + "\n");
    const std::string out = ReadFile(dir.Path("o")), err = ReadFile(dir.Path("e"));
    EXPECT_NE(err.find("efin gerar: interrompido depois de"), std::string::npos) << err;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    const int said = Count(out, " gerado\n");
    EXPECT_EQ(Listing(dir.Path("out")).size(), static_cast<std::size_t>(said));
    EXPECT_LT(said, 20000) << "stopped before the end";
  }
}

// What an editor saving "UTF-8 with BOM" puts first is no part of a password or of a list's
// first name; a link at an output name is refused, the file it points to untouched.
TEST_F(BulkRoad, ByteOrderMarksAndLinksAtAnOutputName) {
  WriteFile(dir.Path("senha.txt"), "\xEF\xBB\xBFsenha-de-teste\r\n");
  chmod(dir.Path("senha.txt").c_str(), 0600);
  WriteFile(dir.Path("in.xml"), ReadFile(DataFile("editions/movement-v1_2_1/realistic.xml")));
  CommandRun run = RunCommand(kEfin + " sign --cert " + Quote(Key("declarante.pfx")) + " --password-file " +
                              Quote(dir.Path("senha.txt")) + " -o " + Quote(dir.Path("out.xml")) + " " +
                              Quote(dir.Path("in.xml")) + " 2>&1");
  EXPECT_EQ(run.code, 0) << run.out;
  WriteFile(dir.Path("lista.txt"), "\xEF\xBB\xBF" + dir.Path("out.xml") + "\n");
  run = RunCommand(kEfin + " verify --files-from " + Quote(dir.Path("lista.txt")) + " 2>&1");
  EXPECT_EQ(run.code, 0) << run.out;
  WriteFile(dir.Path("alvo"), "precious");
  std::filesystem::create_symlink(dir.Path("alvo"), dir.Path("link.xml"));
  run = RunCommand(kEfin + " sign" + Signing() + "-o " + Quote(dir.Path("link.xml")) + " " +
                   Quote(dir.Path("in.xml")) + " 2>&1");
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("é um link simbólico"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir.Path("alvo")), "precious");
  // --skip-signed keeps a valid signature of another holder, and says whose it is.
  ASSERT_EQ(RunCommand(kEfin + " sign" + Signing(Key("outra.pfx")) + "--in-place " + Quote(dir.Path("in.xml"))).code, 0);
  run = RunCommand(kEfin + " sign" + Signing() + "--in-place --skip-signed " + Quote(dir.Path("in.xml")) + " 2>&1");
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("já assinado por OUTRA EMPRESA SA:33000167000101, não pelo certificado indicado"),
            std::string::npos) << run.out;
}

}  // namespace
