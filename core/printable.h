#pragma once

// Text from files and certificates on its way to a terminal, a log line or JSON.

#include <string>
#include <string_view>

namespace efin::core {

// `text` as a terminal shows it without being driven by it: control characters (C0, DEL, C1)
// become escapes ("\n", "\t", "\x1b", "\u0085") and bytes that are not UTF-8 become "\xNN", so a
// value can neither forge a line nor send escape sequences. Everything else is kept.
std::string Printable(std::string_view text);

// `text` as valid UTF-8: each byte that does not belong to a UTF-8 character becomes U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace efin::core
