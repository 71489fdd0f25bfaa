// efin sign and the bulk runs as operators meet them: certificate files as they are delivered,
// files that only look signed, lists and outputs that fail, a slow list, files swapped or shared
// under an in-place run. Each run's verdict is checked against what was really written.
#include "edition_folders.h"
#include "file_target.h"
#include "test_core.h"
#include "xml_node.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace {

using namespace efin::testing;

const std::string kEfin = EFIN_BINARY;

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Keys and certificates made once for the whole suite with the openssl command, as a certificate
// authority and a user would: a CA, a holder's certificate it issued, an unrelated certificate,
// and a 1024-bit one.
class EfinRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new TempDir;
    const std::string k = keys_->Path("");
    const std::string script =
        "cd " + Quote(k) +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
        "-subj '/CN=AC Teste' && openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out "
        "leaf.csr -subj '/CN=Signatario' && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey "
        "ca.key -CAcreateserial -out leaf.pem -days 30 && openssl req -x509 -newkey rsa:2048 "
        "-nodes -keyout other.key -out other.pem -days 30 -subj '/CN=Outro' && openssl req "
        "-x509 -newkey rsa:1024 -nodes -keyout weak.key -out weak.pem -days 30 -subj "
        "'/CN=Fraco' && cat ca.pem leaf.pem > cafirst.pem && openssl x509 -in leaf.pem -outform "
        "DER | base64 -w0 > leaf.b64 && printf 'senha-de-teste\\n' > senha.txt && chmod 600 "
        "senha.txt";
    const CommandRun made = RunCommand("(" + script + ") >/dev/null 2>&1");
    ASSERT_EQ(made.code, 0) << made.out;
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  static std::string Key(const std::string& name) { return keys_->Path(name); }
  // A PKCS#12 file exported by the openssl command with `args`.
  std::string Export(const std::string& name, const std::string& args) const {
    const std::string out = dir.Path(name);
    const CommandRun run = RunCommand("cd " + Quote(keys_->Path("")) + " && openssl pkcs12 -export " +
                                      args + " -passout pass:senha-de-teste -out " + Quote(out));
    EXPECT_EQ(run.code, 0) << run.out;
    return out;
  }
  std::string Sign(const std::string& pfx, const std::string& args) const {
    return kEfin + " sign --cert " + Quote(pfx) + " --password-file " + Quote(Key("senha.txt")) +
           " " + args;
  }
  std::string Movement(const std::string& name) const {
    const std::string path = dir.Path(name);
    WriteFile(path, ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml")));
    return path;
  }
  static std::string X509Certificate(const std::string& signedText) {
    const auto from = signedText.find("<X509Certificate>") + 17;
    return signedText.substr(from, signedText.find("</X509Certificate>") - from);
  }
  static TempDir* keys_;
  TempDir dir;
};
TempDir* EfinRuns::keys_ = nullptr;

int XmlsecVerify(const std::string& file) {
  return RunCommand("xmlsec1 --verify --insecure --id-attr:id evtMovOpFin " + Quote(file)).code;
}

