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
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/templates.h>

#include <libxml/c14n.h>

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

namespace {

// The SHA-256 digest of `data`, raw; "" when it cannot be computed. The implementation is
// looked up once: OpenSSL would otherwise look it up again for every digest.
std::string Sha256(std::string_view data) {
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (sha256 == nullptr ||
      EVP_Digest(data.data(), data.size(), digest, &size, sha256, nullptr) != 1)
    return "";
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  const std::string digest = Sha256(data);
  if (digest.empty()) throw SigningError("o resumo SHA-256 não pôde ser calculado");
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const char byte : digest) {
    hex.push_back(kDigits[static_cast<unsigned char>(byte) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(byte) & 0x0f]);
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
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* sign = nullptr;  // RSA PKCS#1 v1.5 over SHA-256, set up once for every signature
  std::string certificate;       // the signer's, in base64, for KeyInfo
  ~Key() {
    EVP_PKEY_CTX_free(sign);
    EVP_PKEY_free(key);
  }
  void Prepare();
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
  // The key OpenSSL opened is the one used: a second reading of the file could pick another of
  // its certificates.
  key_->key = parts.key;
  parts.key = nullptr;
  key_->Prepare();
}

Signer::~Signer() = default;

std::unique_ptr<Signer> Signer::Another() const {
  std::unique_ptr<Signer> other(new Signer);
  other->key_ = std::make_unique<Key>();
  other->key_->key = EVP_PKEY_dup(key_->key);
  if (other->key_->key == nullptr) throw SigningError("a chave do certificado não pôde ser copiada");
  other->key_->Prepare();
  other->key_->certificate = key_->certificate;
  other->certificate_ = certificate_;
  return other;
}

namespace {

// libxml2's canonical output, gathered.
int AppendTo(void* sink, const char* bytes, int size) {
  static_cast<std::string*>(sink)->append(bytes, static_cast<std::size_t>(size));
  return size;
}

// What a same-document reference "#id" with the enveloped-signature transform takes: the
// subtree at `top`, less the subtree at `without`.
struct Subtree {
  xmlNodePtr top;
  xmlNodePtr without;
};

int InSubtree(void* data, xmlNodePtr node, xmlNodePtr parent) {
  const auto* s = static_cast<const Subtree*>(data);
  // A namespace node (an xmlNs, whose `type` lines up with a node's) belongs to `parent`.
  xmlNodePtr n = node != nullptr && node->type != XML_NAMESPACE_DECL ? node : parent;
  for (; n != nullptr; n = n->parent) {
    if (n == s->without) return 0;
    if (n == s->top) return 1;
  }
  return 0;
}

// The inclusive C14N 1.0 form, without comments, of `top` as it stands in its document (with
// what its ancestors declare): libxml2's own canonicalization, called as xmlsec calls it, without
// building a node set for the whole document.
bool Canonical(xmlNodePtr top, xmlNodePtr without, std::string& out) {
  out.clear();
  Subtree subtree{top, without};
  xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(AppendTo, nullptr, &out, nullptr);
  if (buf == nullptr) return false;
  const int ran = xmlC14NExecute(top->doc, InSubtree, &subtree, XML_C14N_1_0, nullptr, 0, buf);
  return xmlOutputBufferClose(buf) >= 0 && ran >= 0;
}

// The same of SignedInfo, within the signature that follows `event` in its parent. Its form
// depends on its ancestors alone, never on a sibling of theirs, so the event is set aside
// meanwhile: libxml2 walks the whole document, and would otherwise go through all of the event
// once more. The event is put back exactly where it was.
bool CanonicalSignedInfo(xmlNodePtr signedInfo, xmlNodePtr event, std::string& out) {
  xmlNodePtr parent = event->parent;
  xmlNodePtr next = event->next;
  xmlUnlinkNode(event);
  const bool made = Canonical(signedInfo, nullptr, out);
  if (next != nullptr)
    xmlAddPrevSibling(next, event);
  else
    xmlAddChild(parent, event);
  return made;
}

// Base64 as xmlsec writes a digest or a signature value: lines of its default length.
bool SetBase64(xmlNodePtr node, const std::string& bytes) {
  xmlChar* text = xmlSecBase64Encode(reinterpret_cast<const xmlSecByte*>(bytes.data()),
                                     static_cast<xmlSecSize>(bytes.size()),
                                     xmlSecBase64GetDefaultLineSize());
  if (text == nullptr) return false;
  xmlNodeAddContent(node, text);
  xmlFree(text);
  return true;
}

std::string FromBase64(xmlNodePtr node) {
  xmlChar* text = xmlNodeGetContent(node);
  if (text == nullptr) return "";
  std::string bytes(static_cast<std::size_t>(xmlStrlen(text)), '\0');
  xmlSecSize n = 0;
  const bool ok = xmlSecBase64Decode_ex(text, reinterpret_cast<xmlSecByte*>(bytes.data()),
                                        static_cast<xmlSecSize>(bytes.size()), &n) == 0;
  xmlFree(text);
  bytes.resize(ok ? n : 0);
  return bytes;
}

// A context of `key` for RSA PKCS#1 v1.5 signatures (or verifications) of SHA-256 digests: set up
// once and used for every file, as the digest is computed apart. Null when it cannot be made.
EVP_PKEY_CTX* RsaSha256Context(EVP_PKEY* key, bool verify) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  if (ctx == nullptr ||
      (verify ? EVP_PKEY_verify_init(ctx) : EVP_PKEY_sign_init(ctx)) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) != 1) {
    EVP_PKEY_CTX_free(ctx);
    ctx = nullptr;
  }
  ERR_clear_error();
  return ctx;
}

