// "Assinar": the signature the layout fixes, checked by us and by Debian's xmlsec1 command; the
// refusals; verification of altered and foreign-made signatures.
#include "edition_folders.h"
#include "signature_findings.h"
#include "signing.h"
#include "test_certificates.h"
#include "test_core.h"
#include "validator.h"
#include "xml_node.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace {

using namespace efin::testing;
using efin::signing::Status;

const std::string kMovNs = "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_0_1";

// Runs the command through RunCommand and returns its exit code. When `out` is given its old
// content is replaced, not added to, so one string can serve several calls in a row but holds only
// the last command's output. With null the output is dropped.
int Shell(const std::string& command, std::string* out = nullptr) {
  CommandRun run = RunCommand(command);
  if (out != nullptr) *out = std::move(run.out);
  return run.code;
}

// xmlsec1 checking a signed file on its own, the id attribute named on its command line.
int XmlsecVerify(const std::string& file, const std::string& event, std::string* out) {
  // Without a DTD xmlsec1 does not know which attribute is an ID, and the "#ID..." reference would
  // find no element, so the event element must be the one that holds the id. --insecure turns off
  // the check of the certificate, which no installed authority vouches for. The file name goes
  // between single quotes, so it must not contain one.
  return Shell("xmlsec1 --verify --insecure --id-attr:id " + event + " '" + file + "'", out);
}

// googletest makes a new object for each test, so each one has its own directory and its own
// freshly written certificate, and may alter both freely.
class Signing : public ::testing::Test {
 protected:
  // The default TestCertificate is the RSA one in force that the tests sign with, and its password
  // is the "senha-de-teste" that Sign uses. A derived fixture must call this before it signs.
  void SetUp() override { WritePkcs12(Pfx(), TestCertificate{}); }
  std::string Pfx() const { return dir.Path("cert.pfx"); }
  // Loads a new document at each call, so signing or changing one leaves the data file and the
  // other copies alone. Without an argument it gives the movement event, which most edits of
  // "1500,00" in these tests rely on.
  std::unique_ptr<efin::core::TXMLDocument> Realistic(const char* file = "editions/movement-v1_0_1/realistic.xml") {
    return efin::core::TXMLDocument::LoadFromFile(DataFile(file));
  }
  // Signs the document in place and returns the certificate used. The password is a local,
  // non-const copy because SignDocument empties the string it is given; a shared one would work
  // only once.
  efin::signing::Certificate Sign(efin::core::TXMLDocument& doc) {
    std::string password = "senha-de-teste";
    return efin::signing::SignDocument(doc.Doc(), Pfx(), password);
  }
  TempDir dir;
};

// Takes each edition through independent checks of one signature: its exact text, our verifier
// after a round trip through a file, the validator, and xmlsec1. A mistake shared by our signer
// and our verifier would still show in the text or in xmlsec1.
TEST_F(Signing, SignatureHasTheLayoutsShapeAndVerifiesHereAndWithXmlsec1) {
  // Every edition but the next package's (efin signs those, in EfinRuns).
  for (const auto& [folder, event] : efin::testing::EditionFolders(false)) {
    SCOPED_TRACE(folder);
    const std::string file = "editions/" + folder + "/realistic.xml";
    auto doc = Realistic(file.c_str());
    const auto cert = Sign(*doc);
    EXPECT_EQ(cert.subject, "EMPRESA TESTE LTDA:11222333000181");
    EXPECT_TRUE(cert.validNow);
    const std::string saved = doc->SaveToString();
    // The search is for one unbroken string, so it fixes the order of the elements, the default
    // namespace on Signature and the absence of blanks between tags. The reference is the same for
    // all editions here because their realistic files share one id. It stops at DigestValue, whose
    // content differs with each document.
    EXPECT_NE(
        saved.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                   "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/"
                   "REC-xml-c14n-20010315\"/><SignatureMethod Algorithm=\"http://www.w3.org/"
                   "2001/04/xmldsig-more#rsa-sha256\"/><Reference URI=\"#ID000000000000000001\">"
                   "<Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/"
                   "xmldsig#enveloped-signature\"/><Transform Algorithm=\"http://www.w3.org/"
                   "TR/2001/REC-xml-c14n-20010315\"/></Transforms><DigestMethod Algorithm="
                   "\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>"),
        std::string::npos)
        << saved;
    EXPECT_NE(saved.find("</SignatureValue><KeyInfo><X509Data><X509Certificate>"),
              std::string::npos);
    // The signature must be the last child of eFinanceira, right before its closing tag and beside
    // the event instead of inside it.
    EXPECT_NE(saved.find("</X509Certificate></X509Data></KeyInfo></Signature></eFinanceira>"),
              std::string::npos);
    const std::string path = dir.Path(std::string(event) + ".xml");
    doc->SaveToFile(path);
    // Loaded back, the signature still verifies, and the whole file passes "Validar".
    auto loaded = efin::core::TXMLDocument::LoadFromFile(path);
    // A valid verdict still carries a warning, since the signature is checked but not the chain up
    // to ICP-Brasil. The ASSERT on `warnings` guards the index 0 that follows.
    const auto verified = efin::signing::VerifyDocument(loaded->Doc());
    EXPECT_EQ(verified.status, Status::kValid) << verified.why;
    EXPECT_EQ(verified.certificate.subject, cert.subject);
    ASSERT_FALSE(verified.warnings.empty());
    EXPECT_NE(verified.warnings[0].find("ICP-Brasil não foi verificada"), std::string::npos);
    const auto findings = efin::validation::ValidateDocument(loaded->Doc());
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(findings.empty()) << findings.front().message;
    const auto signature = efin::validation::SignatureFindings(loaded->Doc());
    // A valid signature still gives one finding, of warning severity, so callers cannot take an
    // empty list to mean "valid".
    ASSERT_EQ(signature.size(), 1u);
    EXPECT_EQ(signature[0].severity, efin::validation::Severity::kWarning);
    // rfind with position 0 can match only at the start, which makes this a test of the prefix;
    // the rest of the message is left open.
    EXPECT_EQ(signature[0].message.rfind("assinatura válida, certificado de EMPRESA TESTE", 0), 0u)
        << signature[0].message;
    std::string out;
    EXPECT_EQ(XmlsecVerify(path, event, &out), 0) << out;
  }
}