TEST_F(EfinRuns, CertificateFilesAsTheyAreDeliveredSignWithTheHoldersOwnCertificate) {
  const struct {
    const char* name;
    std::string args;
    int code;
    const char* says;  // part of the refusal ("" when signed)
  } cases[] = {
      {"leaf only", "-inkey leaf.key -in leaf.pem", 0, ""},
      {"leaf and chain", "-inkey leaf.key -in leaf.pem -certfile ca.pem", 0, ""},
      {"leaf and an unrelated certificate", "-inkey leaf.key -in leaf.pem -certfile other.pem", 0,
       ""},
      {"chain first", "-inkey leaf.key -in cafirst.pem", 0, ""},
      {"legacy RC2-40 and 3DES", "-legacy -inkey leaf.key -in leaf.pem -certfile ca.pem", 0, ""},
      {"no MAC", "-nomac -inkey leaf.key -in leaf.pem", 0, ""},
      {"1024-bit key", "-inkey weak.key -in weak.pem", 1, "tem 1024 bits; o mínimo aceito é 2048"},
      {"no certificate of the key", "-inkey leaf.key -nocerts -certfile other.pem", 1,
       "nenhum certificado do arquivo corresponde à chave privada"},
  };
  const std::string leaf = ReadFile(Key("leaf.b64"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pfx = Export("c.pfx", c.args);
    const std::string in = Movement("in.xml"), out = dir.Path("out.xml");
    std::filesystem::remove(out);
    const CommandRun run = RunCommand(Sign(pfx, "-o " + Quote(out) + " " + Quote(in)));
    EXPECT_EQ(run.code, c.code) << run.out;
    if (c.code != 0) {
      EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
      EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is written";
      continue;
    }
    EXPECT_NE(run.out.find("assinado com o certificado de Signatario"), std::string::npos);
    EXPECT_EQ(X509Certificate(ReadFile(out)), leaf) << "the holder's certificate, alone";
    const CommandRun verify = RunCommand(kEfin + " verify " + Quote(out));
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_EQ(XmlsecVerify(out), 0);
  }

  // A damaged integrity code is not a wrong password, and a wrong password is said as such.
  std::string damaged = ReadFile(Export("d.pfx", "-inkey leaf.key -in leaf.pem"));
  damaged[damaged.size() - 6] ^= 1;  // a byte of the MAC's salt
  WriteFile(dir.Path("d.pfx"), damaged);
  CommandRun run =
      RunCommand(Sign(dir.Path("d.pfx"), "-o " + Quote(dir.Path("x.xml")) + " " + Quote(Movement("a.xml"))));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("danificado"), std::string::npos) << run.out;
  WriteFile(dir.Path("errada.txt"), "outra\n");
  chmod(dir.Path("errada.txt").c_str(), 0600);
  run = RunCommand(kEfin + " sign --cert " + Quote(Export("e.pfx", "-inkey leaf.key -in leaf.pem")) +
                   " --password-file " + Quote(dir.Path("errada.txt")) + " -o " +
                   Quote(dir.Path("x.xml")) + " " + Quote(dir.Path("a.xml")));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("senha incorreta"), std::string::npos) << run.out;

  // A signature made by another tool with a short key is not trusted.
  const CommandRun pem = RunCommand("cd " + Quote(keys_->Path("")) +
                                    " && cat weak.key weak.pem > weak-both.pem");
  ASSERT_EQ(pem.code, 0);
  std::string text = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  const std::string tmpl =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
      "<Reference URI=\"#ID000000000000000001\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
      "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data>"
      "<X509Certificate/></X509Data></KeyInfo></Signature>";
  text.insert(text.rfind("</eFinanceira>"), tmpl);
  WriteFile(dir.Path("t.xml"), text);
  run = RunCommand("xmlsec1 --sign --id-attr:id evtMovOpFin --privkey-pem " +
                   Quote(Key("weak-both.pem")) + "," + Quote(Key("weak.pem")) + " --output " + Quote(dir.Path("weak.xml")) + " " +
                   Quote(dir.Path("t.xml")));
  ASSERT_EQ(run.code, 0) << run.out;
  run = RunCommand(kEfin + " verify " + Quote(dir.Path("weak.xml")));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("inválida: chave de 1024 bits"), std::string::npos) << run.out;
}

