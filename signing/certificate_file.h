#pragma once

// Inside signing: the A1 certificate's file and PKCS#12 (certificate_file.cpp).

#include "signing.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>

namespace efin::signing::detail {

// A certificate's date as dd/mm/aaaa ("?" when it cannot be read), and in seconds (0 then).
std::string Date(const ASN1_TIME* t);
std::time_t Seconds(const ASN1_TIME* t);
// What a certificate says of itself and its holder.
Certificate Describe(X509* cert);
// The certificate file's bytes: a plain file of at most 4 MB, read without blocking.
std::string ReadAll(const std::string& path);

struct Pkcs12Parts {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;  // the one whose public key is the private key's
  STACK_OF(X509) * chain = nullptr;
  ~Pkcs12Parts() {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
  }
};

// Opens the PKCS#12 `data` with `password` into `parts`, the certificate being the private key's
// and still valid; throws SigningError saying what is wrong in the filer's words.
void Check(const std::string& data, const std::string& password, Pkcs12Parts& parts);
// The certificate's DER in base64, as X509Certificate holds it.
std::string Base64Der(X509* cert);

}  // namespace efin::signing::detail
