/*
 * Builds the quoted string in one pass over repaired bytes, escaping quotes, backslashes and
 * control characters.
 */
#include "json_text.h"

#include "printable.h"

#include <cstdio>

namespace efin::tools {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : core::ValidUtf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace efin::tools
