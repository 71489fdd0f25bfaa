#include "printable.h"

#include <cstdio>

namespace efin::core {
namespace {

// The length of the UTF-8 character at `p` (its code point in `cp`), or 0 when the bytes there
// are not one: overlong forms, surrogates and values beyond U+10FFFF included.
std::size_t Decode(const unsigned char* p, const unsigned char* end, char32_t& cp) {
  const unsigned char b = *p;
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  const std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || static_cast<std::size_t>(end - p) < len) return 0;
  cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[k] >> 6) != 0x2) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

template <class OnBad, class OnChar>
void Walk(std::string_view text, OnBad bad, OnChar good) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    char32_t cp = 0;
    const std::size_t len = Decode(p, end, cp);
    if (len == 0) {
      bad(*p);
      ++p;
    } else {
      good(cp, std::string_view(reinterpret_cast<const char*>(p), len));
      p += len;
    }
  }
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[12];
  Walk(
      text,
      [&](unsigned char b) {
        std::snprintf(buf, sizeof buf, "\\x%02x", b);
        out += buf;
      },
      [&](char32_t cp, std::string_view bytes) {
        if (cp == '\n') {
          out += "\\n";
        } else if (cp == '\t') {
          out += "\\t";
        } else if (cp == '\r') {
          out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
          out += buf;
        } else if (cp >= 0x80 && cp <= 0x9F) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out += bytes;
        }
      });
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Walk(
      text, [&](unsigned char) { out += "\xEF\xBF\xBD"; },
      [&](char32_t, std::string_view bytes) { out += bytes; });
  return out;
}

}  // namespace efin::core