// One RSA-SHA256 signature of the data whose SHA-256 digest is `digest`, or "" when it cannot be
// made.
std::string RsaSha256(EVP_PKEY_CTX* ctx, const std::string& digest) {
  std::string out;
  std::size_t size = 0;
  const auto* md = reinterpret_cast<const unsigned char*>(digest.data());
  if (ctx != nullptr && !digest.empty() &&
      EVP_PKEY_sign(ctx, nullptr, &size, md, digest.size()) == 1) {
    out.resize(size);
    if (EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(out.data()), &size, md,
                      digest.size()) == 1)
      out.resize(size);
    else
      out.clear();
  }
  ERR_clear_error();
  return out;
}

// Whether `signature` is an RSA-SHA256 signature of the data whose SHA-256 digest is `digest`.
bool RsaSha256Verifies(EVP_PKEY_CTX* ctx, const std::string& digest, const std::string& signature) {
  const bool ok = ctx != nullptr && !digest.empty() &&
                  EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(),
                                  reinterpret_cast<const unsigned char*>(digest.data()),
                                  digest.size()) == 1;
  ERR_clear_error();
  return ok;
}

// Whether a signature just made, over an event of canonical digest `digest` and a SignedInfo
// whose canonical form has the digest `signedInfoDigest`, verifies; "" when it does, else why not
// (below).
std::string CheckMade(const SignedEvent& event, xmlNodePtr sig, const std::string& digest,
                      const std::string& signedInfoDigest);

}  // namespace

void Signer::Key::Prepare() {
  sign = RsaSha256Context(key, false);
  if (sign == nullptr) throw SigningError("a chave do certificado não pôde ser preparada");
}

