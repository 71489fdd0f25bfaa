/*
 * Converts text to signed integers through one parser that builds an unsigned magnitude under a
 * limit set by width, base and sign, and applies the sign last.
 */
#include "number_parse.h"

#include <limits>
#include <string>

namespace efin {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void Fail(std::string_view text) {
  throw ConversionError("'" + std::string(text.substr(0, 64)) + "' não é um número inteiro válido");
}

// Returns the value of `text` as a two's-complement number of `bits` bits.
int64_t Parse(std::string_view text, int bits) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Refuses empty text and a sign or hexadecimal prefix with no digit after it.
  if (i == text.size()) Fail(text);

  const uint64_t base = hex ? 16 : 10;
  // Hexadecimal may use every bit of the width; decimal must fit the signed range.
  const uint64_t limit =
      hex ? (bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1)
          : (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) Fail(text);
    // Tested before multiplying, so the magnitude cannot wrap. For "2147483648" in 32 bits, the
    // last digit gives (2147483647 - 8) / 10 = 214748363, below the 214748364 read so far, and
    // fails; with "-" the limit is one higher and it passes.
    if (magnitude > (limit - static_cast<uint64_t>(digit)) / base) Fail(text);
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
  }
  uint64_t value = negative ? uint64_t{0} - magnitude : magnitude;
  // Narrowing to 32 bits first restores the sign: "$FFFFFFFF" becomes -1, not 4294967295.
  if (bits == 32) return static_cast<int32_t>(static_cast<uint32_t>(value));
  return static_cast<int64_t>(value);
}

}  // namespace

int32_t ParseInt32(std::string_view text) {
  return static_cast<int32_t>(Parse(text, 32));
}

int64_t ParseInt64(std::string_view text) {
  return Parse(text, 64);
}

}  // namespace efin
