#include "signing.h"

#include "certificate_file.h"
#include "signature_shape.h"

#include "editions.h"
#include "efinanceira.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/templates.h>
#include <xmlsec/openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace efin::signing {

using namespace detail;

namespace {

// xmlsec's own messages are not printed: every failure is reported by its result.
void QuietErrors(const char*, int, const char*, const char*, const char*, int, const char*) {}

OSSL_PROVIDER* gLegacyProvider = nullptr;
OSSL_PROVIDER* gDefaultProvider = nullptr;

// xmlsec is set up once per process; its templates carry no layout white space, so that a
// signed file reads back with the very text that was signed.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Certificates exported by older tools are encrypted with RC2-40 or 3DES, which OpenSSL 3
    // keeps in its legacy provider; loading it means loading the default one by name too.
    // Held for the life of the process (OpenSSL unloads them at its own exit).
    gLegacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    gDefaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    ERR_clear_error();
    if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
      throw SigningError("a biblioteca de assinatura não pôde ser iniciada");
    xmlSecErrorsSetCallback(QuietErrors);
    xmlSecSetDefaultLineFeed(X(""));
  });
}

}  // namespace

namespace {

// Clears a secret however the scope is left.
struct WipeOnExit {
  std::string& secret;
  ~WipeOnExit();
};

}  // namespace

WipeOnExit::~WipeOnExit() {
  Wipe(secret);
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw SigningError("o resumo SHA-256 não pôde ser calculado");
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

void Wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
  secret.shrink_to_fit();
}

void RemoveSignature(xmlDocPtr doc) {
  if (xmlNodePtr sig = core::SignatureElement(xmlDocGetRootElement(doc))) {
    xmlUnlinkNode(sig);
    core::TXMLDocument::FreeSubtree(sig);  // what the document's bindings know of it goes too
  }
}

namespace {
// The event that signing will sign, once the document is known to be signable, its id
// registered so that "#id" reaches it.
SignedEvent CheckSignable(xmlDocPtr doc) {
  SignedEvent found = FindSignedEvent(doc);
  if (!found.signatures.empty())
    throw SigningError(
        "o documento já está assinado; gere-o de novo com \"1.Novo\" para assiná-lo");
  if (!found.problem.empty()) throw SigningError(found.problem);
  if (!RegisterId(doc, found))
    throw SigningError("o id do evento ('" + found.id + "') não pôde ser registrado");
  return found;
}
}  // namespace

struct Signer::Key {
  xmlSecKeyPtr key = nullptr;
  std::string certificate;  // the signer's, in base64, for KeyInfo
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
  key_->certificate = Base64Der(parts.cert);
  // The key OpenSSL opened is handed to xmlsec as it is: xmlsec's own reading of the file would
  // keep every certificate in it and could write the wrong one.
  xmlSecKeyDataPtr value = xmlSecOpenSSLEvpKeyAdopt(parts.key);
  if (value == nullptr) throw SigningError("a chave do certificado não pôde ser carregada");
  parts.key = nullptr;
  key_->key = xmlSecKeyCreate();
  if (key_->key == nullptr || xmlSecKeySetValue(key_->key, value) < 0) {
    xmlSecKeyDataDestroy(value);
    throw SigningError("a chave do certificado não pôde ser carregada");
  }
}

Signer::~Signer() = default;

