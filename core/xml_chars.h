#pragma once

// libxml2 keeps text as unsigned chars: the two casts every file of the core's XML needs.

#include <libxml/xmlstring.h>

namespace efin::core::xmlchars {

inline const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}
inline const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

}  // namespace efin::core::xmlchars
