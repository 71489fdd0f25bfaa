#pragma once

// "Assinar": the enveloped XML signature the layout fixes (C14N 1.0, RSA-SHA256, SHA-256, the
// enveloped-signature and C14N transforms, the signer's certificate in KeyInfo). A signature is
// made on xmlsec's template with libxml2's canonicalization and OpenSSL's RSA (the same calls
// xmlsec makes, without its node sets) and checked, as any signature read, by xmlsec over
// OpenSSL. Plain C++.

#include "error.h"

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace efin::signing {

// A signature that cannot be made; the message says why, in Portuguese.
class SigningError : public Error {
 public:
  using Error::Error;
};

// The shortest RSA key a signature is made or accepted with.
constexpr int kMinimumRsaBits = 2048;

struct Certificate {
  std::string subject;    // the holder's name (CN), or the whole subject when it has none
  std::string cnpj;       // the holder's CNPJ, for an e-CNPJ certificate ("" otherwise)
  std::string notBefore;  // dd/MM/yyyy
  std::string notAfter;   // dd/MM/yyyy
  std::string serial;       // the serial number, in hexadecimal
  std::string fingerprint;  // SHA-256 of the DER, "AB:CD:..." as openssl x509 -fingerprint says it
  bool validNow = false;
};

// The certificate of the file at `path` (PEM or DER; a plain file of at most 4 MB), described;
// throws SigningError saying why it cannot be read.
Certificate ReadCertificateFile(const std::string& path);

// The key and certificate of one PKCS#12 file, opened and checked once for many signatures.
// Throws SigningError for a wrong password (told from a damaged file where OpenSSL can), a file
// without a private key or without the certificate of that key, a key that is not RSA or is
// shorter than kMinimumRsaBits, or a certificate not valid today. Legacy encryption (RC2-40,
// 3DES) is read. `password` is wiped before the constructor returns; the
// key is released (and its memory cleared by OpenSSL) with the object.
class Signer {
 public:
  Signer(const std::string& pkcs12Path, std::string& password);
  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;
  const Certificate& Holder() const { return certificate_; }
  // A signer of the same key and certificate for another thread, without reading the file or
  // asking for the password again (each thread signs with its own copy of the key).
  std::unique_ptr<Signer> Another() const;
  // Signs the event element of `doc`; the signature becomes the last child of the root, with
  // the signer's certificate alone in KeyInfo, and is verified before this returns. Throws
  // SigningError, changing nothing, for an event without a valid `id`, a document that is
  // already signed, or a signature that does not verify.
  void Sign(xmlDocPtr doc) const;

 private:
  Signer() = default;
  struct Key;
  std::unique_ptr<Key> key_;
  Certificate certificate_;
};

// Signs the event element of `doc` with the key and certificate of the PKCS#12 file at
// `pkcs12Path`; the signature becomes the last child of the root. `password` is wiped before
// returning. Throws SigningError, changing nothing, for a wrong password, a file without a
// private key, a key that is not RSA, a certificate not valid today, an event without a valid
// `id`, or a document that is already signed.
Certificate SignDocument(xmlDocPtr doc, const std::string& pkcs12Path, std::string& password);

// Removes the signature of `doc`, if any (so it can be signed again).
void RemoveSignature(xmlDocPtr doc);

enum class Status { kValid, kInvalid, kUnsigned };

struct Verification {
  Status status = Status::kUnsigned;
  std::string why;  // for an invalid signature
  Certificate certificate;
  std::vector<std::string> warnings;  // e.g. the chain was not checked
};

// What the signed element's `id` must look like: an event's (13 to 20 characters) or any xs:ID,
// as the authority's returns have.
enum class IdShape { kEvent, kXmlId };

// Checks the digest and the signature value of `doc`'s signature against the certificate in its
// KeyInfo. The chain to the ICP-Brasil roots is not checked (a warning says so).
Verification VerifyDocument(xmlDocPtr doc, IdShape shape = IdShape::kEvent);
// The same of the event document whose root (`eFinanceira`) is `root`, where it stands in `doc`:
// an event inside a batch, whose canonical form takes in what its ancestors declare.
Verification VerifyEventAt(xmlDocPtr doc, xmlNodePtr root);

// The SHA-256 digest of `data`, in hexadecimal.
std::string Sha256Hex(std::string_view data);

// Overwrites `secret` before it is released.
void Wipe(std::string& secret);

}  // namespace efin::signing