void Signer::Sign(xmlDocPtr doc) const {
  const std::string id = CheckSignable(doc).id;

  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                             xmlSecTransformRsaSha256Id, nullptr);
  auto fail = [&](const std::string& why) {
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
  if (keyInfo == nullptr) fail("o modelo da assinatura não pôde ser criado");

  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  if (ctx == nullptr) fail("a assinatura não pôde ser iniciada");
  // The key is lent, not copied: the context gives it back before it is destroyed, which would
  // free it.
  ctx->signKey = key_->key;
  const int signedOk = xmlSecDSigCtxSign(ctx, sig);
  ctx->signKey = nullptr;
  xmlSecDSigCtxDestroy(ctx);
  ERR_clear_error();
  if (signedOk < 0) fail("a assinatura não pôde ser calculada");
  // KeyInfo is outside what is signed: exactly the signer's certificate, as the layout fixes.
  xmlNodePtr x509 = xmlSecAddChild(keyInfo, X("X509Data"), X(kDsigNs));
  xmlNodePtr cert =
      x509 != nullptr ? xmlSecAddChild(x509, X("X509Certificate"), X(kDsigNs)) : nullptr;
  if (cert == nullptr) fail("o certificado não pôde ser escrito na assinatura");
  xmlNodeSetContent(cert, X(key_->certificate.c_str()));
  // What is written is what a verifier will find: a signature that does not verify is undone.
  const Verification check = VerifyDocument(doc);
  if (check.status != Status::kValid)
    fail("a assinatura feita não confere na verificação (" + check.why + "); nada foi gravado");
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

namespace {

// A certificate of KeyInfo, decoded: its description, validity and public key.
struct KnownCertificate {
  Certificate certificate;
  std::time_t from = 0, to = 0;
  std::shared_ptr<xmlSecKey> key;  // null when the certificate could not be read
  bool decoded = false;
  bool rsa = false;
  int bits = 0;
};

// Decoding a certificate is most of a verification's cost under OpenSSL 3, and a batch of files
// is signed with one or a few: each distinct certificate is decoded once per thread (the workers
// of a run share nothing).
const KnownCertificate& Decode(const std::string& base64) {
  thread_local std::map<std::string, KnownCertificate> known;
  auto it = known.find(base64);
  if (it != known.end()) return it->second;
  KnownCertificate k;
  std::string der(base64.size(), '\0');
  xmlSecSize n = 0;
  if (xmlSecBase64Decode_ex(X(base64.c_str()), reinterpret_cast<xmlSecByte*>(der.data()),
                            static_cast<xmlSecSize>(der.size()), &n) == 0 &&
      n > 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(n))) {
      k.decoded = true;
      k.certificate = Describe(cert);
      k.from = Seconds(X509_get0_notBefore(cert));
      k.to = Seconds(X509_get0_notAfter(cert));
      k.rsa = X509_get0_pubkey(cert) != nullptr &&
              EVP_PKEY_base_id(X509_get0_pubkey(cert)) == EVP_PKEY_RSA;
      if (k.rsa) k.bits = EVP_PKEY_get_bits(X509_get0_pubkey(cert));
      X509_free(cert);
      if (xmlSecKeyPtr key =
              xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(der.data()), n,
                                           xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr))
        k.key.reset(key, xmlSecKeyDestroy);
    }
  }
  ERR_clear_error();
  if (known.size() >= 64) known.clear();
  return known.emplace(base64, std::move(k)).first->second;
}

// A context that reaches nothing outside the document: same-document references only, only the
// layout's transforms, the key given by the caller and never one read from KeyInfo.
xmlSecDSigCtxPtr LockedContext(xmlSecKeyPtr key) {
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  if (ctx == nullptr) return nullptr;
  ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
  ctx->keyInfoReadCtx.retrievalMethodCtx.enabledUris = xmlSecTransformUriTypeNone;
  ctx->keyInfoReadCtx.maxRetrievalMethodLevel = 0;
  ctx->keyInfoReadCtx.maxEncryptedKeyLevel = 0;
  ctx->flags |= XMLSEC_DSIG_FLAGS_IGNORE_MANIFESTS;
  if (xmlSecDSigCtxEnableSignatureTransform(ctx, xmlSecTransformInclC14NId) < 0 ||
      xmlSecDSigCtxEnableSignatureTransform(ctx, xmlSecTransformRsaSha256Id) < 0 ||
      xmlSecDSigCtxEnableReferenceTransform(ctx, xmlSecTransformEnvelopedId) < 0 ||
      xmlSecDSigCtxEnableReferenceTransform(ctx, xmlSecTransformInclC14NId) < 0 ||
      xmlSecDSigCtxEnableReferenceTransform(ctx, xmlSecTransformSha256Id) < 0 ||
      xmlSecPtrListAdd(&ctx->keyInfoReadCtx.enabledKeyData,
                       const_cast<void*>(static_cast<const void*>(xmlSecKeyDataX509Id))) < 0) {
    xmlSecDSigCtxDestroy(ctx);
    return nullptr;
  }
  // The key is lent: the caller takes it back before the context is destroyed.
  ctx->signKey = key;
  return ctx;
}

}  // namespace

