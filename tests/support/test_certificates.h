#pragma once

#include <string>

namespace efin::testing {

// A throw-away PKCS#12 file made with OpenSSL at test time: a self-signed certificate named
// `holder`, valid from `daysFrom` to `daysTo` days around now, with an RSA-2048 key (or an EC
// key when `rsa` is false), protected by `password`; without its key when `withKey` is false.
struct TestCertificate {
  std::string holder = "EMPRESA TESTE LTDA:11222333000181";
  std::string password = "senha-de-teste";
  int daysFrom = -1, daysTo = 365;
  bool rsa = true;
  bool withKey = true;
};
void WritePkcs12(const std::string& path, const TestCertificate& spec);

// The layout's signature as a template for Debian's xmlsec1 (empty values, `#id` reference).
std::string SignatureTemplate(const std::string& id);

// Signs `document`, which holds a signature template, with Debian's xmlsec1 and the key of the
// PKCS#12 file `pfx` (password "senha-de-teste"); the `id` attribute of `idElement` (an element
// name, or "namespace:name") is what "#id" names. Works in `folder`. Throws std::runtime_error
// with xmlsec1's output when it cannot sign.
std::string XmlsecSign(const std::string& document, const std::string& pfx,
                       const std::string& idElement, const std::string& folder);

}  // namespace efin::testing