// --skip-signed leaves a file only when its signature verifies.
TEST_F(EfinRuns, SkipSignedTrustsOnlyASignatureThatVerifies) {
  const std::string pfx = Export("c.pfx", "-inkey leaf.key -in leaf.pem -certfile ca.pem");
  const std::string good = Movement("good.xml");
  ASSERT_EQ(RunCommand(Sign(pfx, "--in-place " + Quote(good))).code, 0);
  const std::string genuine = ReadFile(good);
  const std::string plain = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  const std::string end = "</eFinanceira>";
  std::string tampered = genuine;
  tampered.replace(tampered.find("1500,00"), 7, "1500,01");
  std::string misplaced = genuine;
  const auto sig = misplaced.find("<Signature");
  const std::string signature = misplaced.substr(sig, misplaced.find("</Signature>") + 12 - sig);
  misplaced.erase(sig, signature.size());
  misplaced.insert(misplaced.find("</evtMovOpFin>"), signature);
  const struct {
    const char* name;
    std::string text;
    int code;
    const char* says;
  } cases[] = {
      {"a signature that verifies", genuine, 0, "já assinado, deixado como está"},
      {"an empty Signature",
       plain.substr(0, plain.rfind(end)) +
           "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>" + end,
       1, "a assinatura do arquivo não é válida"},
      {"a broken one",
       plain.substr(0, plain.rfind(end)) +
           "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature>" +
           end,
       1, "não é válida"},
      {"a tampered document", tampered, 1, "o documento foi alterado depois de assinado"},
      {"a signature inside the event", misplaced, 1, "assinado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Path("f.xml");
    WriteFile(file, c.text);
    CommandRun run = RunCommand(Sign(pfx, "--skip-signed --in-place " + Quote(file)));
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(file), c.text) << "left as it was";
    if (c.code == 0) continue;
    // --force with --skip-signed signs again what does not verify, when it can be signed.
    run = RunCommand(Sign(pfx, "--skip-signed --force --in-place " + Quote(file)));
    if (run.code == 0) {
      EXPECT_EQ(RunCommand(kEfin + " verify " + Quote(file)).code, 0);
    } else {
      EXPECT_EQ(ReadFile(file), c.text);
    }
  }
  // With -o, a file left as it is is still written to the output, byte for byte.
  const CommandRun run =
      RunCommand(Sign(pfx, "--skip-signed -o " + Quote(dir.Path("copia.xml")) + " " + Quote(good)));
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(ReadFile(dir.Path("copia.xml")), genuine);
}

// A list or an output that fails is the run's failure, never exit 0 over nothing done.
TEST_F(EfinRuns, ListsAndOutputsThatFailAreExitTwo) {
  const std::string good = Movement("good.xml");
  WriteFile(dir.Path("crlf.txt"), good + "\r\n" + dir.Path("falta.xml") + "\r\n");
  WriteFile(dir.Path("repetida.txt"), good + "\n" + dir.Path("./good.xml") + "\n" + good + "\n");
  const struct {
    std::string args;
    int code;
    const char* says;
  } cases[] = {
      {"verify --files-from " + Quote(dir.Path("")), 2, "não pode ser lida"},
      {"validate --files-from /proc/self/mem", 2, "a lista não pôde ser lida até o fim"},
      {"verify --files-from - <&-", 2, "não pode ser lida"},
      {"verify " + Quote(good) + " >/dev/full", 2, "a saída padrão não pôde ser escrita"},
      {"validate " + Quote(good) + " >/dev/full", 2, "a saída padrão não pôde ser escrita"},
      {"verify --files-from " + Quote(dir.Path("crlf.txt")), 2,
       "falta.xml\\r: erro: o arquivo não existe, nem '" },
      {"verify --files-from " + Quote(dir.Path("repetida.txt")), 1,
       "repetido na lista; tratado uma vez só"},
      {"sign --cert x.pfx --password-file /dev/zero -o o.xml " + Quote(good), 2,
       "não é um arquivo comum de até"},
  };
  for (const auto& c : cases) {
    const CommandRun run =
        RunCommand("cd " + Quote(dir.Path("")) + " && (" + kEfin + " " + c.args + ")");
    EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << "\n" << run.out;
  }
  // The CR-ended name of a file that exists is that file; a repeated file is done once.
  CommandRun run = RunCommand(kEfin + " verify --files-from " + Quote(dir.Path("crlf.txt")));
  EXPECT_NE(run.out.find(good + ": não assinado"), std::string::npos) << run.out;
  run = RunCommand(kEfin + " verify --jobs 3 --files-from " + Quote(dir.Path("repetida.txt")));
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
  EXPECT_EQ(run.out.find(": não assinado"), run.out.rfind(": não assinado")) << run.out;
}