// Changes a value after signing. SignedInfo and its signature stay intact, so it is the digest of
// the event that no longer agrees, and the verdict has to name that cause.
TEST_F(Signing, AlteredDocumentIsInvalidForUsAndForXmlsec1) {
  auto doc = Realistic();
  Sign(*doc);
  std::string text = doc->SaveToString();
  // The edit is made on the serialized text, with the same seven characters of length. If the data
  // file lost this value, find would give npos and replace would throw std::out_of_range, so the
  // test cannot go on with an unaltered document.
  text.replace(text.find("1500,00"), 7, "9500,00");
  WriteFile(dir.Path("alterado.xml"), text);
  auto loaded = efin::core::TXMLDocument::LoadFromFile(dir.Path("alterado.xml"));
  const auto verified = efin::signing::VerifyDocument(loaded->Doc());
  EXPECT_EQ(verified.status, Status::kInvalid);
  EXPECT_EQ(verified.why, "o documento foi alterado depois de assinado");
  const auto findings = efin::validation::SignatureFindings(loaded->Doc());
  ASSERT_FALSE(findings.empty());
  // Other findings may come before it; the verdict on the signature is expected last.
  EXPECT_EQ(findings.back().message,
            "assinatura inválida: o documento foi alterado depois de assinado");
  std::string out;
  EXPECT_NE(XmlsecVerify(dir.Path("alterado.xml"), "evtMovOpFin", &out), 0) << out;
  // A document with no signature has a status of its own, distinct from an invalid one.
  EXPECT_EQ(efin::signing::VerifyDocument(Realistic()->Doc()).status, Status::kUnsigned);
}

TEST_F(Signing, SignatureMadeByXmlsec1VerifiesHere) {
  // xmlsec1 signs a template of the same shape with the same key.
  std::string tmpl = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  // The template goes before the last closing tag, as the last child of the root, the same place
  // where our own signer puts the signature. Its reference must carry the id of the event in the
  // file.
  tmpl.insert(tmpl.rfind("</eFinanceira>"), SignatureTemplate("ID000000000000000001"));
  WriteFile(dir.Path("xmlsec.xml"), XmlsecSign(tmpl, Pfx(), "evtMovOpFin", dir.Root()));
  auto loaded = efin::core::TXMLDocument::LoadFromFile(dir.Path("xmlsec.xml"));
  const auto verified = efin::signing::VerifyDocument(loaded->Doc());
  EXPECT_EQ(verified.status, Status::kValid) << verified.why;

  // Laid out with line breaks, as other tools write it: `efin verify` reads the text as signed.
  std::string pretty = tmpl;
  // Each tag is searched anew because the insertions before it have moved the text. Some of the
  // breaks fall inside SignedInfo, where blanks are part of the canonical form, so they must be
  // there before xmlsec1 signs and must survive loading when the file is verified.
  for (const char* tag :
       {"<SignedInfo>", "<Reference ", "<Transforms>", "<KeyInfo>", "</Signature>"})
    pretty.replace(pretty.find(tag), 0, "\n  ");
  WriteFile(dir.Path("pretty.xml"), XmlsecSign(pretty, Pfx(), "evtMovOpFin", dir.Root()));
  std::string out;
  EXPECT_EQ(Shell(std::string(EFIN_BINARY) + " verify '" + dir.Path("pretty.xml") + "'", &out), 0)
      << out;
}

// The digest and the signature value are those xmlsec1 makes of the same document with the same
// key, whatever the event carries around it: namespaces and xml:lang declared on the root, a
// prefixed event, comments and instructions, characters that canonicalize differently, and a
// document in ISO-8859-1.
TEST_F(Signing, DigestAndValueAreThoseXmlsec1MakesOfTheSameDocument) {
  const std::string realistic = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  // `text` with the first `from` replaced by `to`.
  auto edit = [](std::string text, const std::string& from, const std::string& to) {
    // Works on its own copy of the text, so calls can be nested and `realistic` stays as read. A
    // missing `from` makes replace throw instead of yielding an unchanged case.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // These anchors are cut so that new text can go in front of or behind them: `root` ends at
  // "xmlns=" to let attributes in before the namespace, and `id` begins with the blank so that
  // another attribute can precede it.
  const std::string root = "<eFinanceira xmlns=";
  const std::string aplic = "<verAplic>1.0.0</verAplic>";
  const std::string id = " id=\"";
  struct Case {
    const char* what;
    std::string text;
  };
  // Each row exercises a rule of C14N 1.0. An event digested as part of a document takes along the
  // namespaces in scope and the xml: attributes of its ancestors, so xml:lang on the root changes
  // its digest. Comments are left out, while instructions inside the event stay. CDATA becomes
  // escaped text, and a carriage return or a tab in an attribute becomes a character reference.
  // The output is UTF-8, so in the last row both the declaration and the bytes are in ISO-8859-1.
  const Case cases[] = {
      {"as made", realistic},
      {"root with xml:lang and another namespace",
       edit(realistic, root, "<eFinanceira xml:lang=\"pt\" xmlns:z=\"urn:z\" z:a=\"1\" xmlns=")},
      {"comments and an instruction around and inside the event",
       edit(edit(realistic, root, "<!-- antes --><?pi x?>" + root), aplic,
            aplic + "<!-- dentro --><?pi y?>")},
      {"text and attribute values that canonicalize differently",
       edit(edit(realistic, aplic,
                 "<verAplic>a&amp;b &lt;c&gt; \"q\" &#13; &#9; é ç <![CDATA[x<y]]></verAplic>"),
            id, " extra=\"t&#9;a&#10;b &lt;\"" + id)},
      {"prefixed",
       "<?xml version=\"1.0\"?><e:eFinanceira xmlns:e=\"http://www.eFinanceira.gov.br/schemas/"
       "evtCadPatrocinado/v1_0_1\"><e:evtCadPatrocinado id=\"ID000000000000000001\">"
       "<e:ideEvento><e:tpAmb>2</e:tpAmb></e:ideEvento></e:evtCadPatrocinado></e:eFinanceira>"},
      {"ISO-8859-1", edit(edit(realistic, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""), aplic,
                          "<verAplic>\xe7\xe3o</verAplic>")},
  };
  // Gives the text of the first element with this tag, written without attributes. The start skips
  // the name plus the two brackets: 11 + 2 = 13 characters for "DigestValue". Line breaks are
  // removed because tools may wrap base64 differently, which does not change the value.
  auto between = [](const std::string& text, const std::string& tag) {
    const std::size_t from = text.find("<" + tag + ">") + tag.size() + 2;
    std::string value = text.substr(from, text.find("</" + tag + ">") - from);
    std::erase(value, '\n');
    return value;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.Path("entrada.xml"), c.text);
    auto doc = efin::core::TXMLDocument::LoadFromFile(dir.Path("entrada.xml"));
    // Saved before Sign, which changes `doc` in place. xmlsec1 thus receives the same
    // serialization that our signer works on, not the raw text of the case.
    std::string unsignedText = doc->SaveToString();
    Sign(*doc);
    const std::string ours = doc->SaveToString();
    // Searches for "</" alone because the root's closing tag has a prefix in one of the cases; the
    // last one in the text closes the root either way.
    const std::size_t end = unsignedText.rfind("</");
    unsignedText.insert(end, SignatureTemplate("ID000000000000000001"));
    const std::string event = c.text.find("evtCadPatrocinado") != std::string::npos
                                  ? "evtCadPatrocinado"
                                  : "evtMovOpFin";
    const std::string theirs = XmlsecSign(unsignedText, Pfx(), event, dir.Root());
    // The digest covers the canonical event. The signature value covers the canonical SignedInfo,
    // which holds that digest. RSA-SHA256 as named here uses PKCS #1 v1.5 padding, which has no
    // random part, so the same key over the same bytes must give the same value and plain equality
    // can be asked for.
    EXPECT_EQ(between(ours, "DigestValue"), between(theirs, "DigestValue"));
    EXPECT_EQ(between(ours, "SignatureValue"), between(theirs, "SignatureValue"));
    EXPECT_EQ(efin::signing::VerifyDocument(doc->Doc()).status, Status::kValid);
  }
}

