#include "signing.h"

#include "checks.h"
#include "efinanceira.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/templates.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace efin::signing {
namespace {

constexpr const char* kDsigNs = "http://www.w3.org/2000/09/xmldsig#";

const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}
const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

// xmlsec's own messages are not printed: every failure is reported by its result.
void QuietErrors(const char*, int, const char*, const char*, const char*, int, const char*) {}

// xmlsec is set up once per process; its templates carry no layout white space, so that a
// signed file reads back with the very text that was signed.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
      throw SigningError("a biblioteca de assinatura não pôde ser iniciada");
    xmlSecErrorsSetCallback(QuietErrors);
    xmlSecSetDefaultLineFeed(X(""));
  });
}

xmlNodePtr EventElement(xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return nullptr;
  for (xmlNodePtr c = root->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

xmlNodePtr SignatureNode(xmlDocPtr doc) {
  return core::SignatureElement(xmlDocGetRootElement(doc));
}

// The event's `id`, registered as an ID so the reference "#id" finds it whatever the DTD says.
std::string RegisterId(xmlDocPtr doc, xmlNodePtr event) {
  xmlAttrPtr attr = xmlHasProp(event, X("id"));
  if (attr == nullptr) return "";
  xmlChar* value = xmlNodeListGetString(doc, attr->children, 1);
  const std::string id = value != nullptr ? C(value) : "";
  xmlFree(value);
  if (!id.empty() && xmlGetID(doc, X(id.c_str())) == nullptr)
    xmlAddID(nullptr, doc, X(id.c_str()), attr);
  return id;
}

std::string Date(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return buf;
}

std::time_t Seconds(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return timegm(&tm);
}

Certificate Describe(X509* cert) {
  Certificate c;
  X509_NAME* name = X509_get_subject_name(cert);
  char cn[512] = {0};
  if (X509_NAME_get_text_by_NID(name, NID_commonName, cn, sizeof cn) > 0) {
    c.subject = cn;
  } else {
    char* line = X509_NAME_oneline(name, nullptr, 0);
    c.subject = line != nullptr ? line : "";
    OPENSSL_free(line);
  }
  c.notBefore = Date(X509_get0_notBefore(cert));
  c.notAfter = Date(X509_get0_notAfter(cert));
  c.validNow = X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 &&
               X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
  return c;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SigningError("o arquivo do certificado não pode ser lido");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Pkcs12Parts {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509) * chain = nullptr;
  ~Pkcs12Parts() {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
  }
};

// Opens the PKCS#12 data with OpenSSL to give each refusal its own reason.
void Check(const std::string& data, const std::string& password, Pkcs12Parts& parts) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(data.size()));
  if (p12 == nullptr) throw SigningError("o arquivo não é um certificado PKCS#12 (.pfx/.p12)");
  const bool passwordOk = PKCS12_verify_mac(p12, password.c_str(), -1) == 1 ||
                          (password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1);
  if (!passwordOk) {
    PKCS12_free(p12);
    throw SigningError("senha incorreta para o certificado");
  }
  const int ok = PKCS12_parse(p12, password.c_str(), &parts.key, &parts.cert, &parts.chain);
  PKCS12_free(p12);
  ERR_clear_error();
  if (ok != 1) throw SigningError("o certificado não pôde ser aberto com essa senha");
  if (parts.key == nullptr) throw SigningError("o arquivo não contém a chave privada");
  if (parts.cert == nullptr) throw SigningError("o arquivo não contém o certificado");
  if (EVP_PKEY_base_id(parts.key) != EVP_PKEY_RSA)
    throw SigningError("a chave do certificado não é RSA");
  if (X509_cmp_current_time(X509_get0_notBefore(parts.cert)) >= 0)
    throw SigningError("o certificado ainda não é válido (válido a partir de " +
                       Date(X509_get0_notBefore(parts.cert)) + ")");
  if (X509_cmp_current_time(X509_get0_notAfter(parts.cert)) <= 0)
    throw SigningError("o certificado expirou em " + Date(X509_get0_notAfter(parts.cert)));
}

// Clears a secret however the scope is left.
struct WipeOnExit {
  std::string& secret;
  ~WipeOnExit();
};

}  // namespace

WipeOnExit::~WipeOnExit() {
  Wipe(secret);
}

void Wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
  secret.shrink_to_fit();
}

