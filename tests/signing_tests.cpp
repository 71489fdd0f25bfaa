// "Assinar": the signature the layout fixes, checked by us and by Debian's xmlsec1 command; the
// refusals; verification of altered and foreign-made signatures.
#include "signature_findings.h"
#include "signing.h"
#include "test_certificates.h"
#include "test_core.h"
#include "validator.h"
#include "xml_node.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace efin::testing;
using efin::signing::Status;

const std::string kMovNs = "http://www.eFinanceira.gov.br/schemas/evtMovOpFin/v1_0_1";

int Shell(const std::string& command, std::string* out = nullptr) {
  CommandRun run = RunCommand(command);
  if (out != nullptr) *out = std::move(run.out);
  return run.code;
}

// xmlsec1 checking a signed file on its own, the id attribute named on its command line.
int XmlsecVerify(const std::string& file, const std::string& event, std::string* out) {
  return Shell("xmlsec1 --verify --insecure --id-attr:id " + event + " '" + file + "'", out);
}

class Signing : public ::testing::Test {
 protected:
  void SetUp() override { WritePkcs12(Pfx(), TestCertificate{}); }
  std::string Pfx() const { return dir.Path("cert.pfx"); }
  std::unique_ptr<efin::core::TXMLDocument> Realistic(const char* file = "movement-realistic.xml") {
    return efin::core::TXMLDocument::LoadFromFile(DataFile(file));
  }
  efin::signing::Certificate Sign(efin::core::TXMLDocument& doc) {
    std::string password = "senha-de-teste";
    return efin::signing::SignDocument(doc.Doc(), Pfx(), password);
  }
  TempDir dir;
};

TEST_F(Signing, SignatureHasTheLayoutsShapeAndVerifiesHereAndWithXmlsec1) {
  for (const auto& [file, event] :
       {std::pair{"movement-realistic.xml", "evtMovOpFin"},
        std::pair{"sponsor-realistic.xml", "evtCadPatrocinado"},
        std::pair{"broker-realistic.xml", "evtCadIntermediario"},
        std::pair{"closing-realistic.xml", "evtFechamentoeFinanceira"}}) {
    auto doc = Realistic(file);
    const auto cert = Sign(*doc);
    EXPECT_EQ(cert.subject, "EMPRESA TESTE LTDA:11222333000181");
    EXPECT_TRUE(cert.validNow);
    const std::string saved = doc->SaveToString();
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
    EXPECT_NE(saved.find("</X509Certificate></X509Data></KeyInfo></Signature></eFinanceira>"),
              std::string::npos);
    const std::string path = dir.Path(std::string(event) + ".xml");
    doc->SaveToFile(path);
    // Loaded back, the signature still verifies, and the whole file passes "Validar".
    auto loaded = efin::core::TXMLDocument::LoadFromFile(path);
    const auto verified = efin::signing::VerifyDocument(loaded->Doc());
    EXPECT_EQ(verified.status, Status::kValid) << verified.why;
    EXPECT_EQ(verified.certificate.subject, cert.subject);
    ASSERT_FALSE(verified.warnings.empty());
    EXPECT_NE(verified.warnings[0].find("ICP-Brasil não foi verificada"), std::string::npos);
    const auto findings = efin::validation::ValidateDocument(loaded->Doc());
    EXPECT_TRUE(findings.empty()) << findings.front().message;
    const auto signature = efin::signing::SignatureFindings(loaded->Doc());
    ASSERT_EQ(signature.size(), 1u);
    EXPECT_EQ(signature[0].severity, efin::validation::Severity::kWarning);
    EXPECT_EQ(signature[0].message.rfind("assinatura válida, certificado de EMPRESA TESTE", 0), 0u)
        << signature[0].message;
    std::string out;
    EXPECT_EQ(XmlsecVerify(path, event, &out), 0) << out;
  }
}

TEST_F(Signing, AlteredDocumentIsInvalidForUsAndForXmlsec1) {
  auto doc = Realistic();
  Sign(*doc);
  std::string text = doc->SaveToString();
  text.replace(text.find("1500,00"), 7, "9500,00");
  WriteFile(dir.Path("alterado.xml"), text);
  auto loaded = efin::core::TXMLDocument::LoadFromFile(dir.Path("alterado.xml"));
  const auto verified = efin::signing::VerifyDocument(loaded->Doc());
  EXPECT_EQ(verified.status, Status::kInvalid);
  EXPECT_EQ(verified.why, "o documento foi alterado depois de assinado");
  const auto findings = efin::signing::SignatureFindings(loaded->Doc());
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.back().message,
            "assinatura inválida: o documento foi alterado depois de assinado");
  std::string out;
  EXPECT_NE(XmlsecVerify(dir.Path("alterado.xml"), "evtMovOpFin", &out), 0) << out;
  EXPECT_EQ(efin::signing::VerifyDocument(Realistic()->Doc()).status, Status::kUnsigned);
}