// Each row breaks one condition for signing. Whatever the reason, the refusal must be a
// SigningError with the expected words, the password must come back empty and the document must
// serialize as before.
TEST_F(Signing, RefusalsSayWhyAndChangeNothing) {
  // Writes a certificate under its own name in the test's directory and returns the path, so the
  // table below can make its files in place.
  auto pfx = [this](const char* name, TestCertificate spec) {
    WritePkcs12(dir.Path(name), spec);
    return dir.Path(name);
  };
  TestCertificate expired, future, ec, keyless;
  // Days count from today: this one began 400 days ago and ended 30 days ago, and `future` starts
  // in 10 days. Each of the four differs from the default in one respect, so no other refusal can
  // come first.
  expired.daysFrom = -400;
  expired.daysTo = -30;
  future.daysFrom = 10;
  ec.rsa = false;
  keyless.withKey = false;
  const struct {
    const char* name;
    std::string file;
    std::string password;
    // An empty `from` leaves the document as it is. "no id" removes the whole attribute. "invalid
    // id" turns it into id="3", which cannot be an XML ID because a name may not begin with a
    // digit.
    std::string from, to;  // a change to the document
    const char* why;
  } cases[] = {
      {"wrong password", Pfx(), "errada", "", "", "senha incorreta"},
      {"expired", pfx("expirado.pfx", expired), "senha-de-teste", "", "", "expirou em"},
      {"not yet valid", pfx("futuro.pfx", future), "senha-de-teste", "", "", "ainda não é válido"},
      {"not RSA", pfx("ec.pfx", ec), "senha-de-teste", "", "", "não é RSA"},
      {"no private key", pfx("semchave.pfx", keyless), "senha-de-teste", "", "",
       "não contém a chave privada"},
      {"not a certificate", DataFile("editions/movement-v1_0_1/realistic.xml"), "x", "", "",
       "não é um certificado"},
      {"no id", Pfx(), "senha-de-teste", " id=\"ID000000000000000001\"", "", "não tem id"},
      {"invalid id", Pfx(), "senha-de-teste", "ID000000000000000001", "3",
       "não é um identificador"},
  };
  for (const auto& c : cases) {
    std::string text = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
    if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
    auto doc = efin::core::TXMLDocument::LoadFromMemory(text);
    // Taken from the loaded document and not from the file's text, so the comparison below sees
    // only what SignDocument did and not differences of serialization.
    const std::string before = doc->SaveToString();
    std::string password = c.password;
    // A try block instead of EXPECT_THROW, because the message matters too. An exception of
    // another type is not caught here and fails the test.
    try {
      efin::signing::SignDocument(doc->Doc(), c.file, password);
      ADD_FAILURE() << c.name << " was signed";
    } catch (const efin::signing::SigningError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.name << ": " << e.what();
    }
    // The string is emptied when signing fails as well, so a caller that wants to try again must
    // ask for the password again.
    EXPECT_TRUE(password.empty()) << c.name << ": the password is wiped";
    EXPECT_EQ(doc->SaveToString(), before) << c.name;
  }
  // An already signed document needs its own steps because it is signed first. The refusal must
  // leave the existing signature exactly as it was.
  auto doc = Realistic();
  Sign(*doc);
  const std::string signedText = doc->SaveToString();
  std::string password = "senha-de-teste";
  EXPECT_THROW(efin::signing::SignDocument(doc->Doc(), Pfx(), password),
               efin::signing::SigningError)
      << "already signed";
  EXPECT_EQ(doc->SaveToString(), signedText);
}