void Signer::Sign(xmlDocPtr doc) const {
  const SignedEvent event = CheckSignable(doc);

  xmlNodePtr root = xmlDocGetRootElement(doc);
  // The template is xmlsec's; what fills it is libxml2's canonicalization and OpenSSL's RSA.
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
  const std::string uri = "#" + event.id;
  xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha256Id, nullptr,
                                                   X(uri.c_str()), nullptr);
  if (ref == nullptr ||
      xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) == nullptr ||
      xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId) == nullptr)
    fail("o modelo da assinatura não pôde ser criado");
  xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
  xmlNodePtr signedInfo = xmlSecFindChild(sig, X("SignedInfo"), X(kDsigNs));
  xmlNodePtr digestValue = xmlSecFindChild(ref, X("DigestValue"), X(kDsigNs));
  xmlNodePtr signatureValue = xmlSecFindChild(sig, X("SignatureValue"), X(kDsigNs));
  if (keyInfo == nullptr || signedInfo == nullptr || digestValue == nullptr ||
      signatureValue == nullptr)
    fail("o modelo da assinatura não pôde ser criado");

  std::string canonical;
  if (!Canonical(event.event, sig, canonical)) fail("o evento não pôde ser canonicalizado");
  const std::string digest = Sha256(canonical);
  if (digest.empty()) fail("o resumo SHA-256 não pôde ser calculado");
  if (!SetBase64(digestValue, digest)) fail("o resumo SHA-256 não pôde ser codificado");
  if (!CanonicalSignedInfo(signedInfo, event.event, canonical))
    fail("a assinatura não pôde ser calculada");
  const std::string signedDigest = Sha256(canonical);
  const std::string value = signedDigest.empty() ? "" : RsaSha256(key_->sign, signedDigest);
  if (value.empty()) fail("a assinatura não pôde ser calculada");
  if (!SetBase64(signatureValue, value)) fail("a assinatura não pôde ser codificada");
  // KeyInfo is outside what is signed: exactly the signer's certificate, as the layout fixes.
  xmlNodePtr x509 = xmlSecAddChild(keyInfo, X("X509Data"), X(kDsigNs));
  xmlNodePtr cert =
      x509 != nullptr ? xmlSecAddChild(x509, X("X509Certificate"), X(kDsigNs)) : nullptr;
  if (cert == nullptr) fail("o certificado não pôde ser escrito na assinatura");
  xmlNodeSetContent(cert, X(key_->certificate.c_str()));
  // What is written is what a verifier will find: a signature that does not verify is undone.
  const std::string why = CheckMade(event, sig, digest, signedDigest);
  if (!why.empty())
    fail("a assinatura feita não confere na verificação (" + why + "); nada foi gravado");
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
  std::shared_ptr<EVP_PKEY_CTX> verifier;  // of its public key, for RSA-SHA256 (this thread's)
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
      // (The context holds its own reference to the key, beyond the certificate's life.)
      if (k.rsa)
        k.verifier.reset(RsaSha256Context(X509_get0_pubkey(cert), true), EVP_PKEY_CTX_free);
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

// The certificate written in the X509Certificate of `sig`, decoded.
const KnownCertificate& CertificateIn(xmlNodePtr sig) {
  xmlChar* b64 = xmlNodeGetContent(xmlSecFindNode(sig, X("X509Certificate"), X(kDsigNs)));
  const std::string text = b64 != nullptr ? C(b64) : "";
  xmlFree(b64);
  return Decode(text);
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

// A signature just made, read back from the document as a verifier reads it: the shape the
// layout fixes, "#id" reaching the event, the digest value as written against the event's, and
// the signature value as written against the digest of SignedInfo's canonical form with the
// public key of the certificate written in KeyInfo. (The canonical forms are not taken a second
// time: nothing has touched the event or SignedInfo since, and the same call gives the same
// bytes.)
std::string CheckMade(const SignedEvent& event, xmlNodePtr sig, const std::string& digest,
                      const std::string& signedInfoDigest) {
  const std::string shape = SignatureShapeProblem(sig, event.id);
  if (!shape.empty()) return shape;
  if (xmlGetID(sig->doc, X(event.id.c_str())) != event.idAttribute)
    return "a referência não alcança o evento";
  const KnownCertificate& known = CertificateIn(sig);
  if (!known.verifier) return "o certificado em X509Certificate não pôde ser lido";
  if (digest != FromBase64(xmlSecFindNode(sig, X("DigestValue"), X(kDsigNs))))
    return "o resumo do evento não confere";
  if (!RsaSha256Verifies(known.verifier.get(), signedInfoDigest,
                         FromBase64(xmlSecFindChild(sig, X("SignatureValue"), X(kDsigNs)))))
    return "o valor da assinatura não confere com o certificado";
  return "";
}

}  // namespace

namespace {
Verification VerifyAt(xmlDocPtr doc, xmlNodePtr root, IdShape shape);
}

Verification VerifyDocument(xmlDocPtr doc, IdShape shape) {
  return VerifyAt(doc, xmlDocGetRootElement(doc), shape);
}

Verification VerifyEventAt(xmlDocPtr doc, xmlNodePtr root) {
  return VerifyAt(doc, root, IdShape::kEvent);
}

namespace {
Verification VerifyAt(xmlDocPtr doc, xmlNodePtr root, IdShape shape) {
  InitOnce();
  Verification result;
  SignedEvent found = FindSignedEvent(doc, root, shape == IdShape::kEvent);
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
  const std::string problem = SignatureShapeProblem(sig, found.id);
  if (!problem.empty()) return invalid(problem);
  if (!RegisterId(doc, found))
    return invalid("o id ('" + found.id + "') está registrado para outro elemento");

  const KnownCertificate& known = CertificateIn(sig);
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

}  // namespace

}  // namespace efin::signing
