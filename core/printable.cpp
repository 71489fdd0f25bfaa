#include "printable.h"

#include "utf8.h"

#include <cstdio>

namespace efin::core {
namespace {

template <class OnBad, class OnChar>
void Walk(std::string_view text, OnBad bad, OnChar good) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(p, end, cp);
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
        } else if ((cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
                   (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029 ||
                   cp == 0x200E || cp == 0x200F || cp == 0x061C || cp == 0xFEFF) {
          // C1 controls; the line and paragraph separators, which some terminals and the log
          // break a line at (a forged line after them); the bidirectional marks and overrides
          // that could show a name reversed; the invisible BOM.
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