TEST_F(Signing, EfinSignAndVerify) {
  const std::string efin = EFIN_BINARY;
  // The line break at the end of the file is not part of the password: signing below works with it
  // there.
  WriteFile(dir.Path("senha.txt"), "senha-de-teste\n");
  const std::string in = DataFile("editions/movement-v1_0_1/realistic.xml");
  std::string out;
  EXPECT_EQ(Shell(efin + " sign --cert '" + Pfx() + "' --password-file '" + dir.Path("senha.txt") +
                      "' -o '" + dir.Path("a.xml") + "' '" + in + "'",
                  &out),
            0)
      << out;
  // Must come before the next Shell call, which replaces `out` with the output of xmlsec1.
  EXPECT_EQ(out.find("senha-de-teste"), std::string::npos) << "the password is never shown";
  EXPECT_EQ(XmlsecVerify(dir.Path("a.xml"), "evtMovOpFin", &out), 0) << out;
  // Copied into the test's directory because --in-place overwrites its inputs, and the data files
  // must stay unsigned for the other tests.
  WriteFile(dir.Path("b.xml"), ReadFile(DataFile("editions/closing-v1_0_1/realistic.xml")));
  WriteFile(dir.Path("c.xml"), ReadFile(DataFile("editions/sponsor-v1_0_1/realistic.xml")));
  // The assignment before the command puts the variable in the environment of this run alone. One
  // call signs two files of different events.
  EXPECT_EQ(Shell("EFIN_SENHA=senha-de-teste " + efin + " sign --cert '" + Pfx() +
                      "' --password-env EFIN_SENHA --in-place '" + dir.Path("b.xml") + "' '" +
                      dir.Path("c.xml") + "'",
                  &out),
            0)
      << out;
  EXPECT_EQ(Shell(efin + " verify '" + dir.Path("a.xml") + "' '" + dir.Path("b.xml") + "' '" +
                      dir.Path("c.xml") + "'",
                  &out),
            0)
      << out;
  EXPECT_NE(out.find(dir.Path("b.xml") + ": válida, certificado de EMPRESA TESTE"),
            std::string::npos)
      << out;
  std::string altered = ReadFile(dir.Path("a.xml"));
  altered.replace(altered.find("1500,00"), 7, "1500,01");
  WriteFile(dir.Path("alterado.xml"), altered);
  // Exit 1 covers both a signature that fails and a file with none; each file still gets a line of
  // its own, as the two searches below require.
  EXPECT_EQ(Shell(efin + " verify '" + dir.Path("alterado.xml") + "' '" + in + "'", &out), 1);
  EXPECT_NE(out.find("inválida: o documento foi alterado depois de assinado"), std::string::npos)
      << out;
  EXPECT_NE(out.find(in + ": não assinado"), std::string::npos) << out;
  // Signing twice is refused without --force (the file stays as it was); with it, the signature
  // is replaced by one xmlsec1 accepts. A file that cannot be read is exit 2, the others signed.
  const std::string signedText = ReadFile(dir.Path("b.xml"));
  const std::string signB = "EFIN_SENHA=senha-de-teste " + efin + " sign --cert '" + Pfx() +
                            "' --password-env EFIN_SENHA --in-place '" + dir.Path("b.xml") + "'";
  EXPECT_EQ(Shell(signB, &out), 1);
  EXPECT_NE(out.find("já está assinado (--force assina de novo)"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(dir.Path("b.xml")), signedText);
  // Changes the content under the existing signature, which is then out of date. After --force,
  // finding 201603 in the file shows that the current content was kept, and xmlsec1 accepting it
  // shows that a new digest was made.
  std::string tampered = signedText;
  tampered.replace(tampered.find("201601"), 6, "201603");
  WriteFile(dir.Path("b.xml"), tampered);
  // The unreadable file sets the exit code to 2, but it must not stop b.xml from being signed in
  // the same run. The option comes after a file name, which the command line has to accept.
  EXPECT_EQ(Shell(signB + " --force /nao/existe.xml", &out), 2) << out;
  EXPECT_NE(out.find("/nao/existe.xml: erro: não foi possível abrir"), std::string::npos) << out;
  const std::string resigned = ReadFile(dir.Path("b.xml"));
  EXPECT_NE(resigned.find("201603"), std::string::npos);
  // The second search starts one character after the first match, so a hit would mean a second
  // signature.
  EXPECT_EQ(resigned.find("<Signature xmlns", resigned.find("<Signature xmlns") + 1),
            std::string::npos)
      << "one signature, not two";
  EXPECT_EQ(XmlsecVerify(dir.Path("b.xml"), "evtFechamentoeFinanceira", &out), 0) << out;
  // --quiet: the unchecked chain said once, with how many files have it.
  EXPECT_EQ(Shell(efin + " verify -q '" + dir.Path("b.xml") + "' '" + dir.Path("c.xml") + "'", &out),
            0);
  EXPECT_EQ(out.find("; aviso:"), std::string::npos) << out;
  EXPECT_NE(out.find("aviso em 2 arquivo(s): "), std::string::npos) << out;
  // Wrong usage is exit 2. The rows include a missing destination, a password typed on the command
  // line, both destinations at once and no file at all. Input comes from /dev/null so that a run
  // that asked for something would meet the end of input and not wait.
  for (const std::string usage :
       {" sign", " sign --cert x.pfx a.xml", " sign --cert x.pfx --password senha -o o.xml a.xml",
        " sign --cert x.pfx -o o.xml --in-place a.xml", " verify", " verify --todos"})
    EXPECT_EQ(Shell(efin + usage + " </dev/null"), 2) << usage;
}

}  // namespace

// ---- hostile signed documents ----

namespace hostile {

// Must be the id of the event in the realistic documents. The references below point to it, and
// the cases that give the same id to another element work only while the two agree.
const std::string kId = "ID000000000000000001";
const std::string kC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const std::string kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const std::string kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
const std::string kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

// Writes opening and closing tags even with nothing inside, while the signatures we serialize have
// "/>" there. Cases that edit a genuine signature therefore search only for its first 20
// characters, "<Transform Algorithm".
std::string Transform(const std::string& algorithm, const std::string& inside = "") {
  return "<Transform Algorithm=\"" + algorithm + "\">" + inside + "</Transform>";
}
// DigestValue is left empty for xmlsec1 to fill in. Neither the URI nor the transforms are
// escaped, so callers pass text that is already valid XML.
std::string Reference(const std::string& uri, const std::string& transforms,
                      const std::string& digest = kSha256) {
  return "<Reference URI=\"" + uri + "\"><Transforms>" + transforms +
         "</Transforms><DigestMethod Algorithm=\"" + digest + "\"/><DigestValue/></Reference>";
}
// Built from the constants above when the program starts. Namespace-scope objects of one source
// file are initialized in the order written, so this must stay below them.
const std::string kLayoutReference = Reference("#" + kId, Transform(kEnveloped) + Transform(kC14n));
// With no arguments this is the shape the layout allows, which the genuine row signed by xmlsec1
// confirms. Each parameter replaces one part, so a case can depart from the layout in a single
// point.
std::string Template(const std::string& references = kLayoutReference,
                     const std::string& c14n = kC14n, const std::string& method = kRsaSha256,
                     const std::string& keyInfo = "<X509Data><X509Certificate/></X509Data>") {
  return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"" +
         c14n + "\"/><SignatureMethod Algorithm=\"" + method + "\"/>" + references +
         "</SignedInfo><SignatureValue/><KeyInfo>" + keyInfo + "</KeyInfo></Signature>";
}

// Replaces the first occurrence only. It throws when there is none, because a case whose edit did
// nothing would go on testing the genuine document.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("not found: " + from);
  text.replace(at, from.size(), to);
}

}  // namespace hostile