void RemoveSignature(xmlDocPtr doc) {
  if (xmlNodePtr sig = SignatureNode(doc)) {
    xmlUnlinkNode(sig);
    xmlFreeNode(sig);
  }
}

// The event's id, registered as an ID, once the document is known to be signable.
std::string CheckSignable(xmlDocPtr doc) {
  xmlNodePtr event = EventElement(doc);
  if (event == nullptr) throw SigningError("o documento não tem evento");
  if (SignatureNode(doc) != nullptr)
    throw SigningError(
        "o documento já está assinado; gere-o de novo com \"1.Novo\" para assiná-lo");
  const std::string id = RegisterId(doc, event);
  if (id.empty()) throw SigningError("o evento não tem id");
  if (!validation::IsEventId(id))
    throw SigningError(
        "o id do evento ('" + id +
        "') não é um identificador válido (13 a 20 caracteres, começando por letra)");
  return id;
}

struct Signer::Key {
  xmlSecKeyPtr key = nullptr;
  ~Key() {
    if (key != nullptr) xmlSecKeyDestroy(key);
  }
};

Signer::Signer(const std::string& pkcs12Path, std::string& password)
    : key_(std::make_unique<Key>()) {
  const WipeOnExit wipe{password};
  InitOnce();
  std::string data = ReadAll(pkcs12Path);
  struct WipeData {
    std::string& s;
    ~WipeData() { OPENSSL_cleanse(s.data(), s.size()); }
  } wipeData{data};
  Pkcs12Parts parts;
  Check(data, password, parts);
  certificate_ = Describe(parts.cert);
  key_->key = xmlSecCryptoAppKeyLoadMemory(
      reinterpret_cast<const xmlSecByte*>(data.data()), static_cast<xmlSecSize>(data.size()),
      xmlSecKeyDataFormatPkcs12, password.c_str(), nullptr, nullptr);
  if (key_->key == nullptr) throw SigningError("a chave do certificado não pôde ser carregada");
}

Signer::~Signer() = default;

void Signer::Sign(xmlDocPtr doc) const {
  const std::string id = CheckSignable(doc);

  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                             xmlSecTransformRsaSha256Id, nullptr);
  auto fail = [&](const char* why) {
    if (sig != nullptr) {
      xmlUnlinkNode(sig);
      xmlFreeNode(sig);
    }
    throw SigningError(why);
  };
  if (sig == nullptr) fail("o modelo da assinatura não pôde ser criado");
  xmlAddChild(root, sig);
  const std::string uri = "#" + id;
  xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha256Id, nullptr,
                                                   X(uri.c_str()), nullptr);
  if (ref == nullptr ||
      xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) == nullptr ||
      xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId) == nullptr)
    fail("o modelo da assinatura não pôde ser criado");
  xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
  xmlNodePtr x509 = keyInfo != nullptr ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
  if (x509 == nullptr || xmlSecTmplX509DataAddCertificate(x509) == nullptr)
    fail("o modelo da assinatura não pôde ser criado");

  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  if (ctx == nullptr) fail("a assinatura não pôde ser iniciada");
  // The key is lent, not copied (a copy decodes the certificate again): the context gives it
  // back before it is destroyed, which would free it.
  ctx->signKey = key_->key;
  const int signedOk = xmlSecDSigCtxSign(ctx, sig);
  ctx->signKey = nullptr;
  xmlSecDSigCtxDestroy(ctx);
  if (signedOk < 0) fail("a assinatura não pôde ser calculada");
  // Only the signer's own certificate goes into KeyInfo, as the layout fixes.
  xmlNodePtr first = xmlSecFindNode(x509, X("X509Certificate"), X(kDsigNs));
  for (xmlNodePtr c = x509->children; c != nullptr;) {
    xmlNodePtr next = c->next;
    if (c != first) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    }
    c = next;
  }
}

Certificate SignDocument(xmlDocPtr doc, const std::string& pkcs12Path, std::string& password) {
  // The document is checked before the certificate is opened, so its refusals come first.
  const WipeOnExit wipe{password};
  InitOnce();
  CheckSignable(doc);
  Signer signer(pkcs12Path, password);
  signer.Sign(doc);
  return signer.Holder();
}

