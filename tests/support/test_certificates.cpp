/*
 * Makes throw-away keys and certificates with OpenSSL's library and signs documents with the
 * openssl and xmlsec1 command-line tools. A test writes a PKCS#12 file, puts the signature
 * template into its document under the id to be signed, then passes both to the signing step. That
 * step opens the file with a fixed password, so the certificate must keep the default one.
 */
#include "test_certificates.h"

#include "test_core.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace efin::testing {

void WritePkcs12(const std::string& path, const TestCertificate& spec) {
  EVP_PKEY* key = spec.rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("prime256v1");
  if (key == nullptr) throw std::runtime_error("key generation failed");
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Offsets are seconds from now: -1 day gives -86400. Widening to long before multiplying keeps
  // large day counts from overflowing an int.
  X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(spec.daysFrom) * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(spec.daysTo) * 86400);
  // This points into the certificate, which owns it: entries added here change the subject
  // directly, and it must not be freed.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("BR"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(spec.holder.c_str()), -1, -1,
                             0);
  // The issuer is copied from the subject, so both entries must be in place first. Signing comes
  // last because the signature covers every field set above.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  PKCS12* p12 = PKCS12_create(spec.password.c_str(), "teste", spec.withKey ? key : nullptr, cert,
                              nullptr, 0, 0, 0, 0, 0);
  if (p12 == nullptr) throw std::runtime_error("PKCS12_create failed");
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + path);
  i2d_PKCS12_fp(out, p12);
  std::fclose(out);
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
}

// The empty values are filled in by the signer. The enveloped-signature transform leaves the
// signature itself out of the digest, which lets it sit inside the element it signs.
std::string SignatureTemplate(const std::string& id) {
  return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
         "<Reference URI=\"#" +
         id +
         "\"><Transforms>"
         "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
         "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data>"
         "<X509Certificate/></X509Data></KeyInfo></Signature>";
}

std::string XmlsecSign(const std::string& document, const std::string& pfx,
                       const std::string& idElement, const std::string& folder) {
  // The names are fixed, so a later call in the same folder overwrites these files.
  const std::string pem = folder + "/xmlsec-key.pem";
  const std::string in = folder + "/xmlsec-in.xml";
  const std::string out = folder + "/xmlsec-out.xml";
  CommandRun run = RunCommand("openssl pkcs12 -in '" + pfx +
                              "' -nodes -passin pass:senha-de-teste -out '" + pem + "'");
  if (run.code != 0) throw std::runtime_error("openssl could not export the key: " + run.out);
  WriteFile(in, document);
  // Without a DTD the parser does not know that `id` is an identifier, so --id-attr says so. The
  // PEM is named twice because it holds both the private key and the certificate to embed.
  run = RunCommand("xmlsec1 --sign --id-attr:id " + idElement + " --privkey-pem '" + pem + "','" +
                   pem + "' --output '" + out + "' '" + in + "'");
  if (run.code != 0) throw std::runtime_error("xmlsec1 could not sign: " + run.out);
  return ReadFile(out);
}

}  // namespace efin::testing
