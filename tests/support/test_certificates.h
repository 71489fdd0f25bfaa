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

}  // namespace efin::testing
