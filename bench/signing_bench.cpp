// The floor for signing and verifying: 1,000 bare RSA-2048 SHA-256 signatures (and their
// verifications) of a small message in one process with OpenSSL.

#include "bench_util.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  const std::string message(600, 'x');  // about the size of a SignedInfo
  std::vector<unsigned char> sig(512);
  std::size_t length = 0;
  efin::bench::Stopwatch sign;
  for (int i = 0; i < 1000; ++i) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    length = sig.size();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(ctx, sig.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
  }
  const double signSeconds = sign.Elapsed();
  efin::bench::Stopwatch verify;
  int good = 0;
  for (int i = 0; i < 1000; ++i) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    good += EVP_DigestVerify(ctx, sig.data(), length,
                             reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1;
    EVP_MD_CTX_free(ctx);
  }
  const double verifySeconds = verify.Elapsed();
  EVP_PKEY_free(key);
  std::printf("OpenSSL floor, 1,000 bare RSA-2048 SHA-256 signatures   %8.3f s\n", signSeconds);
  std::printf("OpenSSL floor, 1,000 verifications                      %8.3f s  (%d good)\n",
              verifySeconds, good);
  return 0;
}
