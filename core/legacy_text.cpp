/*
 * Tells whether bytes can be read as UTF-8 or as Windows-1252, two independent tests that both
 * accept empty text, and converts the second encoding to the first.
 */
#include "legacy_text.h"

#include "utf8.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace efin::core {

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(p, end, cp);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

bool IsWindows1252(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return false;
  }
  return true;
}

std::string FromWindows1252(std::string_view text) {
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv sem WINDOWS-1252");
  // A Windows-1252 character takes at most three bytes in UTF-8, as the euro sign (0x80) does, so
  // one iconv call has room for the whole text.
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  // Saved first, since iconv_close may change errno.
  const int error = errno;
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1))
    throw std::runtime_error(error == EILSEQ ? "um byte que o Windows-1252 não define"
                                             : "texto que não pôde ser convertido");
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace efin::core