Verification VerifyDocument(xmlDocPtr doc) {
  InitOnce();
  Verification result;
  xmlNodePtr sig = SignatureNode(doc);
  if (sig == nullptr) return result;
  result.status = Status::kInvalid;
  xmlNodePtr event = EventElement(doc);
  if (event != nullptr) RegisterId(doc, event);

  std::shared_ptr<xmlSecKey> certificateKey;
  // The certificate in KeyInfo, to describe it and to check with its key. Decoding a certificate is
  // most of a verification's cost under OpenSSL 3, and a batch of files is signed with one or a
  // few: each distinct certificate is decoded once per process.
  if (xmlNodePtr certNode = xmlSecFindNode(sig, X("X509Certificate"), X(kDsigNs))) {
    xmlChar* b64 = xmlNodeGetContent(certNode);
    const std::string text = b64 != nullptr ? C(b64) : "";
    xmlFree(b64);
    struct Known {
      Certificate certificate;
      std::time_t from = 0, to = 0;
      std::shared_ptr<xmlSecKey> key;  // the certificate's public key
    };
    static std::map<std::string, Known> known;
    auto it = known.find(text);
    if (it == known.end()) {
      Known k;
      std::string der(text.size(), '\0');
      xmlSecSize n = 0;
      if (xmlSecBase64Decode_ex(X(text.c_str()), reinterpret_cast<xmlSecByte*>(der.data()),
                                static_cast<xmlSecSize>(der.size()), &n) == 0 &&
          n > 0) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(n))) {
          k.certificate = Describe(cert);
          k.from = Seconds(X509_get0_notBefore(cert));
          k.to = Seconds(X509_get0_notAfter(cert));
          X509_free(cert);
          if (xmlSecKeyPtr key = xmlSecCryptoAppKeyLoadMemory(
                  reinterpret_cast<const xmlSecByte*>(der.data()), n, xmlSecKeyDataFormatCertDer,
                  nullptr, nullptr, nullptr))
            k.key.reset(key, xmlSecKeyDestroy);
        }
      }
      if (known.size() >= 64) known.clear();
      it = known.emplace(text, k).first;
    }
    result.certificate = it->second.certificate;
    const std::time_t now = std::time(nullptr);
    result.certificate.validNow = now > it->second.from && now < it->second.to;
    certificateKey = it->second.key;
  }

  // One keys manager for the process: it holds no key (each signature brings its certificate)
  // and setting one up is the slow part of a verification.
  static xmlSecKeysMngrPtr manager = [] {
    xmlSecKeysMngrPtr m = xmlSecKeysMngrCreate();
    if (m != nullptr && xmlSecCryptoAppDefaultKeysMngrInit(m) < 0) {
      xmlSecKeysMngrDestroy(m);
      m = nullptr;
    }
    return m;
  }();
  if (manager == nullptr) {
    result.why = "a verificação não pôde ser iniciada";
    return result;
  }
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(manager);
  // The key of the certificate in KeyInfo, decoded once above; without it xmlsec reads KeyInfo.
  if (certificateKey) ctx->signKey = xmlSecKeyDuplicate(certificateKey.get());
  // The chain to the ICP-Brasil roots is not at hand: the key of the certificate in KeyInfo is
  // used as it is, and a warning says so.
  ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
  const int ran = xmlSecDSigCtxVerify(ctx, sig);
  if (ran >= 0 && ctx->status == xmlSecDSigStatusSucceeded) {
    result.status = Status::kValid;
  } else {
    bool digestBroken = false;
    const xmlSecSize refs = xmlSecPtrListGetSize(&ctx->signedInfoReferences);
    for (xmlSecSize i = 0; i < refs; ++i) {
      auto* ref = static_cast<xmlSecDSigReferenceCtxPtr>(
          xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
      if (ref != nullptr && ref->status != xmlSecDSigStatusSucceeded) digestBroken = true;
    }
    result.why = digestBroken || refs == 0 ? "o documento foi alterado depois de assinado"
                                           : "o valor da assinatura não confere com o certificado";
    if (ran < 0 && refs == 0) result.why = "a assinatura está incompleta ou malformada";
  }
  xmlSecDSigCtxDestroy(ctx);
  ERR_clear_error();
  result.warnings.push_back("a cadeia do certificado até a raiz ICP-Brasil não foi verificada");
  if (!result.certificate.subject.empty() && !result.certificate.validNow)
    result.warnings.push_back("o certificado não é válido hoje (válido de " +
                              result.certificate.notBefore + " a " + result.certificate.notAfter +
                              ")");
  return result;
}

}  // namespace efin::signing
