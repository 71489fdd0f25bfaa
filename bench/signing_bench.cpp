// The floor for signing and verifying: bare RSA-2048 SHA-256 signatures (and their
// verifications) of a small message in one process with OpenSSL, spread over a number of threads.
//   signing_bench [count (1000)] [threads (every core)]

#include "bench_util.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times RSA signing and verifying of one fixed message as two separate phases. main makes a single
// key and a reference signature, then splits the count over threads that share the key: first each
// runs Sign into a buffer of its own, then each runs Verify on the reference signature, which
// nothing writes any more.
const std::string kMessage(600, 'x');  // about the size of a SignedInfo

void Sign(EVP_PKEY* key, int count, std::vector<unsigned char>& sig, std::size_t& length) {
  for (int i = 0; i < count; ++i) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Goes in as the room in sig and comes back as the signature's size, so every pass sets it
    // anew.
    length = sig.size();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(ctx, sig.data(), &length, reinterpret_cast<const unsigned char*>(kMessage.data()),
                   kMessage.size());
    EVP_MD_CTX_free(ctx);
  }
}

int Verify(EVP_PKEY* key, int count, const std::vector<unsigned char>& sig, std::size_t length) {
  int good = 0;
  for (int i = 0; i < count; ++i) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    // Only 1 means a match; comparing keeps negative error results out of the sum.
    good += EVP_DigestVerify(ctx, sig.data(), length,
                             reinterpret_cast<const unsigned char*>(kMessage.data()),
                             kMessage.size()) == 1;
    EVP_MD_CTX_free(ctx);
  }
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int threads =
      argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  EVP_PKEY* key = EVP_RSA_gen(2048);
  std::vector<unsigned char> sig(512);
  std::size_t length = 0;
  Sign(key, 1, sig, length);  // the signature the verifications check
  // The first count % threads workers take one more, so the shares add up to count: 1000 over 3
  // gives 334, 333, 333.
  auto share = [&](int t) { return count / threads + (t < count % threads ? 1 : 0); };

  efin::bench::Stopwatch sign;
  {
    std::vector<std::thread> workers;
    // t is copied because the loop changes it while workers run.
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        std::vector<unsigned char> mine(512);
        std::size_t n = 0;
        Sign(key, share(t), mine, n);
      });
    // Joined inside the timed span, which therefore includes starting the threads.
    for (std::thread& w : workers) w.join();
  }
  const double signSeconds = sign.Elapsed();
  // Each worker adds its total once, after its last verification.
  std::atomic<int> good{0};
  efin::bench::Stopwatch verify;
  {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] { good += Verify(key, share(t), sig, length); });
    for (std::thread& w : workers) w.join();
  }
  const double verifySeconds = verify.Elapsed();
  EVP_PKEY_free(key);
  std::printf("OpenSSL floor, %d bare RSA-2048 SHA-256 signatures, %d thread(s)   %8.3f s\n",
              count, threads, signSeconds);
  std::printf("OpenSSL floor, %d verifications, %d thread(s)                       %8.3f s  (%d good)\n",
              count, threads, verifySeconds, good.load());
  return 0;
}
