/*
 * Makes event ids of one shape, ID and 18 digits, either from the clock with a random tail or from
 * a document's digest.
 */
#include "event_id.h"

#include <sys/random.h>

#include <cstdio>

namespace efin::filing {

std::string NewEventId(std::time_t now, const std::function<bool(const std::string&)>& taken) {
  for (unsigned tries = 0;; ++tries) {
    // Ten thousand ids a second: when they run short, the next second brings more.
    const std::time_t at = now + static_cast<std::time_t>(tries / 20000);
    std::tm local{};
    localtime_r(&at, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    unsigned short random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random)
      random = static_cast<unsigned short>(at + tries);
    char id[24];
    std::snprintf(id, sizeof id, "ID%s%04u", stamp, random % 10000u);
    if (!taken || !taken(id)) return id;
  }
}

std::string EventIdFromDigest(std::string_view sha256Hex) {
  unsigned long long n = 0;
  // Fifteen hex digits make 60 bits, which fit in n but can pass 18 decimal digits, hence the
  // modulus below. The digest is expected in lowercase, the only letters the lookup knows.
  for (std::size_t k = 0; k < 15 && k < sha256Hex.size(); ++k)
    n = n * 16 + static_cast<unsigned long long>(std::string_view("0123456789abcdef").find(sha256Hex[k]));
  char id[24];
  std::snprintf(id, sizeof id, "ID%018llu", n % 1000000000000000000ULL);
  return id;
}

}  // namespace efin::filing