Verification VerifyDocument(xmlDocPtr doc) {
  return VerifyEventAt(doc, xmlDocGetRootElement(doc));
}

Verification VerifyEventAt(xmlDocPtr doc, xmlNodePtr root) {
  InitOnce();
  Verification result;
  SignedEvent found = FindSignedEvent(doc, root);
  if (found.signatures.empty()) {
    // A signature may sit where the walk did not go when the event itself is wrong.
    if (core::SignatureElement(root) == nullptr) return result;
  }
  result.status = Status::kInvalid;
  auto invalid = [&](std::string why) {
    result.why = std::move(why);
    return result;
  };
  if (!found.problem.empty()) return invalid(found.problem);
  if (found.signatures.size() > 1)
    return invalid("o documento tem " + std::to_string(found.signatures.size()) +
                   " elementos Signature; o leiaute admite um");
  xmlNodePtr sig = found.signatures.front();
  if (sig->parent != root || xmlLastElementChild(root) != sig)
    return invalid("Signature deve ser o último elemento de eFinanceira, depois do evento");
  const std::string shape = SignatureShapeProblem(sig, found.id);
  if (!shape.empty()) return invalid(shape);
  if (!RegisterId(doc, found))
    return invalid("o id do evento ('" + found.id + "') está registrado para outro elemento");

  xmlNodePtr certNode = xmlSecFindNode(sig, X("X509Certificate"), X(kDsigNs));
  xmlChar* b64 = xmlNodeGetContent(certNode);
  const std::string text = b64 != nullptr ? C(b64) : "";
  xmlFree(b64);
  const KnownCertificate& known = Decode(text);
  if (!known.decoded) return invalid("o certificado em X509Certificate não pôde ser lido");
  result.certificate = known.certificate;
  const std::time_t now = std::time(nullptr);
  result.certificate.validNow = now >= known.from && now <= known.to;  // bounds included
  if (!known.rsa) return invalid("a chave do certificado não é RSA");
  if (known.bits < kMinimumRsaBits)
    return invalid("chave de " + std::to_string(known.bits) + " bits; o mínimo é " +
                   std::to_string(kMinimumRsaBits));
  if (!known.key) return invalid("o certificado em X509Certificate não pôde ser lido");

  xmlSecDSigCtxPtr ctx = LockedContext(known.key.get());
  if (ctx == nullptr) return invalid("a verificação não pôde ser iniciada");
  const int ran = xmlSecDSigCtxVerify(ctx, sig);
  const xmlSecSize refs = xmlSecPtrListGetSize(&ctx->signedInfoReferences);
  if (ran >= 0 && ctx->status == xmlSecDSigStatusSucceeded && refs == 1) {
    result.status = Status::kValid;
  } else {
    bool digestBroken = false;
    for (xmlSecSize i = 0; i < refs; ++i) {
      auto* ref = static_cast<xmlSecDSigReferenceCtxPtr>(
          xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
      if (ref != nullptr && ref->status != xmlSecDSigStatusSucceeded) digestBroken = true;
    }
    result.why = digestBroken || refs == 0 ? "o documento foi alterado depois de assinado"
                                           : "o valor da assinatura não confere com o certificado";
    if (ran < 0 && refs == 0) result.why = "a assinatura está incompleta ou malformada";
  }
  ctx->signKey = nullptr;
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
