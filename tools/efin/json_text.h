#pragma once

#include <string>

namespace efin::tools {

// A JSON string of `text`, valid UTF-8 whatever `text` holds (bad bytes become U+FFFD).
std::string JsonString(const std::string& text);

}  // namespace efin::tools
