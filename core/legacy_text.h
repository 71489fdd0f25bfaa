#pragma once

// Text in the encodings Brazilian offices still export in: Windows-1252, the "CSV" of Excel.

#include <string>
#include <string_view>

namespace efin::core {

// Whether `text` is valid UTF-8 (overlong forms and surrogates are not).
bool IsUtf8(std::string_view text);

// Whether every byte of `text` is a character of Windows-1252 (five of its bytes are none).
bool IsWindows1252(std::string_view text);

// `text`, read as Windows-1252, in UTF-8 (glibc's iconv). Throws std::runtime_error for a byte
// Windows-1252 does not define.
std::string FromWindows1252(std::string_view text);

}  // namespace efin::core