TEST_F(Signing, SignatureMadeByXmlsec1VerifiesHere) {
  // xmlsec1 signs a template of the same shape with the same key (exported as PEM).
  ASSERT_EQ(Shell("openssl pkcs12 -in '" + Pfx() + "' -nodes -passin pass:senha-de-teste -out '" +
                  dir.Path("key.pem") + "'"),
            0);
  std::string tmpl = ReadFile(DataFile("movement-realistic.xml"));
  tmpl.insert(
      tmpl.rfind("</eFinanceira>"),
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
      "<Reference URI=\"#ID000000000000000001\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
      "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data>"
      "<X509Certificate/></X509Data></KeyInfo></Signature>");
  WriteFile(dir.Path("modelo.xml"), tmpl);
  std::string out;
  ASSERT_EQ(Shell("xmlsec1 --sign --id-attr:id evtMovOpFin --privkey-pem '" + dir.Path("key.pem") +
                      "','" + dir.Path("key.pem") + "' --output '" + dir.Path("xmlsec.xml") +
                      "' '" + dir.Path("modelo.xml") + "'",
                  &out),
            0)
      << out;
  auto loaded = efin::core::TXMLDocument::LoadFromFile(dir.Path("xmlsec.xml"));
  const auto verified = efin::signing::VerifyDocument(loaded->Doc());
  EXPECT_EQ(verified.status, Status::kValid) << verified.why;

  // Laid out with line breaks, as other tools write it: `efin verify` reads the text as signed.
  std::string pretty = tmpl;
  for (const char* tag :
       {"<SignedInfo>", "<Reference ", "<Transforms>", "<KeyInfo>", "</Signature>"})
    pretty.replace(pretty.find(tag), 0, "\n  ");
  WriteFile(dir.Path("modelo2.xml"), pretty);
  ASSERT_EQ(Shell("xmlsec1 --sign --id-attr:id evtMovOpFin --privkey-pem '" + dir.Path("key.pem") +
                      "','" + dir.Path("key.pem") + "' --output '" + dir.Path("pretty.xml") +
                      "' '" + dir.Path("modelo2.xml") + "'",
                  &out),
            0)
      << out;
  EXPECT_EQ(Shell(std::string(EFIN_BINARY) + " verify '" + dir.Path("pretty.xml") + "'", &out), 0)
      << out;
}

TEST_F(Signing, RefusalsSayWhyAndChangeNothing) {
  auto pfx = [this](const char* name, TestCertificate spec) {
    WritePkcs12(dir.Path(name), spec);
    return dir.Path(name);
  };
  TestCertificate expired, future, ec, keyless;
  expired.daysFrom = -400;
  expired.daysTo = -30;
  future.daysFrom = 10;
  ec.rsa = false;
  keyless.withKey = false;
  const struct {
    const char* name;
    std::string file;
    std::string password;
    std::string from, to;  // a change to the document
    const char* why;
  } cases[] = {
      {"wrong password", Pfx(), "errada", "", "", "senha incorreta"},
      {"expired", pfx("expirado.pfx", expired), "senha-de-teste", "", "", "expirou em"},
      {"not yet valid", pfx("futuro.pfx", future), "senha-de-teste", "", "", "ainda não é válido"},
      {"not RSA", pfx("ec.pfx", ec), "senha-de-teste", "", "", "não é RSA"},
      {"no private key", pfx("semchave.pfx", keyless), "senha-de-teste", "", "",
       "não contém a chave privada"},
      {"not a certificate", DataFile("movement-realistic.xml"), "x", "", "",
       "não é um certificado"},
      {"no id", Pfx(), "senha-de-teste", " id=\"ID000000000000000001\"", "", "não tem id"},
      {"invalid id", Pfx(), "senha-de-teste", "ID000000000000000001", "3",
       "não é um identificador"},
  };
  for (const auto& c : cases) {
    std::string text = ReadFile(DataFile("movement-realistic.xml"));
    if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
    auto doc = efin::core::TXMLDocument::LoadFromMemory(text);
    const std::string before = doc->SaveToString();
    std::string password = c.password;
    try {
      efin::signing::SignDocument(doc->Doc(), c.file, password);
      ADD_FAILURE() << c.name << " was signed";
    } catch (const efin::signing::SigningError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_TRUE(password.empty()) << c.name << ": the password is wiped";
    EXPECT_EQ(doc->SaveToString(), before) << c.name;
  }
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
  WriteFile(dir.Path("senha.txt"), "senha-de-teste\n");
  const std::string in = DataFile("movement-realistic.xml");
  std::string out;
  EXPECT_EQ(Shell(efin + " sign --cert '" + Pfx() + "' --password-file '" + dir.Path("senha.txt") +
                      "' -o '" + dir.Path("a.xml") + "' '" + in + "'",
                  &out),
            0)
      << out;
  EXPECT_EQ(out.find("senha-de-teste"), std::string::npos) << "the password is never shown";
  EXPECT_EQ(XmlsecVerify(dir.Path("a.xml"), "evtMovOpFin", &out), 0) << out;
  WriteFile(dir.Path("b.xml"), ReadFile(DataFile("closing-realistic.xml")));
  WriteFile(dir.Path("c.xml"), ReadFile(DataFile("sponsor-realistic.xml")));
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
  EXPECT_EQ(Shell(efin + " verify '" + dir.Path("alterado.xml") + "' '" + in + "'", &out), 1);
  EXPECT_NE(out.find("inválida: o documento foi alterado depois de assinado"), std::string::npos)
      << out;
  EXPECT_NE(out.find(in + ": não assinado"), std::string::npos) << out;
  // Signing twice is refused; the file stays as it was.
  const std::string signedText = ReadFile(dir.Path("b.xml"));
  EXPECT_EQ(Shell("EFIN_SENHA=senha-de-teste " + efin + " sign --cert '" + Pfx() +
                  "' --password-env EFIN_SENHA --in-place '" + dir.Path("b.xml") + "'"),
            1);
  EXPECT_EQ(ReadFile(dir.Path("b.xml")), signedText);
  for (const std::string usage :
       {" sign", " sign --cert x.pfx a.xml", " sign --cert x.pfx --password senha -o o.xml a.xml",
        " sign --cert x.pfx -o o.xml --in-place a.xml", " verify", " verify --todos"})
    EXPECT_EQ(Shell(efin + usage + " </dev/null"), 2) << usage;
}

}  // namespace
