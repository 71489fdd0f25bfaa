// The field cleaning and the number parse of table text on arbitrary input.

#include "value_cleaning.h"
#include "test_support.h"
#include "number_parse.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using efin::testing::Require;

// Counts characters, failing on text that is not valid UTF-8.
size_t Utf8Length(std::string_view s) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++chars) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length: 0xC3 shifted right by 5 is 6, so two bytes. A continuation
    // byte such as 0x80 matches no case and gives 0, which fails below.
    const size_t len = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
    // The bound is tested before the continuation bytes are read, so a sequence cut off at the end
    // fails without reading past the text. A length of 0 would also keep the loop from moving on.
    Require(len > 0 && i + len <= s.size(), "cleaned text is valid UTF-8");
    for (size_t k = 1; k < len; ++k)
      Require((static_cast<unsigned char>(s[i + k]) >> 6) == 2, "cleaned text is valid UTF-8");
    i += len;
  }
  return chars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte: a letter, or (high bit set) a kind of value and whether it is typed.
  const char kind = (data[0] & 0x80) ? 'C' : static_cast<char>(data[0]);
  const int maxLength = static_cast<int8_t>(data[1]) < 0 ? -1 : data[1];
  const std::string value(reinterpret_cast<const char*>(data + 2), size - 2);
  efin::CleaningRule rule{kind, maxLength};
  if (data[0] & 0x80) {
    rule.kind = static_cast<efin::core::ValueKind>((data[0] & 0x3f) % 13);
    rule.typed = (data[0] & 0x40) != 0;
  }

  efin::TFieldTable table({{"Campo", value}, {"TpNI", (data[0] & 1) ? "1" : "3"}});
  const bool left = efin::CleanField(table, "campo", rule);
  const std::string cleaned = table.Value("Campo");
  Require(left == !cleaned.empty(), "result tells whether anything is left");
  Require(table.RowCount() == 2, "no row added");
  const size_t chars = Utf8Length(cleaned);
  // The kinds of identifiers, postal codes, countries and amounts never cut: "Validar" names
  // what is too long.
  if (maxLength >= 0 && !rule.ByKind())
    Require(chars <= static_cast<size_t>(maxLength), "cut to the maximum");
  if (!rule.ByKind() && (kind == 'C' || kind == 'c')) {
    Require(chars <= 255, "text cleaning keeps at most 255 characters");
    for (unsigned char c : cleaned)
      Require(c >= 32 && c < 127 && c != '\'' && c != ':' && c != '(' && c != ')' && c != '|',
              "text cleaning leaves plain letters, digits, blanks and signs");
  }
  if (!rule.ByKind() && (kind == 'N' || kind == 'n' || kind == 'D' || kind == 'd'))
    Require(cleaned.find_first_not_of("0123456789.") == std::string::npos,
            "numeric cleaning leaves digits and points");
  // Cleaning is idempotent: "1.Novo" twice gives the same values.
  efin::TFieldTable again({{"Campo", cleaned}, {"TpNI", table.Value("TpNI")}});
  efin::CleanField(again, "Campo", rule);
  if (kind == 'C' || kind == 'c' || kind == 'N' || kind == 'n' || kind == 'D' || kind == 'd' ||
      kind == 'J' || kind == 'j' || rule.ByKind())
    Require(again.Value("Campo") == cleaned || cleaned.empty() || cleaned.front() == ' ' ||
                cleaned.back() == ' ',
            "cleaning a cleaned value changes nothing");

  try {
    const int64_t wide = efin::ParseInt64(value);
    (void)wide;
  } catch (const efin::ConversionError&) {
  }
  try {
    const int32_t narrow = efin::ParseInt32(value);
    Require(efin::ParseInt64(value) == narrow || value.find_first_of("$xX") != std::string::npos,
            "a 32-bit decimal value parses the same in 64 bits");
  } catch (const efin::ConversionError&) {
  }
  return 0;
}