// Signed documents made to mislead: by hand from a genuine one, or signed by xmlsec1 from
// templates the layout does not allow (so that xmlsec1 itself accepts them). None is "válida";
// each says why; none opens a file, a device or the network, or runs without end.
class HostileSignatures : public Signing {
 protected:
  void SetUp() override {
    // First, because Sign below needs the certificate written there.
    Signing::SetUp();
    auto doc = Realistic();
    Sign(*doc);
    genuine = doc->SaveToString();
    unsignedText = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
    // The listener stands for "the network". The port is left at 0, so the system picks a free
    // one, getsockname reads it back, and `url` then points to it. Nothing ever accepts: the
    // system completes a connection by itself up to the backlog of 16, which is enough for
    // Called() to see it.
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    // Opening a pipe nobody writes to blocks: a verification that tried never ends.
    fifo = dir.Path("referencia.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  }
  void TearDown() override { close(listener); }

  // The realistic movement document signed by xmlsec1 from `tmpl`, after `edit` of the unsigned
  // text; the id attribute is named for xmlsec1 on `idElement`.
  std::string XmlsecSigned(const std::string& tmpl,
                           const std::function<void(std::string&)>& edit = nullptr,
                           const std::string& idElement = "evtMovOpFin") {
    // The edit comes before signing, so the signature made by xmlsec1 covers the edited text and
    // is good in its own terms. What must refuse such a file is the check of its shape. Edited()
    // below does the opposite and changes a document already signed.
    std::string text = unsignedText;
    if (edit) edit(text);
    hostile::Replace(text, "</eFinanceira>", tmpl + "</eFinanceira>");
    return XmlsecSign(text, Pfx(), idElement, dir.Root());
  }
  std::string Edited(const std::string& from, const std::string& to) {
    std::string text = genuine;
    hostile::Replace(text, from, to);
    return text;
  }
  // Whether anything connected to the listener.
  bool Called() const {
    // A timeout of 0 asks without waiting. A connection nobody accepted stays in the queue and
    // keeps the socket readable, so one question after all the cases is enough.
    pollfd p{listener, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  std::string genuine, unsignedText, url, fifo;
  int listener = -1;
};

TEST_F(HostileSignatures, NoneIsValidEachSaysWhyAndNothingOutsideIsReached) {
  using namespace hostile;
  const std::string ns = "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_0_1";
  const std::string nota = "<x:nota xmlns:x=\"urn:x\" id=\"" + kId + "\">nada</x:nota>";
  const std::string signatureOpen = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">";
  // The end is the position of the closing tag plus its length: 18 for "</X509Certificate>", and
  // 14 for "</evtMovOpFin>" in the next cut. The cuts include both tags, so they can be inserted
  // as they are.
  const std::string certificate =
      genuine.substr(genuine.find("<X509Certificate>"),
                     genuine.find("</X509Certificate>") + 18 - genuine.find("<X509Certificate>"));
  const std::string event =
      genuine.substr(genuine.find("<evtMovOpFin "),
                     genuine.find("</evtMovOpFin>") + 14 - genuine.find("<evtMovOpFin "));
  // The genuine event with one amount changed and its id kept, so two elements answer to the
  // signature's reference.
  std::string forged = event;
  Replace(forged, "1500,00", "9500,00");
  const std::string xpath = "<XPath xmlns:e=\"" + ns + "\">ancestor-or-self::e:ideEvento</XPath>";
  // `make` runs only when the loop reaches its row, so the calls to xmlsec1 happen one at a time
  // and under that row's trace. The lambdas refer to the locals above, which live as long as the
  // table.
  const struct {
    const char* name;
    std::function<std::string()> make;
    const char* why;  // in the verdict; "" for the genuine rows, which are valid
  } cases[] = {
      {"genuine, ours", [&] { return genuine; }, ""},
      {"genuine, signed by xmlsec1", [&] { return XmlsecSigned(Template()); }, ""},
      {"a value changed", [&] { return Edited("1500,00", "1500,01"); }, "alterado depois de"},
      {"forged event first, genuine second",
       [&] { return Edited("<evtMovOpFin ", forged.substr(0, forged.size()) + "<evtMovOpFin "); },
       "encontrado também evtMovOpFin"},
      {"DOCTYPE declaring another element's id as an ID",
       [&] {
         // The substr drops the XML declaration, which may stand only at the very start of a
         // document and would now come after the DOCTYPE. The offset is measured in `genuine` but
         // holds for the edited text, because the edit lies after the root's opening tag.
         return "<!DOCTYPE eFinanceira [<!ATTLIST ideEvento id ID #IMPLIED>]>" +
                Edited("<ideEvento>", "<ideEvento id=\"" + kId + "\">")
                    .substr(genuine.find("<eFinanceira"));
       },
       "DOCTYPE"},
      {"a foreign first element signed in the event's place",
       [&] {
         // xmlsec1 is told that the id belongs to urn:x:nota, so it signs that element. The
         // signature is mathematically good but covers the foreign element instead of the event.
         return XmlsecSigned(
             Template(),
             [&](std::string& t) { Replace(t, "<evtMovOpFin ", nota + "<evtMovOpFin "); },
             "urn:x:nota");
       },
       "primeiro elemento de eFinanceira deve ser o evento evtMovOpFin"},
      {"the id held by a second element",
       [&] { return Edited("<ideEvento>", "<ideEvento xml:id=\"" + kId + "\">"); },
       "o id deve ser único"},
      {"XPath transform signing only ideEvento, the rest changed",
       [&] {
         // The filter keeps only the nodes of ideEvento, so the digest covers nothing else. The
         // later replacement falls outside that part and the digest still agrees; only the list of
         // transforms gives the file away.
         std::string text = XmlsecSigned(Template(Reference(
             "#" + kId, Transform(kEnveloped) +
                            Transform("http://www.w3.org/TR/1999/REC-xpath-19991116", xpath) +
                            Transform(kC14n))));
         Replace(text, "Maria da Conceicao", "Outra Pessoa");
         return text;
       },
       "Transforms deve conter Transform e Transform"},
      {"HMAC with its key in KeyValue",
       [&] {
         // Both the method and the KeyInfo depart from the layout. The expected text names
         // SignatureMethod, which fixes the order: the method is refused before the key material
         // is looked at.
         std::string text =
             Edited(kRsaSha256, "http://www.w3.org/2001/04/xmldsig-more#hmac-sha256");
         Replace(text, "<X509Data>" + certificate + "</X509Data>",
                 "<KeyValue>c2VncmVkbw==</KeyValue>");
         return text;
       },
       "SignatureMethod deve ser RSA-SHA256"},
      {"KeyValue without a certificate",
       [&] { return XmlsecSigned(Template(kLayoutReference, kC14n, kRsaSha256, "<KeyValue/>")); },
       "KeyInfo deve conter X509Data"},
      {"SHA-1 digest",
       [&] {
         return XmlsecSigned(Template(Reference("#" + kId, Transform(kEnveloped) + Transform(kC14n),
                                                "http://www.w3.org/2000/09/xmldsig#sha1")));
       },
       "DigestMethod deve ser SHA-256"},
      {"RSA-SHA1",
       [&] {
         return XmlsecSigned(
             Template(kLayoutReference, kC14n, "http://www.w3.org/2000/09/xmldsig#rsa-sha1"));
       },
       "SignatureMethod deve ser RSA-SHA256"},
      {"two references",
       [&] { return XmlsecSigned(Template(kLayoutReference + kLayoutReference)); },
       "SignedInfo deve conter"},
      {"URI=\"\"",
       [&] {
         // An empty URI means the whole document holding the signature. The message shows the
         // expected reference and, between quotes, the empty one it found.
         return XmlsecSigned(Template(Reference("", Transform(kEnveloped) + Transform(kC14n))));
       },
       "Reference deve apontar para #ID000000000000000001; encontrado ''"},
      {"exclusive C14N",
       [&] {
         // Only the canonicalization of SignedInfo changes. The transforms of the reference keep
         // the layout's C14N, so the refusal must come from CanonicalizationMethod.
         return XmlsecSigned(Template(kLayoutReference, "http://www.w3.org/2001/10/xml-exc-c14n#"));
       },
       "CanonicalizationMethod deve ser C14N 1.0"},
      {"two certificates", [&] { return Edited(certificate, certificate + certificate); },
       "X509Data deve conter"},
      {"two Signature elements",
       [&] {
         // 12 is the length of "</Signature>". The copy is identical to the first signature, so it
         // is the number of signatures that is refused, not their content.
         const std::string sig =
             genuine.substr(genuine.find(signatureOpen),
                            genuine.find("</Signature>") + 12 - genuine.find(signatureOpen));
         return Edited("</eFinanceira>", sig + "</eFinanceira>");
       },
       "2 elementos Signature"},
      {"an Object beside the signature's parts",
       [&] { return Edited("</KeyInfo>", "</KeyInfo><Object>x</Object>"); },
       "Signature deve conter SignedInfo, SignatureValue e KeyInfo"},
      {"reference to a local file",
       [&] { return Edited("URI=\"#" + kId + "\"", "URI=\"file://" + fifo + "\""); },
       "Reference deve apontar"},
      {"reference to an HTTP address",
       [&] { return Edited("URI=\"#" + kId + "\"", "URI=\"" + url + "\""); },
       "Reference deve apontar"},
      {"reference to /dev/zero",
       [&] { return Edited("URI=\"#" + kId + "\"", "URI=\"/dev/zero\""); },
       "Reference deve apontar"},
      {"RetrievalMethod to a file and to the network",
       [&] {
         // The genuine certificate stays in place behind the two additions. A reader that followed
         // them before checking the shape would block on the pipe or show up at the listener.
         return Edited("<X509Data>", "<RetrievalMethod URI=\"file://" + fifo +
                                         "\"/><RetrievalMethod URI=\"" + url + "\"/><X509Data>");
       },
       "KeyInfo deve conter X509Data"},
      {"an XPath transform of 15 KB",
       [&] {
         // The expression nests 15000 parentheses around a 1, 30001 characters in all, to burden
         // any parser that is handed it. It goes before the first Transform, so the count of
         // transforms is already wrong and the expression need not be parsed.
         return Edited(Transform(kEnveloped).substr(0, 20),
                       Transform("http://www.w3.org/TR/1999/REC-xpath-19991116",
                                 "<XPath>" + std::string(15000, '(') + "1" +
                                     std::string(15000, ')') + "</XPath>") +
                           Transform(kEnveloped).substr(0, 20));
       },
       "Transforms deve conter"},
      {"an XSLT transform",
       [&] {
         // The first 20 characters end before the algorithm's name, so they match whichever
         // Transform comes first. The XSLT one is therefore inserted at the head of the list,
         // ahead of the enveloped-signature transform.
         return Edited(Transform(kC14n).substr(0, 20),
                       "<Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\"/>" +
                           Transform(kC14n).substr(0, 20));
       },
       "Transforms deve conter"},
      {"HMACOutputLength inside SignatureMethod",
       [&] {
         // The algorithm remains the allowed one, so the refusal can come only from the child
         // element.
         return Edited("<SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/>",
                       "<SignatureMethod Algorithm=\"" + kRsaSha256 +
                           "\"><HMACOutputLength>8</HMACOutputLength></SignatureMethod>");
       },
       "SignatureMethod não pode conter"},
  };
  const std::string efin = EFIN_BINARY;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Path("hostil.xml");
    WriteFile(file, c.make());
    std::string verdict;
    // A refusal may come while loading, as an XmlError, or from VerifyDocument, as a status with
    // its reason. Both end up in `verdict`, which stays empty only for a valid signature.
    try {
      // Blank text is kept because it belongs to the signed bytes: dropping it inside SignedInfo
      // or the event would change their canonical form.
      auto doc =
          efin::core::TXMLDocument::LoadFromFile(file, efin::core::TXMLDocument::kMaxFileBytes,
                                                 efin::core::TXMLDocument::BlankText::kKeep);
      const auto v = efin::signing::VerifyDocument(doc->Doc());
      EXPECT_NE(v.status, Status::kUnsigned);
      verdict = v.status == Status::kValid ? "" : v.why;
      if (v.status == Status::kInvalid) {
        EXPECT_FALSE(v.why.empty());
      }
    } catch (const efin::core::XmlError& e) {
      verdict = e.what();
    }
    if (*c.why == '\0') {
      EXPECT_EQ(verdict, "");
    } else {
      EXPECT_NE(verdict.find(c.why), std::string::npos) << verdict;
    }
    // The command line gives the same verdict, and ends (a pipe it opened would block it).
    std::string out;
    // timeout ends the command after 60 seconds with exit 124, which is how a run stuck on the
    // pipe or on an endless input is recognised.
    const int code = Shell("timeout 60 " + efin + " verify '" + file + "'", &out);
    EXPECT_NE(code, 124) << "efin verify did not end";
    // Any refusal is exit 1, even one that comes up while loading the document, such as the
    // DOCTYPE; 2 is left for files that cannot be read.
    EXPECT_EQ(code, *c.why == '\0' ? 0 : 1) << out;
    if (*c.why != '\0') {
      // The colon and the blank matter: "inválida" contains "válida", so searching for the bare
      // word would also match a refusal.
      EXPECT_EQ(out.find(": válida"), std::string::npos) << out;
    }
    // "Validar" never calls it valid either.
    const auto findings = efin::validation::ValidateFileAndSignature(file, nullptr);
    // Compares the start of the message, because "assinatura inválida" differs from "assinatura
    // válida" from the second word on. The genuine rows must have such a finding and the others
    // must not.
    const bool validSignature = std::any_of(findings.begin(), findings.end(), [](const auto& f) {
      return f.message.rfind("assinatura válida", 0) == 0;
    });
    EXPECT_EQ(validSignature, *c.why == '\0');
  }
  EXPECT_FALSE(Called()) << "nothing may reach the network";
}

TEST_F(HostileSignatures, EfinSignRefusesWhatIsNotTheEventTheReadersRead) {
  using namespace hostile;
  WriteFile(dir.Path("senha.txt"), "senha-de-teste\n");
  const std::string nota = "<x:nota xmlns:x=\"urn:x\" id=\"" + kId + "\">nada</x:nota>";
  // Each row changes the unsigned file so that the event the readers would take and the element
  // the signature would cover could differ. efin has to refuse before it writes anything.
  const struct {
    const char* name;
    std::string from, to;
    const char* why;
  } cases[] = {
      {"a foreign first element", "<evtMovOpFin ", nota + "<evtMovOpFin ",
       "o primeiro elemento de eFinanceira deve ser o evento evtMovOpFin; encontrado nota"},
      {"a DOCTYPE decoy", "<eFinanceira ",
       "<!DOCTYPE eFinanceira [<!ATTLIST ideEvento id ID #IMPLIED>]><eFinanceira ", "DOCTYPE"},
      {"a second event", "</eFinanceira>",
       unsignedText.substr(
           unsignedText.find("<evtMovOpFin "),
           unsignedText.find("</evtMovOpFin>") + 14 - unsignedText.find("<evtMovOpFin ")) +
           "</eFinanceira>",
       "encontrado também evtMovOpFin"},
      {"the id on a second element", "<ideEvento>", "<ideEvento xml:id=\"" + kId + "\">",
       "o id deve ser único"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = unsignedText;
    Replace(text, c.from, c.to);
    WriteFile(dir.Path("in.xml"), text);
    // Removes what an earlier row might have left, so that the check at the end speaks of this
    // run. When there is no such file the call fails without harm.
    std::remove(dir.Path("out.xml").c_str());
    std::string out;
    EXPECT_EQ(Shell(std::string(EFIN_BINARY) + " sign --cert '" + Pfx() + "' --password-file '" +
                        dir.Path("senha.txt") + "' -o '" + dir.Path("out.xml") + "' '" +
                        dir.Path("in.xml") + "'",
                    &out),
              1);
    EXPECT_NE(out.find(c.why), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.xml")));
  }
}

// What `efin` prints of a file or a certificate cannot forge a line or drive the terminal; its
// errors go to standard error; a password file others can read is warned of.
TEST_F(Signing, EfinPrintsHostileNamesEscapedAndErrorsOnStandardError) {
  const std::string efin = EFIN_BINARY;
  TestCertificate forger;
  // The name holds a line break followed by text that imitates the verdict of another file, then
  // an escape sequence that would set the terminal's title.
  forger.holder = "Fulano\nx.xml: v\xC3\xA1lida\x1b]0;titulo\x07";
  WritePkcs12(dir.Path("forjado.pfx"), forger);
  WriteFile(dir.Path("senha.txt"), "senha-de-teste\n");
  // Readable by its owner alone, so the first run must not warn. The mode becomes 0644 further
  // down to bring the warning out.
  chmod(dir.Path("senha.txt").c_str(), 0600);
  const std::string sign = efin + " sign --cert '" + dir.Path("forjado.pfx") +
                           "' --password-file '" + dir.Path("senha.txt") + "' ";
  std::string out;
  ASSERT_EQ(
      Shell(sign + "-o '" + dir.Path("a.xml") + "' '" + DataFile("editions/movement-v1_0_1/realistic.xml") + "'",
            &out),
      0)
      << out;
  EXPECT_EQ(out.find("pode ser lido por outros"), std::string::npos) << out;
  // sign ends with its summary line; verify says only the file.
  const std::string signOut = out;
  Shell(efin + " verify '" + dir.Path("a.xml") + "'", &out);
  // Control characters must come out as visible escapes while the accented letter stays as it is.
  // The line counts show that the name added none: sign prints the file and its summary, verify
  // only the file.
  for (const auto& [printed, lines] : {std::pair{signOut, 2}, std::pair{out, 1}}) {
    EXPECT_NE(printed.find("Fulano\\nx.xml: válida\\x1b]0;titulo\\x07"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), lines) << printed;
  }
  EXPECT_NE(signOut.find("\n1 arquivo(s) assinado(s), 0 já assinado(s) deixado(s) como estavam, 0 "
                         "com erro, 0 ilegível(is)\n"),
            std::string::npos)
      << signOut;

  chmod(dir.Path("senha.txt").c_str(), 0644);
  // The order of the redirections matters. 2>&1 first sends errors to the captured output, and
  // then >/dev/null drops the normal output, so `out` holds standard error alone. The other way
  // round both would be lost.
  EXPECT_EQ(Shell("(" + sign + "-o '" + dir.Path("b.xml") + "' '" +
                      DataFile("editions/movement-v1_0_1/realistic.xml") + "' 2>&1 >/dev/null)",
                  &out),
            0);
  EXPECT_NE(out.find("aviso: o arquivo de senha"), std::string::npos) << out;
  EXPECT_NE(out.find("pode ser lido por outros usuários"), std::string::npos) << out;

  // Errors on standard error, results on standard output.
  EXPECT_EQ(Shell("(" + sign + "--in-place '" + dir.Path("a.xml") + "' 2>/dev/null)", &out), 1);
  // The file was signed above, and without --skip-signed that counts as an error and not as a file
  // left as it was. The reason goes to standard error, while the summary stays on standard output.
  EXPECT_EQ(out, "0 arquivo(s) assinado(s), 0 já assinado(s) deixado(s) como estavam, 1 com erro, 0 "
                 "ilegível(is)\n");
  EXPECT_EQ(Shell("(" + efin + " verify /nao/existe.xml 2>/dev/null)", &out), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Shell("(" + efin + " verify /nao/existe.xml 2>&1 >/dev/null)", &out), 2);
  EXPECT_NE(out.find("/nao/existe.xml: erro: "), std::string::npos) << out;
}

// Many files on every core: outcomes in the order of the list whatever the workers, a list from a
// file or standard input, a run killed at any point leaves each file as it was or wholly signed,
// and --skip-signed finishes what is left.
TEST_F(Signing, EfinRunsAListOnEveryCoreAndResumesAfterAKill) {
  const std::string efin = EFIN_BINARY;
  WriteFile(dir.Path("senha.txt"), "senha-de-teste\n");
  chmod(dir.Path("senha.txt").c_str(), 0600);
  const std::string original = ReadFile(DataFile("editions/movement-v1_0_1/realistic.xml"));
  const int count = 300;
  std::string list;
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    char id[32];
    // Each file gets its own id of the same 20 characters, "ID" and 18 digits: i = 0 gives
    // ID000000000000000001 and i = 299 gives ID000000000000000300. The length lets the replacement
    // cover the old id exactly.
    std::snprintf(id, sizeof id, "ID%018d", i + 1);
    std::string text = original;
    text.replace(text.find("ID000000000000000001"), 20, id);
    files.push_back(dir.Path("e" + std::to_string(i) + ".xml"));
    WriteFile(files.back(), text);
    list += files.back() + "\n";
  }
  WriteFile(dir.Path("lista.txt"), list);
  const std::string sign = efin + " sign --cert '" + Pfx() + "' --password-file '" +
                           dir.Path("senha.txt") + "' --in-place --files-from '" +
                           dir.Path("lista.txt") + "'";
  // Killed while it runs: every file is whole, signed or as it was.
  const std::string cert = Pfx(), password = dir.Path("senha.txt"), listed = dir.Path("lista.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // efin is started directly and not through a shell, so `child` is its own process id and the
  // SIGKILL below reaches it. The strings for its arguments were made before the fork.
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(EFIN_BINARY, "efin", "sign", "--cert", cert.c_str(), "--password-file",
          password.c_str(), "--in-place", "--jobs", "2", "--files-from", listed.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the copy at once; returning would let it run the
    // rest of the test a second time, on the same files.
    _exit(127);
  }
  // Killed once the first files are signed, in the middle of the list.
  for (int tries = 0; tries < 500 && ReadFile(files[10]).find("<SignatureValue>") ==
                                         std::string::npos;
       ++tries)
    usleep(10000);
  // SIGKILL cannot be caught, so efin has no chance to tidy up. waitpid then makes sure the
  // process is gone before the files are read.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::string out;
  int signedBefore = 0;
  for (const std::string& f : files) {
    const std::string text = ReadFile(f);
    if (text.find("<SignatureValue>") != std::string::npos) {
      // Only the first three are given to xmlsec1, one process each. The rest of the signed files
      // are covered by the verification of the whole list at the end.
      if (++signedBefore <= 3) {
        EXPECT_EQ(XmlsecVerify(f, "evtMovOpFin", &out), 0) << f << out;
      }
    } else {
      // An unsigned file must show no beginning of a signature and must still have its closing
      // tag, which rules out one half written or cut short.
      EXPECT_EQ(text.find("<Signature"), std::string::npos) << f;
      EXPECT_NE(text.find("</eFinanceira>"), std::string::npos) << "a whole file: " << f;
    }
  }
  // Two workers: when the 11th file is signed the 10th may still be in the other's hands.
  EXPECT_GE(signedBefore, 10);
  EXPECT_LT(signedBefore, count) << "the kill came too late to show anything";
  // The second run signs what is left and leaves the rest.
  ASSERT_EQ(Shell(sign + " --skip-signed --jobs 3", &out), 0) << out;
  // Each search starts after the previous match, so a line out of the list's order is not found.
  // Files skipped as already signed must have their line too, which brings the total to 300 plus
  // the summary.
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t line = out.find(files[static_cast<std::size_t>(i)] + ": ", at);
    ASSERT_NE(line, std::string::npos) << "in the list's order: " << files[i];
    at = line + 1;
  }
  EXPECT_EQ(static_cast<int>(std::count(out.begin(), out.end(), '\n')), count + 1);  // + summary
  // Verify on every core from standard input gives what one worker gives.
  std::string one, many;
  EXPECT_EQ(Shell(efin + " verify -q --jobs 1 --files-from - < '" + dir.Path("lista.txt") + "'",
                  &one),
            0);
  EXPECT_EQ(Shell(efin + " verify -q --jobs 4 --files-from - < '" + dir.Path("lista.txt") + "'",
                  &many),
            0);
  // The outputs must be equal byte for byte, so neither the number of workers nor the order in
  // which they finish may show.
  EXPECT_EQ(one, many) << "every file valid, the ones signed before the kill too";
  EXPECT_NE(one.find("aviso em " + std::to_string(count) + " arquivo(s): "), std::string::npos);
  // All are usage errors: no workers, a list that cannot be opened, a list together with a file
  // name, a number that is not one, and a list without end, which must be refused instead of read
  // forever.
  for (const std::string bad : {" verify --jobs 0 x.xml", " verify --files-from /nao/existe",
                                " verify --files-from - x.xml", " verify --jobs muitos x.xml",
                                " verify --files-from /dev/zero"})
    EXPECT_EQ(Shell(efin + bad + " </dev/null"), 2) << bad;
}

// Ctrl-C at the password prompt leaves the terminal as it was, echo on.
TEST_F(Signing, CtrlCAtThePasswordPromptGivesTheTerminalItsEchoBack) {
  // forkpty gives the child a new terminal as its controlling terminal and standard streams;
  // `terminal` is the other end, where the test reads what is shown and types. Without a password
  // option efin has to ask there.
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string out = dir.Path("a.xml"), cert = Pfx();
    const std::string in = DataFile("editions/movement-v1_0_1/realistic.xml");
    execl(EFIN_BINARY, "efin", "sign", "--cert", cert.c_str(), "-o", out.c_str(), in.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[256];
  // The prompt may arrive in pieces, so the text is collected until it is complete. Each wait is
  // limited to 30 seconds, so a program that does not ask fails the test and does not hang it.
  while (shown.find("Senha do certificado:") == std::string::npos) {
    pollfd p{terminal, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 30000), 0) << "no prompt: " << shown;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    ASSERT_GT(n, 0) << shown;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  termios during{};
  // The prompt turns echo off just after printing: wait until it has.
  for (int tries = 0; tries < 300; ++tries) {
    // The settings belong to the terminal as a whole, so this end sees what efin changed on the
    // other. The loop waits at most 300 times 10 ms, 3 seconds.
    tcgetattr(terminal, &during);
    if ((during.c_lflag & ECHO) == 0) break;
    usleep(10000);
  }
  EXPECT_EQ(during.c_lflag & ECHO, 0u) << "the password is typed without echo";
  // The byte becomes a SIGINT only while the terminal keeps its signal characters on, so this also
  // requires that the prompt turns off the echo and not those.
  ASSERT_EQ(write(terminal, "\x03", 1), 1);  // Ctrl-C, as the terminal delivers it
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // efin has to end by the signal itself and not with an ordinary exit code, so that a shell or
  // script calling it can tell that it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  termios after{};
  // Possible after the child has ended because this end is still open; it must come before the
  // close.
  tcgetattr(terminal, &after);
  EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo is back";
  close(terminal);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("a.xml")));
}