// Reads what `fd` gives until `what` appears or `seconds` pass.
bool ReadUntil(int fd, const std::string& what, double seconds, std::string& got) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (got.find(what) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got.find(what) != std::string::npos;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// A list fed slowly: each outcome is printed while the list is still open, and SIGTERM ends the
// run as at any other time.
TEST_F(EfinRuns, ASlowListShowsEachOutcomeAndStopsOnASignal) {
  const std::string good = Movement("good.xml");
  int list[2], output[2];
  ASSERT_EQ(pipe(list), 0);
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(list[0], 0);
    dup2(output[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(list[1]);
    close(output[0]);
    execl(EFIN_BINARY, "efin", "verify", "--jobs", "2", "--files-from", "-",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(list[0]);
  close(output[1]);
  const std::string line = good + "\n";
  ASSERT_EQ(write(list[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::string got;
  EXPECT_TRUE(ReadUntil(output[0], "não assinado", 5, got)) << got;
  kill(child, SIGTERM);
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  waitpid(child, &status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << "128 + SIGTERM: " << status;
  close(list[1]);
  close(output[0]);
}

// In place, the file read is the file replaced: a link put in its place is refused, a link
// named deliberately is followed at the start, a file with other names is refused, and the
// owner of a file replaced by root stays its owner.
TEST_F(EfinRuns, InPlaceReplacesOnlyTheFileItRead) {
  // The swap, between the read and the replace.
  const std::string inside = dir.Path("evento.xml");
  WriteFile(inside, "antes");
  WriteFile(dir.Path("protegido.xml"), "protegido");
  auto target = efin::core::FileTarget::Resolve(inside);
  std::filesystem::remove(inside);
  std::filesystem::create_symlink(dir.Path("protegido.xml"), inside);
  auto doc = efin::core::TXMLDocument::LoadFromMemory("<a/>");
  EXPECT_THROW(doc->SaveToFile(target), efin::core::XmlError);
  EXPECT_EQ(ReadFile(dir.Path("protegido.xml")), "protegido");
  EXPECT_TRUE(std::filesystem::is_symlink(inside));

  const std::string pfx = Export("c.pfx", "-inkey leaf.key -in leaf.pem");
  // A link named on the command line is what the operator meant.
  const std::string real = Movement("real.xml");
  std::filesystem::create_symlink(real, dir.Path("atalho.xml"));
  CommandRun run = RunCommand(Sign(pfx, "--in-place " + Quote(dir.Path("atalho.xml"))));
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("atalho.xml")));
  EXPECT_EQ(RunCommand(kEfin + " verify " + Quote(real)).code, 0);
  // Another name of the same file would keep the old content.
  const std::string shared = Movement("compartilhado.xml");
  ASSERT_EQ(link(shared.c_str(), dir.Path("outro-nome.xml").c_str()), 0);
  run = RunCommand(Sign(pfx, "--in-place " + Quote(shared)));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("links físicos"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(shared), ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml")));
  // A name near the longest a folder holds, and a file size limit reached while writing.
  const std::string longName = Movement(std::string(250, 'n') + ".xml");
  run = RunCommand(Sign(pfx, "--in-place " + Quote(longName)));
  EXPECT_EQ(run.code, 0) << run.out;
  const std::string limited = Movement("limite.xml");
  run = RunCommand("ulimit -f 2 && " + Sign(pfx, "--in-place " + Quote(limited)));
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("tamanho máximo"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(limited), ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml")));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
    entries += e.path().filename().string().find(".tmp") != std::string::npos ? 1 : 0;
  EXPECT_EQ(entries, 0) << "no temporary file left";

  if (geteuid() != 0) GTEST_SKIP() << "the owner is kept when root replaces another's file";
  const std::string others = Movement("de-outro.xml");
  ASSERT_EQ(chown(others.c_str(), 4321, 4322), 0);
  run = RunCommand(Sign(pfx, "--in-place " + Quote(others)));
  EXPECT_EQ(run.code, 0) << run.out;
  struct stat st {};
  ASSERT_EQ(stat(others.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
}

// What signing refuses beyond the certificate: an event the program does not know, and text
// outside the event (which also makes a verdict "inválida").
TEST_F(EfinRuns, SignRefusesUnknownEventsAndTextOutsideTheEvent) {
  const std::string pfx = Export("c.pfx", "-inkey leaf.key -in leaf.pem");
  std::string text = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  std::string unknown = text;
  const auto v = unknown.find("evtMovOpFin/v1_0_1");
  ASSERT_NE(v, std::string::npos);
  unknown.replace(v, 18, "evtMovOpFin/v9_9_9");
  WriteFile(dir.Path("u.xml"), unknown);
  CommandRun run = RunCommand(Sign(pfx, "-o " + Quote(dir.Path("o.xml")) + " " + Quote(dir.Path("u.xml"))));
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("não é um que o programa conhece"), std::string::npos) << run.out;

  const std::string good = Movement("g.xml");
  ASSERT_EQ(RunCommand(Sign(pfx, "--in-place " + Quote(good))).code, 0);
  std::string signedText = ReadFile(good);
  signedText.insert(signedText.find("<Signature"), "texto solto");
  WriteFile(dir.Path("t.xml"), signedText);
  run = RunCommand(kEfin + " verify " + Quote(dir.Path("t.xml")));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("inválida: eFinanceira contém texto fora do evento"), std::string::npos)
      << run.out;
}

// The next package's documents are signed, verified and validated like the others.
TEST_F(EfinRuns, NextPackageDocumentsSignVerifyAndValidate) {
  const std::string pfx = Export("c.pfx", "-inkey leaf.key -in leaf.pem");
  const auto next = efin::testing::EditionFolders(true);
  EXPECT_FALSE(next.empty());
  for (const auto& [file, event] : next) {
    SCOPED_TRACE(file);
    const std::string out = dir.Path(std::string("assinado-") + file + ".xml");
    CommandRun run = RunCommand(Sign(pfx, "-o " + Quote(out) + " " +
                                          Quote(DataFile(std::string("editions/") + file + "/realistic.xml"))));
    EXPECT_EQ(run.code, 0) << run.out;
    run = RunCommand(kEfin + " verify " + Quote(out));
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(RunCommand("xmlsec1 --verify --insecure --id-attr:id " + std::string(event) + " " +
                         Quote(out))
                  .code,
              0);
    run = RunCommand(kEfin + " validate " + Quote(out));
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("assinatura válida"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0 erro(s), 1 aviso(s)"), std::string::npos) << run.out;
  }
}

// efin gerar --assinar writes each file signed, its signature one xmlsec1 accepts.
TEST_F(EfinRuns, GerarSignsWhatItWrites) {
  const std::string pfx = Export("c.pfx", "-inkey leaf.key -in leaf.pem");
  WriteFile(dir.Path("d.jsonl"),
            "{\"id\":\"ID000000000000000007\",\"ideEvento\":{\"tpAmb\":\"2\",\"aplicEmi\":\"1\","
            "\"verAplic\":\"1.0\"},\"ideDeclarante\":{\"cnpjDeclarante\":\"11222333000181\"},"
            "\"infoExclusao\":{\"nrReciboEvento\":\"1234567-01-003-2026-7654321\"}}\n");
  const CommandRun run = RunCommand(kEfin + " gerar --evento evtExclusao --saida " + Quote(dir.Path("")) +
                                    " --assinar --cert " + Quote(pfx) + " --password-file " +
                                    Quote(Key("senha.txt")) + " " + Quote(dir.Path("d.jsonl")));
  EXPECT_EQ(run.code, 0) << run.out;
  const std::string made = dir.Path("ID000000000000000007-EvExclusao.xml");
  EXPECT_EQ(RunCommand(kEfin + " verify " + Quote(made)).code, 0);
  EXPECT_EQ(RunCommand("xmlsec1 --verify --insecure --id-attr:id evtExclusao " + Quote(made)).code, 0);
}

}  // namespace
